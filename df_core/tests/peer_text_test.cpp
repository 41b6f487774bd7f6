// Text from friends as it is cut and laid out to show: bounded by what can show, whatever it holds,
// with nothing in it that turns the text around.

#include <cmath>
#include <df_core/text.h>
#include <df_testkit/testkit.h>
#include <initializer_list>

namespace {

// Code points above 0xFFFF become two UTF-16 units each, so the size of the text can exceed the
// length of the list.
QString points(std::initializer_list<char32_t> list)
{
    return QString::fromUcs4(std::data(list), static_cast<qsizetype>(list.size()));
}

// The separator stands only between pieces: three pieces get two of them, one piece gets none.
QString times(const QString &piece, int count, const QString &between = {})
{
    QStringList pieces;
    for (int i = 0; i < count; ++i)
        pieces << piece;
    return pieces.join(between);
}

// What a prober sent: a thousand letters under four accents each (9 KB), and eight and a half
// thousand emoji joined into one character (59 KB).
const QString kAccented = times(points({ U'a', 0x0301, 0x0301, 0x0301, 0x0301 }), 1000);
// 8501 emoji of two units and 8500 joiners make 25502 units, while it counts as a single
// character.
const QString kJoined = times(points({ 0x1F600 }), 8501, points({ 0x200D }));
// 100000 units of ordinary words, long without any combining or joining.
const QString kPlainLong = times(QStringLiteral("word "), 20000);

// True when half of a surrogate pair stands without its partner, which is what a cut at the wrong
// unit leaves behind.
bool splitsAPair(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // The test for the end comes first, so at(i + 1) is not asked for beyond the last unit;
        // the low half below guards i - 1 the same way.
        if (unit.isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (unit.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

struct FitCase
{
    const char *name;
    QString text;
    // Limit in characters as a reader sees them, an accented letter or a joined family being one.
    qsizetype characters;
    // Limit in UTF-16 units; the tighter of the two limits decides.
    qsizetype units;
    QString expected;
};

void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << c.name;
}

class CutToFit : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(CutToFit, KeepsWholeCharactersWithinBoth)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(df::cutToFit(c.text, c.characters, c.units), c.expected);
}

// Four emoji of two units and three joiners: 11 units, one character.
const QString kFamilyOfFour
    = points({ 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466 });

// Two families are 22 units, so a limit of 15 keeps the first 11 and drops the second whole, while
// a limit of 12 leaves room for just the "a" after one family. kJoined is one character that
// cannot fit in 10 units: three emoji with their joiners take 9, and the next emoji would end at
// 11, so the cut falls at 9 and not inside a pair.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CutToFit,
    ::testing::Values(
        FitCase { "shortIsKept", QStringLiteral("hello"), 10, 10, QStringLiteral("hello") },
        FitCase { "byCharacters", QStringLiteral("hello"), 3, 10, QStringLiteral("hel") },
        FitCase { "byUnits", QStringLiteral("hello"), 10, 2, QStringLiteral("he") },
        FitCase { "noRoom", QStringLiteral("hello"), 0, 10, QString() },
        // The second family would pass the units' limit: it goes whole.
        FitCase { "unitsEndBeforeACharacter", kFamilyOfFour + kFamilyOfFour, 5, 15, kFamilyOfFour },
        FitCase { "unitsEndRightAfterACharacter",
                  kFamilyOfFour + QStringLiteral("ab"),
                  5,
                  12,
                  kFamilyOfFour + QStringLiteral("a") },
        // A character longer than the limit alone is cut between code points.
        FitCase { "oneCharacterLongerThanTheLimit",
                  kJoined,
                  120,
                  10,
                  points({ 0x1F600, 0x200D, 0x1F600, 0x200D, 0x1F600, 0x200D }) },
        FitCase { "accentsKeepTheirLetters",
                  kAccented,
                  2,
                  1000,
                  times(points({ U'a', 0x0301, 0x0301, 0x0301, 0x0301 }), 2) }),
    [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

TEST(CutToFit, TheProbersTextsComeDownToWhatAMomentHolds)
{
    for (const QString &text : { kAccented, kJoined, kPlainLong }) {
        const QString cut = df::cutToFit(text, df::kMomentCharacters, df::kMomentUnits);
        EXPECT_LE(cut.size(), df::kMomentUnits);
        EXPECT_LE(df::graphemeCount(cut), df::kMomentCharacters);
        // The cut may only shorten: nothing is replaced and no ellipsis is added.
        EXPECT_TRUE(text.startsWith(cut));
        EXPECT_FALSE(splitsAPair(cut));
    }
    // Each accented letter takes 5 units, so reaching the full count needs kMomentUnits to be at
    // least five times kMomentCharacters. Whoever changes either constant has to keep that
    // relation or change this check.
    EXPECT_EQ(df::graphemeCount(df::cutToFit(kAccented, df::kMomentCharacters, df::kMomentUnits)),
              df::kMomentCharacters);
}

struct DirectionCase
{
    const char *name;
    QString text;
    QString shown;
};

void PrintTo(const DirectionCase &c, std::ostream *os)
{
    *os << c.name;
}

class DirectionControls : public ::testing::TestWithParam<DirectionCase>
{
};

TEST_P(DirectionControls, AreDroppedFromWhatOthersWrote)
{
    const DirectionCase &c = GetParam();
    EXPECT_EQ(df::withoutDirectionControls(c.text), c.shown);
}

// Embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to U+2069) go, while the marks
// U+200E and U+200F stay. The family row guards the joiners: they are format characters too, so a
// filter that dropped that whole class would take the family apart.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    DirectionControls,
    ::testing::Values(
        DirectionCase { "plain", QStringLiteral("see you"), QStringLiteral("see you") },
        // "evil.exe" written backwards behind an override shows as "exe.live" drawn.
        DirectionCase { "override",
                        QStringLiteral("get ") + points({ 0x202E }) + QStringLiteral("exe.live")
                            + points({ 0x202C }),
                        QStringLiteral("get exe.live") },
        DirectionCase { "everyEmbeddingAndOverride",
                        points({ 0x202A, U'a', 0x202B, U'b', 0x202C, 0x202D, U'c', 0x202E }),
                        QStringLiteral("abc") },
        DirectionCase { "isolates",
                        points({ 0x2066, U'a', 0x2067, U'b', 0x2068, U'c', 0x2069 }),
                        QStringLiteral("abc") },
        // Hebrew keeps its letters and its own direction; the marks stay.
        DirectionCase { "rightToLeftLettersAndMarks",
                        points({ 0x05E9, 0x05DC, 0x05D5, 0x05DD, 0x200F, U'!', 0x200E }),
                        points({ 0x05E9, 0x05DC, 0x05D5, 0x05DD, 0x200F, U'!', 0x200E }) },
        DirectionCase { "emoji", kFamilyOfFour, kFamilyOfFour }),
    [](const ::testing::TestParamInfo<DirectionCase> &info) {
        return std::string(info.param.name);
    });

// Every character 7 pixels wide, as a monospaced font would draw it; each measure is counted
// with the longest text measured.
struct Ruler
{
    int measures = 0;
    qsizetype longest = 0;

    // The function holds a pointer to this ruler, so the ruler must outlive it. Copies of the
    // function still count into the same two fields.
    std::function<double(const QString &)> advance()
    {
        return [this](const QString &text) {
            ++measures;
            longest = std::max(longest, text.size());
            // Width goes by character and not by unit, so a letter with its accent or an emoji of
            // two units is 7 wide.
            return 7.0 * double(df::graphemeCount(text));
        };
    }
};

struct LinesCase
{
    const char *name;
    QString text;
    // At 7 pixels a character, 70 holds ten characters, 50 holds seven and 21 holds three.
    double width;
    QStringList lines;
};

void PrintTo(const LinesCase &c, std::ostream *os)
{
    *os << c.name;
}

class ElidedLines : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(ElidedLines, BreakAtSpacesAndCutTheLast)
{
    const LinesCase &c = GetParam();
    Ruler ruler;
    // The 3 is the most lines that may come back; shorter texts give fewer, and an empty one gives
    // none.
    EXPECT_EQ(df::elidedLines(c.text, 3, c.width, ruler.advance()), c.lines);
}

// The space at a break belongs to neither line: "one two" is followed by "three four", whose ten
// characters fill 70 exactly. The ellipsis needs room of its own: at 50 the third line could hold
// "eee fff", but as "ggg" is left over it becomes "eee ff…", again seven characters. Ten emoji at
// three a line come out as three, three, and two with the ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ElidedLines,
    ::testing::Values(
        LinesCase { "fitsOnOneLine", QStringLiteral("see you"), 70, { QStringLiteral("see you") } },
        LinesCase { "empty", QString(), 70, {} },
        LinesCase { "wrapsAtTheLastSpaceThatFits",
                    QStringLiteral("one two three four"),
                    70,
                    { QStringLiteral("one two"), QStringLiteral("three four") } },
        LinesCase { "aLongWordIsCutAnywhere",
                    QStringLiteral("abcdefghijklmn op"),
                    70,
                    { QStringLiteral("abcdefghij"), QStringLiteral("klmn op") } },
        LinesCase {
            "theThirdLineEndsInAnEllipsis",
            QStringLiteral("aaa bbb ccc ddd eee fff ggg"),
            50,
            { QStringLiteral("aaa bbb"), QStringLiteral("ccc ddd"), QStringLiteral("eee ff…") } },
        LinesCase { "lineBreaksEndLines",
                    QStringLiteral("hi\nthere\nyou"),
                    70,
                    { QStringLiteral("hi"), QStringLiteral("there"), QStringLiteral("you") } },
        // A fourth line does not show, so the third says there is more.
        LinesCase { "aFourthLineIsCut",
                    QStringLiteral("a\nb\nc\nd"),
                    70,
                    { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c…") } },
        LinesCase { "accentsStayOnTheirLetters",
                    times(points({ U'e', 0x0301 }), 5),
                    21,
                    { times(points({ U'e', 0x0301 }), 3), times(points({ U'e', 0x0301 }), 2) } },
        LinesCase { "pairsAreNeverSplit",
                    times(points({ 0x1F642 }), 10),
                    21,
                    { times(points({ 0x1F642 }), 3),
                      times(points({ 0x1F642 }), 3),
                      points({ 0x1F642, 0x1F642, 0x2026 }) } }),
    [](const ::testing::TestParamInfo<LinesCase> &info) { return std::string(info.param.name); });

// However long the text, the lines are found in a few measures of text no longer than a line
// can show: a text of tens of thousands of units costs what a full bubble costs.
TEST(ElidedLines, TheWorkIsBoundedByWhatShows)
{
    const double width = 200;
    // For a width of 200 this is 402 units, the longest piece a line may need to look at.
    const qsizetype perLine = 2 * qsizetype(width) + 2;
    // Allows each of the three lines two measures and a halving search over perLine: log2(402)
    // rounds up to 9, so the bound is 3 * (2 + 9) = 33.
    const int bound = 3 * (2 + int(std::ceil(std::log2(double(perLine)))));
    for (const QString &text : { kAccented, kJoined, kPlainLong }) {
        Ruler ruler;
        const QStringList lines = df::elidedLines(text, 3, width, ruler.advance());
        // An assertion that stops the test, because lines.back() below needs at least one line.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), 3);
        // Holds for kJoined too: it measures only 7 pixels as one character, yet most of its units
        // cannot show, so the text has to be marked as cut.
        EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…"))) << lines.back().size();
        for (const QString &line : lines) {
            EXPECT_LE(7.0 * double(df::graphemeCount(line)), width);
            EXPECT_FALSE(splitsAPair(line));
        }
        EXPECT_LE(ruler.measures, bound);
        // At most 403 units in one measure, although the texts hold 5000, 25502 and 100000.
        // Measuring the whole text even once would fail here.
        EXPECT_LE(ruler.longest, perLine + 1);
    }
}

} // namespace
