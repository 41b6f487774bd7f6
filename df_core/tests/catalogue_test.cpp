/*
 * Feeds small JSON texts to the catalogue loader and checks what comes out: filled-in defaults,
 * lookups, the order offered to partners, and the error for a bad text. The plain tests mostly
 * share one catalogue that is loaded once and only read. Rules with many inputs are tables of
 * cases, where a row's name becomes part of the test name and a fragment of JSON is built into a
 * whole document. Optional values are treated with lenience, while a required or wrongly typed
 * text makes the whole load fail with CatalogueError.
 */
#include <df_core/catalogue.h>
#include <df_testkit/testkit.h>
#include <string>

namespace {

// Keeps order and repeats, unlike a set, so the tests can check both.
QStringList ids(const QList<df::Gesture> &gestures)
{
    QStringList out;
    for (const df::Gesture &g : gestures)
        out.append(g.id);
    return out;
}

df::Catalogue load(const std::string &json)
{
    return df::Catalogue::fromJson(json);
}

// Each irregular entry serves a test. "wave" and "hearts" occur twice, so a lookup that returns a
// later entry shows by its title. "hug" and "kiss" are partner-only and stand apart from each
// other, so putting them first changes the order visibly. Static, so that it is parsed once; tests
// must not rely on changing it.
const df::Catalogue &wavesAndHugs()
{
    static const df::Catalogue catalogue = load(R"({
        "gestures": [
            {"id": "wave", "title": "Wave", "message": "Hi!"},
            {"id": "hug", "title": "Hug", "message": "A hug.", "partnerOnly": true},
            {"id": "cookie", "title": "Cookie", "message": "A cookie.", "motion": "hop", "effect": "🍪"},
            {"id": "kiss", "title": "Kiss", "message": "A kiss.", "partnerOnly": true},
            {"id": "wave", "title": "Second wave", "message": "Never found."}
        ],
        "sparks": [
            {"id": "hearts", "title": "Hearts", "detail": "Hearts for you.", "special": true,
             "palette": ["F7D6E0", "E889A8", "5A2A3A"], "motion": "float"},
            {"id": "plain", "title": "Plain", "detail": "No palette."},
            {"id": "hearts", "title": "Later hearts", "detail": "Never found."}
        ]
    })");
    return catalogue;
}

TEST(Catalogue, ReadsGesturesWithTheirDefaults)
{
    const df::Catalogue &c = wavesAndHugs();
    // The repeated "wave" is counted too: loading drops no duplicates, and the lookups decide
    // which one is found.
    ASSERT_EQ(c.gestures().size(), 5);
    const df::Gesture wave = c.gestures()[0];
    EXPECT_EQ(wave.id, QStringLiteral("wave"));
    EXPECT_EQ(wave.title, QStringLiteral("Wave"));
    EXPECT_EQ(wave.message, QStringLiteral("Hi!"));
    EXPECT_FALSE(wave.partnerOnly);
    EXPECT_EQ(wave.motion, QStringLiteral("sway")) << "a gesture without motion sways";
    // An empty and a null QString compare equal, so this accepts either.
    EXPECT_EQ(wave.effect, QString()) << "a gesture without effect has none";

    const df::Gesture cookie = c.gestures()[2];
    EXPECT_EQ(cookie.motion, QStringLiteral("hop"));
    EXPECT_EQ(cookie.effect, QStringLiteral("🍪"));
    EXPECT_TRUE(c.gestures()[1].partnerOnly);
}

TEST(Catalogue, ReadsSparksWithTheirDefaults)
{
    const df::Catalogue &c = wavesAndHugs();
    ASSERT_EQ(c.sparks().size(), 3);
    const df::Spark hearts = c.sparks()[0];
    EXPECT_EQ(hearts.id, QStringLiteral("hearts"));
    EXPECT_EQ(hearts.title, QStringLiteral("Hearts"));
    EXPECT_EQ(hearts.detail, QStringLiteral("Hearts for you."));
    EXPECT_TRUE(hearts.special);
    EXPECT_EQ(hearts.palette,
              (QStringList {
                  QStringLiteral("F7D6E0"), QStringLiteral("E889A8"), QStringLiteral("5A2A3A") }));

    const df::Spark plain = c.sparks()[1];
    EXPECT_FALSE(plain.special);
    // The colours are written out here and then compared with defaultPalette() as well, so neither
    // the loader nor the default can change unnoticed.
    EXPECT_EQ(plain.palette,
              (QStringList {
                  QStringLiteral("FFF5E8"), QStringLiteral("D8EACD"), QStringLiteral("714A57") }));
    EXPECT_EQ(plain.palette, df::Spark::defaultPalette());
}

