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

// A non-joiner at `at` sits between two letters; the first may carry its marks, as a virama
// before the non-joiner in Indic scripts does.
bool separatesLetters(const QList<char32_t> &points, qsizetype at)
{
    qsizetype before = at - 1;
    while (before >= 0 && isMark(points[before]))
        --before;
    return before >= 0 && at + 1 < points.size() && QChar::isLetter(points[before])
        && QChar::isLetter(points[at + 1]);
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
            && !(c == kZeroWidthJoiner && joinsEmoji(points, i))
            && !(c == kZeroWidthNonJoiner && separatesLetters(points, i)))
            return invisible;
        if (looksBlank(c))
            return invisible;
        marksInARow = isMark(c) ? marksInARow + 1 : 0;
        if (marksInARow > kMaxMarksInARow)
            return invisible;
    }
    return std::nullopt;
}

} // namespace df
