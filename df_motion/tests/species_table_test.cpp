// The species table: its rows against a copy kept here as text, its lookup, the ids a look
// accepts, and which figure each id reaches.
#include "animal_support.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::findSpecies;
using df::motion::mix;
using df::motion::rgb;
using df::motion::Species;
using df::motion::speciesTable;
using df::testing::PaintOp;

namespace {

// id | name | body | belly | ear | inner ear | face | nose | tail | pattern | pattern colour |
// eyes | limbs | neck | hold | hat | features; "-" is absent.
const char16_t kRows[] = uR"(
| "kitty" | "Stanley cat" | E9A55B | FFF0D9 | pointy | ECA8A5 | cream | 523C32 | thin | stripes | C9783A | 6E9B5B | - | pashmina | stanley | - | whiskers |
| "pup" | "Golden pup" | DDAE72 | FFF0D9 | floppy | B9834B | cream | 523C32 | thin | none | 494044 | 69422F | - | bandana | - | - | |
| "pug" | "Boba pug" | E6CFA8 | FFF0D9 | floppy | 4A3B36 | dark | 523C32 | curly | none | 5A4840 | 69422F | - | - | boba | - | |
| "corgi" | "Corgi cutie" | E59F5F | FFF0D9 | pointy | FFF0D9 | cream | 523C32 | puff | none | 494044 | 69422F | - | bow | - | - | |
| "bear" | "Honey bear" | A8744F | E8C9A3 | round | D9B08C | cream | 523C32 | puff | none | 494044 | 69422F | - | - | honey | - | |
| "koala" | "Sleepy koala" | A9A8B0 | E6E3E8 | big | F2EEF2 | none | 3F3A40 | none | none | 494044 | 69422F | - | - | leaf | - | bignose |
| "raccoon" | "Snacky raccoon" | 8E8A8E | FFF0D9 | pointy | E9E4E6 | mask | 523C32 | bushy | rings | 4C464B | 69422F | - | - | cookie | - | |
| "redpanda" | "Red panda" | C9613A | 6B3A2C | round | FFF6EC | cream | 523C32 | bushy | rings | 8E3F24 | 69422F | 4A2C24 | scarf | - | - | |
| "hamster" | "Hammy" | E8BE8A | FFF4E4 | tiny | ECA8A5 | cream | E58E95 | none | none | 494044 | 69422F | - | - | seed | - | cheeks |
| "mouse" | "Tiny mouse" | BDB6BC | FFF0D9 | big | F3B7BC | none | E58E95 | thin | none | 494044 | 69422F | - | bow | - | - | whiskers |
| "otter" | "Otter" | 9A6D4E | E9D2B5 | tiny | ECA8A5 | cream | 523C32 | flat | none | 494044 | 69422F | - | - | flower | - | whiskers |
| "lamb" | "Lamb" | F7F0E4 | FFF9F0 | floppy | E9C9C0 | none | C98F92 | none | curls | 494044 | 69422F | - | - | - | flowers | |
| "cow" | "Moo cow" | F8F4EE | FFF0D9 | side | F1C2BE | snout | B9707A | none | spots | 4A4246 | 69422F | - | bell | - | - | horns |
| "piggy" | "Piglet" | F4BDB8 | FAD6D2 | side | E9918E | snout | D8817F | curly | none | 494044 | 69422F | - | bow | - | - | |
| "frog" | "Frog prince" | 9CC57E | E5F0C9 | none | ECA8A5 | none | 5E7F4A | none | none | 494044 | 69422F | - | - | - | crown | eyetops |
| "duckling" | "Duckling" | F6D66A | FFF1B8 | none | ECA8A5 | bill | F09A3E | none | none | 494044 | 69422F | - | - | - | beanie | tuft |
| "owl" | "Bookish owl" | A3836B | EADBC4 | tufts | ECA8A5 | beak | E8A84A | none | feathers | 7E634F | C98B2E | - | - | book | - | discs |
| "axolotl" | "Axolotl" | F6B9C9 | FCDCE5 | none | ECA8A5 | none | D9879C | none | none | 494044 | 3F2E35 | - | - | boba | - | gills |
| "unicorn" | "Unicorn" | FBF6F8 | FFFFFF | pointy | F6C7D6 | none | D9A2B5 | mane | none | 494044 | 7C5BA6 | - | bow | - | - | horn, mane |
| "lion" | "Lion cub" | EBB665 | FFF0D9 | round | F6D9A6 | cream | 523C32 | thin | none | 494044 | 69422F | - | - | - | - | lionmane |
| "tiger" | "Tiger cub" | EE9A48 | FFF0D9 | round | FFF0D9 | cream | 523C32 | thin | stripes | 5A3A2C | 69422F | - | - | - | - | whiskers |
| "elephant" | "Elephant" | AEB5C6 | C8CEDB | elephant | E7BFCB | trunk | 8E95A8 | none | none | 494044 | 69422F | - | - | balloon | - | |
| "fawn" | "Fawn" | C98F5D | FFF0D9 | side | F4D7C3 | cream | 3F3330 | puff | dots | FFF4E6 | 69422F | - | scarf | - | - | antlers |
| "capybara" | "Capybara" | A97E58 | C29A73 | tiny | ECA8A5 | capy | 4E3A2C | none | none | 494044 | 69422F | - | - | - | yuzu | |
| "sloth" | "Sloth" | B49C84 | D9C7B1 | none | ECA8A5 | slothmask | 3F3330 | none | none | 6B5442 | 69422F | - | - | coffee | - | |
| "hedgehog" | "Hedgehog" | E9D3B4 | FFF4E4 | tiny | ECA8A5 | none | 3F3330 | none | none | 8A6A4F | 69422F | - | - | apple | - | spikes |
)";

