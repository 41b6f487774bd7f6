#include "app_test_support.h"
#include "platform/instance_claim.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Outcome = df::InstanceClaim::Outcome;

namespace {

// A free port for this test, so tests never meet a real running copy on 47809.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A coroutine function, not a lambda: a lambda's captures die before its coroutine resumes.
QCoro::Task<> store(QCoro::Task<Outcome> task, std::optional<Outcome> &out)
{
    out = co_await std::move(task);
}

Outcome run(QCoro::Task<Outcome> task, df::testing::FakeClock *clock = nullptr)
{
    std::optional<Outcome> result;
    auto wrapper = store(std::move(task), result);
    df::testing::waitUntil(
        [&] {
            if (clock && !result)
                clock->advance(0ms);
            return result.has_value();
        },
        df::testing::kPatienceMs);
    EXPECT_TRUE(result.has_value());
    return result.value_or(Outcome::startNormally);
}

} // namespace

TEST(InstanceClaim, SecondCopyHandsOverAndTheFirstShows)
{
    df::testing::FakeClock clock;
    const quint16 port = freePort();
    df::InstanceClaim first(clock, port);
    int shows = 0;
    first.setOnShow([&] { ++shows; });
    EXPECT_EQ(run(first.claim()), Outcome::listening);

    df::InstanceClaim second(clock, port);
    EXPECT_EQ(run(second.claim()), Outcome::handedOver);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(df::testing::waitUntil([&] { return shows == 1; }, df::testing::kPatienceMs));
}

TEST(InstanceClaim, ShowIsRecognisedAcrossReadsAndOnlyInLowerCase)
{
    df::testing::FakeClock clock;
    const quint16 port = freePort();
    df::InstanceClaim first(clock, port);
    int shows = 0;
    first.setOnShow([&] { ++shows; });
    ASSERT_EQ(run(first.claim()), Outcome::listening);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(df::testing::kPatienceMs));
    ASSERT_TRUE(df::testing::waitUntil([&] { return client.bytesAvailable() >= 21; },
                                       df::testing::kPatienceMs));
    EXPECT_EQ(client.readAll(), QByteArray("dovelfennet-instance\n"));

    client.write("SHOW\n");
    client.flush();
    df::testing::waitUntil([] { return false; }, 100);
    EXPECT_EQ(shows, 0) << "capitals are not a request";

    client.write("please sh");
    client.flush();
    df::testing::waitUntil([] { return false; }, 100);
    client.write("ow me\n");
    client.flush();
    EXPECT_TRUE(df::testing::waitUntil([&] { return shows == 1; }, df::testing::kPatienceMs))
        << "a request split over two reads still counts";
}

TEST(InstanceClaim, APortHeldByAnotherProgramThatSaysNothingStartsNormallyAfterOneSecond)
{
    df::testing::FakeClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    df::InstanceClaim copy(clock, silent.serverPort());
    std::optional<Outcome> result;
    auto task = store(copy.claim(), result);
    ASSERT_TRUE(df::testing::waitUntil([&] { return silent.hasPendingConnections(); },
                                       df::testing::kPatienceMs));
    clock.advance(999ms);
    EXPECT_FALSE(result.has_value()) << "it waits the whole second";
    clock.advance(1ms);
    df::testing::waitUntil([&] { return result.has_value(); }, df::testing::kPatienceMs);
    EXPECT_EQ(result, Outcome::startNormally);
    EXPECT_FALSE(copy.isListening());
}

TEST(InstanceClaim, APortHeldByAProgramWithAnotherGreetingStartsNormally)
{
    df::testing::FakeClock clock;
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        QTcpSocket *c = other.nextPendingConnection();
        c->write("SSH-2.0-OpenSSH\r\n");
    });
    df::InstanceClaim copy(clock, other.serverPort());
    EXPECT_EQ(run(copy.claim(), &clock), Outcome::startNormally);
}

TEST(InstanceClaim, OwnerOfTheListenerIsFoundForOurOwnSocketsOnly)
{
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(df::loopbackListenerIsOurs(ours.serverPort()));
    EXPECT_FALSE(df::loopbackListenerIsOurs(freePort())) << "nobody listens there";
}

TEST(InstanceClaim, AListenerOfAnotherUserGetsNoShow)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    // A copy run by another user greets exactly like ours; it must not receive our "show".
    const quint16 port = freePort();
    const QString script
        = QStringLiteral("import socket\n"
                         "s=socket.socket(); s.bind(('127.0.0.1',%1)); s.listen()\n"
                         "print('ready', flush=True)\n"
                         "c,_=s.accept(); c.sendall(b'dovelfennet-instance\\n')\n"
                         "print('got', c.recv(64), flush=True)\n")
              .arg(port);
    QProcess other;
    other.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"),
                  QStringLiteral("/usr/bin/python3"),
                  QStringLiteral("-c"),
                  script });
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return other.canReadLine(); }, df::testing::kPatienceMs));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("ready"));

    EXPECT_FALSE(df::loopbackListenerIsOurs(port));
    df::testing::FakeClock clock;
    df::InstanceClaim copy(clock, port);
    EXPECT_EQ(run(copy.claim(), &clock), Outcome::startNormally);
    other.kill();
    other.waitForFinished(2000);
    EXPECT_FALSE(other.readAllStandardOutput().contains("show"));
}
