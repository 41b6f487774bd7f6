// The built-in creatures, checked against the numbers of their drawing: body colours at the
// body's centre, the plain figure of unknown ids, what the pose values move and what they leave.
#include "drawing_support.h"

#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::PaintOp;

namespace {

// The rest frame of a look, drawn exactly, as design units on a 400 × 460 canvas.
drawing::Ops restFrame(const CharacterLook &look)
{
    DrawOptions still;
    still.still = true;
    return drawing::record([&look, &still](QPainter &canvas) {
        CharacterRenderer::draw(canvas, QSizeF(400, 460), look, still);
    });
}

QImage creature(const QString &id, const Rig &rig, double t = 0, int style = 0)
{
    return drawing::render(drawing::figure(style, [&](const Painter &p) {
        CharacterRenderer::creature(CharacterLook(id, style), p, rig, t);
    }));
}

TEST(Creatures, BodyAndFeetColoursAtTheirCentres)
{
    struct Case
    {
        QString id;
        QString body;
        QString feet;
    };
    const Case cases[] = {
        { u"fox"_s, u"ED933F"_s, u"77503B"_s },
        { u"cat"_s, u"615C59"_s, u"FFF0D9"_s },
        { u"dragon"_s, u"A3C694"_s, u"A3C694"_s },
        { u"bunny"_s, u"F4E6D8"_s, u"F4E6D8"_s },
        { u"panda"_s, u"F3E9DC"_s, u"494044"_s },
        { u"penguin"_s, u"88B0D3"_s, u"EEB349"_s },
        // Unknown ids are the plain figure in the fox's colour, feet included.
        { u"robot"_s, u"ED933F"_s, u"ED933F"_s },
        { u""_s, u"ED933F"_s, u"ED933F"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const drawing::Ops ops = restFrame(CharacterLook(c.id));
        // Nothing the creature draws before its body covers the body's centre: the first fill
        // there is the body oval.
        const PaintOp *body = drawing::firstFillAt(ops, { 200, 328 });
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->shape.boundingRect(), QRectF(137, 251, 126, 154));
        EXPECT_TRUE(drawing::sameColour(drawing::colourOf(*body), rgb(c.body)));
        // The left foot, below the belly.
        const PaintOp *foot = drawing::firstFillAt(ops, { 150, 408 });
        ASSERT_NE(foot, nullptr);
        EXPECT_EQ(foot->shape.boundingRect(), QRectF(132, 368, 58, 49));
        EXPECT_TRUE(drawing::sameColour(drawing::colourOf(*foot), rgb(c.feet)));
    }
}

TEST(Creatures, UnknownIdDrawsOnlyTheSharedFigure)
{
    // No tail, wings, ears, face markings or clothing: the fox's shapes minus its own.
    const drawing::Ops plain = restFrame(CharacterLook(u"robot"_s));
    const drawing::Ops fox = restFrame(CharacterLook(u"fox"_s));
    EXPECT_LT(plain.size(), fox.size());
    const auto covers = [](const drawing::Ops &ops, QPointF at) {
        return drawing::firstFillAt(ops, at) != nullptr;
    };
    for (QPointF outside : { QPointF(60, 300), QPointF(99, 52), QPointF(301, 52) }) {
        SCOPED_TRACE(outside.x());
        EXPECT_TRUE(covers(fox, outside)); // the fox's tail and ear tips
        EXPECT_FALSE(covers(plain, outside));
    }
    // The mouth and nose are there: the default smile's tongue.
    EXPECT_EQ(drawing::countOps(plain,
                                [](const PaintOp &op) {
                                    return op.fills()
                                        && drawing::sameColour(op.brush.color(), rgb(u"E89993"));
                                }),
              1);
}

TEST(Creatures, PenguinNeverDrawsAMouth)
{
    const QStringList mouths = { u"smile"_s, u"sad"_s, u"oh"_s, u"open"_s, u"soft"_s, u"kiss"_s };
    Rig rig = drawing::restRig();
    const QImage penguin = creature(u"penguin"_s, rig);
    const QImage fox = creature(u"fox"_s, rig);
    for (const QString &mouth : mouths.mid(1)) {
        SCOPED_TRACE(mouth.toStdString());
        rig.mouth = mouth;
        EXPECT_EQ(creature(u"penguin"_s, rig), penguin);
        // The same change shows on another creature ("open" is the smile's open mouth).
        if (mouth != u"open") {
            EXPECT_NE(creature(u"fox"_s, rig), fox);
        }
    }
}

TEST(Creatures, BunnyAndPandaKeepTheirSmallMouthUnlessSadSurprisedOrOpen)
{
    for (const QString &id : { u"bunny"_s, u"panda"_s }) {
        SCOPED_TRACE(id.toStdString());
        Rig rig = drawing::restRig();
        const QImage small = creature(id, rig);
        for (const QString &mouth : { u"soft"_s, u"kiss"_s, u"smile"_s }) {
            rig.mouth = mouth;
            EXPECT_EQ(creature(id, rig), small) << mouth.toStdString();
        }
        for (const QString &mouth : { u"sad"_s, u"oh"_s, u"open"_s }) {
            rig.mouth = mouth;
            EXPECT_NE(creature(id, rig), small) << mouth.toStdString();
        }
    }
}

TEST(Creatures, HeadTiltTurnsTheEarsButNotTheTail)
{
    struct Case
    {
        QString id;
        QRect tail; // only the tail is drawn here
        QRect ears; // round the ear tips, horns or crest
    };
    const Case cases[] = {
        { u"fox"_s, { 40, 240, 70, 140 }, { 90, 40, 25, 25 } },
        { u"cat"_s, { 60, 262, 50, 118 }, { 90, 40, 25, 25 } },
        { u"dragon"_s, { 60, 322, 50, 68 }, { 170, 62, 60, 25 } },
        { u"bunny"_s, { 0, 0, 0, 0 }, { 120, 20, 50, 40 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        Rig tilted = drawing::restRig();
        tilted.headTilt = 0.2;
        const QImage rest = creature(c.id, drawing::restRig());
        EXPECT_GT(drawing::differing(rest, creature(c.id, tilted), c.ears), 50);
        EXPECT_EQ(drawing::differing(rest, creature(c.id, tilted), c.tail), 0);
        if (!c.tail.isEmpty()) {
            // The region does hold the tail: its sway moves it.
            EXPECT_GT(drawing::differing(rest, creature(c.id, drawing::restRig(), 0.7), c.tail),
                      50);
        }
    }
}

TEST(Creatures, HeadTiltLeavesBodyScarfBowTieAndArms)
{
    // Below the chin only the head's own shapes may change: the region under y = 262 (the
    // chin's lowest point turned by 0.2 stays above it) is the same.
    for (const QString &id : { u"fox"_s, u"panda"_s, u"penguin"_s }) {
        Rig tilted = drawing::restRig();
        tilted.headTilt = 0.2;
        EXPECT_EQ(drawing::differing(creature(id, drawing::restRig()),
                                     creature(id, tilted),
                                     QRect(0, 262, 400, 198)),
                  0)
            << id.toStdString();
    }
}

TEST(Creatures, SwaysRestAtTimeZero)
{
    // The bunny's ears lean out by exactly 0.23 at t = 0: the ear ovals' centres are turned
    // about their bases at (148, 133) and (252, 133).
    const drawing::Ops ops = drawing::record(drawing::figure(0, [](const Painter &p) {
        CharacterRenderer::creature(CharacterLook(u"bunny"_s), p, drawing::restRig(), 0);
    }));
    int ears = 0;
    for (const PaintOp &op : ops) {
        if (op.shape.boundingRect() != QRectF(-26, -107, 52, 122) || !op.fills())
            continue;
        const double s = ears++ == 0 ? -1 : 1;
        const QPointF centre = op.transform.map(QPointF(0, -46));
        EXPECT_NEAR(centre.x(), 200 + 52 * s + 46 * std::sin(0.23) * s, 1e-6);
        EXPECT_NEAR(centre.y(), 133 - 46 * std::cos(0.23), 1e-6);
    }
    EXPECT_EQ(ears, 2);
}

TEST(Creatures, ClosedEyesShowOnEveryCreature)
{
    // Below 0.2 the eye is the closed curve, two strokes of width 3.4 per creature; the panda's
    // patches stay.
    for (const QString &id :
         { u"fox"_s, u"cat"_s, u"dragon"_s, u"bunny"_s, u"panda"_s, u"penguin"_s, u"robot"_s }) {
        SCOPED_TRACE(id.toStdString());
        Rig rig = drawing::restRig();
        rig.eyeOpen = 0.06;
        for (int style = 0; style < 3; ++style) {
            const drawing::Ops ops = drawing::record(drawing::figure(style, [&](const Painter &p) {
                CharacterRenderer::creature(CharacterLook(id, style), p, rig, 0);
            }));
            EXPECT_EQ(
                drawing::countOps(
                    ops, [](const PaintOp &op) { return op.strokes() && op.pen.widthF() == 3.4; }),
                2);
            const int patches = drawing::countOps(ops, [](const PaintOp &op) {
                return op.fills() && op.shape.boundingRect().size() == QSizeF(46, 61);
            });
            EXPECT_EQ(patches, id == u"panda" ? 2 : 0);
        }
    }
}

TEST(Creatures, ButtonEyesInStyleTwoShapesStay)
{
    // Style 2 changes the eyes' form and the finish, not where the shapes are.
    const auto shapes = [](int style) {
        QList<QRectF> bounds;
        for (const PaintOp &op : drawing::record(drawing::figure(style, [style](const Painter &p) {
                 CharacterRenderer::creature(
                     CharacterLook(u"cat"_s, style), p, drawing::restRig(), 0);
             }))) {
            if (op.fills() && !op.clipped && !op.strokes())
                bounds.append(op.deviceShape().boundingRect());
        }
        return bounds;
    };
    const QList<QRectF> plain = shapes(0), knitted = shapes(2);
    EXPECT_TRUE(plain.contains(QRectF(137, 251, 126, 154)));
    EXPECT_TRUE(knitted.contains(QRectF(137, 251, 126, 154)));
    // Eye white of the full eye in style 0; the ink button (16 × 21 about (160, 178)) in style 2.
    EXPECT_TRUE(plain.contains(QRectF(146, 161, 28, 34)));
    EXPECT_FALSE(knitted.contains(QRectF(146, 161, 28, 34)));
    EXPECT_TRUE(knitted.contains(QRectF(152, 168, 16, 21)));
}

} // namespace
