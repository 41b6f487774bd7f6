/*
 * Checks the text helpers that count user-perceived characters, cut text to a number of characters
 * or of UTF-16 code units, word a counted noun and judge whether a name is acceptable. Samples are
 * built from code points at namespace scope and combined into case tables, which GoogleTest feeds
 * row by row to short parameterized tests. Plain tests cover a long mixed text and the counted
 * noun. Code points, code units and characters have to be kept apart throughout, since one visible
 * emoji may take eleven units.
 */
#include <df_core/text.h>
#include <df_testkit/testkit.h>
#include <initializer_list>
#include <optional>

namespace {

// Text from code points, so each case says exactly what it holds.
QString cps(std::initializer_list<char32_t> points)
{
    // A point above U+FFFF becomes a surrogate pair, so the string may be longer than the list:
    // the two points of kThumbSkin give a size of 4.
    return QString::fromUcs4(std::data(points), static_cast<qsizetype>(points.size()));
}

// Four emoji of two units each and three joiners of one unit make 4 × 2 + 3 = 11. The cuts by
// units below rely on this layout: a limit of 6 ends after the second joiner and 7 falls inside
// the third emoji.
const QString kFamily
    = cps({ 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466 }); // 11 units
const QString kThumbSkin = cps({ 0x1F44D, 0x1F3FD }); // 4 units
// A flag is a pair of regional indicator symbols. In a run of them only the position tells where
// one flag ends, so kFlagDe + kFlagFr has to be paired from the start: four symbols, two flags.
const QString kFlagDe = cps({ 0x1F1E9, 0x1F1EA }); // 4 units
const QString kFlagFr = cps({ 0x1F1EB, 0x1F1F7 });
const QString kRainbowFlag = cps({ 0x1F3F3, 0xFE0F, 0x200D, 0x1F308 }); // ZWJ with a selector
// Emoji, skin tone, joiner and emoji come to 2 + 2 + 1 + 2 = 7 units, still one character.
const QString kTechSkin = cps({ 0x1F469, 0x1F3FD, 0x200D, 0x1F4BB }); // skin tone inside ZWJ
const QString kHeartVs16 = cps({ 0x2764, 0xFE0F });
const QString kSmile = cps({ 0x1F642 }); // one surrogate pair
// The letter and its accent are separate code points, two units in all, so a cut by units can part
// them while a cut by characters must not.
const QString kEAcute = cps({ U'e', 0x0301 });
const QString kStackedMarks = cps({ U'a', 0x0301, 0x0323, 0x0308 }); // three combining marks
// A leading consonant, a vowel and a trailing consonant: none of the three is a combining mark,
// yet they count as one character, so grouping marks alone would not pass this case.
const QString kHangul = cps({ 0x1100, 0x1161, 0x11A8 }); // jamo forming one syllable

struct CountCase
{
    // Becomes part of the test's name, so it has to be unique within its table and made of
    // letters, digits or underscores; GoogleTest rejects other names.
    const char *name;
    QString text;
    // Expected number of user-perceived characters, not of code points or units: "familyZwj" has 7
    // points and 11 units but expects 1.
    qsizetype characters;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CountCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.name;
}

class GraphemeCount : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(GraphemeCount, CountsUserPerceivedCharacters)
{
    const CountCase &c = GetParam();
    EXPECT_EQ(df::graphemeCount(c.text), c.characters) << c.text.size() << " code units";
}

// In "crlf" the carriage return and line feed form one character, so the text counts 3. "mixed"
// adds up as "Hi " 3, family 1, thumb 1, accented e 1 and "!" 1, which makes 7 and shows that
// clusters standing side by side do not merge.
INSTANTIATE_TEST_SUITE_P(Cases,
                         GraphemeCount,
                         ::testing::Values(CountCase { "empty", QString(), 0 },
                                           CountCase { "ascii", QStringLiteral("hello"), 5 },
                                           CountCase { "familyZwj", kFamily, 1 },
                                           CountCase { "skinTone", kThumbSkin, 1 },
                                           CountCase { "flag", kFlagDe, 1 },
                                           CountCase { "twoFlags", kFlagDe + kFlagFr, 2 },
                                           CountCase { "rainbowFlagZwj", kRainbowFlag, 1 },
                                           CountCase { "skinToneInZwj", kTechSkin, 1 },
                                           CountCase { "variationSelector", kHeartVs16, 1 },
                                           CountCase { "combiningMark", kEAcute, 1 },
                                           CountCase { "stackedMarks", kStackedMarks, 1 },
                                           CountCase { "hangulJamo", kHangul, 1 },
                                           CountCase { "crlf", QStringLiteral("a\r\nb"), 3 },
                                           CountCase { "mixed",
                                                       QStringLiteral("Hi ") + kFamily + kThumbSkin
                                                           + kEAcute + QStringLiteral("!"),
                                                       7 }),
                         [](const ::testing::TestParamInfo<CountCase> &info) {
                             // Without this function the rows would be numbered, and adding one in
                             // the middle would rename those after it.
                             return std::string(info.param.name);
                         });

struct CutCase
{
    const char *name;
    QString text;
    // Characters in the CutToGraphemes table, UTF-16 code units in the CutToUtf16 table. It is
    // signed, and a zero or negative limit must give an empty text.
    qsizetype limit;
    QString expected;
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << c.name;
}

class CutToGraphemes : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CutToGraphemes, KeepsWholeCharacters)
{
    const CutCase &c = GetParam();
    EXPECT_EQ(df::cutToGraphemes(c.text, c.limit), c.expected);
}

