#include "df_core/text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <iterator>

namespace df {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kBlackFlag = 0x1F3F4;
constexpr char32_t kTagLetterA = 0xE0061;
constexpr char32_t kTagLetterZ = 0xE007A;
constexpr char32_t kCancelTag = 0xE007F;
// Vietnamese needs two marks on a letter and pointed Hebrew up to four; hundreds stacked on one
// letter spill over the lines around the name.
constexpr qsizetype kMaxMarksInARow = 4;

// Arabic letter mark, left-to-right and right-to-left marks, embeddings and overrides, isolates.
bool changesDirection(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

// The blocks that hold the emoji pictographs (skin tones included), a little wider than the
// emoji list itself: a joiner between two symbols of these blocks shows nothing unexpected.
bool isPictograph(char32_t c)
{
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kRanges[] = {
        { 0x00A9, 0x00A9 },   { 0x00AE, 0x00AE },   { 0x203C, 0x203C }, { 0x2049, 0x2049 },
        { 0x2122, 0x2122 },   { 0x2139, 0x2139 },   { 0x2194, 0x21AA }, { 0x231A, 0x23FF },
        { 0x24C2, 0x24C2 },   { 0x25AA, 0x25FE },   { 0x2600, 0x27BF }, { 0x2934, 0x2935 },
        { 0x2B05, 0x2B55 },   { 0x3030, 0x3030 },   { 0x303D, 0x303D }, { 0x3297, 0x3299 },
        { 0x1F000, 0x1FAFF }, { 0x1FC00, 0x1FFFD },
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges), [c](const Range &range) {
        return c >= range.first && c <= range.last;
    });
}

// A joiner at `at` sits between two pictographs (the first may carry the emoji selector).
bool joinsEmoji(const QList<char32_t> &points, qsizetype at)
{
    qsizetype before = at - 1;
    if (before >= 0 && points[before] == kEmojiPresentation)
        --before;
    return before >= 0 && at + 1 < points.size() && isPictograph(points[before])
        && isPictograph(points[at + 1]);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The letter a mark at `at` sits on: the first code point before it that is no mark, or -1.
qsizetype baseOf(const QList<char32_t> &points, qsizetype at)
{
    qsizetype base = at;
    while (base >= 0 && isMark(points[base]))
        --base;
    return base;
}

// Scripts whose letters join their neighbours, where a non-joiner between two letters keeps them
// apart (Persian's half space). Between the letters of any other script it draws nothing at all.
bool joinsCursively(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_PhagsPa:
    case QChar::Script_Mandaic:
    case QChar::Script_Manichaean:
    case QChar::Script_PsalterPahlavi:
    case QChar::Script_Adlam:
    case QChar::Script_HanifiRohingya:
    case QChar::Script_Sogdian:
    case QChar::Script_OldUyghur:
        return true;
    default:
        return false;
    }
}

// A non-joiner at `at` sits between two letters of one script whose letters join; the first may
// carry its marks.
bool separatesLetters(const QList<char32_t> &points, qsizetype at)
{
    const qsizetype before = baseOf(points, at - 1);
    if (before < 0 || at + 1 >= points.size())
        return false;
    const QChar::Script script = QChar::script(points[before]);
    return QChar::isLetter(points[before]) && QChar::isLetter(points[at + 1])
        && QChar::script(points[at + 1]) == script && joinsCursively(script);
}

// A virama (its combining class is 9, Khmer's coeng among them) ends a consonant without its
// vowel; the joiners after it choose how the cluster draws (half forms, Sinhala's touching
// letters, Malayalam's chillu).
bool isVirama(char32_t c)
{
    return QChar::combiningClass(c) == 9;
}

// A virama on a letter of its own script, a joiner between them as in the ra-phala. On another
// script's letter it draws nothing, or nothing a name needs.
bool endsItsLetter(const QList<char32_t> &points, qsizetype at)
{
    qsizetype base = baseOf(points, at);
    if (base >= 0 && points[base] == kZeroWidthJoiner)
        base = baseOf(points, base - 1);
    return base >= 0 && QChar::isLetter(points[base])
        && QChar::script(points[base]) == QChar::script(points[at]);
}

// A joiner at `at` where a script uses one, between letters of the virama's own script: after a
// letter's virama (the name may end there, as a chillu does), or between a letter and the virama
// that follows (Bengali's ra-phala, "র‍্য").
bool joinsLetters(const QList<char32_t> &points, qsizetype at)
{
    if (at < 1)
        return false;
    const bool next = at + 1 < points.size();
    if (isVirama(points[at - 1])) {
        const QChar::Script script = QChar::script(points[at - 1]);
        const bool nextWritten
            = next && (QChar::isLetter(points[at + 1]) || isMark(points[at + 1]));
        return endsItsLetter(points, at - 1)
            && (!nextWritten || QChar::script(points[at + 1]) == script);
    }
    return next && QChar::isLetter(points[at - 1]) && isVirama(points[at + 1])
        && QChar::script(points[at - 1]) == QChar::script(points[at + 1]);
}

constexpr char32_t kFirstSkinTone = 0x1F3FB;
constexpr char32_t kLastSkinTone = 0x1F3FF;

bool isSkinTone(char32_t c)
{
    return c >= kFirstSkinTone && c <= kLastSkinTone;
}

// Mongolian's variation selectors choose a Mongolian letter's form; after anything else they
// draw nothing.
bool isMongolianSelector(char32_t c)
{
    return c >= 0x180B && c <= 0x180F;
}

bool isTagLetter(char32_t c)
{
    return c >= kTagLetterA && c <= kTagLetterZ;
}

// How many code points from `at` form a subdivision flag: the black flag, three to six tag
// letters (a region and its subdivision, "gbsct") and the cancel tag. Zero when none starts there.
qsizetype flagLength(const QList<char32_t> &points, qsizetype at)
{
    if (points[at] != kBlackFlag)
        return 0;
    qsizetype end = at + 1;
    while (end < points.size() && isTagLetter(points[end]))
        ++end;
    const qsizetype letters = end - at - 1;
    if (letters < 3 || letters > 6 || end >= points.size() || points[end] != kCancelTag)
        return 0;
    return end + 1 - at;
}

// Letters and marks that draw nothing although they are not format characters: the combining
// grapheme joiner, the Hangul fillers, Khmer's inherent vowels and the blank braille pattern.
bool looksBlank(char32_t c)
{
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x2800
        || c == 0x3164 || c == 0xFFA0;
}

bool isVariationSelector(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

constexpr char32_t kKeycap = 0x20E3;

// A variation selector at `at` picks how the character before it draws: an emoji (or a keycap's
// digit, "#" or "*" before the keycap mark), or a Han ideograph for the ideographic selectors.
// Anywhere else it draws nothing.
bool selectsVariation(const QList<char32_t> &points, qsizetype at)
{
    if (at == 0)
        return false;
    const char32_t before = points[at - 1];
    const char32_t selector = points[at];
    if (selector >= 0xE0100)
        return QChar::script(before) == QChar::Script_Han;
    if (isPictograph(before))
        return true;
    const bool keycapBase = (before >= U'0' && before <= U'9') || before == U'#' || before == U'*';
    return keycapBase && selector == kEmojiPresentation && at + 1 < points.size()
        && points[at + 1] == kKeycap;
}

// The most zero-width joiners any one character of `name` holds.
qsizetype mostJoinsInACharacter(const QString &name)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype most = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(name).sliced(start, end - start);
        most = std::max(most, character.count(QChar(char16_t(kZeroWidthJoiner))));
        start = end;
    }
    return most;
}

