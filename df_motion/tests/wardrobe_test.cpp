// The wardrobe's palettes against a copy of the tables written out here, and the lookups with
// their exact, case-sensitive matching and fallbacks.
#include <df_motion/character/look.h>
#include <df_motion/character/painter.h>
#include <df_motion/character/wardrobe.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::rgb;
using df::motion::Wardrobe;

namespace {

// One expected entry: the colour's name and its six upper-case hex digits, with no leading # and
// no alpha.
struct Row
{
    const char16_t *name;
    const char16_t *hex;
};

// Kept by hand, apart from the code: a changed entry, order or count fails here.
const QList<std::pair<QString, QList<Row>>> &expectedPalettes()
{
    // Built on the first call and then shared by reference. The order of the rows inside a trait
    // matters, because they are compared index by index; the order of the traits does not, because
    // each is looked up by its name.
    static const QList<std::pair<QString, QList<Row>>> palettes = {
        { u"skinTone"_s,
          { { u"Very fair", u"F8DFD0" },
            { u"Fair", u"EDC6AA" },
            { u"Light", u"E6BB93" },
            { u"Medium", u"D9A379" },
            { u"Olive", u"C79B6B" },
            { u"Wheatish", u"C38B5E" },
            { u"Tan", u"AC7449" },
            { u"Brown", u"965F3C" },
            { u"Deep brown", u"74452B" },
            { u"Dark", u"583525" } } },
        { u"hairColor"_s,
          { { u"Black", u"30282C" },
            { u"Dark brown", u"45302A" },
            { u"Brown", u"594035" },
            { u"Auburn", u"8A3F28" },
            { u"Red", u"AF5E3C" },
            { u"Blonde", u"D8B05D" },
            { u"Platinum", u"E6DCC4" },
            { u"Grey/white", u"C6C3BF" },
            { u"Fun colors", u"AA7BC6" },
            { u"Pink", u"E59AB8" },
            { u"Blue", u"6E9BD1" },
            { u"Mint", u"86C4A8" } } },
        { u"topColor"_s,
          { { u"Lavender", u"B39BCB" },
            { u"Sage", u"95A17D" },
            { u"Peach", u"EBA98C" },
            { u"Lilac", u"B2AACD" },
            { u"Mint grey", u"A9B8A5" },
            { u"Mustard", u"E4BF72" },
            { u"Rose", u"E39AAE" },
            { u"Sky", u"8FB8DE" },
            { u"Coral", u"E57C6A" },
            { u"Cream", u"F1E6CF" },
            { u"Red", u"C8524B" },
            { u"Forest", u"4E7356" },
            { u"Navy", u"3E4D72" },
            { u"Charcoal", u"4A4648" } } },
        { u"bottomColor"_s,
          { { u"Beige", u"E7D7BA" },
            { u"Denim", u"879FBB" },
            { u"Dark denim", u"4F6487" },
            { u"Khaki", u"C2A878" },
            { u"Olive", u"7D8556" },
            { u"Grey", u"9A9A9E" },
            { u"Black", u"3A3638" },
            { u"Brown", u"7A5A44" },
            { u"Navy", u"3E4D72" },
            { u"Pink", u"E5AFC0" },
            { u"White", u"F2EEE6" } } },
        { u"eyeColor"_s,
          { { u"Dark brown", u"492F24" },
            { u"Brown", u"87532E" },
            { u"Hazel", u"A5944C" },
            { u"Green", u"568C71" },
            { u"Blue", u"558FBD" },
            { u"Grey", u"8A929D" } } },
    };
    return palettes;
}

// A trait that none of the four tests matches ends at the eye palette. A new trait in the table
// above therefore needs its own branch here, or its rows are compared with the eye colours.
Wardrobe::Palette paletteOf(const QString &trait)
{
    if (trait == u"skinTone")
        return Wardrobe::skinPalette();
    if (trait == u"hairColor")
        return Wardrobe::hairPalette();
    if (trait == u"topColor")
        return Wardrobe::topPalette();
    if (trait == u"bottomColor")
        return Wardrobe::bottomPalette();
    return Wardrobe::eyePalette();
}

// HexArgb puts the alpha first, so a comparison also proves the colour opaque: F8DFD0 comes out as
// #FFF8DFD0. QColor::name gives lower-case digits, while the tables are written in upper case.
QString hex(const QColor &colour)
{
    return colour.name(QColor::HexArgb).toUpper();
}

TEST(WardrobePalettes, EqualTheTablesInOrder)
{
    for (const auto &[trait, rows] : expectedPalettes()) {
        SCOPED_TRACE(trait.toStdString());
        const Wardrobe::Palette palette = paletteOf(trait);
        // The sizes must agree before the loop, which indexes the palette by the expected rows and
        // would read past the end of a shorter one. A mismatch ends the whole test, so the traits
        // after it are not compared.
        ASSERT_EQ(palette.size(), size_t(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(palette[i].name, QStringView(rows[i].name)) << i;
            EXPECT_EQ(palette[i].hex, QStringView(rows[i].hex)) << i;
            // The swatch is that entry as an opaque colour.
            const std::optional<QColor> chip = Wardrobe::swatch(trait, rows[i].name);
            // Asserted rather than expected, because the next line dereferences it.
            ASSERT_TRUE(chip.has_value());
            EXPECT_EQ(hex(*chip), u"#FF"_s + QString::fromUtf16(rows[i].hex));
        }
    }
}

// Walks the choices a look offers instead of the tables, and checks both directions: a value of a
// colour trait must have a swatch, and a value of another trait must have none.
TEST(WardrobePalettes, EveryColourChoiceHasASwatchAndNoOtherTraitHasAny)
{
    const QStringList colourTraits
        = { u"skinTone"_s, u"hairColor"_s, u"topColor"_s, u"bottomColor"_s, u"eyeColor"_s };
    int chips = 0;
    for (const auto &[trait, values] : CharacterLook::traitChoices()) {
        for (const QString &value : values) {
            SCOPED_TRACE((trait + u": "_s + value).toStdString());
            EXPECT_EQ(Wardrobe::swatch(trait, value).has_value(), colourTraits.contains(trait));
            // The bool adds 0 or 1, so this counts the choices that have a swatch.
            chips += Wardrobe::swatch(trait, value).has_value();
        }
    }
    // The lengths of the skin, hair, top, bottom and eye tables, 53 in all. The loop alone would
    // still pass if a colour disappeared from the choices; the total would not.
    EXPECT_EQ(chips, 10 + 12 + 14 + 11 + 6);
}

// Each case puts a single trait into a look and asks the lookup for that trait. A value that
// matches no entry gives a fixed entry of the same palette: Lavender for tops, Medium for skin,
// Black for hair and Beige for bottoms.
TEST(WardrobePalettes, LookupsMatchExactlyAndFallBackToTheDefaultsColour)
{
    struct Case
    {
        QString trait;
        QString value; // empty: the trait is missing
        QString colour;
    };
    // The two spellings of navy show the exact matching: "Navy" as a top gives its own 3E4D72,
    // while "navy" finds nothing and gives Lavender's B39BCB. Names found in several palettes show
    // that a lookup stays within its own trait.
    const Case cases[] = {
        { u"topColor"_s, u"Purple"_s, u"B39BCB"_s },
        { u"skinTone"_s, u"medium"_s, u"D9A379"_s },
        { u"topColor"_s, u"navy"_s, u"B39BCB"_s },
        { u"topColor"_s, u"Navy"_s, u"3E4D72"_s },
        { u"bottomColor"_s, u"Navy"_s, u"3E4D72"_s },
        // One name, four palettes.
        { u"skinTone"_s, u"Brown"_s, u"965F3C"_s },
        { u"hairColor"_s, u"Brown"_s, u"594035"_s },
        { u"bottomColor"_s, u"Brown"_s, u"7A5A44"_s },
        { u"hairColor"_s, u"Red"_s, u"AF5E3C"_s },
        { u"topColor"_s, u"Red"_s, u"C8524B"_s },
        { u"bottomColor"_s, u"Olive"_s, u"7D8556"_s },
        { u"skinTone"_s, u"Olive"_s, u"C79B6B"_s },
        { u"hairColor"_s, u"Grey/white"_s, u"C6C3BF"_s },
        { u"hairColor"_s, u"Fun colors"_s, u"AA7BC6"_s },
        { u"hairColor"_s, u" Black"_s, u"30282C"_s },
        { u"hairColor"_s, u"Blue"_s, u"6E9BD1"_s },
        { u"skinTone"_s, u"Dark"_s, u"583525"_s },
        { u"bottomColor"_s, u"None"_s, u"E7D7BA"_s },
        { u"bottomColor"_s, u"White"_s, u"F2EEE6"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.trait + u" = "_s + c.value).toStdString());
        const CharacterLook look(u"human-1"_s, 0, { { c.trait, c.value } });
        // Whatever is not skin, hair or top is read as a bottom, so a case for another trait needs
        // a branch of its own.
        const QColor got = c.trait == u"skinTone" ? Wardrobe::skinOf(look)
            : c.trait == u"hairColor"             ? Wardrobe::hairOf(look)
            : c.trait == u"topColor"              ? Wardrobe::topOf(look)
                                                  : Wardrobe::bottomOf(look);
        EXPECT_EQ(hex(got), u"#FF"_s + c.colour);
    }
}

// The counterpart of the fallback test: the same unmatched values must give no colour here.
// "Purple" as a top yields Lavender from topOf but nothing from swatch, so a caller can tell an
// unknown value from a real one.
TEST(WardrobePalettes, SwatchHasNoFallback)
{
    struct Case
    {
        QString trait;
        QString value;
        QString colour; // empty: none
    };
    // Misses come from either half of the pair: a value that is unknown or in the wrong case, a
    // trait in the wrong case ("SkinTone"), a trait that has no colours ("top", "figure"), or both
    // left empty.
    const Case cases[] = {
        { u"topColor"_s, u"Purple"_s, {} },
        { u"top"_s, u"Hoodie"_s, {} },
        { u"figure"_s, u"Girl"_s, {} },
        { u"eyeColor"_s, u"Hazel"_s, u"A5944C"_s },
        { u"eyeColor"_s, u"hazel"_s, {} },
        { u"skinTone"_s, u"Medium"_s, u"D9A379"_s },
        { u"skinTone"_s, u"medium"_s, {} },
        { u"SkinTone"_s, u"Medium"_s, {} },
        { u""_s, u""_s, {} },
        { u"hairColor"_s, u"None"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.trait + u" = "_s + c.value).toStdString());
        const std::optional<QColor> chip = Wardrobe::swatch(c.trait, c.value);
        if (c.colour.isEmpty()) {
            EXPECT_FALSE(chip.has_value());
        } else {
            // Stops the test before an empty optional would be dereferenced below.
            ASSERT_TRUE(chip.has_value());
            EXPECT_EQ(hex(*chip), u"#FF"_s + c.colour);
        }
    }
}

} // namespace
