// Gesture props and details: shown while the gesture's ramp is high, held where the rig's hands
// are, the partner variants, and the details that belong to the gesture itself.
#include "drawing_support.h"

#include <df_motion/character/look.h>
#include <df_motion/character/props.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::Painter;
using df::motion::Props;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::PaintOp;

namespace {

// The trait value "partner" under "affection" is what switches the variants on; the partner test
// also tries "friend", which must not.
const CharacterLook kPartner(u"fox"_s, 0, { { u"affection"_s, u"partner"_s } });

// Records a whole character frame, so the gesture's ramp and the rig's pose at that time both take
// part. Tests that need to place the hands themselves use details() instead.
drawing::Ops frame(const QString &gesture,
                   double time,
                   bool reduced = false,
                   const CharacterLook &look = CharacterLook(u"fox"_s))
{
    DrawOptions o;
    o.gesture = gesture;
    o.time = time;
    o.reduced = reduced;
    return drawing::record(
        [&](QPainter &canvas) { CharacterRenderer::draw(canvas, QSizeF(400, 460), look, o); });
}

// Calls the props routine directly with the caller's rig. The rig and t are independent here, so a
// test can hold the hands still while the time moves on.
drawing::Ops details(const QString &gesture,
                     const Rig &rig,
                     double t,
                     const CharacterLook &look = CharacterLook(u"fox"_s))
{
    return drawing::record(
        drawing::figure(0, [&](const Painter &p) { Props::details(gesture, look, rig, p, t); }));
}

bool filledIn(const PaintOp &op, const char16_t *hex)
{
    // The fill test comes first because the colour only identifies a shape that is actually
    // filled.
    return op.fills() && drawing::sameColour(drawing::colourOf(op), rgb(QStringView(hex)));
}

// Matches outlines alone: a shape that is also filled is refused, even with the right pen. The
// alpha belongs to the colour compared, so a faded stroke needs its alpha passed in.
bool strokedIn(const PaintOp &op, const char16_t *hex, double width, double alpha = 1)
{
    return op.strokes() && !op.fills() && std::abs(op.pen.widthF() - width) < 1e-9
        && drawing::sameColour(op.pen.color(), rgb(QStringView(hex), alpha));
}

// One shape that only the gesture's prop draws.
struct PropCase
{
    const char16_t *gesture;
    // Picks out the prop among all the recorded operations of a frame, by colour and, for strokes,
    // by pen width as well.
    std::function<bool(const PaintOp &)> isProp;
};

// The table is built on the first call and then shared by the tests that go through all the props.
const std::vector<PropCase> &propCases()
{
    static const std::vector<PropCase> cases = {
        { u"sorry", [](const PaintOp &op) { return filledIn(op, u"FFF1D6"); } }, // the cloth
        { u"cookie", [](const PaintOp &op) { return filledIn(op, u"DBB07A"); } },
        { u"photo", [](const PaintOp &op) { return filledIn(op, u"A6B9CF"); } },
        { u"waiting", [](const PaintOp &op) { return strokedIn(op, u"8FAC90", 12); } }, // strap
        { u"adventure", [](const PaintOp &op) { return filledIn(op, u"C89571"); } },
        { u"checkin", [](const PaintOp &op) { return strokedIn(op, u"66536C", 5); } }, // the rose
        { u"cheer", [](const PaintOp &op) { return strokedIn(op, u"E8BA64", 5); } },
        { u"tea", [](const PaintOp &op) { return filledIn(op, u"A57551"); } }, // in the cup
        { u"music", [](const PaintOp &op) { return strokedIn(op, u"8778A3", 11); } },
    };
    return cases;
}

// Draws complete frames at times close to both crossings, so a shift of the ramp by a hundredth of
// a second in the wrong direction shows up: hidden at 0.32 s, shown at 0.33 s, and the reverse at
// 5.17 and 5.18 s.
TEST(Props, ShowOnlyWhileTheRampIsAboveHalf)
{
    // The ramp passes 0.5 at 0.325 s and falls back under it at 5.175 s.
    struct At
    {
        double t;
        bool shown;
    };
    for (const PropCase &c : propCases()) {
        for (const At at : { At { 0.3, false },
                             At { 0.32, false },
                             At { 0.33, true },
                             At { 0.4, true },
                             At { 5.1, true },
                             At { 5.17, true },
                             At { 5.18, false },
                             At { 5.2, false } }) {
            SCOPED_TRACE(QString::fromUtf16(c.gesture).toStdString() + " at "
                         + std::to_string(at.t));
            // Asks only whether the shape is there, since a prop may draw it more than once, as
            // the two pompoms do.
            const int n = drawing::countOps(frame(QString::fromUtf16(c.gesture), at.t), c.isProp);
            EXPECT_EQ(n > 0, at.shown);
        }
    }
}

// With reduced motion the time passed in must not matter. At 0 and 0.2 s the moving figure shows
// no prop yet, so finding it there proves that the fixed pose is used.
TEST(Props, ReducedMotionShowsThePoseOfTwoAndAHalfSeconds)
{
    for (const PropCase &c : propCases()) {
        const QString gesture = QString::fromUtf16(c.gesture);
        SCOPED_TRACE(gesture.toStdString());
        // Collects the shapes in device coordinates, so a prop that is drawn alike but placed
        // elsewhere still counts as different.
        const auto shapes = [&c](const drawing::Ops &ops) {
            QList<QPainterPath> found;
            for (const PaintOp &op : ops) {
                if (c.isProp(op))
                    found.append(op.deviceShape());
            }
            return found;
        };
        const QList<QPainterPath> middle = shapes(frame(gesture, 2.5));
        // Two empty lists would compare equal, and the loop below would then prove nothing.
        ASSERT_FALSE(middle.isEmpty());
        for (double t : { 0.0, 0.2, 5.4, 9.0 })
            EXPECT_EQ(shapes(frame(gesture, t, true)), middle) << t;
    }
}

TEST(Props, HeldAtTheRightHandExceptTheCameraBeforeTheFace)
{
    // Through the props routine with hands placed anywhere.
    Rig rig = Rig::sample(u"sorry", 2.5);
    // The hands are moved after sampling, to spots that differ in both coordinates, so a prop held
    // in the wrong hand cannot land on the expected point.
    rig.rightHand = { 300, 200 };
    rig.leftHand = { 90, 250 };
    // Finds where the prop's own origin ends up on the canvas. If no operation matches, it gives
    // (−1, −1), which equals none of the expected points.
    const auto origin
        = [](const drawing::Ops &ops, const std::function<bool(const PaintOp &)> &is) {
              const auto op = std::find_if(ops.begin(), ops.end(), is);
              return op == ops.end() ? QPointF(-1, -1) : op->transform.map(QPointF(0, 0));
          };
    EXPECT_EQ(origin(details(u"sorry"_s, rig, 2.5),
                     [](const PaintOp &op) { return filledIn(op, u"FFF1D6"); }),
              QPointF(300, 200));
    // The same rig serves for each prop in turn; heldItem names the one to draw. The camera's
    // expected place is neither hand, so it must not follow them.
    rig.heldItem = u"camera"_s;
    EXPECT_EQ(origin(details(u"photo"_s, rig, 1),
                     [](const PaintOp &op) { return filledIn(op, u"A6B9CF"); }),
              QPointF(200, 212));
    // The watering can is mirrored: its spout, at −44 in its own frame, points right.
    rig.heldItem = u"can"_s;
    // The can hangs from the right hand at (300, 200).
    const drawing::Ops can = details(u"checkin"_s, rig, 1);
    const auto rose = std::find_if(
        can.begin(), can.end(), [](const PaintOp &op) { return strokedIn(op, u"66536C", 5); });
    // Stops the test here, because the next check reads through the iterator.
    ASSERT_NE(rose, can.end());
    // This first point of the rose lies 50 to the right of the hand and 27 above it. Without the
    // mirroring it would come out on the hand's left.
    EXPECT_EQ(rose->deviceShape().elementAt(0), QPointF(350, 173));
    // Pompoms in both hands, at 0.8.
    rig.heldItem = u"pompoms"_s;
    // Keeps the full transforms, so that scale and position are checked together.
    std::vector<QTransform> poms;
    for (const PaintOp &op : details(u"cheer"_s, rig, 1)) {
        if (strokedIn(op, u"E8BA64", 5))
            poms.push_back(op.transform);
    }
    // Has to hold before the two entries are read by index.
    ASSERT_EQ(poms.size(), 2u);
    // The order is part of the check: the left hand's pompom is drawn first, then the right
    // hand's.
    EXPECT_EQ(poms[0], QTransform(0.8, 0, 0, 0.8, 90, 250));
    EXPECT_EQ(poms[1], QTransform(0.8, 0, 0, 0.8, 300, 200));
}

TEST(Props, PartnerVariants)
{
    const Rig sorry = Rig::sample(u"sorry", 2.5);
    // Counts the filled shapes of one colour, which is enough to tell the variants apart because
    // each uses a colour of its own.
    const auto count = [](const drawing::Ops &ops, const char16_t *hex) {
        return drawing::countOps(ops, [hex](const PaintOp &op) { return filledIn(op, hex); });
    };
    // The flag's emblem: the flower's petals for anyone, a pink heart for a partner.
    const drawing::Ops plainFlag = details(u"sorry"_s, sorry, 2.5);
    const drawing::Ops partnerFlag = details(u"sorry"_s, sorry, 2.5, kPartner);
    // Each emblem is checked for presence and absence, so a flag that showed both the flower and
    // the heart would fail.
    EXPECT_EQ(count(plainFlag, u"8FAC90"), 1);
    EXPECT_EQ(count(plainFlag, u"D999AF"), 0);
    EXPECT_EQ(count(partnerFlag, u"8FAC90"), 0);
    EXPECT_EQ(count(partnerFlag, u"D999AF"), 1);
    // A trait other than "partner" is no partner.
    EXPECT_EQ(count(details(u"sorry"_s,
                            sorry,
                            2.5,
                            CharacterLook(u"fox"_s, 0, { { u"affection"_s, u"friend"_s } })),
                    u"D999AF"),
              0);

    // The floating heart and blushes in every gesture but "idle" and "wake", props or not.
    const auto floating = [&count](const QString &gesture, const CharacterLook &look) {
        // The rig is sampled for the gesture itself, so each one is tested in its own pose at 2.5
        // s.
        return count(details(gesture, Rig::sample(gesture, 2.5), 2.5, look), u"DD91A9");
    };
    // The list mixes "sorry", which has a prop in the table above, with gestures such as "wave"
    // that are not in it, to show that the heart does not depend on a prop.
    for (const QString &g : { u"wave"_s, u"sorry"_s, u"goodnight"_s, u"hug"_s })
        EXPECT_EQ(floating(g, kPartner), 1) << g.toStdString();
    for (const QString &g : { u"idle"_s, u"wake"_s })
        EXPECT_EQ(floating(g, kPartner), 0) << g.toStdString();
    EXPECT_EQ(floating(u"wave"_s, CharacterLook(u"fox"_s)), 0);

    // The printed photo: one face, or two with a heart.
    const Rig photo = Rig::sample(u"photo", 3.5);
    EXPECT_EQ(count(details(u"photo"_s, photo, 3.5), u"B79BCB"), 1);
    EXPECT_EQ(count(details(u"photo"_s, photo, 3.5, kPartner), u"E4B291"), 1);
    EXPECT_EQ(count(details(u"photo"_s, photo, 3.5, kPartner), u"DA94AB"), 1);
}

TEST(Props, PhotoFlashAndPrint)
{
    // One rig is kept for the whole test, so whatever changes between the checks comes from the
    // time passed to details().
    const Rig rig = Rig::sample(u"photo", 2.5);
    const auto flashes = [](const drawing::Ops &ops) {
        std::vector<double> opacities; // the flash is a faded group: an image op
        for (const PaintOp &op : ops) {
            // Relies on the flash being the one image operation in these drawings; the size check
            // below confirms it for 2.5 s.
            if (op.kind == PaintOp::Kind::Image)
                opacities.push_back(op.opacity);
        }
        return opacities;
    };
    // Gathers the bounds of the printed card on the canvas, so both its place and its size are
    // compared.
    const auto prints = [](const drawing::Ops &ops) {
        QList<QRectF> cards;
        for (const PaintOp &op : ops) {
            if (filledIn(op, u"FFF8E9"))
                cards.append(op.deviceShape().boundingRect());
        }
        return cards;
    };
    // Reduced (2.5 s): the flash at 0.4, no print yet.
    const drawing::Ops reduced = details(u"photo"_s, rig, 2.5);
    // Has to hold before the first opacity is read.
    ASSERT_EQ(flashes(reduced).size(), 1u);
    EXPECT_NEAR(flashes(reduced)[0], 0.4, 1e-6);
    EXPECT_TRUE(prints(reduced).isEmpty());
    // Before 1.5 s and from 2.7 s no flash; the print slides 50 units down over 0.7 s from 2.6 s.
    EXPECT_TRUE(flashes(details(u"photo"_s, rig, 1.4)).empty());
    EXPECT_TRUE(flashes(details(u"photo"_s, rig, 2.75)).empty());
    // Half of the slide is over: (2.95 − 2.6) / 0.7 = 0.5, so the card is 25 units below its start
    // at 260, at 285. By 4 s it has gone the full 50 and rests at 310.
    EXPECT_EQ(prints(details(u"photo"_s, rig, 2.95)), (QList<QRectF> { { 274, 285, 64, 77 } }));
    EXPECT_EQ(prints(details(u"photo"_s, rig, 4)), (QList<QRectF> { { 274, 310, 64, 77 } }));
}

TEST(Props, GestureDetailsWithoutAProp)
{
    // With empty hands, whatever is found below comes from the gesture's details and not from a
    // held prop.
    Rig rig = drawing::restRig(); // nothing in the hands
    // The plant and four drops of "checkin", whatever the can does.
    const drawing::Ops checkin = details(u"checkin"_s, rig, 0.1);
    EXPECT_EQ(drawing::countOps(checkin, [](const PaintOp &op) { return filledIn(op, u"CB957E"); }),
              1);
    // The four drops are filled in one operation, so one match is enough and the drops are then
    // told apart as subpaths.
    const auto drops = std::find_if(
        checkin.begin(), checkin.end(), [](const PaintOp &op) { return filledIn(op, u"8FBCCB"); });
    ASSERT_NE(drops, checkin.end());
    // Drop i at (310 + 5 for odd i, 315 + 40 m), m = (0.25 i + 0.9 t) mod 1.
    const QList<QPolygonF> each = drops->shape.toSubpathPolygons();
    ASSERT_EQ(each.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // At t = 0.1 the time adds 0.9 · 0.1 = 0.09. Drop 0 is at m = 0.09, top 318.6, and drop 3
        // at m = 0.84, top 348.6.
        const double m = std::fmod(0.25 * i + 0.09, 1.0);
        EXPECT_NEAR(each[i].boundingRect().left(), 310 + (i % 2 ? 5 : 0), 1e-6);
        EXPECT_NEAR(each[i].boundingRect().top(), 315 + 40 * m, 1e-6);
    }

    // Music notes rise 75 units and start again: note i at (285 + 12 i, 140 − (25 i + 15 t) mod
    // 75).
    for (double t : { 0.0, 2.0, 4.9 }) {
        QList<QPointF> notes;
        for (const PaintOp &op : details(u"music"_s, rig, t)) {
            // The notes are drawn as text, so their places are read from the text origins.
            if (op.kind == PaintOp::Kind::Text)
                notes.append(op.transform.map(op.origin));
        }
        ASSERT_EQ(notes.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(notes[i].x(), 285 + 12 * i);
            // At 4.9 s note 1 has started again: 25 + 73.5 = 98.5, less 75 is 23.5, so its top is
            // at 116.5.
            const double top = 140 - std::fmod(25 * i + 15 * t, 75.0);
            EXPECT_GT(notes[i].y(), top); // the baseline, below the top
            // How far the baseline lies below the top depends on the font, so the check accepts a
            // band instead of one value.
            EXPECT_LT(notes[i].y(), top + 19);
        }
    }

    // The breathing ring: radius 24 + 31 (sin(1.4 t − 1.5) + 1) / 2 about (200, 290).
    const drawing::Ops breathe = details(u"breathe"_s, rig, 1);
    const auto ring = std::find_if(breathe.begin(), breathe.end(), [](const PaintOp &op) {
        return strokedIn(op, u"93B8AD", 3, 0.55);
    });
    ASSERT_NE(ring, breathe.end());
    // At t = 1 the sine is about −0.1, which puts the radius near 37.95, a little under the middle
    // of its range from 24 to 55.
    const double r = 24 + 31 * (std::sin(1.4 - 1.5) + 1) / 2;
    EXPECT_EQ(ring->shape.boundingRect(), QRectF(200 - r, 290 - r, 2 * r, 2 * r));
}

TEST(Props, StarAndFlower)
{
    const drawing::Ops star = drawing::record(
        drawing::figure(0, [](const Painter &p) { Props::star(p, rgb(u"EAC775"), 100, 100, 10); }));
    ASSERT_EQ(star.size(), 1u);
    // The outline goes clockwise from the top and alternates tips and notches, 36° apart. With
    // size 10 the tips lie 10 from the centre and the notches 4.3.
    const QPolygonF points = star[0].shape.toFillPolygon();
    EXPECT_EQ(points.first(), QPointF(100, 90)); // the top tip
    EXPECT_LT(
        QLineF(points[1], QPointF(100 + std::sin(M_PI / 5) * 4.3, 100 - std::cos(M_PI / 5) * 4.3))
            .length(),
        1e-9);
    // The second tip, at 72°, comes out near (109.51, 96.91).
    EXPECT_LT(QLineF(points[2],
                     QPointF(100 + std::sin(2 * M_PI / 5) * 10, 100 - std::cos(2 * M_PI / 5) * 10))
                  .length(),
              1e-9);

    const drawing::Ops flower = drawing::record(
        drawing::figure(0, [](const Painter &p) { Props::flower(p, rgb(u"8FAC90")); }));
    // The petals are one operation and the centre the next, so the centre lies on top of them.
    ASSERT_EQ(flower.size(), 2u);
    // The six petals are subpaths of a single shape. Neighbours overlap, and a fill rule that
    // cancelled the overlap would leave gaps; the point tested further down lies between the first
    // two petals, at 30°.
    const QList<QPolygonF> petals = flower[0].shape.toSubpathPolygons();
    ASSERT_EQ(petals.size(), 6);
    // Petal centres lie 4.8 from the flower's middle at (4, −20). Petal 0 is therefore at x = 8.8,
    // and petal 3, directly opposite, at −0.8.
    EXPECT_LT(QLineF(petals[0].boundingRect().center(), QPointF(8.8, -20)).length(), 1e-6);
    EXPECT_LT(QLineF(petals[3].boundingRect().center(), QPointF(-0.8, -20)).length(), 1e-6);
    // A disc of radius 2.4 about the same middle: 4 − 2.4 = 1.6 and −20 − 2.4 = −22.4.
    EXPECT_EQ(flower[1].shape.boundingRect(), QRectF(1.6, -22.4, 4.8, 4.8));
    EXPECT_TRUE(drawing::sameColour(flower[1].brush.color(), rgb(u"EAC477")));
    // Overlapping petals fill without holes.
    EXPECT_TRUE(flower[0].shape.contains(
        QPointF(4 + 4.8 * std::cos(M_PI / 6) * 1.1, -20 + 4.8 * std::sin(M_PI / 6) * 1.1)));

    // Unknown names draw nothing.
    EXPECT_TRUE(drawing::record(drawing::figure(0, [](const Painter &p) {
                    Props::prop(u"rocket", p, 100, 100);
                })).empty());
}

} // namespace