bool breaksLine(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString cutToGraphemes(const QString &text, qsizetype maxCharacters)
{
    if (maxCharacters <= 0)
        return {};
    // Every cluster has at least one code unit, so a text this short cannot be over the limit.
    if (text.size() <= maxCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
        ++count;
    }
    return text.first(end);
}

QString cutToUtf16(const QString &text, qsizetype maxUnits)
{
    if (maxUnits <= 0)
        return {};
    if (text.size() <= maxUnits)
        return text;
    qsizetype end = maxUnits;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.first(end);
}

QString cutToFit(const QString &text, qsizetype maxCharacters, qsizetype maxUnits)
{
    if (maxCharacters <= 0 || maxUnits <= 0)
        return {};
    if (text.size() <= maxCharacters && text.size() <= maxUnits)
        return text;
    // Whether a character ends at a place depends on what comes before it and the code point
    // there, so the text up to a pair past the limit tells every end within it; the end of that
    // piece is none of the text's.
    const QString head = text.left(maxUnits + 2);
    const bool whole = head.size() == text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < maxCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1 || next > maxUnits || (next == head.size() && !whole))
            break;
        end = next;
        ++count;
    }
    return end > 0 ? text.first(end) : cutToUtf16(text, maxUnits);
}

QString withoutDirectionControls(const QString &text)
{
    const auto forcesDirection = [](QChar c) {
        const char16_t unit = c.unicode();
        return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
    };
    if (std::none_of(text.begin(), text.end(), forcesDirection))
        return text;
    QString kept = text;
    kept.removeIf(forcesDirection);
    return kept;
}

