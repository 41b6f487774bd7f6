// The human figure on the recording device: the order of its layers, what the head's tilt and
// the young scale move and what they leave, the head's size, and the presets' telling parts.
#include "human_support.h"

#include <df_motion/character/painter.h>
#include <df_motion/character/wardrobe.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::mix;
using df::motion::rgb;
using df::motion::Rig;
using df::motion::Wardrobe;
using df::testing::PaintOp;

namespace {

using Match = std::function<bool(const PaintOp &)>;

// Used pure for lashes and closed eyes, and mixed into the top and skin colours for the collar and
// the age marks.
const QColor kFigureInk = rgb(u"3D2E33");

// The colour is captured by value, so the returned matcher can be stored in a Step and used after
// the argument is gone. An operation that both fills and strokes matches too.
Match fill(const QColor &colour)
{
    return [colour](const PaintOp &op) { return op.fills() && humans::hasColour(op, colour); };
}

// For colours that several layers share. The box is taken in the shape's own coordinates, before
// the transform, so a head tilt or the young scale doesn't change what matches.
Match fillBox(const QColor &colour, const QRectF &box)
{
    return [colour, box](const PaintOp &op) {
        return op.fills() && humans::hasColour(op, colour) && op.shape.boundingRect() == box;
    };
}

// Operations that also fill are excluded, so an outlined shape isn't mistaken for a line in the
// same colour.
Match stroke(const QColor &colour, double width)
{
    return [colour, width](const PaintOp &op) {
        return op.strokes() && !op.fills() && humans::hasColour(op, colour)
            && std::abs(op.pen.widthF() - width) < 1e-9;
    };
}

// The index of the first operation that matches, or -1.
int firstOf(const drawing::Ops &ops, const Match &match, int from = 0)
{
    // A start of -1, the "not found" of an earlier search, turns into the largest size_t; the loop
    // then doesn't run and the result is -1 again. A start past the end behaves the same way.
    for (size_t i = size_t(from); i < ops.size(); ++i) {
        if (match(ops[i]))
            return int(i);
    }
    return -1;
}

// The span of a shape along the line y, in its own coordinates.
std::pair<double, double> figureSpanAt(const QPainterPath &shape, double y)
{
    // Intersects the shape with a strip 0.02 high, wider than the 400-unit figure on both sides,
    // and reads left and right off the result's box. The strip's height makes the edges slightly
    // inexact where the outline slopes, so callers compare with a tolerance. A shape that misses
    // the line gives 0 and 0.
    QPainterPath slab;
    slab.addRect(QRectF(-10, y - 0.01, 420, 0.02));
    const QRectF band = shape.intersected(slab).boundingRect();
    return { band.left(), band.right() };
}

// One layer to look for. The name is shown when a check fails, and its number is the layer's place
// in the figure, so two parts of one layer share a number.
struct Step
{
    const char *name;
    Match match;
};

// Checks that the first match of each step comes later than that of the step before. Other
// operations may lie between them. Since each search starts from the beginning, a matcher that is
// too loose finds an earlier layer and fails the order, so steps need matchers that single out
// their layer.
void expectInOrder(const drawing::Ops &ops, const std::vector<Step> &steps)
{
    // Starting at -1 lets the first step match operation 0.
    int last = -1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int at = firstOf(ops, step.match);
        // Stops at a missing layer, which would otherwise set last back to -1 and make the next
        // comparison meaningless. It leaves this helper but not the calling test.
        ASSERT_GE(at, 0);
        EXPECT_GT(at, last);
        last = at;
    }
}

