/*
 * Moves a fake clock by hand and checks what has fired after each step. Timers come from the clock
 * itself, and sleepFor() is awaited on the same clock. Each expectation therefore follows directly
 * from the preceding advance().
 */
#include <df_core/clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> waitAndMark(df::Clock &clock, df::Millis d, bool &done)
{
    co_await df::sleepFor(clock, d);
    done = true;
}

} // namespace

TEST(FakeClock, FiresTimersInDueOrderAtTheirDueTimes)
{
    df::testing::FakeClock clock;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    std::vector<std::pair<char, qint64>> fired;
    QObject::connect(a.get(), &df::Timer::timeout, [&] {
        fired.push_back({ 'a', clock.elapsed().count() });
    });
    QObject::connect(b.get(), &df::Timer::timeout, [&] {
        fired.push_back({ 'b', clock.elapsed().count() });
    });
    a->start(300ms);
    b->start(100ms);
    // Time reaches 250, yet b records 100: the clock shows a timer's due time while its slot runs.
    // The timer a, due at 300, waits for the next 50ms.
    clock.advance(250ms);
    EXPECT_EQ(fired, (std::vector<std::pair<char, qint64>> { { 'b', 100 } }));
    clock.advance(50ms);
    EXPECT_EQ(fired, (std::vector<std::pair<char, qint64>> { { 'b', 100 }, { 'a', 300 } }));
    EXPECT_EQ(clock.elapsed(), 300ms);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(FakeClock, RepeatingTimerFiresEveryIntervalWithinOneStep)
{
    df::testing::FakeClock clock;
    auto t = clock.createTimer();
    t->setRepeating(true);
    int count = 0;
    QObject::connect(t.get(), &df::Timer::timeout, [&] { ++count; });
    t->start(1000ms);
    clock.advance(30s);
    EXPECT_EQ(count, 30);
    t->stop();
    clock.advance(10s);
    EXPECT_EQ(count, 30);
}

TEST(SleepFor, CompletesOnlyWhenTheClockReachesTheDuration)
{
    df::testing::FakeClock clock;
    bool done = false;
    // The coroutine keeps references to clock and done, so both must live until it finishes.
    auto task = waitAndMark(clock, 2s, done);
    clock.advance(1999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}