// A limit counts characters however many units they take: "zwjLongerThanLimitInUnits" keeps the
// 11-unit family and "a", 12 units, under a limit of 2. In "mixed" two letters, the space and the
// 7-unit emoji use up the limit of 4, so the heart and "!" go. "flagsStayPaired" keeps 8 units of
// 12, two whole flags.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CutToGraphemes,
    ::testing::Values(
        CutCase { "shorterIsKept", QStringLiteral("abc"), 5, QStringLiteral("abc") },
        CutCase { "exactIsKept", QStringLiteral("abc"), 3, QStringLiteral("abc") },
        CutCase { "ascii", QStringLiteral("abcdef"), 4, QStringLiteral("abcd") },
        CutCase { "zeroLimit", QStringLiteral("abc"), 0, QString() },
        CutCase { "negativeLimit", QStringLiteral("abc"), -1, QString() },
        CutCase { "familyStaysWhole", kFamily + kFamily + kFamily, 2, kFamily + kFamily },
        CutCase { "skinToneStaysWhole", kThumbSkin + kThumbSkin, 1, kThumbSkin },
        CutCase { "flagsStayPaired", kFlagDe + kFlagFr + kFlagDe, 2, kFlagDe + kFlagFr },
        CutCase {
            "markStaysWithLetter", kEAcute + kEAcute + QStringLiteral("x"), 2, kEAcute + kEAcute },
        CutCase { "zwjLongerThanLimitInUnits",
                  kFamily + QStringLiteral("ab"),
                  2,
                  kFamily + QStringLiteral("a") },
        CutCase { "mixed",
                  QStringLiteral("Hi ") + kTechSkin + kHeartVs16 + QStringLiteral("!"),
                  4,
                  QStringLiteral("Hi ") + kTechSkin }),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// A plain test can share the fixture's name because the parameterized suite is registered as
// Cases/CutToGraphemes.
TEST(CutToGraphemes, HundredThirtyEmojiGiveTheFirstHundredTwenty)
{
    QString text;
    QString first120;
    for (int i = 0; i < 130; ++i) {
        // The three emoji take 11, 4 and 2 units in turn, so the first 120 characters are 40
        // rounds of 17 units, 680 in all. A cut that counted units or code points would end far
        // too early.
        const QString emoji = (i % 3 == 0) ? kFamily : (i % 3 == 1) ? kThumbSkin : kSmile;
        text += emoji;
        if (i < 120)
            first120 += emoji;
    }
    const QString cut = df::cutToGraphemes(text, 120);
    EXPECT_EQ(cut, first120);
    EXPECT_EQ(df::graphemeCount(cut), 120);
}

