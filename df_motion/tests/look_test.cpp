/*
 * Checks how CharacterLook turns a stored avatar, given as JSON, into a character id, a style
 * number and a map of named traits. The traits are built in layers: the table defaults, the preset
 * of a human id, the stored text values, and last the mood and birthday passed to fromAvatar. The
 * tests first fix how bad ids and styles fall back, then the order of the layers, then how a look
 * is copied with one change and listed. The last test checks the static tables against each other,
 * since the layering relies on every table using the same trait names.
 */
#include <QSet>
#include <df_motion/character/look.h>
#include <df_testkit/testkit.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using Json = nlohmann::ordered_json;

namespace {

// An id that is unknown, written in another case or not a string becomes "fox". A numeric style
// loses its fraction and is then held in 0 to 2, and a style that is not a number counts as 0.
TEST(CharacterLook, FromAvatarResolvesCharacterAndStyle)
{
    struct Case
    {
        const char *avatar;
        QString character;
        int style;
    };
    // The 1.99 row tells cutting from rounding, as rounding would give 2. The huge rows need the
    // range check before any narrowing to int: 18446744073709551615 reinterpreted as a signed
    // 64-bit value is -1, which would end up as 0 instead of 2.
    const Case cases[] = {
        { R"({})", u"fox"_s, 0 },
        { R"(null)", u"fox"_s, 0 },
        { R"([1, 2])", u"fox"_s, 0 },
        { R"({"character": "human-3", "style": 1})", u"human-3"_s, 1 },
        { R"({"character": "hedgehog", "style": 2})", u"hedgehog"_s, 2 },
        { R"({"character": "penguin"})", u"penguin"_s, 0 },
        { R"({"character": "robot"})", u"fox"_s, 0 },
        { R"({"character": "Fox"})", u"fox"_s, 0 },
        { R"({"character": 7})", u"fox"_s, 0 },
        { R"({"character": ["cat"]})", u"fox"_s, 0 },
        { R"({"style": 2.7})", u"fox"_s, 2 },
        { R"({"style": 1.99})", u"fox"_s, 1 },
        { R"({"style": -1})", u"fox"_s, 0 },
        { R"({"style": -0.5})", u"fox"_s, 0 },
        { R"({"style": 9})", u"fox"_s, 2 },
        { R"({"style": 1e300})", u"fox"_s, 2 },
        { R"({"style": -1e300})", u"fox"_s, 0 },
        { R"({"style": 18446744073709551615})", u"fox"_s, 2 },
        { R"({"style": "1"})", u"fox"_s, 0 },
        { R"({"style": true})", u"fox"_s, 0 },
        { R"({"style": null})", u"fox"_s, 0 },
    };
    for (const Case &c : cases) {
        // All rows fail at the same two expectations, so the trace is what names the row.
        SCOPED_TRACE(c.avatar);
        const CharacterLook look = CharacterLook::fromAvatar(Json::parse(c.avatar));
        EXPECT_EQ(look.character(), c.character);
        EXPECT_EQ(look.style(), c.style);
    }
}

TEST(CharacterLook, EmptyAvatarGivesTheFoxWithDefaults)
{
    const CharacterLook look = CharacterLook::fromAvatar(Json::object());
    EXPECT_EQ(look.character(), u"fox"_s);
    CharacterLook::Traits expected = CharacterLook::defaultTraits();
    // The defaults hold the 19 table traits but neither of these two, so adding them gives the 21
    // entries checked below.
    expected.insert(u"mood"_s, u"default"_s);
    expected.insert(u"birthday"_s, u"no"_s);
    EXPECT_EQ(look.traits(), expected);
    EXPECT_EQ(look.traits().size(), 21);
}

TEST(CharacterLook, StoredTraitsWinOverPresetAndOnlyTextIsKept)
{
    const CharacterLook preset
        = CharacterLook::fromAvatar(Json::parse(R"({"character": "human-3"})"));
    EXPECT_EQ(preset[u"headwear"_s], u"Hijab"_s);
    EXPECT_EQ(preset[u"figure"_s], u"Girl"_s);
    EXPECT_EQ(preset[u"shoes"_s], u"Sneakers"_s); // from the defaults

    // Each stored trait here tests one kind of value. Text wins, even "None" over the preset's
    // "Hijab" and even under the unknown name "sparkle". The number, null, object and array are
    // dropped one by one, so the value from the layer below shows through.
    const CharacterLook look = CharacterLook::fromAvatar(Json::parse(R"({
        "character": "human-3",
        "traits": {"headwear": "None", "top": 3, "shoes": null, "bottom": {"a": 1},
                   "hairColor": ["Red"], "eyewear": "Sunglasses", "sparkle": "lots",
                   "mood": "sad", "birthday": "yes"}
    })"),
                                                         u"happy"_s,
                                                         false);
    EXPECT_EQ(look[u"headwear"_s], u"None"_s);
    EXPECT_EQ(look[u"top"_s], u"T-shirt"_s);
    EXPECT_EQ(look[u"shoes"_s], u"Sneakers"_s);
    EXPECT_EQ(look[u"bottom"_s], u"Trousers"_s);
    EXPECT_EQ(look[u"hairColor"_s], u"Black"_s);
    EXPECT_EQ(look[u"eyewear"_s], u"Sunglasses"_s);
    EXPECT_EQ(look[u"sparkle"_s], u"lots"_s);
    // The profile's mood and birthday replace stored ones.
    EXPECT_EQ(look[u"mood"_s], u"happy"_s);
    EXPECT_EQ(look[u"birthday"_s], u"no"_s);
    // The birthday flag is stored as the text "yes" or "no", so it reads like every other trait.
    EXPECT_EQ(CharacterLook::fromAvatar(Json::object(), u"default"_s, true)[u"birthday"_s],
              u"yes"_s);

