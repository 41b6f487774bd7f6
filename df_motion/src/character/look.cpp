/*
 * Turns a stored avatar into the full set of values a character is drawn from: an id, a style
 * number and named traits. Reading is tolerant, so a missing or mistyped field falls back instead
 * of failing. Traits are then layered in the constructor, with general defaults at the bottom, the
 * character's preset over them and the given traits on top. The tables of ids, choices, defaults
 * and presets are built on first use and shared by reference afterwards.
 */
#include "df_motion/character/look.h"

#include "df_motion/character/species.h"

#include <cmath>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

// An id outside characterIds() is replaced as well as a missing one, so fromAvatar() passes on
// either a listed id or the fallback.
QString resolveCharacter(const nlohmann::ordered_json &avatar)
{
    const auto it = avatar.find("character");
    // The type is tested before get_ref below, which throws when the value is not a string.
    if (it == avatar.end() || !it->is_string())
        return CharacterLook::fallbackId();
    const QString id = text(it->get_ref<const std::string &>());
    return CharacterLook::characterIds().contains(id) ? id : CharacterLook::fallbackId();
}

// The result is 0, 1 or 2. Fractions are cut and both ends are clamped: 1.9 gives 1, 7 gives 2,
// and -3 gives 0.
int resolveStyle(const nlohmann::ordered_json &avatar)
{
    const auto it = avatar.find("style");
    if (it == avatar.end() || !it->is_number())
        return 0;
    // Clamp before converting, so a huge number cannot overflow the integer.
    const double style = std::trunc(it->get<double>());
    return style > 0 ? int(std::min(style, 2.0)) : 0;
}

CharacterLook::Traits storedTraits(const nlohmann::ordered_json &avatar)
{
    CharacterLook::Traits traits;
    const auto it = avatar.find("traits");
    if (it == avatar.end() || !it->is_object())
        return traits;
    // Entries that are not strings are skipped one by one, so a bad value leaves that trait to the
    // preset or default and the others still count. The strings themselves are not checked against
    // traitChoices(), so drawing code has to cope with unknown ones.
    for (const auto &[key, value] : it->items()) {
        if (value.is_string())
            traits.insert(text(key), text(value.get_ref<const std::string &>()));
    }
    return traits;
}

} // namespace

// The character id is taken as given here; checking it is up to fromAvatar(). An id without a
// preset, such as "fox", simply starts from the defaults.
CharacterLook::CharacterLook(QString character, int style, const Traits &traits)
    : _character(std::move(character))
    , _style(style)
    , _traits(defaultTraits())
{
    // The order of the two inserts matters, because inserting a map overwrites keys already
    // present. For "human-5" the default hair colour Black becomes Red, and a given hair colour of
    // Blue then replaces Red. Swapping them would let the preset undo the person's own choices.
    const auto preset = humanPresets().constFind(_character);
    if (preset != humanPresets().constEnd())
        _traits.insert(*preset);
    _traits.insert(traits);
}

CharacterLook
CharacterLook::fromAvatar(const nlohmann::ordered_json &avatar, const QString &mood, bool birthday)
{
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    // Anything but a JSON object, null included, is read as an empty one, which yields the
    // fallback character in style 0. The static object outlives the reference taken to it.
    const nlohmann::ordered_json &object = avatar.is_object() ? avatar : empty;
    Traits traits = storedTraits(object);
    // Mood and birthday are set after the stored traits are read, so an avatar that carries traits
    // of those names cannot override the caller's values.
    traits.insert(u"mood"_s, mood);
    traits.insert(u"birthday"_s, birthday ? u"yes"_s : u"no"_s);
    return CharacterLook(resolveCharacter(object), resolveStyle(object), traits);
}

// Returns a changed copy and leaves this look as it was. The constructor layers defaults and
// preset again, but the full trait map passed to it overwrites them, so just the named trait
// differs.
CharacterLook CharacterLook::withTrait(const QString &name, const QString &value) const
{
    Traits traits = _traits;
    traits.insert(name, value);
    return CharacterLook(_character, _style, traits);
}

// Pairs each name in traitChoices() with its current value, in that table's order. Traits outside
// the table, such as mood and birthday, are left out.
CharacterLook::TraitList CharacterLook::choices() const
{
    TraitList list;
    list.reserve(traitChoices().size());
    for (const auto &[name, values] : traitChoices())
        list.emplaceBack(name, (*this)[name]);
    return list;
}

// The prefix alone decides, so a new person needs an id that starts with "human-", and no other id
// may start that way.
bool CharacterLook::isHuman() const
{
    return _character.startsWith(u"human-"_s);
}

// A name that was not set reads as "None", the same text the optional traits use for nothing
// chosen. The lookup does not add the name to the map.
QString CharacterLook::operator[](const QString &name) const
{
    return _traits.value(name, u"None"_s);
}

