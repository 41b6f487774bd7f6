/*
 * Checks how Ticker objects share one FrameClock, with a FakeClock in place of real time. A test
 * starts and stops tickers and moves time with advance; the callbacks run inside that call, so
 * their counters and recorded times can be read straight after it. The number of active timers is
 * the other measure: one timer is expected to serve the running tickers, even at different rates,
 * and none may remain once the last ticker stops.
 */
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <memory>

using df::kit::FrameClock;
using df::kit::Ticker;
using df::testing::FakeClock;
using namespace std::chrono_literals;

namespace {

class FrameClockTest : public ::testing::Test
{
protected:
    // Declared first because members are built in this order and frames is constructed from it.
    FakeClock clock;
    FrameClock frames { clock };
};

TEST_F(FrameClockTest, RunsOneTimerOnlyWhileATickerRuns)
{
    EXPECT_EQ(clock.activeTimers(), 0);
    int ticks = 0;
    Ticker ticker(frames, [&ticks] { ++ticks; });
    EXPECT_EQ(clock.activeTimers(), 0);
    ticker.start();
    EXPECT_TRUE(frames.isTicking());
    clock.advance(1s);
    EXPECT_EQ(ticks, 60);
    ticker.stop();
    EXPECT_FALSE(frames.isTicking());
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(10s);
    EXPECT_EQ(ticks, 60);
}

TEST_F(FrameClockTest, TickersOfOnePeriodShareEveryShot)
{
    std::vector<df::Millis> a, b;
    Ticker first(frames, [&] { a.push_back(clock.elapsed()); });
    Ticker second(frames, [&] { b.push_back(clock.elapsed()); });
    first.start();
    clock.advance(7ms); // the second starts between two frames
    second.start();
    clock.advance(500ms);
    // Without a tick in b the comparison below would hold between two empty lists.
    ASSERT_FALSE(b.empty());
    // From the second's first tick on, both tick at the same moments.
    const std::vector<df::Millis> tail(a.end() - qsizetype(b.size()), a.end());
    EXPECT_EQ(tail, b);
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST_F(FrameClockTest, IdleRateTicksTwelveTimesASecondAlongsideTheDisplayRate)
{
    int idle = 0, display = 0;
    Ticker slow(
        frames, [&idle] { ++idle; }, df::motion::MotionBudget::kIdleFrame);
    Ticker fast(frames, [&display] { ++display; });
    slow.start();
    clock.advance(10s);
    EXPECT_EQ(idle, 120);
    fast.start();
    clock.advance(1s);
    EXPECT_EQ(idle, 132);
    EXPECT_EQ(display, 60);
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST_F(FrameClockTest, TickersMayStopStartOrDestroyEachOtherInATick)
{
    auto victim = std::make_unique<Ticker>(frames, [] { FAIL() << "destroyed before its tick"; });
    int late = 0, self = 0;
    Ticker latecomer(frames, [&late] { ++late; });
    std::unique_ptr<Ticker> once;
    once = std::make_unique<Ticker>(frames, [&] {
        ++self;
        once->stop();
        victim.reset();
        latecomer.start();
    });
    once->start();
    victim->start(); // due in the same shot, after `once`
    clock.advance(20ms);
    EXPECT_EQ(self, 1);
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(latecomer.isRunning());
    EXPECT_EQ(late, 0); // its first frame comes a period later
    // The shot that ran `once` fell within the first 20 ms. At 60 frames a second the next is due
    // about 33 ms in and the one after at 50, so stopping at 37 ms covers exactly one more.
    clock.advance(17ms);
    EXPECT_EQ(late, 1);
    latecomer.stop();
    EXPECT_EQ(frames.runningTickers(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

} // namespace