TEST(Catalogue, LookupIsExactAndFindsTheFirst)
{
    const df::Catalogue &c = wavesAndHugs();
    // The ASSERT ends the test if nothing is found, because the next line would otherwise read
    // through an empty optional.
    ASSERT_TRUE(c.gesture(QStringLiteral("wave")).has_value());
    EXPECT_EQ(c.gesture(QStringLiteral("wave"))->title, QStringLiteral("Wave"));
    EXPECT_FALSE(c.gesture(QStringLiteral("Wave")).has_value()) << "lookup is case-sensitive";
    EXPECT_FALSE(c.gesture(QStringLiteral("WAVE")).has_value());
    // The id is compared as it stands, without trimming, so a trailing space is enough to miss.
    EXPECT_FALSE(c.gesture(QStringLiteral("wave ")).has_value());
    EXPECT_FALSE(c.gesture(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(c.gesture(QString()).has_value());

    ASSERT_TRUE(c.spark(QStringLiteral("hearts")).has_value());
    EXPECT_EQ(c.spark(QStringLiteral("hearts"))->title, QStringLiteral("Hearts"));
    EXPECT_FALSE(c.spark(QStringLiteral("Hearts")).has_value());
    // Gestures and sparks are looked up separately; "cookie" exists, but as a gesture.
    EXPECT_FALSE(c.spark(QStringLiteral("cookie")).has_value()) << "gestures are not sparks";
}

TEST(Catalogue, GesturesForPutsPartnerOnlyFirstForAPartnerAndHidesThemOtherwise)
{
    const df::Catalogue &c = wavesAndHugs();
    // Inside each group the order of the catalogue is kept: "hug" and "kiss" move to the front,
    // then "wave", "cookie" and the second "wave" follow. The repeated id is not filtered out
    // here.
    EXPECT_EQ(ids(c.gesturesFor(true)),
              (QStringList { QStringLiteral("hug"),
                             QStringLiteral("kiss"),
                             QStringLiteral("wave"),
                             QStringLiteral("cookie"),
                             QStringLiteral("wave") }));
    EXPECT_EQ(
        ids(c.gesturesFor(false)),
        (QStringList { QStringLiteral("wave"), QStringLiteral("cookie"), QStringLiteral("wave") }));
}

TEST(Catalogue, EmptyListsAndAnEmptyCatalogue)
{
    // An empty list is valid content, while a missing list is an error, as the failure table below
    // shows.
    const df::Catalogue c = load(R"({"gestures": [], "sparks": []})");
    EXPECT_TRUE(c.gestures().isEmpty());
    EXPECT_TRUE(c.sparks().isEmpty());
    EXPECT_TRUE(c.gesturesFor(true).isEmpty());
    // A catalogue that never loaded anything can still be asked; it finds nothing and does not
    // throw.
    const df::Catalogue none;
    EXPECT_FALSE(none.gesture(QStringLiteral("wave")).has_value());
    EXPECT_FALSE(none.spark(QStringLiteral("hearts")).has_value());
}

// One gesture entry and what it gives. Only the boolean true counts as true.
struct FlagCase
{
    // Becomes part of the test name, so it has to be unique in its table and made of letters,
    // digits and underscores.
    const char *name;
    const char *value; // JSON text of "partnerOnly" (or "special"); null pointer: key absent
    bool expected;
};

// GoogleTest finds this by argument type when it prints a parameter, which is why it stands in the
// namespace of the struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const FlagCase &c, std::ostream *os)
{
    *os << c.name;
}

// Has no code of its own; it ties the parameter type to the tests.
class CatalogueFlags : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(CatalogueFlags, OnlyTheBooleanTrueCounts)
{
    const FlagCase &c = GetParam();
    // The fragment brings its own leading comma, so an absent key leaves valid JSON behind. For
    // the value 1 the entry ends in "message": "m", "partnerOnly": 1}. The quotes inside the raw
    // string of "textTrue" make that value a JSON text and not the boolean.
    const std::string g = c.value ? std::string(R"(, "partnerOnly": )") + c.value : std::string();
    const std::string s = c.value ? std::string(R"(, "special": )") + c.value : std::string();
    const df::Catalogue cat
        = load(R"({"gestures": [{"id": "a", "title": "A", "message": "m")" + g
               + R"(}], "sparks": [{"id": "b", "title": "B", "detail": "d")" + s + "}]}");
    // One value is tried in both places, so gestures and sparks cannot drift apart in how they
    // read a flag. A flag of the wrong type does not fail the load; it reads as false.
    EXPECT_EQ(cat.gestures()[0].partnerOnly, c.expected);
    EXPECT_EQ(cat.sparks()[0].special, c.expected);
}

// Reads as a table of name, JSON value and expected flag. The last argument names each test after
// its row, such as Cases/CatalogueFlags.OnlyTheBooleanTrueCounts/textTrue, so a single row can be
// run by filter.
INSTANTIATE_TEST_SUITE_P(Cases,
                         CatalogueFlags,
                         ::testing::Values(FlagCase { "absent", nullptr, false },
                                           FlagCase { "booleanTrue", "true", true },
                                           FlagCase { "booleanFalse", "false", false },
                                           FlagCase { "textTrue", R"("true")", false },
                                           FlagCase { "numberOne", "1", false },
                                           FlagCase { "null", "null", false },
                                           FlagCase { "listOfTrue", "[true]", false },
                                           FlagCase { "object", "{}", false }),
                         [](const ::testing::TestParamInfo<FlagCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Catalogue, NullOptionalKeysCountAsAbsent)
{
    // This holds for optional keys. A null in a required key such as "id", or in place of the
    // "sparks" list, fails the load, as the failure table shows.
    const df::Catalogue c = load(R"({
        "gestures": [{"id": "a", "title": "A", "message": "m", "motion": null, "effect": null}],
        "sparks": [{"id": "b", "title": "B", "detail": "d", "palette": null, "motion": null}]})");
    EXPECT_EQ(c.gestures()[0].motion, QStringLiteral("sway"));
    EXPECT_EQ(c.gestures()[0].effect, QString());
    EXPECT_EQ(c.sparks()[0].palette, df::Spark::defaultPalette());
}

TEST(Catalogue, UnknownKeysAreIgnoredAndEmptyTextsAreTexts)
{
    // The empty id and title load without complaint: the loader checks that required texts are
    // there and are texts, not that they say something.
    const df::Catalogue c = load(R"({"version": 3,
        "gestures": [{"id": "", "title": "", "message": "", "motion": "", "effect": "", "x": 1}],
        "sparks": [], "extra": {}})");
    ASSERT_EQ(c.gestures().size(), 1);
    // The contrast to the test above: null gives "sway", but an empty text counts as a choice and
    // stays empty.
    EXPECT_EQ(c.gestures()[0].motion, QString()) << "a given empty motion is kept, not defaulted";
}

// The mended fault: a palette with fewer than three colours loads as given, and the scene reads
// scenePalette(), which always holds three.
struct PaletteCase
{
    const char *name;
    const char *palette; // JSON text of "palette"; null pointer: key absent
    // What the loaded spark stores in its palette, before anything is filled up or cut.
    QStringList kept;
    // What scenePalette() makes of it.
    QStringList scene;
};

void PrintTo(const PaletteCase &c, std::ostream *os)
{
    *os << c.name;
}

class SparkPalette : public ::testing::TestWithParam<PaletteCase>
{
};

TEST_P(SparkPalette, KeepsThePaletteAndGivesTheSceneThreeColours)
{
    const PaletteCase &c = GetParam();
    // As with the flags, a null pointer leaves the key out altogether, which differs from giving
    // an empty list.
    const std::string palette
        = c.palette ? std::string(R"(, "palette": )") + c.palette : std::string();
    const df::Catalogue cat = load(
        R"({"gestures": [], "sparks": [{"id": "s", "title": "S", "detail": "d")" + palette + "}]}");
    const df::Spark s = cat.sparks()[0];
    EXPECT_EQ(s.palette, c.kept);
    EXPECT_EQ(s.scenePalette(), c.scene);
    // Tests the rule by itself, so a row whose expected list had the wrong length could not slip
    // through.
    EXPECT_EQ(s.scenePalette().size(), 3);
}

const QString kA = QStringLiteral("112233");
const QString kB = QStringLiteral("445566");
const QString kC = QStringLiteral("778899");
const QString kD = QStringLiteral("AABBCC");
// The default colours are typed out here and not taken from defaultPalette(), so the table does
// not follow a change of the default.
const QString kDef0 = QStringLiteral("FFF5E8");
const QString kDef1 = QStringLiteral("D8EACD");
const QString kDef2 = QStringLiteral("714A57");

// Missing places are filled from the same places of the default, not from its start: one colour
// 112233 gives the scene 112233, D8EACD, 714A57. A fourth colour stays in the palette but does not
// reach the scene. "absent" and "empty" give the same scene but differ in what is kept, the
// default against an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SparkPalette,
    ::testing::Values(
        PaletteCase { "absent", nullptr, { kDef0, kDef1, kDef2 }, { kDef0, kDef1, kDef2 } },
        PaletteCase { "empty", "[]", {}, { kDef0, kDef1, kDef2 } },
        PaletteCase { "one", R"(["112233"])", { kA }, { kA, kDef1, kDef2 } },
        PaletteCase { "two", R"(["112233", "445566"])", { kA, kB }, { kA, kB, kDef2 } },
        PaletteCase {
            "three", R"(["112233", "445566", "778899"])", { kA, kB, kC }, { kA, kB, kC } },
        PaletteCase { "four",
                      R"(["112233", "445566", "778899", "AABBCC"])",
                      { kA, kB, kC, kD },
                      { kA, kB, kC } }),
    [](const ::testing::TestParamInfo<PaletteCase> &info) { return std::string(info.param.name); });