class CutToUtf16 : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CutToUtf16, NeverSplitsASurrogatePair)
{
    const CutCase &c = GetParam();
    const QString cut = df::cutToUtf16(c.text, c.limit);
    EXPECT_EQ(cut, c.expected);
    // A negative limit expects an empty text, whose size 0 would fail against -2, so the bound is
    // raised to 0.
    EXPECT_LE(cut.size(), std::max<qsizetype>(c.limit, 0));
    // back() needs a non-empty cut and at(cut.size()) needs a unit after it, so an empty result
    // and an uncut text skip the pair check.
    if (!cut.isEmpty() && cut.size() < c.text.size()) {
        // Both halves are needed for a split: a high surrogate at the end followed by a plain
        // letter, as in "loneHighSurrogate", was already broken before the cut.
        EXPECT_FALSE(cut.back().isHighSurrogate() && c.text.at(cut.size()).isLowSurrogate());
    }
}

// Where a limit falls between the halves of a pair, the cut moves one unit back, not forward: "ab"
// plus the smile is 4 units, and a limit of 3 gives the 2 units of "ab". A single pair with limit
// 1 therefore ends up empty. The family cut at 7 gives the same 6 units as the cut at 6 and keeps
// a trailing joiner, since clusters carry no weight here.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CutToUtf16,
    ::testing::Values(
        CutCase { "shorterIsKept", QStringLiteral("abc"), 10, QStringLiteral("abc") },
        CutCase { "ascii", QStringLiteral("abcdef"), 3, QStringLiteral("abc") },
        CutCase { "zeroLimit", QStringLiteral("abc"), 0, QString() },
        CutCase { "negativeLimit", QStringLiteral("abc"), -2, QString() },
        CutCase { "beforePair", QStringLiteral("ab") + kSmile, 2, QStringLiteral("ab") },
        CutCase { "insidePairCutsBefore", QStringLiteral("ab") + kSmile, 3, QStringLiteral("ab") },
        CutCase { "afterPair",
                  QStringLiteral("ab") + kSmile + QStringLiteral("c"),
                  4,
                  QStringLiteral("ab") + kSmile },
        CutCase { "onlyPairLimitOne", kSmile, 1, QString() },
        // Code units cut through clusters (they are not characters), only never through a pair.
        CutCase { "skinToneSplitBetweenPairs", kThumbSkin, 2, cps({ 0x1F44D }) },
        CutCase { "skinToneInsideSecondPair", kThumbSkin, 3, cps({ 0x1F44D }) },
        CutCase { "combiningMarkMayGo", kEAcute, 1, QStringLiteral("e") },
        CutCase { "familyInsideZwj", kFamily, 6, cps({ 0x1F468, 0x200D, 0x1F469, 0x200D }) },
        CutCase { "familyInsidePair", kFamily, 7, cps({ 0x1F468, 0x200D, 0x1F469, 0x200D }) },
        // A lone high surrogate (broken text) that is not followed by its low half is kept.
        CutCase { "loneHighSurrogate",
                  QString(QChar(char16_t(0xD83D))) + QStringLiteral("xy"),
                  2,
                  QString(QChar(char16_t(0xD83D))) + QStringLiteral("x") }),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// These five texts are compared whole with what nameProblem returns, so a change of wording there
// has to be made here too.
const QString kControl = QStringLiteral("A name cannot hold line breaks, tabs or other control "
                                        "characters.");
const QString kDirection
    = QStringLiteral("A name cannot hold characters that change the direction of the text.");
const QString kInvisible = QStringLiteral("A name cannot hold invisible characters.");
const QString kTooLong = QStringLiteral("This name is too long. Use fewer emoji or marks.");
const QString kTooJoined = QStringLiteral("A name cannot join more than four emoji into one.");

