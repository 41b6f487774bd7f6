/*
 * Exercises the waiting helpers on a fake clock: sleeps that can be cut short, a bound on how long
 * work may run and hooks that abort calls. Tasks are started without being awaited, time moves
 * when a test advances the clock, and settle lets resumed tasks run before they are inspected.
 * Request plays the bounded work and joins the pieces: waitAtMost pulls the hook, the hook fails
 * the shared answer, and that ends the waiting coroutine.
 */
#include <df_core/shared_result.h>
#include <df_core/waits.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace df {
namespace {

using testing::settle;
using testing::start;

// A request stand-in: it ends when the test answers it, or at once as failed when aborted.
struct Request
{
    // The first outcome stays, so an abort after an answer, or an answer after an abort, changes
    // nothing for the waiter.
    std::shared_ptr<SharedResult<void>> answer = std::make_shared<SharedResult<void>>();
    int aborts = 0;
};

QCoro::Task<> awaitRequest(std::shared_ptr<Request> request, std::shared_ptr<AbortHook> hook)
{
    // The hook is filled before the coroutine suspends; otherwise a bound that passes during the
    // wait would find nothing to run. The lambda holds its own reference to the request, which
    // keeps it alive for the abort.
    hook->set([request] {
        ++request->aborts;
        request->answer->fail(std::make_exception_ptr(std::runtime_error("aborted")));
    });
    auto awaiter = SharedResult<void>::wait(request->answer);
    co_await awaiter;
}

TEST(SharedSleep, SleepEndsAfterItsDurationOrEarlyOnWake)
{
    testing::FakeClock clock;
    SharedSleep sleeper(clock);

    auto first = start(sleeper.sleep(30s));
    // One millisecond short of the 30 s, so the next step lands exactly on the end and must
    // already finish the sleep.
    clock.advance(29999ms);
    EXPECT_FALSE(first->done);
    clock.advance(1ms);
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, false) << "a sleep that ran its course was not woken";

    auto second = start(sleeper.sleep(30s));
    clock.advance(5s);
    sleeper.wake();
    settle();
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->value, true);
    EXPECT_EQ(clock.activeTimers(), 0) << "a woken sleep leaves no timer running";

    // A wake with nobody asleep is not remembered by the next sleep.
    sleeper.wake();
    auto third = start(sleeper.sleep(2s));
    settle();
    EXPECT_FALSE(third->done);
    clock.advance(2s);
    settle();
    EXPECT_EQ(third->value, false);

    auto none = start(sleeper.sleep(0ms));
    // No settle comes before this check, so the zero sleep has to finish inside start.
    EXPECT_EQ(none->value, false) << "a sleep of no time does not wait";
}

