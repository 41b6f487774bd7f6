/*
 * Plays several program starts inside one process, with SingleInstance objects that share a
 * temporary directory. One object claims the directory and listens; another fails to claim it and
 * wakes the first over a local socket, which shows as the wakeRequested signal.
 */
#include "single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

TEST(SingleInstance, SecondClaimFailsAndWakesTheFirstOnce)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path());
    ASSERT_TRUE(first->claim());
    first->listen();
    int wakes = 0;
    QObject::connect(first.get(), &SingleInstance::wakeRequested, [&] { ++wakes; });

    SingleInstance second(dir.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.wakeFirst(df::testing::kPatienceMs));
    EXPECT_TRUE(df::testing::waitUntil([&] { return wakes == 1; }, df::testing::kPatienceMs));
    // The condition is never true, so this is a plain 100 ms wait in which an unwanted second wake
    // could still arrive.
    df::testing::waitUntil([] { return false; }, 100);
    EXPECT_EQ(wakes, 1);

    // Once the first is gone, the next start is the first again.
    first.reset();
    SingleInstance third(dir.path());
    EXPECT_TRUE(third.claim());
}

TEST(SingleInstance, LeftoverSocketFileDoesNotStopTheFirstAndOddLinesWakeNobody)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    {
        // The inner block closes the file before the claim, leaving an ordinary file at the
        // socket's path.
        QFile leftover(first.socketPath());
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(first.claim());
    first.listen();
    int wakes = 0;
    QObject::connect(&first, &SingleInstance::wakeRequested, [&] { ++wakes; });

    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(df::testing::kPatienceMs));
    stranger.write("show me everything\n");
    stranger.waitForBytesWritten(df::testing::kPatienceMs);
    df::testing::waitUntil([] { return false; }, 200);
    EXPECT_EQ(wakes, 0);

    // Dropping the last part of the lock's path gives its directory, so this object finds the same
    // socket. It wakes without having tried to claim.
    SingleInstance second(first.lockPath().section(QLatin1Char('/'), 0, -2));
    EXPECT_TRUE(second.wakeFirst(df::testing::kPatienceMs));
    EXPECT_TRUE(df::testing::waitUntil([&] { return wakes == 1; }, df::testing::kPatienceMs));
}

TEST(SingleInstance, WakingWhenNobodyListensFailsQuickly)
{
    QTemporaryDir dir;
    SingleInstance lonely(dir.path());
    EXPECT_FALSE(lonely.wakeFirst(200));
}
