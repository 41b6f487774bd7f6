// Arms, hands and paws, the cup and the blanket, from the rig's points and flags.
#include "drawing_support.h"

#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::PaintOp;

namespace {

const QColor kHand = rgb(u"F4C9A0");
const QColor kArm = rgb(u"8DA8C4");

drawing::Ops arms(const QString &id, const Rig &rig, bool human = false, int style = 0)
{
    return drawing::record(drawing::figure(style, [&](const Painter &p) {
        CharacterRenderer::arms(CharacterLook(id), p, rig, kHand, kArm, human);
    }));
}

// Fills in a colour whose shape (in its own coordinates) has the given size.
int fillsOfSize(const drawing::Ops &ops, QSizeF size)
{
    return drawing::countOps(ops, [size](const PaintOp &op) {
        return op.fills() && op.shape.boundingRect().size() == size;
    });
}

// Strokes of one width, in drawing order.
std::vector<const PaintOp *> strokes(const drawing::Ops &ops, double width)
{
    std::vector<const PaintOp *> found;
    for (const PaintOp &op : ops) {
        if (op.strokes() && std::abs(op.pen.widthF() - width) < 1e-9)
            found.push_back(&op);
    }
    return found;
}

TEST(Arms, ArmCurvesFromTheShoulderTowardTheElbowToTheHand)
{
    struct Case
    {
        QString id;
        bool human;
        double width;
        QPointF leftShoulder;
    };
    for (const Case &c : { Case { u"fox"_s, false, 30, { 146, 285 } },
                           Case { u"penguin"_s, false, 32, { 146, 285 } },
                           Case { u"human-1"_s, true, 29, { 157, 253 } } }) {
        SCOPED_TRACE(c.id.toStdString());
        const Rig rig = drawing::restRig();
        const drawing::Ops ops = arms(c.id, rig, c.human);
        // Style 0: the outline 0.8 wider, the shaded tube 0.8 narrower.
        const auto tubes = strokes(ops, c.width - 0.8);
        ASSERT_EQ(tubes.size(), 2u);
        EXPECT_EQ(strokes(ops, c.width + 0.8).size(), 2u);
        const QPainterPath left = tubes[0]->deviceShape();
        const QPainterPath right = tubes[1]->deviceShape();
        ASSERT_EQ(left.elementCount(), 4); // a quadratic, held as a cubic
        EXPECT_EQ(QPointF(left.elementAt(0)), c.leftShoulder);
        EXPECT_EQ(QPointF(right.elementAt(0)),
                  QPointF(400 - c.leftShoulder.x(), c.leftShoulder.y()));
        EXPECT_EQ(QPointF(left.elementAt(3)), rig.leftHand);
        EXPECT_EQ(QPointF(right.elementAt(3)), rig.rightHand);
        // The cubic's first control point is two thirds of the way to the elbow point.
        const QPointF control = c.leftShoulder + (rig.leftElbow - c.leftShoulder) * 2.0 / 3.0;
        EXPECT_LT(QLineF(left.elementAt(1), control).length(), 1e-9);
    }
}

TEST(Arms, HandsTurnAlongTheForearm)
{
    // A forearm straight down points the hand's up downward: the palm's centre, (0, 0.5) in the
    // hand's frame, lands half a unit above the hand point.
    Rig rig = drawing::restRig();
    rig.leftElbow = { 134, 250 };
    const drawing::Ops ops = arms(u"fox"_s, rig);
    const auto palm = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && op.shape.boundingRect() == QRectF(-13, -15, 26, 31);
    });
    ASSERT_NE(palm, ops.end());
    const QPointF centre = palm->transform.map(QPointF(0, 0.5));
    EXPECT_NEAR(centre.x(), 134, 1e-9);
    EXPECT_NEAR(centre.y(), 311 - 0.5, 1e-9);
}