TEST(SharedSleep, DestroyingTheSleeperReleasesTheSleepingTasks)
{
    testing::FakeClock clock;
    std::shared_ptr<testing::Started<bool>> a;
    std::shared_ptr<testing::Started<bool>> b;
    {
        // The inner scope ends the sleeper while both tasks still wait and the clock lives on.
        // They must finish with true, as if woken, with their 10 s and 20 s unspent.
        SharedSleep sleeper(clock);
        a = start(sleeper.sleep(10s));
        b = start(sleeper.sleep(20s));
    }
    settle();
    EXPECT_EQ(a->value, true);
    EXPECT_EQ(b->value, true);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(SharedSleep, WakeEndsTheNewestWaitAndEveryWaitEndsOnTime)
{
    testing::FakeClock clock;
    SharedSleep sleep(clock);
    auto loop = start(sleep.sleep(10s));
    auto gap = start(sleep.sleep(3s));

    sleep.wake();
    settle();
    EXPECT_TRUE(gap->done);
    EXPECT_FALSE(loop->done);

    // When this sleep ends after 5 s, loop has used 5 of its 10 s, so one wait running out must
    // not end the other.
    auto next = start(sleep.sleep(5s));
    clock.advance(5s);
    settle();
    EXPECT_TRUE(next->done);
    EXPECT_FALSE(loop->done);
    // The older wait is the newest one still running now.
    sleep.wake();
    settle();
    EXPECT_TRUE(loop->done);

    auto a = start(sleep.sleep(10s));
    auto b = start(sleep.sleep(20s));
    EXPECT_EQ(sleep.waiting(), 2);
    sleep.wakeAll();
    settle();
    EXPECT_TRUE(a->done && b->done);
    EXPECT_EQ(sleep.waiting(), 0);
    EXPECT_EQ(clock.elapsed(), 5s);
}

TEST(WaitAtMost, AbortsTheRequestOnceTheBoundPassesAndOnlyThen)
{
    struct Case
    {
        const char *name;
        std::optional<Millis> answeredAt; // none: never answered
        bool inTime;
    };
    const Case cases[] = {
        { "answered at once", 0ms, true },
        { "answered just before the bound", 1999ms, true },
        { "never answered", std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        auto request = std::make_shared<Request>();
        auto hook = std::make_shared<AbortHook>();
        auto waited = start(
            waitAtMost(awaitRequest(request, hook), clock, 2000ms, QStringLiteral("A call"), hook));
        if (c.answeredAt) {
            clock.advance(*c.answeredAt);
            request->answer->succeed();
        }
        settle();
        // The clock goes a further 2000 ms whatever happened before. Work answered at 1999 ms is
        // then at 3999 ms, well past the bound, so a timer left running would show up as an abort.
        clock.advance(2000ms);
        settle();
        ASSERT_TRUE(waited->done);
        EXPECT_EQ(waited->value, c.inTime);
        EXPECT_EQ(request->aborts, c.inTime ? 0 : 1);
        EXPECT_EQ(hook->pulled(), !c.inTime);
        clock.advance(60s);
        settle();
        EXPECT_EQ(request->aborts, c.inTime ? 0 : 1) << "aborted once at most";
    }
}

TEST(WaitAtMost, WorkThatFailsInTimeCountsAsEndedAndAHookSetLateRunsAtOnce)
{
    testing::FakeClock clock;
    auto request = std::make_shared<Request>();
    auto hook = std::make_shared<AbortHook>();
    auto waited
        = start(waitAtMost(awaitRequest(request, hook), clock, 2s, QStringLiteral("A call"), hook));
    request->answer->fail(std::make_exception_ptr(std::runtime_error("refused")));
    settle();
    ASSERT_TRUE(waited->done);
    // true stands for ended in time, not for success: the work failed, yet within the 2 s.
    EXPECT_EQ(waited->value, true);
    EXPECT_FALSE(waited->error) << "the work's failure is logged, not thrown at the waiter";
    EXPECT_FALSE(hook->pulled());

    // Work that only starts its request after the bound is stopped as it starts.
    AbortHook late;
    late.pull();
    int aborts = 0;
    late.set([&aborts] { ++aborts; });
    EXPECT_EQ(aborts, 1);
}

TEST(CallHooks, PullAllStopsTheCallsStillOutAndNoneThatEndedOrCameAfter)
{
    CallHooks calls;
    int stopped = 0;
    const auto call = [&calls, &stopped] {
        // The returned pointer stands for the call being out: once its last owner lets go, pullAll
        // must no longer run that hook.
        std::shared_ptr<AbortHook> hook = calls.add();
        hook->set([&stopped] { ++stopped; });
        return hook;
    };
    const std::shared_ptr<AbortHook> first = call();
    std::shared_ptr<AbortHook> ended = call();
    const std::shared_ptr<AbortHook> second = call();
    ended.reset(); // that call is over: nothing to stop

    calls.pullAll();
    EXPECT_EQ(stopped, 2);
    EXPECT_TRUE(first->pulled());
    EXPECT_TRUE(second->pulled());

    // A call that starts afterwards is its own, until the next pull.
    const std::shared_ptr<AbortHook> later = call();
    EXPECT_FALSE(later->pulled());
    calls.pullAll();
    EXPECT_TRUE(later->pulled());
    // The second pull must reach later alone: 2 + 1 = 3. Running first and second again would give
    // 5.
    EXPECT_EQ(stopped, 3);
}

} // namespace
} // namespace df
