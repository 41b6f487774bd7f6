// Every character beyond ASCII that the views write (icons set as text, emoji, typographic marks)
// is in the fonts the program installs and shows with the program's font, never as the box of a
// missing glyph. The characters are read from the text literals of the application's sources, so
// a new icon is checked the day it is written.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <df_build/paths.h>
#include <df_testkit/testkit.h>

namespace {

// One text literal of a source, as the program holds it.
struct Literal
{
    QString where; // file:line
    QString text;
};

// Reads the escape at `i` into `out`: a `\u` or `\U` escape as its character, a quote or a
// backslash as itself; the other escapes stand for ASCII controls and are dropped.
void readEscape(const QString &source, qsizetype &i, QString &out)
{
    const QChar kind = source.at(i + 1);
    const int digits = kind == u'u' ? 4 : kind == u'U' ? 8 : 0;
    if (digits == 0) {
        if (kind == u'"' || kind == u'\\' || kind == u'\'')
            out += kind;
        i += 2;
        return;
    }
    bool ok = false;
    const char32_t code = char32_t(source.mid(i + 2, digits).toUInt(&ok, 16));
    i += 2 + digits;
    if (ok)
        out += QString::fromUcs4(&code, 1);
}

// The string literals of a C++ source with the line each starts on; comments and character
// literals are passed over.
std::vector<Literal> literalsOf(const QString &source, const QString &file)
{
    std::vector<Literal> found;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = source.size();
    const auto at = [&](qsizetype k) { return k < n ? source.at(k) : QChar(); };
    while (i < n) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c == u'/' && at(i + 1) == u'/') {
            while (i < n && source.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(QStringView(source).mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'R' && at(i + 1) == u'"') {
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open);
            const QString text = source.mid(open + 1, end - open - 1);
            found.push_back({ file + u':' + QString::number(line), text });
            line += int(text.count(u'\n'));
            i = end + close.size();
        } else if (c == u'"') {
            QString text;
            const int start = line;
            ++i;
            while (i < n && source.at(i) != u'"') {
                if (source.at(i) == u'\\')
                    readEscape(source, i, text);
                else
                    text += source.at(i++);
            }
            ++i;
            found.push_back({ file + u':' + QString::number(start), text });
        } else if (c == u'\'' && !(i > 0 && source.at(i - 1).isDigit())) {
            // A character literal ('a', '\''); a quote after a digit separates digits.
            i += at(i + 1) == u'\\' ? 3 : 2;
            while (i < n && source.at(i) != u'\'')
                ++i;
            ++i;
        } else {
            ++i;
        }
    }
    return found;
}

std::vector<Literal> appLiterals()
{
    std::vector<Literal> found;
    const QDir root(df::paths::appSources());
    QDirIterator files(root.path(),
                       { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
                       QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = root.relativeFilePath(path);
        // Test sources write in every script on purpose; tools print to a terminal.
        if (name.contains(QStringLiteral("tests/")) || name.contains(QStringLiteral("tools/")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (Literal &literal : literalsOf(QString::fromUtf8(f.readAll()), name)) {
            const bool beyondAscii = std::any_of(literal.text.cbegin(),
                                                 literal.text.cend(),
                                                 [](QChar c) { return c.unicode() > 0x7f; });
            if (beyondAscii)
                found.push_back(std::move(literal));
        }
    }
    return found;
}

// The font files of the font packages the set-up script installs.
QStringList installedFontFiles()
{
    QFile setup(df::paths::setupScript());
    if (!setup.open(QIODevice::ReadOnly))
        return {};
    QStringList packages;
    const QRegularExpression package(QStringLiteral("\\b(fonts-[a-z0-9-]+)"));
    for (auto m = package.globalMatch(QString::fromUtf8(setup.readAll())); m.hasNext();)
        packages << m.next().captured(1);
    packages.removeDuplicates();
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), QStringList { QStringLiteral("-L") } + packages);
    if (packages.isEmpty() || !dpkg.waitForFinished(60000) || dpkg.exitCode() != 0)
        return {};
    QStringList files;
    for (const QString &file : QString::fromUtf8(dpkg.readAllStandardOutput()).split(u'\n')) {
        if (file.endsWith(QLatin1String(".ttf")) || file.endsWith(QLatin1String(".otf"))
            || file.endsWith(QLatin1String(".ttc")))
            files << file;
    }
    return files;
}

// Characters that join or vary their neighbours and are never drawn on their own.
bool joinsOrVaries(char32_t c)
{
    return c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f);
}

