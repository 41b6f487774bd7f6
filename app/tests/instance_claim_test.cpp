/*
 * Runs the one-copy-per-user handshake over real loopback sockets, with time on a fake clock. One
 * side holds the port, greets each client and counts raises; the other is a second copy, a bare
 * client or a foreign listener. Socket traffic needs the event loop to turn, while merge windows
 * and deadlines pass only when a test advances the clock. Tests therefore wait for the sockets to
 * settle first and move time afterwards.
 */
#include "app_test_support.h"
#include "platform/instance_claim.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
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
    // Port 0 lets the system choose; the probe closes on return, which frees the number for the
    // caller to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A coroutine function, not a lambda: a lambda's captures die before its coroutine resumes.
QCoro::Task<> store(QCoro::Task<Outcome> task, std::optional<Outcome> &out)
{
    // The result goes into the caller's own optional, which must outlive the task. It stays empty
    // until the claim ends, so a caller can tell a pending claim from a finished one.
    out = co_await std::move(task);
}

// Turns the event loop until the claim ends. If patience runs out, the failed expectation marks
// the test, and the fallback value only spares reading an empty optional.
Outcome run(QCoro::Task<Outcome> task, df::testing::FakeClock *clock = nullptr)
{
    std::optional<Outcome> result;
    auto wrapper = store(std::move(task), result);
    df::testing::waitUntil(
        [&] {
            // Advancing by 0ms adds no time, so a deadline cannot run out here and the outcome has
            // to come from the peer.
            if (clock && !result)
                clock->advance(0ms);
            return result.has_value();
        },
        df::testing::kPatienceMs);
    EXPECT_TRUE(result.has_value());
    return result.value_or(Outcome::startNormally);
}

// A listening first copy that counts its raises.
struct FirstCopy
{
    FirstCopy()
    {
        // Set before the claim, so no request can arrive while there is nothing to count it.
        claim.setOnShow([this] { ++shows; });
        EXPECT_EQ(run(claim.claim()), Outcome::listening);
    }
    // Lets the merge window of any request in flight run out.
    void mergeWindowPasses() { clock.advance(df::InstanceClaim::kMergeWindow); }

    df::testing::FakeClock clock;
    const quint16 port = freePort();
    // Declared after the clock and the port because it is built from both; destruction runs in
    // reverse, so the claim goes while its clock still exists.
    df::InstanceClaim claim { clock, port };
    int shows = 0;
};

// A client of the port that has read the greeting.
struct Visitor
{
    explicit Visitor(quint16 port)
    {
        // Either signal counts as closed, and a refused connection raises only the error. Tests
        // therefore check the greeting first, to know the connection once stood.
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The greeting is 21 bytes, 20 characters and the newline. Waiting for all of them allows
        // for a split arrival, and the exact comparison rejects a different text.
        greeted = df::testing::waitUntil([this] { return socket.bytesAvailable() >= 21; },
                                         df::testing::kPatienceMs)
            && socket.readAll() == "dovelfennet-instance\n";
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system now, so that pieces sent one after another are not joined
        // in the socket's own buffer.
        socket.flush();
    }
    bool closedByTheApp()
    {
        return df::testing::waitUntil([this] { return closed; }, df::testing::kPatienceMs);
    }

    QTcpSocket socket;
    bool greeted = false;
    bool closed = false;
};

} // namespace

TEST(InstanceClaim, SecondCopyHandsOverAndTheFirstShows)
{
    FirstCopy first;
    df::InstanceClaim second(first.clock, first.port);
    EXPECT_EQ(run(second.claim()), Outcome::handedOver);
    EXPECT_FALSE(second.isListening());
    // The dropped connection shows that the first copy is done with the request; only then may the
    // clock move, or the window could pass before the request was read.
    EXPECT_TRUE(df::testing::waitUntil([&] { return first.claim.clientCount() == 0; },
                                       df::testing::kPatienceMs));
    EXPECT_EQ(first.shows, 0) << "the raise waits for the merge window";
    first.mergeWindowPasses();
    EXPECT_EQ(first.shows, 1);
}

TEST(InstanceClaim, OnlyTheExactShowLineCountsAndEveryConnectionEndsAfterOne)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> pieces;
        int shows;
    };
    // The first line decides and ends the connection. The web form does hold an exact show line,
    // but its first line is the POST, so it counts 0; 100000 requests count 1 because those after
    // the first are not served. The NUL case gives its length, 6, since a plain C string would
    // stop after "sh".
    const Case cases[] = {
        { "the request", { "show\n" }, 1 },
        { "the request in pieces", { "sh", "ow", "\n" }, 1 },
        { "a web page's request", { "GET /show HTTP/1.1\r\nHost: 127.0.0.1:47809\r\n\r\n" }, 0 },
        { "a web page's form", { "POST / HTTP/1.1\r\n\r\nshow\n" }, 0 },
        { "capitals", { "SHOW\n" }, 0 },
        { "show within a line", { "please show me\n" }, 0 },
        { "a carriage return", { "show\r\n" }, 0 },
        { "trailing space", { "show \n" }, 0 },
        { "no newline, then more", { "showshow\n" }, 0 },
        { "a NUL", { QByteArray("sh\0ow\n", 6) }, 0 },
        { "many requests on one connection", { QByteArray("show\n").repeated(100000) }, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so the count starts at 0 and no merge window carries over.
        FirstCopy first;
        Visitor visitor(first.port);
        ASSERT_TRUE(visitor.greeted);
        for (const QByteArray &piece : c.pieces) {
            visitor.send(piece);
            // Turns the loop for 20 real milliseconds, giving each piece the chance to be read by
            // itself.
            df::testing::waitUntil([] { return false; }, 20);
        }
        EXPECT_TRUE(visitor.closedByTheApp());
        // The window has to pass in the refused cases too: before that, a count of 0 would prove
        // nothing.
        first.mergeWindowPasses();
        EXPECT_EQ(first.shows, c.shows);
        EXPECT_EQ(first.claim.clientCount(), 0);
    }
}

