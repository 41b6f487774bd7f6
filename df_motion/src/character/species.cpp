/*
 * Keeps the built-in animals as constant rows of text and turns them into species records the
 * first time they are asked for. speciesTable() does that conversion once, and findSpecies()
 * searches its result and hands out pointers into it. Colours stay hexadecimal text in the
 * records; the colour methods parse them on each call.
 */
#include "df_motion/character/species.h"

#include "df_motion/character/painter.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

// One row as written: empty for an absent value, the features separated by commas.
struct Row
{
    // Rows are filled by position and every field has the same type, so two swapped columns still
    // compile. Keep this order in step with kRows. Only limbColor, neck, hold and hat become
    // absent values when empty; for ears, tails and patterns, "none" is an ordinary word that is
    // passed on as text.
    QStringView id, name, body, belly, ear, innerEar, face, nose, tail, pattern, patternColor,
        eyeColor, limbColor, neck, hold, hat, features;
};

// The studio lists the animals in this order.
// clang-format off
constexpr Row kRows[] = {
    { u"kitty", u"Stanley cat", u"E9A55B", u"FFF0D9", u"pointy", u"ECA8A5", u"cream", u"523C32",
      u"thin", u"stripes", u"C9783A", u"6E9B5B", u"", u"pashmina", u"stanley", u"", u"whiskers" },
    { u"pup", u"Golden pup", u"DDAE72", u"FFF0D9", u"floppy", u"B9834B", u"cream", u"523C32",
      u"thin", u"none", u"494044", u"69422F", u"", u"bandana", u"", u"", u"" },
    { u"pug", u"Boba pug", u"E6CFA8", u"FFF0D9", u"floppy", u"4A3B36", u"dark", u"523C32",
      u"curly", u"none", u"5A4840", u"69422F", u"", u"", u"boba", u"", u"" },
    { u"corgi", u"Corgi cutie", u"E59F5F", u"FFF0D9", u"pointy", u"FFF0D9", u"cream", u"523C32",
      u"puff", u"none", u"494044", u"69422F", u"", u"bow", u"", u"", u"" },
    { u"bear", u"Honey bear", u"A8744F", u"E8C9A3", u"round", u"D9B08C", u"cream", u"523C32",
      u"puff", u"none", u"494044", u"69422F", u"", u"", u"honey", u"", u"" },
    { u"koala", u"Sleepy koala", u"A9A8B0", u"E6E3E8", u"big", u"F2EEF2", u"none", u"3F3A40",
      u"none", u"none", u"494044", u"69422F", u"", u"", u"leaf", u"", u"bignose" },
    { u"raccoon", u"Snacky raccoon", u"8E8A8E", u"FFF0D9", u"pointy", u"E9E4E6", u"mask",
      u"523C32", u"bushy", u"rings", u"4C464B", u"69422F", u"", u"", u"cookie", u"", u"" },
    { u"redpanda", u"Red panda", u"C9613A", u"6B3A2C", u"round", u"FFF6EC", u"cream", u"523C32",
      u"bushy", u"rings", u"8E3F24", u"69422F", u"4A2C24", u"scarf", u"", u"", u"" },
    { u"hamster", u"Hammy", u"E8BE8A", u"FFF4E4", u"tiny", u"ECA8A5", u"cream", u"E58E95", u"none",
      u"none", u"494044", u"69422F", u"", u"", u"seed", u"", u"cheeks" },
    { u"mouse", u"Tiny mouse", u"BDB6BC", u"FFF0D9", u"big", u"F3B7BC", u"none", u"E58E95",
      u"thin", u"none", u"494044", u"69422F", u"", u"bow", u"", u"", u"whiskers" },
    { u"otter", u"Otter", u"9A6D4E", u"E9D2B5", u"tiny", u"ECA8A5", u"cream", u"523C32", u"flat",
      u"none", u"494044", u"69422F", u"", u"", u"flower", u"", u"whiskers" },
    { u"lamb", u"Lamb", u"F7F0E4", u"FFF9F0", u"floppy", u"E9C9C0", u"none", u"C98F92", u"none",
      u"curls", u"494044", u"69422F", u"", u"", u"", u"flowers", u"" },
    { u"cow", u"Moo cow", u"F8F4EE", u"FFF0D9", u"side", u"F1C2BE", u"snout", u"B9707A", u"none",
      u"spots", u"4A4246", u"69422F", u"", u"bell", u"", u"", u"horns" },
    { u"piggy", u"Piglet", u"F4BDB8", u"FAD6D2", u"side", u"E9918E", u"snout", u"D8817F", u"curly",
      u"none", u"494044", u"69422F", u"", u"bow", u"", u"", u"" },
    { u"frog", u"Frog prince", u"9CC57E", u"E5F0C9", u"none", u"ECA8A5", u"none", u"5E7F4A",
      u"none", u"none", u"494044", u"69422F", u"", u"", u"", u"crown", u"eyetops" },
    { u"duckling", u"Duckling", u"F6D66A", u"FFF1B8", u"none", u"ECA8A5", u"bill", u"F09A3E",
      u"none", u"none", u"494044", u"69422F", u"", u"", u"", u"beanie", u"tuft" },
    { u"owl", u"Bookish owl", u"A3836B", u"EADBC4", u"tufts", u"ECA8A5", u"beak", u"E8A84A",
      u"none", u"feathers", u"7E634F", u"C98B2E", u"", u"", u"book", u"", u"discs" },
    { u"axolotl", u"Axolotl", u"F6B9C9", u"FCDCE5", u"none", u"ECA8A5", u"none", u"D9879C",
      u"none", u"none", u"494044", u"3F2E35", u"", u"", u"boba", u"", u"gills" },
    { u"unicorn", u"Unicorn", u"FBF6F8", u"FFFFFF", u"pointy", u"F6C7D6", u"none", u"D9A2B5",
      u"mane", u"none", u"494044", u"7C5BA6", u"", u"bow", u"", u"", u"horn,mane" },
    { u"lion", u"Lion cub", u"EBB665", u"FFF0D9", u"round", u"F6D9A6", u"cream", u"523C32",
      u"thin", u"none", u"494044", u"69422F", u"", u"", u"", u"", u"lionmane" },
    { u"tiger", u"Tiger cub", u"EE9A48", u"FFF0D9", u"round", u"FFF0D9", u"cream", u"523C32",
      u"thin", u"stripes", u"5A3A2C", u"69422F", u"", u"", u"", u"", u"whiskers" },
    { u"elephant", u"Elephant", u"AEB5C6", u"C8CEDB", u"elephant", u"E7BFCB", u"trunk", u"8E95A8",
      u"none", u"none", u"494044", u"69422F", u"", u"", u"balloon", u"", u"" },
    { u"fawn", u"Fawn", u"C98F5D", u"FFF0D9", u"side", u"F4D7C3", u"cream", u"3F3330", u"puff",
      u"dots", u"FFF4E6", u"69422F", u"", u"scarf", u"", u"", u"antlers" },
    { u"capybara", u"Capybara", u"A97E58", u"C29A73", u"tiny", u"ECA8A5", u"capy", u"4E3A2C",
      u"none", u"none", u"494044", u"69422F", u"", u"", u"", u"yuzu", u"" },
    { u"sloth", u"Sloth", u"B49C84", u"D9C7B1", u"none", u"ECA8A5", u"slothmask", u"3F3330",
      u"none", u"none", u"6B5442", u"69422F", u"", u"", u"coffee", u"", u"" },
    { u"hedgehog", u"Hedgehog", u"E9D3B4", u"FFF4E4", u"tiny", u"ECA8A5", u"none", u"3F3330",
      u"none", u"none", u"8A6A4F", u"69422F", u"", u"", u"apple", u"", u"spikes" },
};
// clang-format on

