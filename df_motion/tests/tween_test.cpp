#include <df_motion/kit/tween.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <vector>

using df::Millis;
using df::kit::FrameClock;
using df::kit::Tween;
using df::testing::FakeClock;
using namespace std::chrono_literals;

namespace {

class TweenTest : public ::testing::Test
{
protected:
    // Records the time and value of every frame the tween shows.
    struct Frame
    {
        Millis at;
        double value;
    };

    FakeClock clock;
    FrameClock frames { clock };
    std::vector<Frame> shown;
    Tween tween { frames, 200ms, QEasingCurve::InOutCubic, [this] { record(); } };

    void record() { shown.push_back({ clock.elapsed(), tween.value() }); }
};

TEST_F(TweenTest, FollowsItsCurveWhileItMovesAndStopsTickingAtItsEnd)
{
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(5ms); // starts between two frames
    tween.aim(10);
    EXPECT_TRUE(tween.isRunning());
    EXPECT_EQ(tween.value(), 0); // nothing moves before the first frame
    clock.advance(1s);

    const QEasingCurve curve(QEasingCurve::InOutCubic);
    ASSERT_GE(shown.size(), 11u);
    for (const Frame &frame : shown) {
        const double t = std::min(1.0, double((frame.at - 5ms).count()) / 200.0);
        EXPECT_DOUBLE_EQ(frame.value, 10 * curve.valueForProgress(t)) << frame.at.count();
    }
    EXPECT_LT(shown.front().value, shown[shown.size() / 2].value);
    // The last frame falls on or just past the end, shows the target, and is the last one.
    EXPECT_GE(shown.back().at, 205ms);
    EXPECT_LT(shown.back().at, 205ms + 17ms);
    EXPECT_EQ(shown.back().value, 10);
    EXPECT_FALSE(tween.isRunning());
    EXPECT_EQ(clock.activeTimers(), 0);
    const size_t frames = shown.size();
    clock.advance(10s);
    EXPECT_EQ(shown.size(), frames);
}

TEST_F(TweenTest, AimingAtItsOwnTargetOrJumpingNeverTicks)
{
    tween.aim(0);
    EXPECT_FALSE(tween.isRunning());
    tween.jump(4);
    EXPECT_EQ(tween.value(), 4);
    EXPECT_EQ(tween.target(), 4);
    tween.aim(4);
    clock.advance(1s);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(clock.activeTimers(), 0);

    // A jump mid-way stops the move where it lands.
    tween.aim(8);
    clock.advance(50ms);
    tween.jump(2);
    clock.advance(1s);
    EXPECT_EQ(tween.value(), 2);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(TweenTest, AimingAgainMidWayTurnsFromWhereItStands)
{
    tween.aim(1);
    clock.advance(100ms);
    const double midway = tween.value();
    ASSERT_GT(midway, 0.2);
    ASSERT_LT(midway, 0.8);
    tween.aim(0);
    EXPECT_EQ(tween.value(), midway);
    const size_t before = shown.size();
    clock.advance(17ms);
    ASSERT_GT(shown.size(), before);
    // One frame later it has moved back a little, never leapt to either end.
    EXPECT_LT(tween.value(), midway);
    EXPECT_GT(tween.value(), midway - 0.05);
    // The turn takes the whole duration again.
    clock.advance(170ms);
    EXPECT_TRUE(tween.isRunning());
    clock.advance(30ms);
    EXPECT_EQ(tween.value(), 0);
    EXPECT_FALSE(tween.isRunning());

    // Aiming at the target it already moves to keeps its course.
    tween.aim(1);
    clock.advance(150ms);
    tween.aim(1);
    clock.advance(67ms);
    EXPECT_EQ(tween.value(), 1);
    EXPECT_FALSE(tween.isRunning());
}

TEST_F(TweenTest, ReducedMotionJumpsToTheEndInOneFrame)
{
    frames.setReducesMotion(true);
    tween.aim(3);
    EXPECT_EQ(tween.value(), 3);
    EXPECT_FALSE(tween.isRunning());
    EXPECT_EQ(clock.activeTimers(), 0);
    ASSERT_EQ(shown.size(), 1u); // one call, to show the end
    EXPECT_EQ(shown.front().value, 3);

    // Turned on mid-way, the next aim lands at once too.
    frames.setReducesMotion(false);
    tween.aim(0);
    clock.advance(50ms);
    ASSERT_TRUE(tween.isRunning());
    frames.setReducesMotion(true);
    tween.aim(5);
    EXPECT_EQ(tween.value(), 5);
    EXPECT_FALSE(tween.isRunning());
}

TEST_F(TweenTest, ValueNowReadsTheCurveAtTheClocksTimeBetweenFrames)
{
    EXPECT_EQ(tween.valueNow(), 0); // at rest it is the value shown
    clock.advance(5ms);
    tween.aim(10);
    const QEasingCurve curve(QEasingCurve::InOutCubic);
    // Between frames the reading follows the clock while value() holds the last frame.
    for (const Millis at : { 5ms, 40ms, 105ms, 150ms, 204ms }) {
        clock.advance(at - clock.elapsed());
        ASSERT_TRUE(tween.isRunning());
        EXPECT_DOUBLE_EQ(tween.valueNow(), 10 * curve.valueForProgress((at - 5ms).count() / 200.0))
            << at.count();
    }
    EXPECT_NE(tween.valueNow(), tween.value());
    // Past its end, before the last frame comes, the reading stops at the target.
    clock.advance(1ms);
    EXPECT_EQ(tween.valueNow(), 10);
    clock.advance(1s);
    EXPECT_EQ(tween.valueNow(), 10);

    // Jumped, it reads where it landed; turned mid-way, it reads from where it turned.
    tween.aim(0);
    clock.advance(60ms);
    tween.jump(6);
    EXPECT_EQ(tween.valueNow(), 6);
    tween.aim(2);
    EXPECT_EQ(tween.valueNow(), 6);
    clock.advance(100ms);
    EXPECT_DOUBLE_EQ(tween.valueNow(), 6 - 4 * curve.valueForProgress(0.5));
}

TEST_F(TweenTest, AnAnswerToTheUserPlaysEvenWhileMotionIsReduced)
{
    frames.setReducesMotion(true);
    tween.setPlaysWhenReduced(true);
    tween.aim(4);
    EXPECT_TRUE(tween.isRunning());
    EXPECT_EQ(tween.value(), 0);
    clock.advance(100ms);
    EXPECT_GT(tween.value(), 0);
    EXPECT_LT(tween.value(), 4);
    clock.advance(1s);
    EXPECT_EQ(tween.value(), 4);
    EXPECT_FALSE(tween.isRunning());
}

} // namespace
