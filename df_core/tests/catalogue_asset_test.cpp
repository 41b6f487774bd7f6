// Checks the shipped asset "assets/shared/catalogue.json" against the vocabularies it must draw
// from: the 34 gesture ids of the rig, the picture-pose motions and the 24 scene ids.

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <df_build/paths.h>
#include <df_core/catalogue.h>
#include <df_core/text.h>
#include <df_testkit/testkit.h>

namespace {

QSet<QString> setOf(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *name : names)
        out.insert(QString::fromLatin1(name));
    return out;
}

// The gesture vocabulary of the rig.
const QSet<QString> kGestureIds = setOf({
    "fistbump", "thumbsup", "applause", "salute",  "proud",     "shy",       "laugh",
    "sob",      "sulk",     "sorry",    "breathe", "cheer",     "cookie",    "tea",
    "music",    "photo",    "waiting",  "whisper", "adventure", "checkin",   "wake",
    "cuddle",   "date",     "wave",     "hug",     "loveyou",   "missyou",   "whatdoing",
    "coffee",   "highfive", "confetti", "poke",    "blanket",   "goodnight",
});

// The named motions of the picture poses.
const QSet<QString> kMotions = setOf({
    "sway",      "swaySlow", "hop",     "hopBig", "nod",   "nodSlow",    "lean", "shake",
    "shakeSlow", "droop",    "breathe", "squash", "float", "jab",        "clap", "bow",
    "peek",      "giggle",   "wiggle",  "swing",  "dance", "lookAround", "jig",  "pulse",
    "salute",    "wave",     "tilt",    "nudge",  "sink",  "stretch",
});

// The scene table of the spark scene engine.
const QSet<QString> kSceneIds = setOf({
    "lanterns", "flowers",     "confetti", "hearts", "stars", "gift",     "birthday", "rainbow",
    "plane",    "bubbles",     "picnic",   "beach",  "space", "awards",   "movie",    "window",
    "tree",     "butterflies", "plush",    "parade", "rain",  "painting", "puzzle",   "fairground",
});

// Loads the asset on the first call and hands out the same object afterwards, so references into
// it stay valid between tests. If loading throws, the static stays uninitialised and the next call
// tries again, so each test that needs the asset reports the error itself.
const df::Catalogue &asset()
{
    static const df::Catalogue catalogue = [] {
        QFile file(df::paths::catalogueAsset());
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + df::paths::catalogueAsset().toStdString());
        return df::Catalogue::fromJson(file.readAll());
    }();
    return catalogue;
}

TEST(CatalogueAsset, Loads)
{
    ASSERT_NO_THROW(asset());
    // A set swallows repeated names, so these counts catch a name typed twice in the tables above,
    // or one added or dropped by accident.
    EXPECT_EQ(kGestureIds.size(), 34);
    EXPECT_EQ(kMotions.size(), 30);
    EXPECT_EQ(kSceneIds.size(), 24);
}

TEST(CatalogueAsset, OffersEveryVocabularyGestureOnce)
{
    QSet<QString> seen;
    for (const df::Gesture &g : asset().gestures()) {
        // Three checks work together: this one refuses unknown ids, the next refuses repeats,
        // which the set alone would hide, and the comparison after the loop finds vocabulary ids
        // that the asset does not offer.
        EXPECT_TRUE(kGestureIds.contains(g.id))
            << g.id.toStdString() << " is not in the vocabulary";
        EXPECT_FALSE(seen.contains(g.id)) << g.id.toStdString() << " is listed twice";
        seen.insert(g.id);
    }
    EXPECT_EQ(seen, kGestureIds);
}

