// The five colour palettes of drawn people and their lookups.
#include "df_motion/character/wardrobe.h"

#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using Swatch = Wardrobe::Swatch;

// The names are the keys that looks are matched by, so renaming a swatch makes looks with the old
// name take the default. A name is unique only within its palette: "Brown" is 965F3C here, but
// 594035 for hair.
constexpr Swatch kSkin[] = {
    { u"Very fair", u"F8DFD0" }, { u"Fair", u"EDC6AA" },  { u"Light", u"E6BB93" },
    { u"Medium", u"D9A379" },    { u"Olive", u"C79B6B" }, { u"Wheatish", u"C38B5E" },
    { u"Tan", u"AC7449" },       { u"Brown", u"965F3C" }, { u"Deep brown", u"74452B" },
    { u"Dark", u"583525" },
};

constexpr Swatch kHair[] = {
    { u"Black", u"30282C" },    { u"Dark brown", u"45302A" }, { u"Brown", u"594035" },
    { u"Auburn", u"8A3F28" },   { u"Red", u"AF5E3C" },        { u"Blonde", u"D8B05D" },
    { u"Platinum", u"E6DCC4" }, { u"Grey/white", u"C6C3BF" }, { u"Fun colors", u"AA7BC6" },
    { u"Pink", u"E59AB8" },     { u"Blue", u"6E9BD1" },       { u"Mint", u"86C4A8" },
};

constexpr Swatch kTop[] = {
    { u"Lavender", u"B39BCB" }, { u"Sage", u"95A17D" },      { u"Peach", u"EBA98C" },
    { u"Lilac", u"B2AACD" },    { u"Mint grey", u"A9B8A5" }, { u"Mustard", u"E4BF72" },
    { u"Rose", u"E39AAE" },     { u"Sky", u"8FB8DE" },       { u"Coral", u"E57C6A" },
    { u"Cream", u"F1E6CF" },    { u"Red", u"C8524B" },       { u"Forest", u"4E7356" },
    { u"Navy", u"3E4D72" },     { u"Charcoal", u"4A4648" },
};

constexpr Swatch kBottom[] = {
    { u"Beige", u"E7D7BA" }, { u"Denim", u"879FBB" }, { u"Dark denim", u"4F6487" },
    { u"Khaki", u"C2A878" }, { u"Olive", u"7D8556" }, { u"Grey", u"9A9A9E" },
    { u"Black", u"3A3638" }, { u"Brown", u"7A5A44" }, { u"Navy", u"3E4D72" },
    { u"Pink", u"E5AFC0" },  { u"White", u"F2EEE6" },
};

constexpr Swatch kEye[] = {
    { u"Dark brown", u"492F24" }, { u"Brown", u"87532E" }, { u"Hazel", u"A5944C" },
    { u"Green", u"568C71" },      { u"Blue", u"558FBD" },  { u"Grey", u"8A929D" },
};

// A palette with the trait it dresses and the colour of that trait's default value.
struct Table
{
    // Has to be spelled exactly like the look's own key, because lookUp() reads the look with it
    // and swatch() compares against it.
    QStringView trait;
    Wardrobe::Palette palette;
    // Repeats the hex of one palette entry, such as "Medium" for skin. Change both together, or
    // the default no longer matches its swatch.
    QStringView fallback;
};

// The order is fixed: skinOf(), hairOf(), topOf() and bottomOf() pick their table by index, from 0
// to 3.
constexpr Table kTables[] = {
    { u"skinTone", kSkin, u"D9A379" }, { u"hairColor", kHair, u"30282C" },
    { u"topColor", kTop, u"B39BCB" },  { u"bottomColor", kBottom, u"E7D7BA" },
    { u"eyeColor", kEye, u"492F24" },
};

// The result points at the entry in the constant palette, not at the text searched for, so it
// outlives the call. Null means that no name matched exactly.
const QStringView *find(Wardrobe::Palette palette, QStringView value)
{
    for (const Swatch &s : palette) {
        if (s.name == value)
            return &s.hex;
    }
    return nullptr;
}

// Always yields a colour: a value that names no swatch gets the trait's default, so a look with an
// unknown top is drawn in B39BCB.
QColor lookUp(const Table &table, const CharacterLook &look)
{
    const QStringView *hex = find(table.palette, look[table.trait.toString()]);
    return rgb(hex ? *hex : table.fallback);
}

} // namespace

Wardrobe::Palette Wardrobe::skinPalette()
{
    return kSkin;
}

Wardrobe::Palette Wardrobe::hairPalette()
{
    return kHair;
}

Wardrobe::Palette Wardrobe::topPalette()
{
    return kTop;
}

Wardrobe::Palette Wardrobe::bottomPalette()
{
    return kBottom;
}

Wardrobe::Palette Wardrobe::eyePalette()
{
    return kEye;
}

QColor Wardrobe::skinOf(const CharacterLook &look)
{
    return lookUp(kTables[0], look);
}

QColor Wardrobe::hairOf(const CharacterLook &look)
{
    return lookUp(kTables[1], look);
}

QColor Wardrobe::topOf(const CharacterLook &look)
{
    return lookUp(kTables[2], look);
}

QColor Wardrobe::bottomOf(const CharacterLook &look)
{
    return lookUp(kTables[3], look);
}

// Unlike lookUp(), this reports an unknown trait or name instead of using a default. "Navy" gives
// 3E4D72 for "topColor" but nothing for "eyeColor".
std::optional<QColor> Wardrobe::swatch(QStringView trait, QStringView value)
{
    for (const Table &table : kTables) {
        if (table.trait != trait)
            continue;
        if (const QStringView *hex = find(table.palette, value))
            return rgb(*hex);
        // No later table can match, since each trait is listed once.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace df::motion