TEST(HumanFigure, LayersInOrderForABeardedSeniorUnderABlanket)
{
    // Blue hair and navy trousers keep those layers' colours distinct from the skin, top and
    // blanket, so the steps can find them by colour.
    const CharacterLook look = humans::person({ { u"hairStyle"_s, u"Long straight"_s },
                                                { u"hairColor"_s, u"Blue"_s },
                                                { u"facialHair"_s, u"Full beard"_s },
                                                { u"ageLook"_s, u"Senior"_s },
                                                { u"eyewear"_s, u"Glasses"_s },
                                                { u"earrings"_s, u"Studs"_s },
                                                { u"neckwear"_s, u"Necklace"_s },
                                                { u"faceDetail"_s, u"Freckles"_s },
                                                { u"headwear"_s, u"Headband"_s },
                                                { u"bottomColor"_s, u"Navy"_s } });
    // At this moment the pose both holds the blanket and has its eyes closed, which steps 6 and 11
    // rely on.
    const Rig rig = Rig::sample(u"blanket", 2.5);
    ASSERT_EQ(rig.heldItem, u"blanket");
    const drawing::Ops ops = humans::figureOps(look, rig);
    // Skin fills the neck, ears, head and beard opening; hair fills the back hair, front hair,
    // beard and mustache. Steps with these colours therefore also name a box or a first point.
    const QColor skin = rgb(u"D9A379"), hair = rgb(u"6E9BD1"), top = rgb(u"B39BCB");
    const QColor gold = rgb(u"E2B65B");
    expectInOrder(
        ops,
        { { "1 legs", fill(rgb(u"3E4D72")) },
          { "2 back hair", fillBox(hair, QRectF(112, 97, 176, 162)) },
          { "3 top", fill(top) },
          { "4 neck", fillBox(skin, QRectF(184, 216, 32, 28)) },
          { "5 necklace", stroke(gold, 2) },
          { "6 blanket", fill(rgb(u"B5B6CC")) },
          { "8 ears", fillBox(skin, QRectF(119, 157, 27, 43)) },
          { "9 head",
            [&](const PaintOp &op) {
                // The head outline starts at the crown, (200, 88), for all the face shapes and
                // figures tested here, which makes it a steadier mark than its box.
                return op.fills() && humans::hasColour(op, skin)
                    && op.shape.elementAt(0) == QPointF(200, 88);
            } },
          { "9 blush",
            [](const PaintOp &op) { return op.brush.style() == Qt::RadialGradientPattern; } },
          { "10 front hair",
            [&](const PaintOp &op) {
                // The back hair has the same fill and comes first in the recording, so colour
                // alone would find that one.
                return fill(hair)(op) && op.shape.elementAt(0) == QPointF(128, 145);
            } },
          { "11 closed eyes", stroke(kFigureInk, 3.4) },
          { "13 brows", stroke(hair, 4) },
          { "14 nose", fill(mix(skin, rgb(u"FFFFFF"), 0.08)) },
          { "16 freckles", fill(mix(skin, rgb(u"6B3A26"), 0.45)) },
          { "17 beard",
            [&](const PaintOp &op) {
                return fill(hair)(op) && op.shape.elementAt(0) == QPointF(137, 184);
            } },
          { "17 opening", fillBox(skin, QRectF(177, 187, 46, 28)) },
          { "18 mouth", fill(rgb(u"64352F")) },
          { "19 mustache",
            [&](const PaintOp &op) {
                return fill(hair)(op) && op.shape.elementAt(0) == QPointF(200, 186);
            } },
          { "20 age marks", stroke(mix(skin, kFigureInk, 0.24), 1) },
          { "21 glasses", stroke(rgb(u"D7B873"), 2.7) },
          { "22 studs", fillBox(gold, QRectF(129, 191, 6, 6)) },
          { "23 headband", stroke(rgb(u"AD91CC"), 10) },
          { "24 arms", [&](const PaintOp &op) {
               // Arms are thick strokes in the top's colour rather than fills; a width above 20
               // separates them from thin lines.
               return op.strokes() && humans::hasColour(op, top) && op.pen.widthF() > 20;
           } } });
    // Nothing of the hair or face comes after the arms.
    const int arms = firstOf(ops, [&](const PaintOp &op) {
        return op.strokes() && humans::hasColour(op, top) && op.pen.widthF() > 20;
    });
    EXPECT_EQ(firstOf(ops, fill(hair), arms), -1);
    EXPECT_EQ(firstOf(ops, stroke(rgb(u"AD91CC"), 10), arms), -1);
}

