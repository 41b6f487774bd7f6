/*
 * Pins the numbers behind Rig::sample, which turns a gesture id, a time in seconds and an optional
 * reduced flag into a pose: joints, head, eyes, mouth and flags. The first tests fix the idle pose
 * and its breathing, swaying and blinking, and later ones lay gestures over that idle motion
 * through the weight of gestureEnvelope. Expected values are worked out by hand from the formulas,
 * so a changed constant in the rig has to be changed here too. Each test samples the rig afresh
 * and shares no state with the others, so their order does not matter.
 */
#include <QSet>
#include <cmath>
#include <df_motion/character/rig.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::gestureEnvelope;
using df::motion::Rig;

namespace {

// Absolute tolerance for values that pass through sines or mixing; values that are set rather than
// computed are compared exactly.
constexpr double kEps = 1e-9;

// Compares the coordinates one by one, so a failure names the axis that is off. Failures do not
// stop the calling test.
void expectJoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// The reference pose the other tests start from. The hands mirror each other about x = 200, the
// middle of the figure: 134 and 266 both lie 66 away, and the elbows at 122 and 278 both 78.
// Numbers other than the joints are compared exactly, since at rest nothing may be left over from
// breathing or mixing.
void expectRestPose(const Rig &r)
{
    expectJoint(r.leftHand, { 134, 311 });
    expectJoint(r.rightHand, { 266, 311 });
    expectJoint(r.leftElbow, { 122, 282 });
    expectJoint(r.rightElbow, { 278, 282 });
    EXPECT_EQ(r.headTilt, 0);
    EXPECT_EQ(r.bob, 0);
    EXPECT_EQ(r.lean, 0);
    EXPECT_EQ(r.eyeOpen, 1);
    EXPECT_EQ(r.effectLevel, 0);
    EXPECT_EQ(r.handShape, u""_s);
    EXPECT_EQ(r.mouth, u"smile"_s);
    EXPECT_EQ(r.heldItem, u""_s);
    EXPECT_FALSE(r.openHands);
    EXPECT_FALSE(r.heartHands);
}

// Idle motion is built from sines of the time, so at zero it vanishes by itself. The reduced
// samples include 4.475 and 9.075, the moments when a live idle figure has its eyes shut.
TEST(Rig, IdleAtZeroAndReducedIdleAreTheRestPose)
{
    expectRestPose(Rig::sample(u"idle", 0));
    // Reduced idle does not breathe, sway or blink, whatever the time.
    for (double t : { 0.0, 1.3, 3.7, 4.475, 9.075, 60.0 }) {
        SCOPED_TRACE(t);
        expectRestPose(Rig::sample(u"idle", t, true));
    }
}

// Bob and head tilt run at different rates, 1.8 and 0.85 radians a second. One second is far from
// a blink, so the eyes stay fully open, and the hands do not take part in the idle motion.
TEST(Rig, IdleLifeBreathesAndSways)
{
    const Rig r = Rig::sample(u"idle", 1.0);
    EXPECT_NEAR(r.bob, 2 * std::sin(1.8), kEps); // 1.9477
    EXPECT_NEAR(r.headTilt, 0.025 * std::sin(0.85), kEps);
    EXPECT_EQ(r.eyeOpen, 1);
    expectJoint(r.leftHand, { 134, 311 });
}

// The ramps last 0.65 s at either end of a gesture of 5.5 s. At 0.1625 the ramp is a quarter done,
// and S(0.25) = 0.0625 · 2.5 = 0.15625. At 5.175 there are 0.325 s left, half a ramp, which gives
// 0.5 again.
TEST(Rig, EnvelopeRampsInHoldsAndRampsOut)
{
    struct Case
    {
        double t;
        double w;
    };
    // S(x) = x²(3 − 2x): S(0.5) = 0.5, S(0.25) = 0.15625.
    for (const Case c : { Case { 0, 0 },
                          Case { 0.1625, 0.15625 },
                          Case { 0.325, 0.5 },
                          Case { 0.65, 1 },
                          Case { 2.75, 1 },
                          Case { 5.175, 0.5 },
                          Case { 5.5, 0 } }) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(gestureEnvelope(c.t), c.w, 1e-12);
    }
}