TEST(CatalogueAsset, GesturesHaveTitlesMessagesKnownMotionsAndOneEmoji)
{
    for (const df::Gesture &g : asset().gestures()) {
        SCOPED_TRACE(g.id.toStdString());
        EXPECT_FALSE(g.title.trimmed().isEmpty());
        // Lengths are counted in graphemes, not in QString's UTF-16 units, so an emoji made of
        // several units does not use up several places.
        EXPECT_LE(df::graphemeCount(g.title), 20);
        EXPECT_FALSE(g.message.trimmed().isEmpty());
        // A message is sent as a moment's text, which is at most 120 characters.
        EXPECT_LE(df::graphemeCount(g.message), 120);
        // An entry that leaves its motion out passes as well, because the loader fills in "sway",
        // which is in the table.
        EXPECT_TRUE(kMotions.contains(g.motion))
            << g.motion.toStdString() << " is no picture motion";
        EXPECT_LE(df::graphemeCount(g.effect), 1) << "an effect is one emoji or none";
    }
}

TEST(CatalogueAsset, WaveAndHugComeFirstAndAreOpenToEverybody)
{
    const QList<df::Gesture> &gestures = asset().gestures();
    // An ASSERT, because the fixed indexes below must not be read from a shorter list.
    ASSERT_GE(gestures.size(), 2);
    EXPECT_EQ(gestures[0].id, QStringLiteral("wave"));
    EXPECT_EQ(gestures[1].id, QStringLiteral("hug"));
    // The assistant, reminders and the composer send "wave"; the quick hug and the welcome hug
    // send "hug", also to friends who are not partners.
    EXPECT_FALSE(gestures[0].partnerOnly);
    EXPECT_FALSE(gestures[1].partnerOnly);
}

TEST(CatalogueAsset, IntimateGesturesArePartnerOnly)
{
    QSet<QString> partnerOnly;
    for (const df::Gesture &g : asset().gestures()) {
        if (g.partnerOnly)
            partnerOnly.insert(g.id);
    }
    // Compares the whole set, so a gesture that gains the flag fails here just like one that loses
    // it.
    EXPECT_EQ(partnerOnly, setOf({ "cuddle", "date", "loveyou", "missyou" }));
}

TEST(CatalogueAsset, SparksCoverEverySceneAndSomeStillOnes)
{
    QSet<QString> seen;
    int still = 0;
    int special = 0;
    for (const df::Spark &s : asset().sparks()) {
        EXPECT_FALSE(seen.contains(s.id)) << s.id.toStdString() << " is listed twice";
        seen.insert(s.id);
        // A spark is tied to its scene by its id. One whose id is not in the scene table is
        // counted as still, and a misspelt scene id would land here too; the loop below then
        // reports the scene left without a spark.
        if (!kSceneIds.contains(s.id))
            ++still;
        if (s.special)
            ++special;
    }
    // Checks one direction: every scene needs a spark, but a spark need not have a scene.
    for (const QString &scene : kSceneIds)
        EXPECT_TRUE(seen.contains(scene)) << scene.toStdString() << " has no spark";
    EXPECT_GE(still, 1) << "a few sparks play the still scene";
    EXPECT_GE(special, 1);
}

TEST(CatalogueAsset, SparksHaveTextsAndThreeHexColours)
{
    // Six hex digits and nothing before them, so a colour written with a leading "#" fails.
    const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    for (const df::Spark &s : asset().sparks()) {
        SCOPED_TRACE(s.id.toStdString());
        EXPECT_FALSE(s.title.trimmed().isEmpty());
        EXPECT_FALSE(s.detail.trimmed().isEmpty());
        EXPECT_LE(df::graphemeCount(s.detail), 120);
        // The loader keeps a palette of another length as it stands, so the asset has to be held
        // to three here. A spark without a palette passes with the default colours.
        ASSERT_EQ(s.palette.size(), 3);
        for (const QString &colour : s.palette)
            EXPECT_TRUE(hex.match(colour).hasMatch()) << colour.toStdString();
        // With exactly three colours the scene gets the palette unchanged, neither filled up nor
        // cut.
        EXPECT_EQ(s.scenePalette(), s.palette);
    }
}

} // namespace