// Puts a joiner between neighbours only, so the text has 2 × count + (count - 1) units: 11 for 4
// and 6,002 for 2001. A count below 1 still yields one emoji.
QString joinedEmoji(int count)
{
    QString text = cps({ 0x1F600 });
    for (int i = 1; i < count; ++i)
        text += cps({ 0x200D, 0x1F600 });
    return text;
}

// A black flag, tag characters that spell a region and a cancel tag that closes the run. Tags draw
// nothing by themselves, which is why nameProblem has to accept them in such a sequence and refuse
// them after a letter.
const QString kScotland = cps({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F });
const QString kWales = cps({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F });

// Tags run from tag a to tag z and start over, so 40 tags are a full alphabet and then a to n. The
// cancel tag closes the run, so a check for the flag and the closing tag alone would let it pass.
QString flagWithTags(qsizetype tags)
{
    QString text = cps({ 0x1F3F4 });
    for (qsizetype i = 0; i < tags; ++i)
        text += cps({ char32_t(0xE0061 + i % 26) });
    return text + cps({ 0xE007F });
}

// One letter under many marks is still one character, so a limit on characters would not catch it;
// 500 marks make 501 units.
QString letterWithMarks(qsizetype marks)
{
    return QStringLiteral("a") + QString(marks, QChar(char16_t(0x0301)));
}

const QString kLongTagFlag = flagWithTags(40);
const QString kZalgo = letterWithMarks(500);

TEST(Counted, TheNounIsSingularOnlyForOne)
{
    // 21 matters because some languages use the singular for numbers ending in one; here 1 alone
    // takes it, and 0 takes the plural.
    const std::pair<qint64, const char *> cases[] = {
        { 0, "0 people" },
        { 1, "1 person" },
        { 2, "2 people" },
        { 21, "21 people" },
    };
    for (const auto &[count, text] : cases) {
        EXPECT_EQ(df::counted(count, QStringLiteral("person"), QStringLiteral("people")),
                  QString::fromUtf8(text));
    }
}

struct NameCase
{
    const char *name;
    QString text;
    // nullopt means the name is accepted, and it equals no message, not even an empty one.
    // Otherwise the exact sentence is expected, so a name refused for the wrong reason fails too.
    std::optional<QString> problem;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class NameProblem : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NameProblem, RefusesWhatHidesOrReordersText)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(df::nameProblem(c.text), c.problem);
}