TEST(InstanceClaim, SilentClientsAreDroppedAndOnlyAFewAreKept)
{
    FirstCopy first;
    Visitor silent(first.port);
    ASSERT_TRUE(silent.greeted);
    // Tests both sides of the limit: one millisecond short of it the client is still kept, and the
    // next one drops it.
    first.clock.advance(df::InstanceClaim::kReadLimit - 1ms);
    EXPECT_EQ(first.claim.clientCount(), 1);
    first.clock.advance(1ms);
    EXPECT_TRUE(silent.closedByTheApp()) << "a client that says nothing is dropped";

    // Idle clients past the cap: the ones waiting longest go first, so a new client always gets
    // its turn.
    std::vector<std::unique_ptr<Visitor>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<Visitor>(first.port));
        ASSERT_TRUE(idle.back()->greeted);
    }
    EXPECT_EQ(first.claim.clientCount(), df::InstanceClaim::kMaxClients);
    // The clock stands still while the 40 connect, so these are closed by the cap and not by the
    // read limit. The lowest indexes connected first and must go first.
    for (int i = 0; i < 40 - df::InstanceClaim::kMaxClients; ++i)
        EXPECT_TRUE(idle[size_t(i)]->closedByTheApp()) << i;
    Visitor late(first.port);
    ASSERT_TRUE(late.greeted);
    late.send("show\n");
    EXPECT_TRUE(late.closedByTheApp());
    first.mergeWindowPasses();
    EXPECT_EQ(first.shows, 1);
}

TEST(InstanceClaim, AFloodOfRequestsIsOneRaisePerWindowAndTheLoopKeepsTurning)
{
    FirstCopy first;
    // Another process floods the port: connection after connection, each with many lines.
    QProcess flood;
    // Each connection offers 100000 lines of 5 bytes, 500000 bytes in all. When the listener
    // closes early, sending fails with an OSError, which the script swallows before it connects
    // again. The flushed print matters because output to a pipe is otherwise buffered and the wait
    // for a line would run out.
    const QString script
        = QStringLiteral("import socket\n"
                         "lines = b'show\\n' * 100000\n"
                         "print('flooding', flush=True)\n"
                         "while True:\n"
                         "    try:\n"
                         "        with socket.create_connection(('127.0.0.1', %1)) as s:\n"
                         "            s.sendall(lines)\n"
                         "    except OSError:\n"
                         "        pass\n")
              .arg(first.port);
    flood.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script });
    ASSERT_TRUE(flood.waitForStarted(5000));
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return flood.canReadLine(); }, df::testing::kPatienceMs));

    // The loop this listener runs on keeps serving a timer while the flood goes on.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    // Twenty ticks of 10ms take about 200ms of real time, which a loop stuck reading one client
    // could not deliver.
    EXPECT_TRUE(df::testing::waitUntil([&] { return ticks >= 20; }, df::testing::kPatienceMs));
    EXPECT_EQ(flood.state(), QProcess::Running) << "the flood was on all along";
    EXPECT_EQ(first.shows, 0) << "no time has passed on the clock";
    first.mergeWindowPasses();
    EXPECT_EQ(first.shows, 1) << "every request of the flood so far is one raise";
    flood.kill();
    flood.waitForFinished(5000);
    // Lets the loop deal with connections the killed process left behind before the next window is
    // closed.
    df::testing::waitUntil([] { return false; }, 100);
    first.mergeWindowPasses();
    const int afterFlood = first.shows;
    EXPECT_LE(afterFlood, 2) << "the last requests are one raise more at most";
    // A further window without requests must add nothing, so no raise is left pending.
    first.mergeWindowPasses();
    EXPECT_EQ(first.shows, afterFlood);
    EXPECT_LE(first.claim.clientCount(), df::InstanceClaim::kMaxClients);
}

TEST(InstanceClaim, APortHeldByAnotherProgramThatSaysNothingStartsNormallyAfterOneSecond)
{
    df::testing::FakeClock clock;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    df::InstanceClaim copy(clock, silent.serverPort());
    std::optional<Outcome> result;
    // Started without run, because the test has to look at the result while the claim is still
    // waiting.
    auto task = store(copy.claim(), result);
    ASSERT_TRUE(df::testing::waitUntil([&] { return silent.hasPendingConnections(); },
                                       df::testing::kPatienceMs));
    // Time moves only after the connection has reached the silent listener; 999ms and then 1ms
    // make exactly the second allowed.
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
        // These 17 bytes are fewer than the greeting's 21 and run adds no time, so the claim must
        // refuse on what has arrived.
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
    // Only root may start a process under another user id.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    // A copy run by another user greets exactly like ours; it must not receive our "show".
    const quint16 port = freePort();
    // Listens before it prints ready, so the port is open once that line is read. It then sends
    // the exact greeting and prints whatever comes back, which would reveal a show.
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
    // The ready line was already read, so what remains can only be the report of what the copy
    // sent.
    EXPECT_FALSE(other.readAllStandardOutput().contains("show"));
}