TEST(Arms, HandKindsFollowTheRigFlags)
{
    struct Case
    {
        QString label;
        QString id;
        bool human, open, heart;
        QString shape;
        int palms, toes, flippers, hearts, thumbs, fingers;
    };
    // palms 26 × 31, toes 8 × 14, flippers 40 × 46 (bounds), heart palms 21 × 25, human
    // thumbs 9 × 16, fingers: strokes of width 5.5 (tube 4.7).
    const Case cases[] = {
        { u"closed paw"_s, u"fox"_s, false, false, false, u""_s, 2, 0, 0, 0, 0, 0 },
        { u"open paw"_s, u"fox"_s, false, true, false, u""_s, 2, 6, 0, 0, 0, 0 },
        { u"flipper"_s, u"penguin"_s, false, true, false, u""_s, 2, 0, 2, 0, 0, 0 },
        { u"heart over open"_s, u"fox"_s, false, true, true, u""_s, 0, 0, 0, 2, 0, 0 },
        { u"human closed"_s, u"human-0"_s, true, false, false, u""_s, 2, 0, 0, 0, 2, 0 },
        { u"human open"_s, u"human-0"_s, true, true, false, u""_s, 2, 0, 0, 0, 0, 8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        Rig rig = drawing::restRig();
        rig.openHands = c.open;
        rig.heartHands = c.heart;
        const drawing::Ops ops = arms(c.id, rig, c.human);
        EXPECT_EQ(fillsOfSize(ops, { 26, 31 }), c.palms);
        EXPECT_EQ(fillsOfSize(ops, { 8, 14 }), c.toes);
        EXPECT_EQ(fillsOfSize(ops, { 21, 25 }), c.hearts);
        EXPECT_EQ(fillsOfSize(ops, { 9, 16 }), c.thumbs);
        EXPECT_EQ(int(strokes(ops, 4.7).size()), c.fingers);
        const int flippers = drawing::countOps(ops, [](const PaintOp &op) {
            return op.fills() && op.shape.elementAt(0) == QPointF(-10, 9)
                && op.shape.boundingRect().top() < -36;
        });
        EXPECT_EQ(flippers, c.flippers);
    }
}

TEST(Arms, ThumbsUpOnBothHandsInEveryKind)
{
    // The raised thumb is a body stroke of width 9: a tube of 8.2 in style 0.
    for (bool heart : { false, true }) {
        for (bool human : { false, true }) {
            Rig rig = drawing::restRig();
            rig.handShape = u"thumb"_s;
            rig.heartHands = heart;
            EXPECT_EQ(strokes(arms(u"cat"_s, rig, human), 8.2).size(), 2u)
                << (heart ? "heart " : "") << (human ? "human" : "animal");
        }
    }
    EXPECT_TRUE(strokes(arms(u"cat"_s, drawing::restRig()), 8.2).empty());
}

TEST(Arms, HeartHandsFaceEachOther)
{
    // No turn along the forearm; the right hand is the left one mirrored.
    Rig rig = drawing::restRig();
    rig.heartHands = true;
    rig.leftHand = { 184, 266 };
    rig.rightHand = { 216, 266 };
    std::vector<QTransform> frames;
    for (const PaintOp &op : arms(u"fox"_s, rig)) {
        if (op.fills() && op.shape.boundingRect().size() == QSizeF(21, 25))
            frames.push_back(op.transform);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], QTransform::fromTranslate(184, 266));
    EXPECT_EQ(frames[1], QTransform(-1, 0, 0, 1, 216, 266));
}

TEST(Arms, CupSitsAtTheRightHandOverTheArms)
{
    Rig rig = Rig::sample(u"coffee", 2.5);
    ASSERT_EQ(rig.heldItem, u"cup");
    const drawing::Ops ops = arms(u"panda"_s, rig);
    // The cup's body: (cx − 4, cy − 5), 35 × 36, with (cx, cy) = right hand − (14, 12).
    const auto body = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && drawing::sameColour(drawing::colourOf(op), rgb(u"FFF4E4"));
    });
    ASSERT_NE(body, ops.end());
    const QPointF corner = rig.rightHand - QPointF(18, 17);
    EXPECT_EQ(body->deviceShape().boundingRect(), QRectF(corner, QSizeF(35, 36)));
    // Drawn after both arms and hands.
    const auto tubes = strokes(ops, 29.2);
    ASSERT_EQ(tubes.size(), 2u);
    EXPECT_GT(&*body, tubes[1]);
    // Any other prop draws nothing here.
    rig.heldItem = u"flag"_s;
    EXPECT_EQ(arms(u"panda"_s, rig).size(), arms(u"panda"_s, Rig::sample(u"cookie", 2.5)).size());
}

TEST(Arms, BlanketLiesUnderTheArms)
{
    Rig rig = drawing::restRig();
    rig.heldItem = u"blanket"_s;
    const drawing::Ops ops = drawing::record(drawing::figure(0, [&rig](const Painter &p) {
        CharacterRenderer::creature(CharacterLook(u"bunny"_s), p, rig, 0);
    }));
    const auto sheet = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && drawing::sameColour(drawing::colourOf(op), rgb(u"B5B6CC"));
    });
    ASSERT_NE(sheet, ops.end());
    EXPECT_EQ(sheet->shape.elementAt(0), QPointF(128, 269));
    // Eight stripes from x = 139 to 265, each from (x, 290) to (x − 3, 381).
    const auto stripes = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && drawing::sameColour(op.pen.color(), rgb(u"DAD8E6"));
    });
    ASSERT_NE(stripes, ops.end());
    EXPECT_EQ(df::testing::contourStarts(stripes->shape).size(), 8);
    EXPECT_EQ(df::testing::contourStarts(stripes->shape).last(), QPointF(265, 290));
    const auto firstArm = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && std::abs(op.pen.widthF() - 29.2) < 1e-9;
    });
    EXPECT_LT(sheet, firstArm);
    EXPECT_LT(stripes, firstArm);
    // Without the prop, no blanket.
    const drawing::Ops bare = drawing::record(drawing::figure(0, [](const Painter &p) {
        CharacterRenderer::creature(CharacterLook(u"bunny"_s), p, drawing::restRig(), 0);
    }));
    EXPECT_EQ(drawing::countOps(bare,
                                [](const PaintOp &op) {
                                    return drawing::sameColour(drawing::colourOf(op),
                                                               rgb(u"B5B6CC"));
                                }),
              0);
}

} // namespace