    // Traits that are not an object are ignored; a non-human id gets no preset.
    const CharacterLook odd = CharacterLook::fromAvatar(
        Json::parse(R"({"character": 7, "traits": ["figure", "Girl"]})"));
    // The whole maps are compared, so a stray entry made from the array would show up even if
    // "figure" itself were right.
    EXPECT_EQ(odd.traits(), CharacterLook::fromAvatar(Json::object()).traits());
    EXPECT_EQ(odd[u"figure"_s], u"Boy"_s);
}

TEST(CharacterLook, ConstructorLayersDefaultsPresetAndGivenTraits)
{
    const CharacterLook starter(u"human-1"_s);
    EXPECT_EQ(starter.style(), 0);
    EXPECT_EQ(starter[u"skinTone"_s], u"Wheatish"_s);
    EXPECT_EQ(starter[u"facialHair"_s], u"Full beard"_s);
    EXPECT_EQ(starter[u"topColor"_s], u"Sage"_s);
    EXPECT_EQ(starter[u"hairStyle"_s], u"Short curly"_s);

    // The id and style are kept as given, without checks.
    const CharacterLook raw(u"robot"_s, 7, { { u"figure"_s, u"Girl"_s } });
    EXPECT_EQ(raw.character(), u"robot"_s);
    EXPECT_EQ(raw.style(), 7);
    EXPECT_EQ(raw[u"figure"_s], u"Girl"_s);
    // The given "figure" replaces a default instead of adding an entry, and the constructor adds
    // no mood or birthday, which leaves 19 where fromAvatar gives 21.
    EXPECT_EQ(raw.traits().size(), 19);
}

TEST(CharacterLook, WithTraitKeepsEverythingElse)
{
    // A human id with a preset and a style other than 0 is used so that a copy which dropped
    // either would differ from the source.
    const CharacterLook look(u"human-5"_s, 2);
    const CharacterLook navy = look.withTrait(u"topColor"_s, u"Navy"_s);
    EXPECT_EQ(navy[u"topColor"_s], u"Navy"_s);
    EXPECT_EQ(navy.character(), u"human-5"_s);
    EXPECT_EQ(navy.style(), 2);
    CharacterLook::Traits expected = look.traits();
    expected.insert(u"topColor"_s, u"Navy"_s);
    EXPECT_EQ(navy.traits(), expected);
    EXPECT_EQ(navy[u"hairColor"_s], u"Red"_s);
    EXPECT_EQ(look[u"topColor"_s], u"Mustard"_s); // the original is untouched
    EXPECT_NE(navy, look);
    // Equality goes by content: setting a trait to the value it already has gives an equal look.
    EXPECT_EQ(look.withTrait(u"topColor"_s, u"Mustard"_s), look);
}