// One parsed row. The id stands beside the species because Species itself does not carry it.
struct Listed
{
    QString id;
    Species species;
};

// Parses the text table afresh on each call and keeps the order of its lines, which the tests on
// order rely on. The text starts and ends with a line break; skipping empty parts keeps those from
// becoming rows.
QList<Listed> listedRows()
{
    QList<Listed> rows;
    for (const QString &line : QString::fromUtf16(kRows).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList c = line.split(u'|');
        // A line starts and ends with a bar, so splitting gives an empty piece at either end.
        // Dropping both leaves 17 cells, c[0] the id to c[16] the features. An empty features cell
        // must stay in place here, or c[16] would not exist.
        c = c.mid(1, c.size() - 2);
        // Trimming comes before the quotes are removed, so spaces inside a quoted name such as
        // "Stanley cat" survive.
        for (QString &cell : c)
            cell = cell.trimmed().remove(u'"');
        // Used for limbs, neck, hold and hat only. "none" in columns such as ear or tail is an
        // ordinary value and stays a string, so it must not be confused with the "-" of an absent
        // one.
        const auto optional = [](const QString &v) {
            return v == u"-" ? std::optional<QString>() : std::optional<QString>(v);
        };
        QStringList features;
        // "horn, mane" gives two entries, the second without its leading space, and an empty cell
        // gives an empty list.
        for (const QString &f : c[16].split(u',', Qt::SkipEmptyParts))
            features.append(f.trimmed());
        // The values fill Species in the order of its members. Most are plain strings, so swapping
        // two members there would still compile and put the values in the wrong fields; the order
        // here has to follow the struct.
        rows.append({ c[0],
                      { c[1],
                        c[2],
                        c[3],
                        c[4],
                        c[5],
                        c[6],
                        c[7],
                        c[8],
                        c[9],
                        c[10],
                        c[11],
                        optional(c[12]),
                        optional(c[13]),
                        optional(c[14]),
                        optional(c[15]),
                        features } });
    }
    return rows;
}

