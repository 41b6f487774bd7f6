// The shared one-flight result: every waiter gets the one outcome, and only from the event loop.

#include <QCoreApplication>
#include <df_core/shared_result.h>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <stdexcept>

namespace {

// The pointer is taken by value, since a reference parameter could dangle once the coroutine
// suspends; it is then moved on into wait.
template<typename T> QCoro::Task<T> waitFor(std::shared_ptr<df::SharedResult<T>> result)
{
    co_return co_await df::SharedResult<T>::wait(std::move(result));
}

TEST(SharedResult, EveryWaiterGetsTheFirstOutcomeFromTheEventLoop)
{
    auto result = std::make_shared<df::SharedResult<int>>();
    auto first = df::testing::start(waitFor(result));
    auto second = df::testing::start(waitFor(result));

    // Three outcomes compete here; both waiters must read 7, so neither the second value nor the
    // late failure may replace it.
    result->succeed(7);
    result->succeed(8);
    result->fail(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_FALSE(first->done) << "nobody resumes inside the settling code";
    QCoreApplication::processEvents();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(second->value, 7);

    // A wait begun after settling takes another path: it is done without processEvents in between,
    // still with 7.
    auto late = df::testing::start(waitFor(result));
    EXPECT_TRUE(late->done) << "a settled result answers at once";
    EXPECT_EQ(late->value, 7);
}

TEST(SharedResult, AFailureReachesEveryWaiterAndAResultWithoutValueEndsToo)
{
    auto failing = std::make_shared<df::SharedResult<int>>();
    auto waiting = df::testing::start(waitFor(failing));
    failing->fail(std::make_exception_ptr(std::runtime_error("gone")));
    // The order is the reverse of the first test: a value that comes after the failure must not
    // fill in value or clear error.
    failing->succeed(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waiting->done);
    EXPECT_TRUE(waiting->error);
    EXPECT_FALSE(waiting->value);

    auto done = std::make_shared<df::SharedResult<>>();
    auto plain = df::testing::start(waitFor(done));
    done->succeed();
    QCoreApplication::processEvents();
    EXPECT_TRUE(plain->done);
    EXPECT_FALSE(plain->error);
}

} // namespace