TEST(HumanFigure, HijabDrapeOpensTheHeadGroupAndItsFrontClosesIt)
{
    // Long curly blue hair is chosen although the hijab hides it: any hair that was still drawn
    // would show up by its colour.
    const CharacterLook look = humans::person({ { u"figure"_s, u"Girl"_s },
                                                { u"headwear"_s, u"Hijab"_s },
                                                { u"hairStyle"_s, u"Long curly"_s },
                                                { u"hairColor"_s, u"Blue"_s } });
    const drawing::Ops ops = humans::figureOps(look);
    const QColor skin = rgb(u"D9A379"), hijab = rgb(u"BA9ABD");
    const int collar = firstOf(ops, stroke(mix(rgb(u"B39BCB"), kFigureInk, 0.2), 3));
    const int drape = firstOf(ops, fill(hijab));
    const int ears = firstOf(ops, fillBox(skin, QRectF(119, 157, 27, 43)));
    const int lashes = firstOf(ops, stroke(kFigureInk, 2.2));
    const int mouth = firstOf(ops, fill(rgb(u"64352F")));
    // Drape and front have the same fill, so this search starts one past the drape; from the
    // beginning it would find the drape again.
    const int front = firstOf(ops, fill(hijab), drape + 1);
    const int arms = firstOf(ops, [](const PaintOp &op) { return op.pen.widthF() > 20; });
    // With the collar found, the comparisons that follow also prove that drape, ears, lashes,
    // front and arms exist, because a missing one would be -1 and fail to be greater than its
    // predecessor.
    ASSERT_GE(collar, 0);
    EXPECT_GT(drape, collar);
    EXPECT_GT(ears, drape);
    EXPECT_GT(lashes, ears);
    EXPECT_GT(front, mouth);
    EXPECT_GT(arms, front);
    // The front is the last thing before the arms but its own fold lines.
    EXPECT_EQ(firstOf(
                  ops, [&](const PaintOp &op) { return op.fills(); }, front + 1),
              firstOf(
                  ops, [](const PaintOp &op) { return op.fills(); }, arms));
    // No hair at all; the brows keep the hair colour.
    EXPECT_EQ(firstOf(ops, fill(rgb(u"6E9BD1"))), -1);
    EXPECT_GE(firstOf(ops, stroke(rgb(u"6E9BD1"), 4)), 0);
}

TEST(HumanFigure, LongHairFallsOverTheBlush)
{
    struct Case
    {
        QString hairStyle;
        QString faceDetail;
        int blushes;
    };
    // A plain face has one blush on either cheek, so 2. Rosy cheeks adds another pair for 4, while
    // freckles leave the number at 2.
    const Case cases[] = {
        { u"Long wavy"_s, u"None"_s, 2 },        { u"Long curly"_s, u"None"_s, 2 },
        { u"Long straight"_s, u"None"_s, 2 },    { u"Braids"_s, u"None"_s, 2 },
        { u"Long wavy"_s, u"Rosy cheeks"_s, 4 }, { u"Short straight"_s, u"Rosy cheeks"_s, 4 },
        { u"Bald"_s, u"Freckles"_s, 2 },
    };
    const QColor skin = rgb(u"D9A379"), hair = rgb(u"6E9BD1");
    // A blush is a radial gradient and has no single colour to match, so the brush style
    // identifies it.
    const Match blush
        = [](const PaintOp &op) { return op.brush.style() == Qt::RadialGradientPattern; };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.hairStyle + u' ' + c.faceDetail).toStdString());
        const drawing::Ops ops
            = humans::figureOps(humans::person({ { u"hairStyle"_s, c.hairStyle },
                                                 { u"hairColor"_s, u"Blue"_s },
                                                 { u"faceDetail"_s, c.faceDetail } }));
        const int head = firstOf(ops, [&](const PaintOp &op) {
            return op.fills() && humans::hasColour(op, skin)
                && op.shape.elementAt(0) == QPointF(200, 88);
        });
        ASSERT_GE(head, 0);
        EXPECT_EQ(drawing::countOps(ops, blush), c.blushes);
        // The blushes lie on the head, and the front hair comes after all of them.
        int last = -1;
        // Steps from one blush to the next by restarting one past each hit, until the search
        // returns -1; last then holds the topmost blush.
        for (int at = firstOf(ops, blush); at >= 0; at = firstOf(ops, blush, at + 1))
            last = at;
        EXPECT_GT(firstOf(ops, blush), head);
        // Starting after the head skips the back hair, which has the same fill but lies beneath
        // the head. For Bald nothing is left to find.
        const int front = firstOf(ops, fill(hair), head + 1);
        if (c.hairStyle == u"Bald")
            EXPECT_EQ(front, -1);
        else
            EXPECT_GT(front, last);
    }
}