// A plain test may share the suite name, because the table above is registered as
// Cases/SparkPalette.
TEST(SparkPalette, AHandMadeSparkGetsThreeColoursToo)
{
    // A spark made in code starts with an empty palette, since it is the loader that stores the
    // default. The scene still gets three colours because scenePalette() fills the gaps when it is
    // called.
    df::Spark s;
    EXPECT_TRUE(s.palette.isEmpty());
    EXPECT_EQ(s.scenePalette(), df::Spark::defaultPalette());
}

// Loading fails as a whole with a message that names the fault.
struct FailureCase
{
    const char *name;
    // A std::string and not a pointer, because many rows build their text at run time and the case
    // has to own the result.
    std::string json;
    const char *mentions; // a part of the error message
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class CatalogueFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Catches just CatalogueError. An exception of another type, such as one let through from the JSON
// parser, leaves the body and is reported by GoogleTest as a failure, so the test also holds the
// loader to one error type.
TEST_P(CatalogueFailure, FailsAsAWholeWithAClearMessage)
{
    const FailureCase &c = GetParam();
    try {
        load(c.json);
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below does not see it.
        FAIL() << "loaded although it should fail";
    } catch (const df::CatalogueError &e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("The catalogue cannot be loaded"));
        // Matches a part of the message, so the wording around it may change while the named entry
        // and key must stay.
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.mentions));
    }
}