// The ids fromAvatar() accepts: the ones written out here, followed by the id of each row in the
// species table. A new species row is therefore accepted without a change here.
const QStringList &CharacterLook::characterIds()
{
    static const QStringList ids = [] {
        QStringList list = {
            u"human-0"_s, u"human-1"_s, u"human-2"_s, u"human-3"_s, u"human-4"_s, u"human-5"_s,
            u"fox"_s,     u"cat"_s,     u"dragon"_s,  u"bunny"_s,   u"panda"_s,   u"penguin"_s,
        };
        for (const SpeciesRow &row : speciesTable())
            list.append(row.id);
        return list;
    }();
    return ids;
}

// A list of pairs rather than a map, so names and values keep the order written here. Drawing code
// compares these texts literally: if "Jeans" were renamed here alone, Wardrobe::legs() would match
// no bottom and draw no legs. "Bare" is absent because legs() uses it itself for a dress.
const QList<std::pair<QString, QStringList>> &CharacterLook::traitChoices()
{
    static const QList<std::pair<QString, QStringList>> choices = {
        { u"figure"_s, { u"Boy"_s, u"Girl"_s } },
        { u"skinTone"_s,
          { u"Very fair"_s,
            u"Fair"_s,
            u"Light"_s,
            u"Medium"_s,
            u"Olive"_s,
            u"Wheatish"_s,
            u"Tan"_s,
            u"Brown"_s,
            u"Deep brown"_s,
            u"Dark"_s } },
        { u"faceShape"_s, { u"Oval"_s, u"Round"_s, u"Square"_s, u"Heart"_s } },
        { u"bodyBuild"_s, { u"Slim"_s, u"Average"_s, u"Athletic"_s, u"Heavy"_s } },
        { u"ageLook"_s, { u"Young"_s, u"Adult"_s, u"Senior"_s } },
        { u"eyeColor"_s,
          { u"Dark brown"_s, u"Brown"_s, u"Hazel"_s, u"Green"_s, u"Blue"_s, u"Grey"_s } },
        { u"faceDetail"_s,
          { u"None"_s, u"Freckles"_s, u"Beauty mark"_s, u"Bindi"_s, u"Rosy cheeks"_s } },
        { u"hairStyle"_s,
          { u"Bald"_s,
            u"Buzz cut"_s,
            u"Short straight"_s,
            u"Short curly"_s,
            u"Spiky"_s,
            u"Side part"_s,
            u"Bob"_s,
            u"Afro"_s,
            u"Long straight"_s,
            u"Long wavy"_s,
            u"Long curly"_s,
            u"Ponytail"_s,
            u"Tied up (bun/ponytail/braid)"_s,
            u"Two buns"_s,
            u"Braids"_s } },
        { u"hairColor"_s,
          { u"Black"_s,
            u"Dark brown"_s,
            u"Brown"_s,
            u"Auburn"_s,
            u"Red"_s,
            u"Blonde"_s,
            u"Platinum"_s,
            u"Grey/white"_s,
            u"Fun colors"_s,
            u"Pink"_s,
            u"Blue"_s,
            u"Mint"_s } },
        { u"facialHair"_s,
          { u"None"_s, u"Stubble"_s, u"Mustache"_s, u"Goatee"_s, u"Full beard"_s } },
        { u"top"_s,
          { u"T-shirt"_s,
            u"Hoodie"_s,
            u"Sweater"_s,
            u"Shirt"_s,
            u"Kurta"_s,
            u"Dress"_s,
            u"Jacket"_s,
            u"Overalls"_s } },
        { u"topColor"_s,
          { u"Lavender"_s,
            u"Sage"_s,
            u"Peach"_s,
            u"Lilac"_s,
            u"Mint grey"_s,
            u"Mustard"_s,
            u"Rose"_s,
            u"Sky"_s,
            u"Coral"_s,
            u"Cream"_s,
            u"Red"_s,
            u"Forest"_s,
            u"Navy"_s,
            u"Charcoal"_s } },
        { u"bottom"_s, { u"Trousers"_s, u"Jeans"_s, u"Shorts"_s, u"Skirt"_s } },
        { u"bottomColor"_s,
          { u"Beige"_s,
            u"Denim"_s,
            u"Dark denim"_s,
            u"Khaki"_s,
            u"Olive"_s,
            u"Grey"_s,
            u"Black"_s,
            u"Brown"_s,
            u"Navy"_s,
            u"Pink"_s,
            u"White"_s } },
        { u"shoes"_s, { u"Sneakers"_s, u"Boots"_s, u"Sandals"_s } },
        { u"eyewear"_s,
          { u"None"_s,
            u"Glasses"_s,
            u"Square glasses"_s,
            u"Cat-eye glasses"_s,
            u"Sunglasses"_s,
            u"Heart sunglasses"_s } },
        { u"headwear"_s,
          { u"None"_s,
            u"Cap"_s,
            u"Beanie"_s,
            u"Hat"_s,
            u"Headband"_s,
            u"Bow"_s,
            u"Flower crown"_s,
            u"Headphones"_s,
            u"Turban"_s,
            u"Hijab"_s } },
        { u"earrings"_s, { u"None"_s, u"Studs"_s, u"Hoops"_s } },
        { u"neckwear"_s, { u"None"_s, u"Necklace"_s, u"Scarf"_s, u"Bow tie"_s } },
    };
    return choices;
}