// Only what a gesture sets is mixed; the left elbow and the bob keep their idle values here. The
// mouth is a name and cannot be mixed, so it is already the gesture's at half weight.
TEST(Rig, GestureMixesIntoIdleByTheEnvelope)
{
    // "proud" at 0.325 s, weight 0.5: halfway from the idle pose to the gesture's.
    const Rig r = Rig::sample(u"proud", 0.325);
    expectJoint(r.leftHand, { (134 + 189) / 2.0, (311 + 275) / 2.0 });
    expectJoint(r.rightHand, { (266 + 232) / 2.0, (311 + 288) / 2.0 });
    expectJoint(r.leftElbow, { 122, 282 });
    EXPECT_NEAR(r.eyeOpen, (1 + 0.55) / 2, kEps);
    EXPECT_NEAR(r.headTilt, (0.025 * std::sin(0.85 * 0.325) + 0.06) / 2, kEps);
    EXPECT_NEAR(r.bob, 2 * std::sin(1.8 * 0.325), kEps); // "proud" leaves the bob alone
    EXPECT_EQ(r.mouth, u"soft"_s);

    // In the middle the pose is the gesture's own.
    const Rig mid = Rig::sample(u"proud", 2.75);
    // At weight 1 nothing of the idle sway remains in the head tilt, so the target is met without
    // a sine term.
    expectJoint(mid.leftHand, { 189, 275 });
    EXPECT_NEAR(mid.headTilt, 0.06, kEps);
    EXPECT_NEAR(mid.eyeOpen, 0.55, kEps);
}

// At time zero the weight is 0, so joints and lean are still idle. Mouth and hand shape switch at
// once because they have no halfway state, whereas the held item and the heart hands wait for the
// weight to grow.
TEST(Rig, AtTheStartOnlyMouthAndHandShapeShow)
{
    const Rig thumbs = Rig::sample(u"thumbsup", 0);
    EXPECT_EQ(thumbs.handShape, u"thumb"_s);
    expectJoint(thumbs.leftHand, { 134, 311 });
    expectJoint(thumbs.rightHand, { 266, 311 });

    const Rig laugh = Rig::sample(u"laugh", 0);
    EXPECT_EQ(laugh.mouth, u"open"_s);
    EXPECT_EQ(laugh.lean, 0);

    const Rig coffee = Rig::sample(u"coffee", 0);
    EXPECT_EQ(coffee.heldItem, u""_s);
    const Rig cuddle = Rig::sample(u"cuddle", 0);
    EXPECT_FALSE(cuddle.heartHands);
}

// Idle has no lean, so mixing comes down to a product: -0.06 · 0.5 = -0.03, the same on the way in
// and on the way out.
TEST(Rig, LeanIsTheTargetTimesTheWeight)
{
    EXPECT_NEAR(Rig::sample(u"fistbump", 0.325).lean, -0.03, kEps);
    EXPECT_NEAR(Rig::sample(u"fistbump", 2.75).lean, -0.06, kEps);
    EXPECT_NEAR(Rig::sample(u"fistbump", 5.175).lean, -0.03, kEps);
    // "laugh" sways: 0.08 sin 6t at full weight.
    EXPECT_NEAR(Rig::sample(u"laugh", 1.0).lean, 0.08 * std::sin(6.0), kEps);
}

