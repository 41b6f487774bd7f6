// A person's torso, top, neckwear, legs and shoes on the recording device: the silhouettes'
// widths at set heights, what a garment leaves out, and the colours chosen by name.
#include "human_support.h"

#include <df_motion/character/painter.h>
#include <df_motion/character/wardrobe.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Wardrobe;
using df::testing::PaintOp;

namespace {

// The left and right ends of a filled shape along the line y.
std::pair<double, double> spanAt(const QPainterPath &shape, double y)
{
    // Cuts the shape with a band 0.02 high around y and takes the bounds of what is left: y = 245
    // keeps 244.99 to 245.01. The band runs from -10 to 410, past both sides of the 400 wide
    // design. A gap inside the shape counts as part of the span, and a line that misses the shape
    // gives 0 and 0.
    const QRectF band = shape
                            .intersected(QPainterPath([y] {
                                QPainterPath slab;
                                slab.addRect(QRectF(-10, y - 0.01, 420, 0.02));
                                return slab;
                            }()))
                            .boundingRect();
    return { band.left(), band.right() };
}

// Records the legs and shoes alone, with a fixed skin colour so that bare skin can be found by it.
// The width is passed in directly and not read from the look; 92 is the average build.
drawing::Ops legs(const CharacterLook &look, double W = 92)
{
    return drawing::record(
        drawing::figure(0, [&](const Painter &p) { Wardrobe::legs(look, p, rgb(u"C38B5E"), W); }));
}

// Records the top and then the collar, without legs or shoes. The top has to come first: the tests
// take operation 0 for the torso, and neckwear lies over the garment.
drawing::Ops dressed(const CharacterLook &look, double W = 92)
{
    return drawing::record(drawing::figure(0, [&](const Painter &p) {
        Wardrobe::top(look, p, Wardrobe::topOf(look), W);
        Wardrobe::collar(look, p, Wardrobe::topOf(look), W);
    }));
}

TEST(HumanTorso, SilhouetteWidthsAtTheShouldersWaistAndHem)
{
    struct Case
    {
        // y is the height at which the silhouette is measured, left and right the ends expected
        // there. The figure's centre line is x = 200.
        const char *name;
        QString figure;
        QString top;
        double y;
        double left, right;
    };
    // Half of the width 92 is 46. The plain shoulders are 200 ± 46 and the plain hem 200 ± 52. The
    // girl's 38.64 at the shoulders is 46 × 0.84 and her 31.28 at the waist is 46 × 0.68. The
    // wider dress hem belongs to the figure named Girl alone: Lady gets the same 74 as Boy.
    const Case cases[] = {
        { "plain at the shoulders", u"Boy"_s, u"T-shirt"_s, 245, 154, 246 },
        { "plain at the hem", u"Boy"_s, u"T-shirt"_s, 317, 148, 252 },
        { "girl at the shoulders", u"Girl"_s, u"T-shirt"_s, 245, 161.36, 238.64 },
        { "girl at the waist", u"Girl"_s, u"Sweater"_s, 292, 168.72, 231.28 },
        { "girl's dress at the hem", u"Girl"_s, u"Dress"_s, 366, 200 - 76, 200 + 76 },
        { "dress at the hem", u"Boy"_s, u"Dress"_s, 366, 200 - 74, 200 + 74 },
        { "any other figure's dress", u"Lady"_s, u"Dress"_s, 366, 200 - 74, 200 + 74 },
        { "kurta at the hem", u"Boy"_s, u"Kurta"_s, 360, 200 - 60, 200 + 60 },
        { "unknown top is plain", u"Boy"_s, u"Cape"_s, 317, 148, 252 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterLook look
            = humans::person({ { u"figure"_s, c.figure }, { u"top"_s, c.top } });
        // The first thing the top draws is the torso, filled in the top colour.
        const drawing::Ops ops = dressed(look);
        // Stops here when nothing was drawn, because the next checks read operation 0.
        ASSERT_FALSE(ops.empty());
        // An exact match with the torso for width 92, the default of dressed; the widths below are
        // then measured on this same path.
        EXPECT_EQ(ops[0].shape, Wardrobe::torso(look, 92));
        // No case sets a top colour, so one default colour fits them all.
        EXPECT_TRUE(humans::hasColour(ops[0], rgb(u"B39BCB")));
        const auto [left, right] = spanAt(ops[0].shape, c.y);
        EXPECT_NEAR(left, c.left, 0.05);
        EXPECT_NEAR(right, c.right, 0.05);
    }
}

TEST(HumanLegs, TrouserSkirtAndShoeBoundsAtBuildWidth92)
{
    const CharacterLook trousers = humans::person({ { u"bottomColor"_s, u"Navy"_s } });
    const std::vector<size_t> cloth = humans::indicesOf(legs(trousers), rgb(u"3E4D72"));
    ASSERT_EQ(cloth.size(), 2u); // left leg, then right
    // The positions in cloth come from a separate recording of the same look. They fit this one
    // because drawing the same look twice gives the same operations in the same order.
    const drawing::Ops ops = legs(trousers);
    const QPainterPath right = ops[cloth[1]].shape;
    // Confirms the order the rest relies on: the first leg found is the one left of the centre
    // line, so the second is the right one.
    EXPECT_LT(ops[cloth[0]].shape.boundingRect().center().x(), 200);
    // The outer edge at the top is 200 + 92 / 2 - 3 = 243. Lower down the leg stands further out,
    // from 212 to 248. The sides move by at most 8 units over these 70, about 0.06 for half a unit
    // of height, well inside the tolerance of 0.2.
    auto [l, r] = spanAt(right, 319.5);
    EXPECT_NEAR(l, 204, 0.2);
    EXPECT_NEAR(r, 243, 0.2);
    std::tie(l, r) = spanAt(right, 389.5);
    EXPECT_NEAR(l, 212, 0.2);
    EXPECT_NEAR(r, 248, 0.2);

    const CharacterLook skirt
        = humans::person({ { u"bottom"_s, u"Skirt"_s }, { u"bottomColor"_s, u"Navy"_s } });
    const drawing::Ops skirtOps = legs(skirt);
    const std::vector<size_t> skirtFill = humans::indicesOf(skirtOps, rgb(u"3E4D72"));
    ASSERT_EQ(skirtFill.size(), 1u);
    // A skirt is a single shape flaring from 200 ± 48 to 200 ± 68. Both heights are 0.02 inside y
    // = 312 and y = 360, so the thin measuring band stays between them.
    std::tie(l, r) = spanAt(skirtOps[skirtFill[0]].shape, 312.02);
    EXPECT_NEAR(l, 152, 0.1);
    EXPECT_NEAR(r, 248, 0.1);
    std::tie(l, r) = spanAt(skirtOps[skirtFill[0]].shape, 359.98);
    EXPECT_NEAR(l, 132, 0.1);
    EXPECT_NEAR(r, 268, 0.1);

    // Both sneakers reach from x - 25 to x + 28: the toes point the same way.
    const std::vector<size_t> shoes = humans::indicesOf(ops, rgb(u"F5EEE3"));
    ASSERT_EQ(shoes.size(), 2u);
    // With x = 170 the shoe runs from 145 to 198, and with x = 230 from 205 to 258. A mirrored
    // left shoe would run from 142 to 195 instead.
    EXPECT_EQ(ops[shoes[0]].shape.boundingRect(), QRectF(145, 387, 53, 29));
    EXPECT_EQ(ops[shoes[1]].shape.boundingRect(), QRectF(205, 387, 53, 29));
}

TEST(HumanLegs, WhatEachBottomAndShoeDraws)
{
    const QColor skin = rgb(u"C38B5E"), navy = rgb(u"3E4D72");
    struct Case
    {
        // Traits are laid over the default person. bareLegs counts fills in the skin colour,
        // whatever they belong to, and the other two counts work by colour in the same way.
        const char *name;
        CharacterLook::Traits traits;
        int bareLegs;
        int bottomFills; // in the bottom colour
        QString shoe; // the colour of the first shoe fill
        int shoeFills;
    };
    // The garments interact: a dress drops the bottom and leaves the legs bare, and an unknown
    // bottom draws neither cloth nor legs. Unknown shoes turn into sneakers.
    const Case cases[] = {
        { "trousers", { { u"bottom"_s, u"Trousers"_s } }, 0, 2, u"F5EEE3"_s, 2 },
        { "jeans", { { u"bottom"_s, u"Jeans"_s } }, 0, 2, u"F5EEE3"_s, 2 },
        { "shorts", { { u"bottom"_s, u"Shorts"_s } }, 2, 2, u"F5EEE3"_s, 2 },
        { "skirt", { { u"bottom"_s, u"Skirt"_s } }, 2, 1, u"F5EEE3"_s, 2 },
        { "a dress over jeans: bare legs, no bottom colour",
          { { u"top"_s, u"Dress"_s }, { u"bottom"_s, u"Jeans"_s } },
          2,
          0,
          u"F5EEE3"_s,
          2 },
        { "an unknown bottom: no legs, shoes still drawn",
          { { u"bottom"_s, u"Kilt"_s } },
          0,
          0,
          u"F5EEE3"_s,
          2 },
        { "boots", { { u"shoes"_s, u"Boots"_s } }, 0, 2, u"7A5340"_s, 2 },
        // No bare legs: the two skin fills are the sandals' feet.
        { "sandals", { { u"shoes"_s, u"Sandals"_s } }, 2, 2, u"C38B5E"_s, 2 },
        { "unknown shoes are sneakers", { { u"shoes"_s, u"Heels"_s } }, 0, 2, u"F5EEE3"_s, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CharacterLook::Traits traits = c.traits;
        // Gives every case the same bottom colour, so that its cloth can be counted as navy. The
        // traits are copied first because the table is const.
        traits.insert(u"bottomColor"_s, u"Navy"_s);
        const drawing::Ops ops = legs(humans::person(traits));
        EXPECT_EQ(humans::indicesOf(ops, skin).size(), size_t(c.bareLegs));
        EXPECT_EQ(humans::indicesOf(ops, navy).size(), size_t(c.bottomFills));
        // For sandals the shoe colour is the skin colour, so this finds the same two fills that
        // the bare leg count found.
        EXPECT_EQ(humans::indicesOf(ops, rgb(c.shoe)).size(), size_t(c.shoeFills));
        // Bare legs first, then the cloth, then the shoes last.
        const std::vector<size_t> shoes = humans::indicesOf(ops, rgb(c.shoe));
        // A later operation paints over an earlier one, so cloth must come before the last shoe.
        // Every case expects two shoe fills, which back() relies on; with the dress and the
        // unknown bottom there is no cloth and the loop does nothing.
        for (size_t i : humans::indicesOf(ops, navy))
            EXPECT_LT(i, shoes.back());
    }
}

TEST(HumanLegs, BuildWidthFromTheBodyBuild)
{
    struct Case
    {
        QString build;
        double width;
    };
    // Build names are matched exactly: "heavy" in lower case, like any name not known, falls back
    // to the average 92.
    const Case cases[]
        = { { u"Slim"_s, 78 },  { u"Average"_s, 92 },  { u"Athletic"_s, 105 }, { u"Heavy"_s, 122 },
            { u"heavy"_s, 92 }, { u"Gigantic"_s, 92 }, { u"None"_s, 92 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.build.toStdString());
        const CharacterLook look
            = humans::person({ { u"bodyBuild"_s, c.build }, { u"bottomColor"_s, u"Navy"_s } });
        // The whole person is drawn here and not just legs(), so the width has to come from the
        // look's build.
        const drawing::Ops ops = humans::figureOps(look);
        // The right trouser leg's outer top corner sits at 200 + (W/2 - 3).
        const std::vector<size_t> cloth = humans::indicesOf(ops, rgb(u"3E4D72"));
        ASSERT_EQ(cloth.size(), 2u);
        // Element 1 is the path's second point. Slim gives 200 + 39 - 3 = 236 and heavy 200 + 61 -
        // 3 = 258.
        EXPECT_DOUBLE_EQ(ops[cloth[1]].shape.elementAt(1).x, 200 + c.width / 2 - 3);
        // The torso is as wide: its shoulders at 200 ± W/2.
        const PaintOp *torso = drawing::firstFillAt(ops, { 200, 300 });
        ASSERT_NE(torso, nullptr);
        EXPECT_EQ(torso->shape, Wardrobe::torso(look, c.width));
    }
}

TEST(HumanClothes, NeckwearAndOverallsColoursByName)
{
    struct Case
    {
        const char *name;
        CharacterLook::Traits traits;
        QString colour; // must be drawn
        QString absent; // must not be drawn
    };
    // A bow tie is red on navy and navy on anything else; a scarf is yellow on red and red on
    // anything else. The lower case "navy" is no known colour name, so it counts as anything else.
    // In the last case the red comes from the top itself, and the missing yellow shows that no
    // scarf was drawn.
    const Case cases[] = {
        { "bow tie on navy",
          { { u"neckwear"_s, u"Bow tie"_s }, { u"topColor"_s, u"Navy"_s } },
          u"C8524B"_s,
          u"none"_s },
        { "bow tie on coral",
          { { u"neckwear"_s, u"Bow tie"_s }, { u"topColor"_s, u"Coral"_s } },
          u"3E4D72"_s,
          u"C8524B"_s },
        { "bow tie on an unknown colour name",
          { { u"neckwear"_s, u"Bow tie"_s }, { u"topColor"_s, u"navy"_s } },
          u"3E4D72"_s,
          u"C8524B"_s },
        { "scarf on red",
          { { u"neckwear"_s, u"Scarf"_s }, { u"topColor"_s, u"Red"_s } },
          u"E4BF72"_s,
          u"none"_s },
        { "scarf on any other colour",
          { { u"neckwear"_s, u"Scarf"_s }, { u"topColor"_s, u"Sage"_s } },
          u"C8524B"_s,
          u"E4BF72"_s },
        { "overalls in navy",
          { { u"top"_s, u"Overalls"_s }, { u"bottomColor"_s, u"Navy"_s } },
          u"3E4D72"_s,
          u"none"_s },
        { "necklace over a hoodie",
          { { u"top"_s, u"Hoodie"_s }, { u"neckwear"_s, u"Necklace"_s } },
          u"E2B65B"_s,
          u"none"_s },
        { "no neckwear for an unknown value",
          { { u"neckwear"_s, u"Tie"_s }, { u"topColor"_s, u"Red"_s } },
          u"C8524B"_s,
          u"E4BF72"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const drawing::Ops ops = dressed(humans::person(c.traits));
        // Adds both kinds of match, because some parts are found only by the second: the overalls'
        // straps and the necklace's chain both need the false.
        const auto count = [&ops](const QString &hex) {
            return humans::indicesOf(ops, rgb(hex)).size()
                + humans::indicesOf(ops, rgb(hex), false).size();
        };
        EXPECT_GT(count(c.colour), 0u);
        // "none" skips the check, for cases where no colour can be ruled out: under a scarf on
        // red, the top already draws the scarf's other colour.
        if (c.absent != u"none") {
            EXPECT_EQ(count(c.absent), 0u);
        }
    }

    // The overalls' bib and both straps are the bottom colour over a torso in the top colour.
    const drawing::Ops overalls = dressed(humans::person({ { u"top"_s, u"Overalls"_s },
                                                           { u"bottomColor"_s, u"Navy"_s },
                                                           { u"topColor"_s, u"Sage"_s } }));
    EXPECT_TRUE(humans::hasColour(overalls[0], rgb(u"95A17D")));
    // Only the top and collar are recorded, so navy found here belongs to the overalls and cannot
    // come from trousers.
    const std::vector<size_t> bib = humans::indicesOf(overalls, rgb(u"3E4D72"));
    ASSERT_EQ(bib.size(), 1u);
    // The bib is centred: 200 ± 30 across, and from 270 down to 326.
    EXPECT_EQ(overalls[bib[0]].shape.boundingRect(), QRectF(170, 270, 60, 56));
    EXPECT_EQ(humans::indicesOf(overalls, rgb(u"3E4D72"), false).size(), 2u); // the straps
}

TEST(HumanClothes, HoodieNecklaceChainOverTheStrings)
{
    const drawing::Ops ops
        = dressed(humans::person({ { u"top"_s, u"Hoodie"_s }, { u"neckwear"_s, u"Necklace"_s } }));
    const std::vector<size_t> chain = humans::indicesOf(ops, rgb(u"E2B65B"), false);
    // The strings are white at 0.85 opacity, and the opacity is part of the colour searched for.
    const std::vector<size_t> strings = humans::indicesOf(ops, rgb(u"FFFFFF", 0.85), false);
    ASSERT_EQ(chain.size(), 1u);
    ASSERT_EQ(strings.size(), 2u);
    // Later operations lie on top, so coming after the last string puts the chain over both.
    EXPECT_GT(chain[0], strings.back());
}

} // namespace