// A valid entry to stand in front of the faulty one, so the fault sits in second place.
const std::string kGoodGesture = R"({"id": "wave", "title": "Wave", "message": "Hi"})";
const std::string kGoodSpark = R"({"id": "hearts", "title": "Hearts", "detail": "For you"})";

// Messages count entries from 1, so the entry passed in is "gesture 2". A loader that always named
// the first entry, or counted from 0, would fail the rows that mention the number.
std::string withGesture(const std::string &gesture)
{
    return R"({"gestures": [)" + kGoodGesture + ", " + gesture + R"(], "sparks": []})";
}

// The same for sparks, with an empty gesture list, so the error can come from the spark alone.
std::string withSpark(const std::string &spark)
{
    return R"({"gestures": [], "sparks": [)" + kGoodSpark + ", " + spark + "]}";
}

// Rows run from the whole text down to single values. A missing key gives "has no", while a wrong
// type, null included, gives "that is not a text" or "not a list". Once the id is known the
// message adds it, as in gesture 2 ("hug"). "tooDeep" is well-formed JSON, with 100 lists nested
// under an unknown key, so unknown keys are ignored but still count for depth. Palette colours are
// counted from 1 too: the number after "FFFFFF" is colour 2.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    CatalogueFailure,
    ::testing::Values(
        FailureCase { "notJson", "gestures: wave", "malformed" },
        FailureCase { "emptyText", "", "malformed" },
        FailureCase { "list", "[]", "not a JSON object" },
        FailureCase { "text", R"("catalogue")", "not a JSON object" },
        FailureCase { "null", "null", "not a JSON object" },
        FailureCase { "tooDeep",
                      R"({"gestures": [], "sparks": [], "x": )" + std::string(100, '[')
                          + std::string(100, ']') + "}",
                      "nests deeper" },
        FailureCase { "gesturesMissing", R"({"sparks": []})", "no \"gestures\" list" },
        FailureCase { "sparksMissing", R"({"gestures": []})", "no \"sparks\" list" },
        FailureCase { "gesturesNotList",
                      R"({"gestures": {}, "sparks": []})",
                      "\"gestures\" that is not a list" },
        FailureCase {
            "sparksNull", R"({"gestures": [], "sparks": null})", "\"sparks\" that is not a list" },
        FailureCase { "gestureNotObject", withGesture(R"("wave")"), "gesture 2 is not an object" },
        FailureCase { "gestureIdMissing",
                      withGesture(R"({"title": "T", "message": "m"})"),
                      "gesture 2 has no \"id\"" },
        FailureCase { "gestureIdNumber",
                      withGesture(R"({"id": 7, "title": "T", "message": "m"})"),
                      "\"id\" that is not a text" },
        FailureCase { "gestureIdNull",
                      withGesture(R"({"id": null, "title": "T", "message": "m"})"),
                      "\"id\" that is not a text" },
        FailureCase { "gestureTitleMissing",
                      withGesture(R"({"id": "hug", "message": "m"})"),
                      "gesture 2 (\"hug\") has no \"title\"" },
        FailureCase { "gestureMessageList",
                      withGesture(R"({"id": "hug", "title": "T", "message": ["m"]})"),
                      "\"message\" that is not a text" },
        FailureCase { "gestureMotionNumber",
                      withGesture(R"({"id": "hug", "title": "T", "message": "m", "motion": 1})"),
                      "\"motion\" that is not a text" },
        FailureCase { "gestureEffectBool",
                      withGesture(R"({"id": "hug", "title": "T", "message": "m", "effect": true})"),
                      "\"effect\" that is not a text" },
        FailureCase { "sparkNotObject", withSpark("3"), "spark 2 is not an object" },
        FailureCase { "sparkIdMissing",
                      withSpark(R"({"title": "T", "detail": "d"})"),
                      "spark 2 has no \"id\"" },
        FailureCase { "sparkTitleNumber",
                      withSpark(R"({"id": "s", "title": 1, "detail": "d"})"),
                      "\"title\" that is not a text" },
        FailureCase { "sparkDetailMissing",
                      withSpark(R"({"id": "s", "title": "T"})"),
                      "spark 2 (\"s\") has no \"detail\"" },
        FailureCase { "sparkMotionNumber",
                      withSpark(R"({"id": "s", "title": "T", "detail": "d", "motion": 2})"),
                      "\"motion\" that is not a text" },
        FailureCase {
            "paletteElementNumber",
            withSpark(
                R"({"id": "s", "title": "T", "detail": "d", "palette": ["FFFFFF", 16777215]})"),
            "palette colour 2 that is not a text" },
        FailureCase { "paletteElementNull",
                      withSpark(R"({"id": "s", "title": "T", "detail": "d", "palette": [null]})"),
                      "palette colour 1 that is not a text" },
        FailureCase { "paletteText",
                      withSpark(R"({"id": "s", "title": "T", "detail": "d", "palette": "FFFFFF"})"),
                      "\"palette\" that is not a list" }),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

} // namespace