// Each flag has its own threshold, bracketed by samples just below and just above. Open hands stay
// off at 0.57475 and are on at 0.648; heart hands are off at 0.784 and on at 0.84375. Times
// written as 5.5 minus something check the same limits while the gesture fades. "adventure" at
// 0.3575 shows that an item can appear before the hands open.
TEST(Rig, FlagsAndItemsNeedEnoughWeight)
{
    // Weights: a = 0.55 → 0.57475, a = 0.6 → 0.648, a = 0.7 → 0.784, a = 0.75 → 0.84375.
    struct Case
    {
        const char16_t *gesture;
        double t;
        bool openHands;
        bool heartHands;
        const char16_t *item;
    };
    const Case cases[] = {
        { u"salute", 0.3575, false, false, u"" },
        { u"salute", 0.39, true, false, u"" },
        { u"salute", 5.5 - 0.3575, false, false, u"" },
        { u"salute", 5.5 - 0.39, true, false, u"" },
        { u"cuddle", 0.39, false, false, u"" },
        { u"cuddle", 0.455, false, false, u"" },
        { u"cuddle", 0.4875, false, true, u"" },
        { u"cuddle", 5.5 - 0.455, false, false, u"" },
        { u"cookie", 0.325, false, false, u"" }, // exactly 0.5 is not above it
        { u"cookie", 0.3575, false, false, u"cookie" },
        { u"cookie", 5.5 - 0.3, false, false, u"" },
        { u"adventure", 0.3575, false, false, u"bag" },
        { u"adventure", 0.39, true, false, u"bag" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.gesture).toStdString() + " at " + std::to_string(c.t));
        const Rig r = Rig::sample(QStringView(c.gesture), c.t);
        EXPECT_EQ(r.openHands, c.openHands);
        EXPECT_EQ(r.heartHands, c.heartHands);
        EXPECT_EQ(r.heldItem, QString::fromUtf16(c.item));
    }
}

// A cycle lasts 4.6 s and the blink fills its last 0.25 s, closing until 4.475 and opening again
// after it. The eyes stop at 0.05 rather than 0. The last case is the same moment one cycle later.
// For the gestures below, 4.475 still lies before the fade that begins at 4.85, so they have full
// weight.
TEST(Rig, BlinkClosesAndOpensEveryCycle)
{
    struct Case
    {
        double t;
        double eyes;
    };
    for (const Case c : { Case { 4.35, 1 },
                          Case { 4.4125, 0.5 },
                          Case { 4.475, 0.05 },
                          Case { 4.5375, 0.5 },
                          Case { 4.6, 1 },
                          Case { 4.6 + 4.475, 0.05 } }) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(Rig::sample(u"idle", c.t).eyeOpen, c.eyes, 1e-9);
    }
    // The blink goes on underneath a gesture that leaves the eyes alone ...
    EXPECT_NEAR(Rig::sample(u"wave", 4.475).eyeOpen, 0.05, 1e-9);
    // ... and gives way to one that sets them.
    EXPECT_NEAR(Rig::sample(u"proud", 4.475).eyeOpen, 0.55, 1e-9);
}

// The time passed in is ignored, even 7.0, when a live gesture would be over. The sines are those
// of 2.5 s: 8 · 2.5 = 20 for the hand and 1.8 · 2.5 = 4.5 for the bob.
TEST(Rig, ReducedGestureIsItsFrameAtTwoAndAHalfSeconds)
{
    const Rig frame = Rig::sample(u"wave", 2.5);
    expectJoint(frame.rightHand, { 302 + 17 * std::sin(20.0), 155 + 7 * std::cos(20.0) });
    EXPECT_NEAR(frame.bob, 2 * std::sin(4.5), kEps);
    EXPECT_NEAR(frame.headTilt, -0.08, kEps);
    EXPECT_TRUE(frame.openHands);
    for (double t : { 0.0, 1.0, 4.475, 7.0 }) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Rig::sample(u"wave", t, true), frame);
    }
}

// Whole rigs are compared, so mouth and hand shape count as well. The end is therefore not a
// mirror of the start: the weight is 0 at both, but from 5.5 s on the gesture's mouth and hand
// shape are gone too.
TEST(Rig, UnknownIdsAndEndedGesturesMoveLikeIdle)
{
    for (double t : { 0.0, 0.325, 2.75, 4.475, 5.5, 8.0 }) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Rig::sample(u"robot", t), Rig::sample(u"idle", t));
        EXPECT_EQ(Rig::sample(u"", t), Rig::sample(u"idle", t));
    }
    // A reduced unknown id is the idle frame of 2.5 s, not the rest pose.
    EXPECT_EQ(Rig::sample(u"robot", 0, true), Rig::sample(u"idle", 2.5));
    EXPECT_EQ(Rig::sample(u"wave", 5.5), Rig::sample(u"idle", 5.5));
    EXPECT_EQ(Rig::sample(u"wave", 6.1), Rig::sample(u"idle", 6.1));
}