TEST(CharacterLook, ChoicesListTheNineteenTraitsInTableOrder)
{
    // Mood and birthday are passed in on purpose: they are in the traits but must not appear among
    // the choices.
    const CharacterLook look = CharacterLook::fromAvatar(
        Json::parse(R"({"character": "human-0", "traits": {"neckwear": "Scarf"}})"),
        u"sad"_s,
        true);
    const CharacterLook::TraitList choices = look.choices();
    QStringList names;
    for (const auto &[name, value] : choices)
        names.append(name);
    // This order is not alphabetical, so building the list by walking a map sorted by name would
    // fail here.
    EXPECT_EQ(names,
              (QStringList { u"figure"_s,
                             u"skinTone"_s,
                             u"faceShape"_s,
                             u"bodyBuild"_s,
                             u"ageLook"_s,
                             u"eyeColor"_s,
                             u"faceDetail"_s,
                             u"hairStyle"_s,
                             u"hairColor"_s,
                             u"facialHair"_s,
                             u"top"_s,
                             u"topColor"_s,
                             u"bottom"_s,
                             u"bottomColor"_s,
                             u"shoes"_s,
                             u"eyewear"_s,
                             u"headwear"_s,
                             u"earrings"_s,
                             u"neckwear"_s }));
    EXPECT_EQ(choices[0].second, u"Girl"_s);
    EXPECT_EQ(choices[1].second, u"Wheatish"_s);
    EXPECT_EQ(choices[6].second, u"None"_s);
    EXPECT_EQ(choices[15].second, u"Glasses"_s);
    EXPECT_EQ(choices[18].second, u"Scarf"_s);
}

TEST(CharacterLook, IndexAndIsHuman)
{
    const CharacterLook fox(u"fox"_s);
    // A name with no entry reads as "None" instead of empty text. That covers mood too, because
    // this look comes from the constructor.
    EXPECT_EQ(fox[u"affection"_s], u"None"_s);
    EXPECT_EQ(fox[u"mood"_s], u"None"_s);
    EXPECT_FALSE(fox.isHuman());
    EXPECT_TRUE(CharacterLook(u"human-4"_s).isHuman());
    // "humans" starts with "human" but has no hyphen, so a test for the bare word would wrongly
    // accept it.
    EXPECT_FALSE(CharacterLook(u"humans"_s).isHuman());
}

TEST(CharacterLook, TablesAreConsistent)
{
    const QStringList ids = CharacterLook::characterIds();
    EXPECT_EQ(ids.size(), 38);
    // A set drops duplicates, so it keeps the size 38 only if no id is repeated.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 38);
    EXPECT_EQ(ids.first(), u"human-0"_s);
    EXPECT_EQ(ids[6], u"fox"_s);
    EXPECT_EQ(ids[12], u"kitty"_s);
    EXPECT_EQ(ids.last(), u"hedgehog"_s);

    // Every default and every preset value is one of its trait's choices.
    QMap<QString, QStringList> allowed;
    // A trait listed twice in the table would overwrite its first entry here and bring the size
    // below 19.
    for (const auto &[name, values] : CharacterLook::traitChoices())
        allowed.insert(name, values);
    EXPECT_EQ(allowed.size(), 19);
    // Both key lists come out sorted, so comparing them compares the sets of names and not the
    // order of the table.
    EXPECT_EQ(CharacterLook::defaultTraits().keys(), allowed.keys());
    auto check = [&allowed](const CharacterLook::Traits &traits) {
        for (auto it = traits.begin(); it != traits.end(); ++it) {
            SCOPED_TRACE((it.key() + u" = "_s + it.value()).toStdString());
            // This has to stop the lambda when it fails: the next line uses operator[] on a map
            // that is not const, which would insert an empty entry for an unknown name and spoil
            // later checks. The assertion leaves just the lambda, so the other maps are still
            // checked.
            ASSERT_TRUE(allowed.contains(it.key()));
            EXPECT_TRUE(allowed[it.key()].contains(it.value()));
        }
    };
    check(CharacterLook::defaultTraits());
    // The presets belong to the first six ids, human-0 to human-5, and "fox" at index 6 is the
    // first id without one.
    EXPECT_EQ(CharacterLook::humanPresets().keys(), ids.mid(0, 6));
    for (const CharacterLook::Traits &preset : CharacterLook::humanPresets())
        check(preset);
}

} // namespace