// Compares by position, so a row moved within the table fails even if its contents are right. A
// new animal needs its line in the text at the same place and the count below raised.
TEST(SpeciesTable, EqualsTheListedRowsInOrder)
{
    const QList<Listed> listed = listedRows();
    // Checks the parser before the table: a line lost from the text would otherwise look like an
    // extra row in the table. Both size checks stop the test, because the loop indexes the two
    // lists with the same i.
    ASSERT_EQ(listed.size(), 26);
    ASSERT_EQ(speciesTable().size(), listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const Listed &want = listed[i];
        const auto &[id, got] = speciesTable()[i];
        SCOPED_TRACE(want.id.toStdString());
        EXPECT_EQ(id, want.id);
        EXPECT_EQ(got.name, want.species.name);
        EXPECT_EQ(got.body, want.species.body);
        EXPECT_EQ(got.belly, want.species.belly);
        EXPECT_EQ(got.ear, want.species.ear);
        EXPECT_EQ(got.innerEar, want.species.innerEar);
        EXPECT_EQ(got.face, want.species.face);
        EXPECT_EQ(got.nose, want.species.nose);
        EXPECT_EQ(got.tail, want.species.tail);
        EXPECT_EQ(got.pattern, want.species.pattern);
        EXPECT_EQ(got.patternColor, want.species.patternColor);
        EXPECT_EQ(got.eyeColor, want.species.eyeColor);
        EXPECT_EQ(got.limbColor, want.species.limbColor);
        EXPECT_EQ(got.neck, want.species.neck);
        EXPECT_EQ(got.hold, want.species.hold);
        EXPECT_EQ(got.hat, want.species.hat);
        // Features are compared as sorted copies, so their order in a row is free, but a missing,
        // extra or repeated one still fails.
        QStringList features = got.features;
        features.sort();
        QStringList wanted = want.species.features;
        wanted.sort();
        EXPECT_EQ(features, wanted);
    }
}

// The name is enough to tell that the lookup found the right row, as the test above compares the
// other fields. The null check has to stop the test before the pointer is used.
TEST(SpeciesTable, LooksUpExactIdsOnly)
{
    for (const Listed &listed : listedRows()) {
        const Species *found = findSpecies(listed.id);
        ASSERT_NE(found, nullptr) << listed.id.toStdString();
        EXPECT_EQ(found->name, listed.species.name);
    }
    // Case and a trailing space both count. "fox" and "human-0" are ids a look accepts, yet they
    // have no row here, so a null result means only that the id is not one of the table's animals.
    for (const QString &id : { u"Kitty"_s, u"kitty "_s, u""_s, u"fox"_s, u"human-0"_s, u"robot"_s })
        EXPECT_EQ(findSpecies(id), nullptr) << id.toStdString();
}

// Paws and feet take the row's limb colour where there is one, and otherwise the body colour mixed
// with ink, a little more for the feet (0.15) than for the paws (0.12). Arms keep the body colour
// in either case, even for the red panda with its dark limbs.
TEST(SpeciesTable, DerivedLimbColours)
{
    const QColor ink = rgb(u"3D2E33");
    for (const Listed &listed : listedRows()) {
        SCOPED_TRACE(listed.id.toStdString());
        const Species &s = listed.species;
        const QColor body = rgb(s.body);
        const bool darkLimbs = listed.id == u"redpanda";
        // Ties the special case to the data: if another row gains a limb colour, this fails and
        // points to the rule that needs extending.
        EXPECT_EQ(s.limbColor.has_value(), darkLimbs);
        const QColor paws = darkLimbs ? rgb(u"4A2C24") : mix(body, ink, 0.12);
        const QColor feet = darkLimbs ? rgb(u"4A2C24") : mix(body, ink, 0.15);
        EXPECT_TRUE(drawing::sameColour(animals::row(listed.id).pawColour(), paws));
        EXPECT_TRUE(drawing::sameColour(animals::row(listed.id).footColour(), feet));
        EXPECT_TRUE(drawing::sameColour(animals::row(listed.id).armColour(), body));
    }
}