TEST(HumanFigure, HeadTiltTurnsOnlyTheHeadGroupAboutItsPivot)
{
    // The hijab gives the head group a clear start, its drape. Glasses, hoops and the young scale
    // put parts with different transforms inside the group.
    const CharacterLook look = humans::person({ { u"figure"_s, u"Girl"_s },
                                                { u"headwear"_s, u"Hijab"_s },
                                                { u"earrings"_s, u"Hoops"_s },
                                                { u"eyewear"_s, u"Glasses"_s },
                                                { u"ageLook"_s, u"Young"_s },
                                                { u"neckwear"_s, u"Scarf"_s } });
    Rig tilted = drawing::restRig();
    tilted.headTilt = 0.2;
    const drawing::Ops rest = humans::figureOps(look);
    const drawing::Ops turned = humans::figureOps(look, tilted);
    // The loop pairs operations by index, so both recordings must have the same length; the
    // indices found in the resting one then hold for the tilted one too.
    ASSERT_EQ(rest.size(), turned.size());
    QTransform pivot;
    // QTransform applies the last call first: a point is moved so that (200, 228) becomes the
    // origin, turned, and moved back. The pivot itself stays put, while (200, 128), 100 above it,
    // goes to about (219.9, 130).
    pivot.translate(200, 228).rotateRadians(0.2).translate(-200, -228);
    const int first = firstOf(rest, fill(rgb(u"BA9ABD"))); // the drape
    const int arms = firstOf(rest, [](const PaintOp &op) { return op.pen.widthF() > 20; });
    // Something has to come before the head group, or the claim that the body stays still would go
    // partly untested.
    ASSERT_GT(first, 0);
    ASSERT_GT(arms, first);
    for (size_t i = 0; i < rest.size(); ++i) {
        SCOPED_TRACE(i);
        // The tilt may change only the transform; the path itself must stay the same.
        EXPECT_EQ(rest[i].shape, turned[i].shape);
        const bool head = int(i) >= first && int(i) < arms;
        // The origin shows a wrong shift, the second point a wrong turn or scale.
        for (QPointF at : { QPointF(0, 0), QPointF(100, 50) }) {
            // The tilt is applied after the operation's own transform, young scale included, so
            // the head turns about a pivot in figure coordinates. The other order would scale the
            // pivot along with the head.
            const QPointF expected
                = head ? pivot.map(rest[i].transform.map(at)) : rest[i].transform.map(at);
            const QPointF got = turned[i].transform.map(at);
            EXPECT_NEAR(got.x(), expected.x(), 1e-6);
            EXPECT_NEAR(got.y(), expected.y(), 1e-6);
        }
    }
}