const QColor &ink()
{
    // Parsed on the first call and kept, so the colour methods don't read the same text again each
    // time.
    static const QColor c = rgb(u"3D2E33");
    return c;
}

} // namespace

// A limb colour, where the row has one, is used unchanged: the red panda's paws are 4A2C24. The
// other animals get their body colour mixed with ink(), so the paws stand out from arms in the
// plain body colour.
QColor Species::pawColour() const
{
    return limbColor ? rgb(*limbColor) : mix(rgb(body), ink(), 0.12);
}

// Works as pawColour() does, but mixes at 0.15 instead of 0.12. Paws and feet therefore differ
// slightly, except where a limb colour is set and both take it.
QColor Species::footColour() const
{
    return limbColor ? rgb(*limbColor) : mix(rgb(body), ink(), 0.15);
}

// Leaves the limb colour out on purpose of contrast with the paws: the red panda has C9613A arms
// that end in 4A2C24 paws.
QColor Species::armColour() const
{
    return rgb(body);
}

// The list is built inside a static's initialiser, which C++ runs once even when several threads
// arrive together. It is constant afterwards, so references and pointers into it stay valid until
// the program ends.
const QList<SpeciesRow> &speciesTable()
{
    static const QList<SpeciesRow> table = [] {
        QList<SpeciesRow> rows;
        rows.reserve(std::size(kRows));
        for (const Row &r : kRows) {
            // Tells "not there" apart from text. The pup's neck becomes "bandana", while its empty
            // hold becomes an optional without a value, not one holding an empty string.
            const auto optional = [](QStringView v) {
                return v.isEmpty() ? std::optional<QString>() : v.toString();
            };
            QStringList features;
            // Skipping empty parts matters for rows without features: they get an empty list
            // rather than one empty entry. The unicorn's "horn,mane" gives two entries.
            for (QStringView f : r.features.split(u',', Qt::SkipEmptyParts))
                features.append(f.toString());
            // Also filled by position, in the order in which SpeciesRow and its species declare
            // their fields. A new field has to be added at the same place in both, or the texts
            // after it shift.
            rows.append({ r.id.toString(),
                          { r.name.toString(),
                            r.body.toString(),
                            r.belly.toString(),
                            r.ear.toString(),
                            r.innerEar.toString(),
                            r.face.toString(),
                            r.nose.toString(),
                            r.tail.toString(),
                            r.pattern.toString(),
                            r.patternColor.toString(),
                            r.eyeColor.toString(),
                            optional(r.limbColor),
                            optional(r.neck),
                            optional(r.hold),
                            optional(r.hat),
                            features } });
        }
        return rows;
    }();
    return table;
}

// The id has to match exactly, including case. The result points into the shared table, so callers
// don't own it, and it is null for an unknown id.
const Species *findSpecies(QStringView id)
{
    for (const SpeciesRow &row : speciesTable()) {
        if (row.id == id)
            return &row.species;
    }
    return nullptr;
}

} // namespace df::motion