// The list is six people, six creatures and then the table's 26 animals, 38 in all. The animals
// must follow in table order, so adding a row changes both this count and the one in the first
// test.
TEST(SpeciesTable, LooksAcceptTheAnimalsAfterTheCreatures)
{
    const QStringList ids = CharacterLook::characterIds();
    ASSERT_EQ(ids.size(), 38);
    EXPECT_EQ(ids.mid(0, 12),
              (QStringList { u"human-0"_s,
                             u"human-1"_s,
                             u"human-2"_s,
                             u"human-3"_s,
                             u"human-4"_s,
                             u"human-5"_s,
                             u"fox"_s,
                             u"cat"_s,
                             u"dragon"_s,
                             u"bunny"_s,
                             u"panda"_s,
                             u"penguin"_s }));
    // The expected tail comes from the text rows rather than from speciesTable(), so the ids are
    // checked against an independent list.
    QStringList animals;
    for (const Listed &listed : listedRows())
        animals.append(listed.id);
    EXPECT_EQ(ids.mid(12), animals);
    // A profile naming an animal keeps it.
    const auto avatar = nlohmann::ordered_json::parse(R"({"character": "hedgehog"})");
    // The id comes back unchanged instead of being replaced by another character.
    EXPECT_EQ(CharacterLook::fromAvatar(avatar).character(), u"hedgehog");
}

TEST(SpeciesTable, EachIdReachesItsOwnFigure)
{
    // The first fill over the body's centre is the body, in the colour of the figure drawn: the
    // row's body for an animal, the fox's for an unknown id. The hedgehog's spiny coat lies under
    // its body. A person never reaches the table: no animal's body is drawn for one.
    struct Case
    {
        // The id to draw and the hex colour its body must have.
        QString id;
        QString body;
    };
    QList<Case> cases;
    for (const Listed &listed : listedRows())
        cases.append({ listed.id, listed.species.body });
    // Two ids without a row join the 26 animals: "robot", which is unknown, and "cat", a creature
    // with a body colour of its own.
    cases += { { u"robot"_s, u"ED933F"_s }, { u"cat"_s, u"615C59"_s } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The still pose keeps breathing and leaning out of the frame, so the body lies at the
        // same place for each id.
        DrawOptions still;
        still.still = true;
        drawing::Ops ops = animals::frame(c.id, still);
        // The coat spans x 90 to 310 and y 150 to 390, which includes the point probed below.
        // Being drawn before the body, it would be found first and fail the hedgehog, so it is
        // taken out by its exact bounds. If the coat changes size, this rectangle has to change
        // with it.
        std::erase_if(ops, [](const PaintOp &op) {
            return op.shape.boundingRect() == QRectF(90, 150, 220, 240); // the spiny coat
        });
        // The point is the middle of the body's bounds: 137 + 126 / 2 = 200 and 251 + 154 / 2 =
        // 328.
        const PaintOp *body = drawing::firstFillAt(ops, { 200, 328 });
        // Stops the test if nothing covers the point, since the next lines read through the
        // pointer.
        ASSERT_NE(body, nullptr);
        // The creatures and the animals share one body shape, so the bounds tell that the body was
        // found and the colour tells whose it is.
        EXPECT_EQ(body->shape.boundingRect(), QRectF(137, 251, 126, 154));
        EXPECT_TRUE(animals::isColour(*body, rgb(c.body)));
    }
    DrawOptions still;
    // For a person the shape alone decides: no operation of the frame may have the body's bounds,
    // whatever its colour.
    still.still = true;
    for (const PaintOp &op : animals::frame(u"human-0"_s, still))
        EXPECT_NE(op.shape.boundingRect(), QRectF(137, 251, 126, 154));
}

} // namespace