TEST(Rig, NegativeTimeIsTheStart)
{
    EXPECT_EQ(Rig::sample(u"hug", -3), Rig::sample(u"hug", 0));
    EXPECT_EQ(Rig::sample(u"idle", -0.5), Rig::sample(u"idle", 0));
}

// The set has as many entries as the list, so no id occurs twice. At 2.75 s the envelope is at 1,
// so a gesture whose id is listed but has no pose of its own would equal idle and fail.
TEST(Rig, VocabularyHasThirtyFourGesturesThatEachMove)
{
    const QStringList ids = Rig::gestureIds();
    EXPECT_EQ(ids.size(), 34);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 34);
    EXPECT_FALSE(ids.contains(u"idle"_s));
    const Rig idle = Rig::sample(u"idle", 2.75);
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_NE(Rig::sample(id, 2.75), idle);
    }
}

TEST(Rig, GesturesFollowTheirOwnTimelines)
{
    // "hug": arms wide until 1.3 s, closed by 2.0 s.
    expectJoint(Rig::sample(u"hug", 1.3).leftHand, { 90, 262 });
    expectJoint(Rig::sample(u"hug", 1.3).rightHand, { 310, 262 });
    // Halfway between 1.3 and 2.0 s the hand is halfway along its path, at (165.5, 269.5).
    expectJoint(Rig::sample(u"hug", 1.65).leftHand, { 90 + 151 * 0.5, 262 + 15 * 0.5 });
    expectJoint(Rig::sample(u"hug", 2.0).leftHand, { 241, 277 });
    expectJoint(Rig::sample(u"hug", 2.0).rightElbow, { 275, 286 });

    // "missyou": the right hand goes out between 1.7 and 2.5 s, opening past c = 0.7.
    const Rig early = Rig::sample(u"missyou", 2.2); // c = 0.625
    // The reach is linear in time: c = (2.2 - 1.7) / 0.8 = 0.625, so the hand is at (269.25,
    // 200.75). The effect level follows the same c.
    expectJoint(early.rightHand, { 213 + 90 * 0.625, 207 - 10 * 0.625 });
    EXPECT_FALSE(early.openHands);
    EXPECT_NEAR(early.effectLevel, 0.625, kEps);
    const Rig late = Rig::sample(u"missyou", 2.5);
    expectJoint(late.rightHand, { 303, 197 });
    EXPECT_TRUE(late.openHands);
    EXPECT_NEAR(late.effectLevel, 1, kEps);

    // "waiting" looks at the watch, then brightens after 2.8 s.
    EXPECT_EQ(Rig::sample(u"waiting", 2.8).mouth, u"oh"_s);
    // The change comes strictly after 2.8 s, so this sample still has the narrowed eyes.
    EXPECT_NEAR(Rig::sample(u"waiting", 2.8).eyeOpen, 0.6, kEps);
    EXPECT_EQ(Rig::sample(u"waiting", 2.9).mouth, u"smile"_s);
    EXPECT_NEAR(Rig::sample(u"waiting", 2.9).eyeOpen, 1.0, kEps);

    // Effects follow the envelope, unweighted by it a second time.
    EXPECT_NEAR(Rig::sample(u"loveyou", 0.325).effectLevel, 0.5, kEps);
    EXPECT_NEAR(Rig::sample(u"goodnight", 2.75).effectLevel, 1, kEps);
    EXPECT_EQ(Rig::sample(u"wave", 2.75).effectLevel, 0);

    // "wake" opens the eyes over two seconds.
    EXPECT_NEAR(Rig::sample(u"wake", 1.0).eyeOpen, 0.5, kEps);
    // One second is past the ramp, so the weight is 1 and the gesture's own bob has replaced the
    // idle one.
    EXPECT_NEAR(Rig::sample(u"wake", 1.0).bob, -8 * std::sin(1.3), kEps);
}

} // namespace