// Many rows sit on either side of a limit: four marks on a letter pass and five are refused, four
// joined emoji pass and five do not, kMaxNameUnits letters pass and one more is too long. Rows
// also fix which message wins when several could apply: 2001 joined emoji are reported as too
// long, not as too joined, and an override after a valid flag as a matter of direction. Joiners
// and selectors are judged by their neighbours, so U+200D passes between emoji and is refused
// between "A" and "n".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    NameProblem,
    ::testing::Values(
        NameCase { "plain", QStringLiteral("Ann Lee"), std::nullopt },
        NameCase {
            "accentsAndScripts", cps({ U'Z', 0x00F6, U'e', U' ', 0x674E, 0x05D3 }), std::nullopt },
        NameCase { "combiningMark", kEAcute + QStringLiteral("mile"), std::nullopt },
        NameCase { "familyEmoji", QStringLiteral("Mo ") + kFamily, std::nullopt },
        NameCase { "rainbowFlagJoinerAfterSelector", kRainbowFlag, std::nullopt },
        NameCase { "skinToneBeforeJoiner", kTechSkin, std::nullopt },
        NameCase { "newline", QStringLiteral("Ann\n"), kControl },
        NameCase { "tab", QStringLiteral("A\tnn"), kControl },
        NameCase { "nul", QStringLiteral("Ann") + QChar(u'\0'), kControl },
        NameCase { "deleteCharacter", QStringLiteral("Ann\x7f"), kControl },
        NameCase { "c1Control", cps({ U'A', 0x0085 }), kControl },
        NameCase { "rightToLeftOverride", cps({ 0x202E, U'n', U'n', U'A' }), kDirection },
        NameCase { "popDirectional", cps({ U'A', 0x202C }), kDirection },
        NameCase { "leftToRightEmbedding", cps({ 0x202A, U'A' }), kDirection },
        NameCase { "rightToLeftMark", cps({ U'A', 0x200F }), kDirection },
        NameCase { "arabicLetterMark", cps({ 0x061C, U'A' }), kDirection },
        NameCase { "isolate", cps({ 0x2067, U'A', 0x2069 }), kDirection },
        NameCase { "zeroWidthSpace", cps({ U'A', 0x200B, U'n' }), kInvisible },
        // Between letters that never join, a non-joiner draws nothing: "An", one and "n" show
        // "Ann".
        NameCase { "nonJoinerBetweenLatinLetters", cps({ U'A', U'n', 0x200C, U'n' }), kInvisible },
        NameCase { "nonJoinerBetweenCyrillicLetters", cps({ 0x0410, 0x200C, 0x043D }), kInvisible },
        NameCase {
            "nonJoinerBetweenDevanagariLetters", cps({ 0x0915, 0x200C, 0x0937 }), kInvisible },
        NameCase { "nonJoinerFromArabicToLatin", cps({ 0x0646, 0x200C, U'n' }), kInvisible },
        NameCase { "persianWithNonJoiner",
                   cps({ 0x0646, 0x06CC, 0x06A9, 0x200C, 0x0646, 0x0627, 0x0645 }),
                   std::nullopt },
        // The non-joiner follows a virama, a mark of the letter before it.
        NameCase { "malayalamWithNonJoiner",
                   cps({ 0x0D38, 0x0D4D, 0x0D28, 0x0D47, 0x0D39, 0x0D4D, 0x200C, 0x0D32, 0x0D24 }),
                   std::nullopt },
        // Joiners where a script uses them.
        NameCase { "sinhalaShri", cps({ 0x0DC1, 0x0DCA, 0x200D, 0x0DBB, 0x0DD3 }), std::nullopt },
        NameCase { "malayalamChillu", cps({ 0x0D05, 0x0D28, 0x0D4D, 0x200D }), std::nullopt },
        NameCase { "bengaliRaPhala", cps({ 0x09B0, 0x200D, 0x09CD, 0x09AF }), std::nullopt },
        NameCase { "devanagariHalfForm",
                   cps({ 0x0915, 0x094D, 0x200D, 0x0937, 0x092E, 0x093E }),
                   std::nullopt },
        NameCase { "devanagariExplicitVirama", cps({ 0x0915, 0x094D, 0x200C }), std::nullopt },
        NameCase { "khmerCoeng", cps({ 0x179F, 0x17D2, 0x179A, 0x17B8 }), std::nullopt },
        NameCase { "joinerBetweenLatinLetters", cps({ U'A', 0x200D, U'n' }), kInvisible },
        // A virama or Khmer's coeng belongs to its own script's letters, and so do the joiners
        // around it.
        NameCase {
            "viramaJoinerAfterLatinLetter", cps({ U'A', 0x094D, 0x200D, U'n' }), kInvisible },
        NameCase {
            "viramaNonJoinerAfterLatinLetter", cps({ U'A', 0x094D, 0x200C, U'n' }), kInvisible },
        NameCase { "coengAfterLatinLetter", cps({ U'A', U'n', 0x17D2, U'n' }), kInvisible },
        NameCase { "coengJoinerAfterLatinLetter", cps({ U'A', 0x17D2, 0x200D, U'n' }), kInvisible },
        NameCase {
            "viramaOfAnotherIndicScript", cps({ 0x0915, 0x0D4D, 0x200D, 0x0937 }), kInvisible },
        NameCase { "joinerAfterViramaBeforeLatinLetter",
                   cps({ 0x0915, 0x094D, 0x200D, U'A' }),
                   kInvisible },
        NameCase {
            "raPhalaJoinerAfterLatinLetter", cps({ U'A', 0x200D, 0x09CD, 0x09AF }), kInvisible },
        NameCase { "joinerAfterLatinLetter", cps({ U'A', U'n', 0x200D }), kInvisible },
        NameCase { "joinerAfterLoneVirama", cps({ 0x094D, 0x200D, 0x0937 }), kInvisible },
        NameCase {
            "mongolianSelectorAfterMongolian", cps({ 0x182D, 0x180B, 0x1820 }), std::nullopt },
        NameCase { "mongolianSelectorAfterLatin", cps({ U'A', 0x180B, U'n', U'n' }), kInvisible },
        NameCase { "mongolianSelectorAfterCyrillic", cps({ 0x0410, 0x180D, U'n' }), kInvisible },
        NameCase { "skinToneOnThumb", cps({ U'B', U'o', U' ', 0x1F44D, 0x1F3FD }), std::nullopt },
        NameCase { "skinToneAfterLetter", cps({ U'A', 0x1F3FD, U'n', U'n' }), kInvisible },
        NameCase { "skinToneAtStart", cps({ 0x1F3FD, U'A', U'n', U'n' }), kInvisible },
        NameCase { "twoSkinTones", cps({ 0x1F44D, 0x1F3FD, 0x1F3FE }), kInvisible },
        NameCase { "nonJoinerAtStart", cps({ 0x200C, U'A', U'n', U'n' }), kInvisible },
        NameCase { "nonJoinerAtEnd", cps({ U'A', U'n', U'n', 0x200C }), kInvisible },
        NameCase { "nonJoinerBeforeSpace", cps({ U'A', 0x200C, U' ', U'n' }), kInvisible },
        NameCase { "nonJoinerBeforeDigit", cps({ U'A', 0x200C, U'1' }), kInvisible },
        NameCase { "nonJoinerAfterLoneMark", cps({ 0x0301, 0x200C, U'n' }), kInvisible },
        NameCase { "twoNonJoiners", cps({ U'A', 0x200C, 0x200C, U'n' }), kInvisible },
        NameCase { "scotlandFlag", QStringLiteral("Ann ") + kScotland, std::nullopt },
        NameCase { "walesFlagBetweenWords",
                   QStringLiteral("Bo ") + kWales + QStringLiteral(" Lee"),
                   std::nullopt },
        NameCase { "twoFlagsInARow", kScotland + kWales, std::nullopt },
        NameCase { "loneTag", cps({ U'A', 0xE0067 }), kInvisible },
        NameCase { "loneCancelTag", cps({ U'A', 0xE007F }), kInvisible },
        NameCase { "flagTagsWithoutCancel",
                   cps({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074 }),
                   kInvisible },
        NameCase { "flagTagsWithoutFlag",
                   cps({ U'A', 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F }),
                   kInvisible },
        NameCase { "flagWithCapitalTags",
                   cps({ 0x1F3F4, 0xE0047, 0xE0042, 0xE0053, 0xE0043, 0xE0054, 0xE007F }),
                   kInvisible },
        NameCase { "flagWithTooFewTags", cps({ 0x1F3F4, 0xE0067, 0xE007F }), kInvisible },
        // A long tag run would carry a hidden message inside something that shows as a flag.
        NameCase { "flagWithHiddenText", kLongTagFlag, kInvisible },
        NameCase { "flagTagsThenStrayTag", kScotland + cps({ 0xE0067 }), kInvisible },
        NameCase { "rightToLeftOverrideAfterFlag", kScotland + cps({ 0x202E }), kDirection },
        NameCase { "combiningGraphemeJoiner", cps({ U'A', 0x034F, U'n', U'n' }), kInvisible },
        NameCase { "hangulFillerAlone", cps({ 0x3164 }), kInvisible },
        NameCase { "hangulFillerAfterName", cps({ U'A', U'n', U'n', 0x3164 }), kInvisible },
        NameCase { "halfwidthHangulFiller", cps({ U'A', 0xFFA0 }), kInvisible },
        NameCase { "lineSeparator", cps({ U'A', U'n', U'n', 0x2028, U'L' }), kControl },
        NameCase { "paragraphSeparator", cps({ U'A', 0x2029 }), kControl },
        // Pointed Hebrew: shin with dagesh, shin dot, qamats and meteg.
        NameCase {
            "fourMarksOnALetter", cps({ 0x05E9, 0x05BC, 0x05C1, 0x05B8, 0x05BD }), std::nullopt },
        NameCase { "fiveMarksOnALetter",
                   cps({ U'a', 0x0301, 0x0302, 0x0303, 0x0304, 0x0305 }),
                   kInvisible },
        NameCase { "fiveHundredMarksOnALetter", kZalgo, kInvisible },
        NameCase { "marksOnSeveralLettersEach",
                   cps({ U'a', 0x0301, 0x0323, U'e', 0x0301, 0x0323, U'o', 0x0301, 0x0323 }),
                   std::nullopt },
        NameCase { "softHyphen", cps({ U'A', 0x00AD, U'n' }), kInvisible },
        NameCase { "byteOrderMarkFirst",
                   QString(QChar(char16_t(0xFEFF))) + QStringLiteral("Ann"),
                   kInvisible },
        NameCase { "wordJoiner", cps({ U'A', 0x2060 }), kInvisible },
        NameCase { "tagCharacters", cps({ U'A', 0xE0041, 0xE007F }), kInvisible },
        NameCase { "joinerBetweenLetters", cps({ U'A', 0x200D, U'n' }), kInvisible },
        NameCase { "joinerAfterEmojiBeforeLetter", cps({ 0x1F642, 0x200D, U'n' }), kInvisible },
        NameCase { "joinerAtStart", cps({ 0x200D, 0x1F642 }), kInvisible },
        NameCase { "joinerAtEnd", cps({ 0x1F642, 0x200D }), kInvisible },
        NameCase { "joinerAfterLoneSelector", cps({ 0xFE0F, 0x200D, 0x1F642 }), kInvisible },
        // A selector shows only what it selects: an emoji's look, a keycap, a Han variant.
        NameCase { "selectorAlone", cps({ 0xFE00 }), kInvisible },
        NameCase { "selectorsAfterLetters", cps({ U'A', U'n', U'n', 0xFE0F, 0xFE0E }), kInvisible },
        NameCase { "selectorAfterSpace", cps({ U'A', U' ', 0xFE0F }), kInvisible },
        NameCase { "heartWithSelector", QStringLiteral("Ann ") + kHeartVs16, std::nullopt },
        NameCase { "textStyleSelectorAfterEmoji", cps({ U'A', 0x2764, 0xFE0E }), std::nullopt },
        NameCase { "twoSelectorsAfterEmoji", cps({ 0x2764, 0xFE0F, 0xFE0F }), kInvisible },
        NameCase { "keycap", cps({ U'R', U' ', U'1', 0xFE0F, 0x20E3 }), std::nullopt },
        NameCase { "selectorAfterDigitWithoutKeycap", cps({ U'R', U'1', 0xFE0F }), kInvisible },
        NameCase { "ideographicSelectorAfterHan", cps({ 0x845B, 0xE0100, 0x5C71 }), std::nullopt },
        NameCase { "ideographicSelectorAfterLetter", cps({ U'A', 0xE0100 }), kInvisible },
        NameCase { "fourEmojiJoined", joinedEmoji(4), std::nullopt },
        NameCase { "fiveEmojiJoined", joinedEmoji(5), kTooJoined },
        // 6,002 code units that count as one character.
        NameCase { "twoThousandEmojiJoined", joinedEmoji(2001), kTooLong },
        NameCase {
            "asLongAsANameMayBe", QString(df::kMaxNameUnits, QLatin1Char('a')), std::nullopt },
        NameCase { "aUnitLonger", QString(df::kMaxNameUnits + 1, QLatin1Char('a')), kTooLong }),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

} // namespace