TEST(HumanFigure, BindiSitsOnTheForeheadAndMovesWithTheYoungScale)
{
    // Drawn still at scale 2: the bindi's centre pixel is its own colour exactly.
    const CharacterLook adult = humans::person({ { u"faceDetail"_s, u"Bindi"_s } });
    const CharacterLook young = adult.withTrait(u"ageLook"_s, u"Young"_s);
    // The young head grows by 1.045 about (200, 170), as measured for human-3 below. The bindi's
    // centre thus moves from 132.5 to 170 - 37.5 * 1.045 = 130.8, which at scale 2 is pixel row
    // 261.
    const QImage a = humans::still(adult, 2), y = humans::still(young, 2);
    const QRgb bindi = rgb(u"C8384B").rgba();
    EXPECT_EQ(a.pixel(400, 265), bindi); // (200, 132.5)
    EXPECT_EQ(y.pixel(400, 261), bindi); // (200, 130.8)
    EXPECT_NE(a.pixel(400, 255), bindi); // just above the adult's
    EXPECT_EQ(y.pixel(400, 255), bindi); // inside the larger one
    // Below the chin, the neck, body and arms are the same pixels.
    EXPECT_EQ(drawing::differing(a, y, QRect(0, 468, 800, 452)), 0);
    // The boundary row 468 is y 234 in the figure. A chin at 230 grows to 170 + 60 * 1.045 = 232.7
    // and so stays above it. Requiring many changed pixels up there keeps the test from passing
    // when the scale does nothing.
    EXPECT_GT(drawing::differing(a, y, QRect(0, 0, 800, 468)), 1000);
}

TEST(HumanFigure, HeadWidthAndChinByFaceShapeAndFigure)
{
    struct Case
    {
        QString shape;
        double width, chin, girlWidth, girlChin;
    };
    // A girl's head is 6 narrower and its chin 4 higher in all rows. Square differs from Oval by
    // its higher chin alone, and Pointy gets Oval's numbers.
    const Case cases[] = {
        { u"Round"_s, 146, 230, 140, 226 },  { u"Heart"_s, 130, 230, 124, 226 },
        { u"Square"_s, 138, 224, 132, 220 }, { u"Oval"_s, 138, 230, 132, 226 },
        { u"Pointy"_s, 138, 230, 132, 226 },
    };
    const QColor skin = rgb(u"D9A379");
    for (const Case &c : cases) {
        // Robot is measured against the boy's numbers: the narrower head and the lashes belong to
        // Girl alone.
        for (const QString &figure : { u"Boy"_s, u"Girl"_s, u"Robot"_s }) {
            SCOPED_TRACE((c.shape + u' ' + figure).toStdString());
            const bool girl = figure == u"Girl";
            const drawing::Ops ops = humans::figureOps(
                humans::person({ { u"faceShape"_s, c.shape }, { u"figure"_s, figure } }));
            const int head = firstOf(ops, [&](const PaintOp &op) {
                return op.fills() && humans::hasColour(op, skin)
                    && op.shape.elementAt(0) == QPointF(200, 88);
            });
            ASSERT_GE(head, 0);
            const double w = girl ? c.girlWidth : c.width;
            // The width is taken at y 178 and is centred on x 200, so a round boy's head runs from
            // 127 to 273. The shape is in its own coordinates, without the young scale.
            const auto [left, right] = figureSpanAt(ops[size_t(head)].shape, 178);
            EXPECT_NEAR(left, 200 - w / 2, 0.05);
            EXPECT_NEAR(right, 200 + w / 2, 0.05);
            EXPECT_DOUBLE_EQ(ops[size_t(head)].shape.boundingRect().bottom(),
                             girl ? c.girlChin : c.chin);
            // Lashes only for a girl.
            EXPECT_EQ(firstOf(ops, stroke(kFigureInk, 2.2)) >= 0, girl);
        }
    }
}

