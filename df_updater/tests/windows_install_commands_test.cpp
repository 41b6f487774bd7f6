// The Windows installer's batch file and cmd command line, read the way cmd reads them: each path
// must reach the batch file's %~N whole, whatever spaces, quotes of its own or separators it holds.

#include <QRegularExpression>
#include <df_testkit/testkit.h>
#include <df_updater/windows_install_commands.h>

namespace df::windows {
namespace {

// cmd /s /c: the first and the last quote of the rest of the line go, the rest runs as it is.
QString afterSlashS(const QString &arguments)
{
    const qsizetype c = arguments.indexOf(QStringLiteral("/c "));
    QString rest = arguments.mid(c + 3);
    rest.remove(rest.indexOf(QLatin1Char('"')), 1);
    rest.remove(rest.lastIndexOf(QLatin1Char('"')), 1);
    return rest;
}

// A batch file's parameters as cmd splits them (blanks, commas, semicolons and equal signs part
// them outside quotes), each with its surrounding quotes taken away as %~N does.
QStringList batchParameters(const QString &line)
{
    QStringList out;
    QString current;
    bool inQuotes = false;
    bool inToken = false;
    for (const QChar c : line) {
        const bool separator = c == u' ' || c == u',' || c == u';' || c == u'=' || c == u'\t';
        if (separator && !inQuotes) {
            if (inToken)
                out.append(current);
            current.clear();
            inToken = false;
            continue;
        }
        if (c == u'"')
            inQuotes = !inQuotes;
        current.append(c);
        inToken = true;
    }
    if (inToken)
        out.append(current);
    for (QString &parameter : out) {
        if (parameter.size() >= 2 && parameter.startsWith(u'"') && parameter.endsWith(u'"'))
            parameter = parameter.mid(1, parameter.size() - 2);
    }
    return out;
}

TEST(WindowsInstallCommands, everyPathReachesTheBatchFileWhole)
{
    struct Case
    {
        const char *batch;
        const char *expanded;
        const char *install;
    };
    const Case cases[] = {
        { "C:/Temp/df-update-ab12/install.bat",
          "C:/Temp/df-update-ab12/expanded",
          "C:/Program Files/Dovel Fennet" },
        { "C:/Users/Ann Lee/AppData/Local/Temp/df-update-x/install.bat",
          "C:/Users/Ann Lee/AppData/Local/Temp/df-update-x/expanded",
          "D:/Apps/Dovel Fennet 'test'" },
        { "C:/T/df-update-1/install.bat", "C:/T/df-update-1/expanded", "E:/a;b,c=d/Tom & Jerry" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.install);
        const QString arguments = installArguments(QString::fromUtf8(c.batch),
                                                   4242,
                                                   QString::fromUtf8(c.expanded),
                                                   QString::fromUtf8(c.install));
        EXPECT_TRUE(arguments.startsWith(QStringLiteral("/d /v:off /s /c \"")))
            << arguments.toStdString();
        const QStringList parameters = batchParameters(afterSlashS(arguments));
        const auto native = [](const char *path) {
            return QString::fromUtf8(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        };
        EXPECT_EQ(
            parameters,
            (QStringList {
                native(c.batch), QStringLiteral("4242"), native(c.expanded), native(c.install) }));
    }
}

TEST(WindowsInstallCommands, theBatchIsSixLinesUsingUnquotedParametersAndRestoringOnFailure)
{
    const QByteArray batch = installBatch();
    EXPECT_TRUE(batch.endsWith("\r\n"));
    EXPECT_EQ(batch.count("\r\n"), 6);
    EXPECT_EQ(batch.count('\n'), 6) << "every line ends in CR LF";
    EXPECT_EQ(batch.count('\r'), 6);
    const QStringList lines = QString::fromLatin1(batch).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("@echo off"));
    EXPECT_EQ(lines[1], QStringLiteral(":wait"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\"PID eq %~1\"")));

    // A parameter is never used with the quotes it came with: "%2" around a quoted path doubles
    // them and the path falls apart.
    EXPECT_FALSE(QString::fromLatin1(batch).contains(QRegularExpression(QStringLiteral("%[1-9]"))));
    // Saved before the copy; put back (mirrored) and logged when the copy fails; then the
    // program in the install folder starts either way.
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("robocopy \"%~3\" \"%~dp0saved\" /E")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("if errorlevel 8 (")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("robocopy \"%~2\" \"%~3\" /E /R:5 /W:1")));
    EXPECT_TRUE(
        lines[5].contains(QStringLiteral("if errorlevel 8 (robocopy \"%~dp0saved\" \"%~3\" /MIR")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral("\\Dovel Fennet\\logs\\dovel.log\"")));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("start \"\" \"%~3\\DovelFennet.exe\"")));
}

} // namespace
} // namespace df::windows
