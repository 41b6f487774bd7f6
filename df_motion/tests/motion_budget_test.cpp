#include <df_motion/character/motion_budget.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <memory>

using df::motion::MotionBudget;
using df::testing::FakeClock;
using namespace std::chrono_literals;

namespace {

class MotionBudgetTest : public ::testing::Test
{
protected:
    // A view that counts the notifications it receives.
    struct View
    {
        std::unique_ptr<QObject> object = std::make_unique<QObject>();
        int notified = 0;
    };

    void listen(View &view)
    {
        budget.addListener(view.object.get(), [&view] { ++view.notified; });
    }

    FakeClock clock;
    MotionBudget budget { clock };
};

TEST_F(MotionBudgetTest, StartsAwakeAndWithoutListenersNeverSleeps)
{
    EXPECT_TRUE(budget.awake());
    EXPECT_FALSE(budget.paused());
    EXPECT_FALSE(budget.lowPower());
    budget.wake();
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(10min);
    EXPECT_TRUE(budget.awake());
}

TEST_F(MotionBudgetTest, FirstListenerWakesItAndItSleepsAfterThirtySeconds)
{
    View view;
    listen(view);
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_EQ(view.notified, 0); // already awake: the wake is silent
    clock.advance(29999ms);
    EXPECT_TRUE(budget.awake());
    clock.advance(1ms);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(view.notified, 1);
    EXPECT_EQ(clock.activeTimers(), 0);

    // The next wake turns it back on, tells the listeners and opens a new window.
    budget.wake();
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(view.notified, 2);
    clock.advance(30s);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(view.notified, 3);
}

TEST_F(MotionBudgetTest, EachWakeRestartsTheWholeWindow)
{
    View view;
    listen(view);
    clock.advance(20s);
    budget.wake();
    clock.advance(29s); // 49 s in, 29 s after the second wake
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(view.notified, 0);
    clock.advance(1s);
    EXPECT_FALSE(budget.awake());
}

TEST_F(MotionBudgetTest, PausedAndLowPowerNotifyOnlyOnChange)
{
    View view;
    listen(view);

    budget.setLowPower(true);
    budget.setLowPower(true);
    EXPECT_TRUE(budget.lowPower());
    EXPECT_EQ(view.notified, 1);
    budget.setLowPower(false);
    EXPECT_EQ(view.notified, 2);

    budget.setPaused(true);
    budget.setPaused(true);
    EXPECT_TRUE(budget.paused());
    EXPECT_EQ(view.notified, 3);
    // Flags leave the awake window alone.
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST_F(MotionBudgetTest, UnpausingWakesButUnpausedStaysQuiet)
{
    View view;
    listen(view);
    clock.advance(20s);
    // Already unpaused: nothing happens, the window is not restarted.
    budget.setPaused(false);
    clock.advance(10s);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(view.notified, 1);

    budget.setPaused(true);
    EXPECT_EQ(view.notified, 2);
    budget.setPaused(false); // wakes: awake again, notified, a fresh window
    EXPECT_FALSE(budget.paused());
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(view.notified, 3);
    clock.advance(29s);
    EXPECT_TRUE(budget.awake());
    clock.advance(1s);
    EXPECT_FALSE(budget.awake());
}

TEST_F(MotionBudgetTest, UnpausingInsideTheWindowTellsTheViewsOnce)
{
    View view;
    listen(view);
    clock.advance(10s);
    budget.setPaused(true);
    EXPECT_EQ(view.notified, 1);
    clock.advance(5s); // still inside the window
    budget.setPaused(false);
    EXPECT_EQ(view.notified, 2); // the views stopped by the pause start again
    EXPECT_TRUE(budget.awake());
    clock.advance(29s); // a fresh window from the unpause
    EXPECT_TRUE(budget.awake());
    clock.advance(1s);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(view.notified, 3);
}

TEST_F(MotionBudgetTest, LastListenerLeavingCancelsTheWindow)
{
    View first, second;
    listen(first);
    listen(second);
    EXPECT_EQ(budget.listenerCount(), 2);
    budget.removeListener(first.object.get());
    EXPECT_EQ(clock.activeTimers(), 1);
    budget.removeListener(second.object.get());
    EXPECT_EQ(budget.listenerCount(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(1min);
    EXPECT_TRUE(budget.awake()); // awake keeps its value
    EXPECT_EQ(first.notified + second.notified, 0);

    // A removed listener hears nothing more; a new first listener starts a window again.
    budget.setLowPower(true);
    EXPECT_EQ(first.notified, 0);
    View third;
    listen(third);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(30s);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(third.notified, 1);
}

TEST_F(MotionBudgetTest, DestroyedListenerLeavesToo)
{
    View view;
    listen(view);
    view.object.reset();
    EXPECT_EQ(budget.listenerCount(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
    budget.setPaused(true); // must not reach the destroyed view
    EXPECT_EQ(view.notified, 0);
}

TEST_F(MotionBudgetTest, ListenerMayLeaveWhileBeingNotifiedOfSleep)
{
    QObject owner;
    int notified = 0;
    budget.addListener(&owner, [this, &owner, &notified] {
        ++notified;
        budget.removeListener(&owner);
    });
    clock.advance(30s);
    EXPECT_FALSE(budget.awake());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(budget.listenerCount(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(MotionBudget, IdleFrameIsATwelfthOfASecondInWholeMicroseconds)
{
    EXPECT_EQ(MotionBudget::kIdleFrame, std::chrono::microseconds(83333));
    EXPECT_EQ(MotionBudget::kAwakeWindow, std::chrono::seconds(30));
}

TEST(MotionBudget, InstanceIsOneForTheWholeRun)
{
    EXPECT_EQ(&MotionBudget::instance(), &MotionBudget::instance());
}

} // namespace