TEST(HumanFigure, PresetsShowTheirTellingParts)
{
    const auto count
        = [](const drawing::Ops &ops, const Match &match) { return drawing::countOps(ops, match); };
    // Skin differs between presets, so it is passed in; the outline's first point is the same for
    // all of them.
    const auto headOf = [](const drawing::Ops &ops, const QColor &skin) {
        return firstOf(ops, [&](const PaintOp &op) {
            return op.fills() && humans::hasColour(op, skin)
                && op.shape.elementAt(0) == QPointF(200, 88);
        });
    };
    {
        SCOPED_TRACE("human-3");
        // Built from the preset name directly, without the test person's traits, so what follows
        // checks the preset's own choices.
        const CharacterLook look(u"human-3"_s);
        const drawing::Ops ops = humans::figureOps(look);
        const QColor skin = Wardrobe::skinOf(look), hair = Wardrobe::hairOf(look);
        EXPECT_EQ(count(ops, fill(rgb(u"BA9ABD"))), 2); // drape and front
        EXPECT_EQ(count(ops, fill(hair)), 0);
        const int head = headOf(ops, skin);
        ASSERT_GE(head, 0);
        const auto [left, right] = figureSpanAt(ops[size_t(head)].shape, 178);
        // 140 wide with the chin at 226 is the Round row for a girl in the table above, and the
        // lashes agree with that figure.
        EXPECT_NEAR(right - left, 140, 0.1);
        EXPECT_DOUBLE_EQ(ops[size_t(head)].shape.boundingRect().bottom(), 226);
        EXPECT_EQ(count(ops, stroke(kFigureInk, 2.2)), 1);
        // The head group is 1.045 times larger about (200, 170).
        const QTransform &t = ops[size_t(head)].transform;
        EXPECT_NEAR(t.map(QPointF(200, 170)).x(), 200, 1e-9);
        // A distance of 100 from the centre becomes 104.5, giving 200 + 104.5 = 304.5 across and
        // 170 + 104.5 = 274.5 down. Checking both axes shows that the scale is even.
        EXPECT_NEAR(t.map(QPointF(300, 170)).x(), 304.5, 1e-9);
        EXPECT_NEAR(t.map(QPointF(200, 270)).y(), 274.5, 1e-9);
    }
    {
        SCOPED_TRACE("human-4");
        const CharacterLook look(u"human-4"_s);
        const drawing::Ops ops = humans::figureOps(look);
        const QColor skin = Wardrobe::skinOf(look), hair = Wardrobe::hairOf(look);
        EXPECT_EQ(count(ops, fill(rgb(u"8F9CA8"))), 1); // the turban
        EXPECT_EQ(count(ops, fill(hair)), 2); // beard and mustache, no hair
        EXPECT_EQ(count(ops, stroke(mix(skin, kFigureInk, 0.24), 1)), 1);
        // The skin opening is drawn with a full beard and not with a goatee, so it tells which of
        // the two the preset wears.
        EXPECT_EQ(count(ops, fillBox(skin, QRectF(177, 187, 46, 28))), 1);
        // These are the two rims. The path of bridge and temples has the same colour, so the pen
        // width is needed to leave it out.
        EXPECT_EQ(count(ops, stroke(rgb(u"D7B873"), 2.7)), 2);
        // Compares the entire path of the first fill in the top's colour, so any change in the cut
        // of the garment shows up here.
        EXPECT_EQ(ops[size_t(firstOf(ops, fill(Wardrobe::topOf(look))))].shape,
                  Wardrobe::torso(look, 122));
        EXPECT_GT(headOf(ops, skin), 0);
    }
    {
        SCOPED_TRACE("human-0");
        const CharacterLook look(u"human-0"_s);
        const drawing::Ops ops = humans::figureOps(look);
        const QColor hair = Wardrobe::hairOf(look);
        // The same back hair box that Long straight has in the layer test, from (112, 97) to (288,
        // 259).
        EXPECT_EQ(count(ops, fillBox(hair, QRectF(112, 97, 176, 162))), 1);
        // These pieces are spread over the head, so they are matched by the size of their box and
        // not by its position.
        EXPECT_EQ(count(ops,
                        [&](const PaintOp &op) {
                            return fill(hair)(op)
                                && op.shape.boundingRect().size() == QSizeF(38, 38);
                        }),
                  22);
        EXPECT_EQ(count(ops, stroke(rgb(u"D7B873"), 2.7)), 2);
        EXPECT_EQ(count(ops, stroke(rgb(u"E2B65B"), 3)), 2); // hoops
    }
}

} // namespace