namespace {

// The index of the last of `ends` for which `fits` holds, by halving, or -1 when none does;
// `fits` holds for a prefix of them. The last is tried first: most lines fit whole.
qsizetype lastFitting(const QList<qsizetype> &ends, const std::function<bool(qsizetype)> &fits)
{
    if (ends.isEmpty())
        return -1;
    if (fits(ends.back()))
        return ends.size() - 1;
    qsizetype low = -1;
    qsizetype high = ends.size() - 1;
    while (high - low > 1) {
        const qsizetype middle = low + (high - low) / 2;
        if (fits(ends[middle]))
            low = middle;
        else
            high = middle;
    }
    return low;
}

} // namespace

QStringList elidedLines(const QString &text,
                        int maxLines,
                        double width,
                        const std::function<double(const QString &)> &advance)
{
    QStringList lines;
    if (maxLines <= 0 || text.isEmpty())
        return lines;
    const QString ellipsis = QStringLiteral("…");
    const qsizetype perLine = qsizetype(std::max(0.0, width) * 2) + 2;
    // Only the lines' worth is read, and a pair more so that the ends within it are known.
    const QString head = text.left(perLine * maxLines + 2);
    const bool whole = head.size() == text.size();
    QList<qsizetype> characterEnds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > 0 && (whole || end < head.size()))
            characterEnds.append(end);
    }

    qsizetype start = 0;
    qsizetype next = 0; // into characterEnds
    while (start < text.size() && lines.size() < maxLines) {
        const bool last = lines.size() == maxLines - 1;
        const qsizetype newline = head.indexOf(QLatin1Char('\n'), start);
        // Where this line's words end for certain: a line break, or the end of the text.
        const bool ended = newline >= 0 || whole;
        const qsizetype stop = newline >= 0 ? newline : head.size();
        const bool moreAfter = newline >= 0 ? newline + 1 < text.size() : !whole;
        const qsizetype reach = std::min(stop, start + perLine);
        while (next < characterEnds.size() && characterEnds[next] <= start)
            ++next;
        QList<qsizetype> ends;
        for (qsizetype i = next; i < characterEnds.size() && characterEnds[i] <= reach; ++i)
            ends.append(characterEnds[i]);
        if (ends.isEmpty()) {
            // One character longer than a line can show: it is cut between code points.
            for (qsizetype end = start + 1; end <= reach; ++end) {
                if (end == text.size() || !text.at(end).isLowSurrogate())
                    ends.append(end);
            }
            if (ends.isEmpty() && reach > start)
                ends.append(std::min(text.size(), start + 2)); // a pair cut by the head's end
        }
        const auto part = [&](qsizetype end) { return text.mid(start, end - start); };
        const bool restWithin
            = ended && (stop == start || (!ends.isEmpty() && ends.back() == stop));
        if (!last) {
            if (stop == start) {
                lines << QString();
                start = stop + 1;
                continue;
            }
            const qsizetype found = std::max<qsizetype>(
                lastFitting(ends, [&](qsizetype end) { return advance(part(end)) <= width; }), 0);
            qsizetype end = ends[found];
            if (restWithin && end == stop) {
                lines << part(end).trimmed();
                start = newline >= 0 ? stop + 1 : stop;
                continue;
            }
            // A line that ends right before a space ends at a word's end already.
            if (end == text.size() || text.at(end) != QLatin1Char(' ')) {
                const qsizetype space = text.lastIndexOf(QLatin1Char(' '), end - 1);
                if (space > start)
                    end = space + 1;
            }
            lines << part(end).trimmed();
            start = end;
            while (start < text.size() && text.at(start) == QLatin1Char(' '))
                ++start;
            continue;
        }
        if (restWithin && !moreAfter && advance(part(stop)) <= width) {
            lines << part(stop).trimmed();
            break;
        }
        // The last line, with text left over: as much as fits with "…" after it.
        const auto cut = [&](qsizetype end) {
            QString kept = part(end);
            while (!kept.isEmpty() && kept.back().isSpace())
                kept.chop(1);
            return kept + ellipsis;
        };
        const qsizetype found
            = lastFitting(ends, [&](qsizetype end) { return advance(cut(end)) <= width; });
        lines << (found >= 0 ? cut(ends[found]).trimmed() : ellipsis);
        break;
    }
    return lines;
}

