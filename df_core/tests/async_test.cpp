#include <df_core/async.h>
#include <df_core/waits.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace df {
namespace {

using testing::finish;
using testing::start;

// A value that counts its live copies, to see that each is destroyed exactly once.
struct LiveCount
{
    static inline int live = 0;
    explicit LiveCount(int n)
        : n(n)
    {
        ++live;
    }
    LiveCount(const LiveCount &other)
        : n(other.n)
    {
        ++live;
    }
    LiveCount(LiveCount &&other) noexcept
        : n(other.n)
    {
        ++live;
    }
    LiveCount &operator=(const LiveCount &) = default;
    ~LiveCount() { --live; }
    int n;
};

// Work that takes a while: it sleeps on the fake clock, then gives `n` or throws.
QCoro::Task<LiveCount> slowCount(SharedSleep &sleep, LiveCount n, bool fail)
{
    co_await sleep.sleep(1s);
    if (fail)
        throw std::runtime_error("the work failed");
    co_return n;
}

QCoro::Task<> slowStep(SharedSleep &sleep, bool fail)
{
    co_await sleep.sleep(1s);
    if (fail)
        throw std::runtime_error("the step failed");
}

// What a member coroutine of `owner` did after its wait.
struct AfterWait
{
    bool resumed = false;
    std::optional<int> value;
    bool touchedOwner = false;
};

// The shape every owner's coroutine takes: await, then touch the owner only if it is there.
QCoro::Task<> ownerAwaits(QObject *owner, SharedSleep &sleep, bool fail, AfterWait &after)
{
    const std::optional<LiveCount> got = co_await whileAlive(
        owner, [&sleep, fail] { return slowCount(sleep, LiveCount(7), fail); });
    after.resumed = true;
    if (!got)
        co_return;
    after.value = got->n;
    owner->setObjectName(QStringLiteral("touched"));
    after.touchedOwner = true;
}

// An owner and work that sleeps a second on the fake clock.
class WhileAlive : public ::testing::Test
{
protected:
    // Lets the second pass and the coroutine run to its end.
    template<class Running> void passTheWait(Running &running)
    {
        clock.advance(1s);
        finish(running);
    }

    testing::FakeClock clock;
    SharedSleep sleep { clock };
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

TEST_F(WhileAlive, GivesTheValueWhileTheOwnerIsThere)
{
    AfterWait after;
    auto running = start(ownerAwaits(owner.get(), sleep, false, after));
    passTheWait(running);
    EXPECT_FALSE(running->error);
    EXPECT_TRUE(after.resumed);
    EXPECT_EQ(after.value, 7);
    EXPECT_TRUE(after.touchedOwner);
    EXPECT_EQ(owner->objectName(), QStringLiteral("touched"));
    EXPECT_EQ(LiveCount::live, 0) << "every copy of the value destroyed exactly once";
}

TEST_F(WhileAlive, AnOwnerDestroyedDuringTheWaitIsNotTouched)
{
    AfterWait after;
    auto running = start(ownerAwaits(owner.get(), sleep, false, after));
    EXPECT_FALSE(after.resumed) << "still waiting";
    owner.reset();
    passTheWait(running);
    EXPECT_FALSE(running->error);
    EXPECT_TRUE(after.resumed);
    EXPECT_EQ(after.value, std::nullopt);
    EXPECT_FALSE(after.touchedOwner);
    EXPECT_EQ(LiveCount::live, 0);
}

TEST_F(WhileAlive, WhatTheWorkThrowsReachesOnlyAnOwnerStillThere)
{
    AfterWait after;
    auto thrown = start(ownerAwaits(owner.get(), sleep, true, after));
    passTheWait(thrown);
    ASSERT_TRUE(thrown->error);
    EXPECT_THROW(std::rethrow_exception(thrown->error), std::runtime_error);
    EXPECT_FALSE(after.resumed);

    AfterWait late;
    auto dropped = start(ownerAwaits(owner.get(), sleep, true, late));
    owner.reset();
    passTheWait(dropped);
    EXPECT_FALSE(dropped->error) << "nobody is left to handle it";
    EXPECT_TRUE(late.resumed);
    EXPECT_FALSE(late.touchedOwner);
    EXPECT_EQ(LiveCount::live, 0);
}

TEST_F(WhileAlive, AStepWithoutValueSaysWhetherItsOwnerIsThere)
{
    auto kept = start(whileAlive(owner.get(), [this] { return slowStep(sleep, false); }));
    passTheWait(kept);
    EXPECT_EQ(kept->value, true);

    auto failed = start(whileAlive(owner.get(), [this] { return slowStep(sleep, true); }));
    passTheWait(failed);
    EXPECT_TRUE(failed->error);

    auto gone = start(whileAlive(owner.get(), [this] { return slowStep(sleep, true); }));
    owner.reset();
    passTheWait(gone);
    EXPECT_FALSE(gone->error);
    EXPECT_EQ(gone->value, false);
}

} // namespace
} // namespace df