QString codeName(char32_t c)
{
    return QStringLiteral("U+%1 %2")
        .arg(uint(c), 4, 16, QLatin1Char('0'))
        .toUpper()
        .arg(QString::fromUcs4(&c, 1));
}

TEST(ViewGlyphs, EveryCharacterTheViewsWriteIsInTheInstalledFontsAndShows)
{
    if (QProcess::execute(QStringLiteral("dpkg"), { QStringLiteral("--version") }) != 0)
        DF_CANNOT_RUN() << "dpkg is not here to list the installed fonts";
    std::vector<QRawFont> fonts;
    for (const QString &file : installedFontFiles()) {
        QRawFont font(file, 16);
        if (font.isValid())
            fonts.push_back(font);
    }
    ASSERT_FALSE(fonts.empty()) << "no font of the set-up script is installed";

    const std::vector<Literal> literals = appLiterals();
    // The literals are found: the icons of the theatre's buttons among them.
    ASSERT_TRUE(std::any_of(literals.begin(), literals.end(), [](const Literal &l) {
        return l.text.contains(QStringLiteral("🍿"));
    }));

    QStringList absent, boxed;
    QSet<char32_t> seen;
    for (const Literal &literal : literals) {
        for (const char32_t c : literal.text.toUcs4()) {
            if (c <= 0x7f || joinsOrVaries(c) || seen.contains(c))
                continue;
            seen.insert(c);
            const bool inAFont = std::any_of(fonts.begin(), fonts.end(), [c](const QRawFont &f) {
                return f.supportsCharacter(uint(c));
            });
            if (!inAFont)
                absent << codeName(c) + QStringLiteral(" in ") + literal.where;
        }
        // Laid out with the program's font as a label would, each glyph found in some font:
        // glyph 0 is the box drawn for a character no font has.
        QTextLayout layout(literal.text, QGuiApplication::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0u)) {
                boxed << literal.where + QStringLiteral(": \"") + literal.text
                        + QStringLiteral("\" in ") + run.rawFont().familyName();
            }
        }
    }
    EXPECT_GT(seen.size(), 20) << "the views' characters were read";
    EXPECT_EQ(absent, QStringList()) << "not in the installed fonts";
    EXPECT_EQ(boxed, QStringList()) << "shown as a missing glyph";
}

// The reader of literals, on a source of the shapes it meets.
TEST(ViewGlyphs, LiteralsAreReadAndCommentsPassedOver)
{
    const QString source = QStringLiteral("// a ⧉ in a comment\n"
                                          "auto a = QStringLiteral(\"⇪  Upload\");\n"
                                          "/* 🗔\n */ char q = '\\''; int m = 1'000;\n"
                                          "auto b = u\"\\u2026 \\U0001F37F \\\" ♡\";\n"
                                          "auto c = R\"x(raw \"✓\")x\";\n");
    QStringList read;
    for (const Literal &l : literalsOf(source, QStringLiteral("f")))
        read << l.where + u' ' + l.text;
    EXPECT_EQ(read,
              (QStringList { QStringLiteral("f:2 ⇪  Upload"),
                             QStringLiteral("f:5 … 🍿 \" ♡"),
                             QStringLiteral("f:6 raw \"✓\"") }));
}

} // namespace