QString counted(qint64 count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

std::optional<QString> nameProblem(const QString &name)
{
    // Decoded by hand: QString's own UTF-32 conversion drops a leading byte order mark.
    QList<char32_t> points;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar unit = name.at(i);
        if (unit.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            points.append(QChar::surrogateToUcs4(unit, name.at(++i)));
        else
            points.append(unit.unicode());
    }
    const QString invisible = QStringLiteral("A name cannot hold invisible characters.");
    qsizetype marksInARow = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (const qsizetype flag = flagLength(points, i)) {
            i += flag - 1;
            marksInARow = 0;
            continue;
        }
        const char32_t c = points[i];
        if (breaksLine(c))
            return QStringLiteral("A name cannot hold line breaks, tabs or other control "
                                  "characters.");
        if (changesDirection(c))
            return QStringLiteral("A name cannot hold characters that change the direction of "
                                  "the text.");
        if (QChar::category(c) == QChar::Other_Format
            && !(c == kZeroWidthJoiner && (joinsEmoji(points, i) || joinsLetters(points, i)))
            && !(c == kZeroWidthNonJoiner
                 && (separatesLetters(points, i) || joinsLetters(points, i))))
            return invisible;
        if (isMongolianSelector(c)
            && (i == 0 || QChar::script(points[i - 1]) != QChar::Script_Mongolian
                || !QChar::isLetter(points[i - 1])))
            return invisible;
        // A skin tone colours the emoji before it; alone it is a swatch nobody meant.
        if (isSkinTone(c) && (i == 0 || !isPictograph(points[i - 1]) || isSkinTone(points[i - 1])))
            return invisible;
        if (looksBlank(c) || (isVariationSelector(c) && !selectsVariation(points, i)))
            return invisible;
        if (isVirama(c) && !endsItsLetter(points, i))
            return invisible;
        marksInARow = isMark(c) ? marksInARow + 1 : 0;
        if (marksInARow > kMaxMarksInARow)
            return invisible;
    }
    if (name.size() > kMaxNameUnits)
        return QStringLiteral("This name is too long. Use fewer emoji or marks.");
    if (mostJoinsInACharacter(name) > kMaxNameJoins)
        return QStringLiteral("A name cannot join more than four emoji into one.");
    return std::nullopt;
}

} // namespace df