// Holds one value for each name in traitChoices(), so those names always have an entry in a
// constructed look. A trait added there needs its default here, or it reads as "None".
const CharacterLook::Traits &CharacterLook::defaultTraits()
{
    static const Traits traits = {
        { u"figure"_s, u"Boy"_s },
        { u"skinTone"_s, u"Medium"_s },
        { u"hairStyle"_s, u"Short curly"_s },
        { u"hairColor"_s, u"Black"_s },
        { u"facialHair"_s, u"None"_s },
        { u"bodyBuild"_s, u"Average"_s },
        { u"ageLook"_s, u"Adult"_s },
        { u"eyewear"_s, u"None"_s },
        { u"headwear"_s, u"None"_s },
        { u"earrings"_s, u"None"_s },
        { u"eyeColor"_s, u"Dark brown"_s },
        { u"faceShape"_s, u"Oval"_s },
        { u"faceDetail"_s, u"None"_s },
        { u"top"_s, u"T-shirt"_s },
        { u"topColor"_s, u"Lavender"_s },
        { u"bottom"_s, u"Trousers"_s },
        { u"bottomColor"_s, u"Beige"_s },
        { u"shoes"_s, u"Sneakers"_s },
        { u"neckwear"_s, u"None"_s },
    };
    return traits;
}

// Each preset lists just what differs from defaultTraits(): "human-1" names no hair style and so
// gets Short curly. Changing a default therefore also changes the presets that leave that trait
// out. The keys must match the ids in characterIds().
const QMap<QString, CharacterLook::Traits> &CharacterLook::humanPresets()
{
    static const QMap<QString, Traits> presets = {
        { u"human-0"_s,
          { { u"figure"_s, u"Girl"_s },
            { u"hairStyle"_s, u"Long curly"_s },
            { u"hairColor"_s, u"Brown"_s },
            { u"skinTone"_s, u"Wheatish"_s },
            { u"eyewear"_s, u"Glasses"_s },
            { u"earrings"_s, u"Hoops"_s } } },
        { u"human-1"_s,
          { { u"skinTone"_s, u"Wheatish"_s },
            { u"facialHair"_s, u"Full beard"_s },
            { u"topColor"_s, u"Sage"_s } } },
        { u"human-2"_s,
          { { u"figure"_s, u"Girl"_s },
            { u"hairStyle"_s, u"Long wavy"_s },
            { u"skinTone"_s, u"Brown"_s },
            { u"bodyBuild"_s, u"Athletic"_s },
            { u"earrings"_s, u"Hoops"_s },
            { u"topColor"_s, u"Peach"_s },
            { u"bottom"_s, u"Jeans"_s },
            { u"bottomColor"_s, u"Denim"_s } } },
        { u"human-3"_s,
          { { u"figure"_s, u"Girl"_s },
            { u"headwear"_s, u"Hijab"_s },
            { u"ageLook"_s, u"Young"_s },
            { u"faceShape"_s, u"Round"_s },
            { u"eyeColor"_s, u"Hazel"_s },
            { u"topColor"_s, u"Lilac"_s } } },
        { u"human-4"_s,
          { { u"headwear"_s, u"Turban"_s },
            { u"skinTone"_s, u"Brown"_s },
            { u"ageLook"_s, u"Senior"_s },
            { u"hairColor"_s, u"Grey/white"_s },
            { u"facialHair"_s, u"Full beard"_s },
            { u"bodyBuild"_s, u"Heavy"_s },
            { u"eyewear"_s, u"Glasses"_s },
            { u"topColor"_s, u"Mint grey"_s } } },
        { u"human-5"_s,
          { { u"skinTone"_s, u"Fair"_s },
            { u"hairStyle"_s, u"Short straight"_s },
            { u"hairColor"_s, u"Red"_s },
            { u"eyeColor"_s, u"Blue"_s },
            { u"bodyBuild"_s, u"Slim"_s },
            { u"earrings"_s, u"Studs"_s },
            { u"faceShape"_s, u"Heart"_s },
            { u"topColor"_s, u"Mustard"_s } } },
    };
    return presets;
}

} // namespace df::motion
