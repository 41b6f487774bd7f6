#include "bridge_rig.h"

#include <sys/socket.h>

using df::BrowserAction;
using df::BrowserBridge;
using df::Json;
using df::Millis;
using df::TabAction;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

TEST(BridgeConnection, PingsEveryTwentySecondsFromTheNewestConnection)
{
    Rig rig;
    rig.listen();
    rig.clock.advance(25s); // nobody to ping
    FakeExtension first;
    ASSERT_TRUE(rig.join(first));
    rig.clock.advance(15s);
    first.socket.close();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    FakeExtension second;
    ASSERT_TRUE(rig.join(second));
    rig.clock.advance(19s);
    ASSERT_TRUE(second.sync()); // a ping sent by now would have arrived before the pong
    EXPECT_TRUE(second.heard.isEmpty()) << "the timer starts anew with each connection";
    rig.clock.advance(1s);
    ASSERT_TRUE(second.hears(1));
    EXPECT_EQ(second.heard.first(), (Json { { "t", "ping" } }));
    rig.clock.advance(20s);
    ASSERT_TRUE(second.hears(2));
    EXPECT_TRUE(first.heard.isEmpty());
}

TEST(BridgeConnection, ItsEndClearsTheTabButKeepsTheFilmState)
{
    Rig rig;
    rig.listen();
    FakeExtension extension;
    ASSERT_TRUE(rig.join(extension));
    rig.tell(extension, status({ { "title", "Two" } }));
    EXPECT_TRUE(rig.bridge.hasFilm());

    const int before = rig.notified;
    extension.socket.close();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    EXPECT_EQ(rig.notified, before + 1);
    EXPECT_FALSE(rig.bridge.ready());
    EXPECT_FALSE(rig.bridge.service());
    EXPECT_FALSE(rig.bridge.hasFilm());
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Two")) << "the film state outlives the link";
    EXPECT_EQ(rig.bridge.duration(), 7200000ms);
}

// Any local process can send the extension's Origin: while the extension answers pings, a
// newcomer neither takes its place nor gets to steer the film.
TEST(BridgeNewcomer, IsRefusedWhileTheLiveConnectionAnswersPings)
{
    Rig rig;
    const quint16 port = rig.listen();
    FakeExtension live;
    ASSERT_TRUE(rig.join(live));
    rig.tell(live, status({ { "title", "One" } }));

    const QByteArray reply = exchange(port, Upgrade().head(port));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 409 Conflict\r\n")) << reply.toStdString();
    FakeExtension intruder;
    EXPECT_FALSE(intruder.open(port));
    EXPECT_EQ(intruder.socket.state(), QAbstractSocket::UnconnectedState);

    EXPECT_FALSE(live.closed);
    EXPECT_TRUE(rig.bridge.connected());
    EXPECT_FALSE(rig.bridge.contended());
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("One"));
    rig.bridge.command(QStringLiteral("pause"), Millis(5000));
    ASSERT_TRUE(live.hears(1));
    EXPECT_EQ(live.heard.first()["command"]["action"], "pause");
    rig.tell(live, { { "t", "user" }, { "action", "seek" }, { "pos", 9000 } });
    EXPECT_EQ(rig.actions, QList<BrowserAction>({ { TabAction::seek, Millis(9000) } }));
    EXPECT_TRUE(intruder.heard.isEmpty());
}

// The live connection gone quiet, and a newcomer waiting for its answer to a ping.
class BridgeWaitingNewcomer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = rig.listen();
        ASSERT_TRUE(rig.join(frozen));
        restarted.dial(port);
        ASSERT_TRUE(frozen.pinged());
    }

    Rig rig;
    quint16 port = 0;
    SilentExtension frozen;
    FakeExtension restarted;
};

// A browser that froze or died without closing leaves its connection open but silent; the
// extension of the restarted browser gets in once the ping goes unanswered.
TEST_F(BridgeWaitingNewcomer, TakesThePlaceOfOneThatLeavesThePingUnanswered)
{
    EXPECT_TRUE(rig.bridge.contended());
    rig.clock.advance(BrowserBridge::kAnswerLimit - 1ms);
    EXPECT_NE(restarted.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(rig.bridge.connected());

    rig.clock.advance(1ms);
    ASSERT_TRUE(restarted.waitOpen());
    EXPECT_TRUE(frozen.waitClosed()) << "the bridge lets the silent one go";
    ASSERT_TRUE(rig.proves(restarted));
    settle();
    EXPECT_TRUE(rig.bridge.connected()) << "the old one's end changes nothing";
    rig.tell(restarted, status({ { "title", "Two" } }));
    EXPECT_TRUE(rig.bridge.hasFilm());
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Two"));
    rig.bridge.open(kNetflix);
    ASSERT_TRUE(restarted.hears(1));
    EXPECT_EQ(restarted.heard.first()["t"], "open");
    EXPECT_FALSE(rig.bridge.contended());
}

// The browser's old connection closes, before the newcomer comes or while it waits: it gets in
// at once, with no time passing.
TEST(BridgeNewcomer, GetsInAtOnceWhenTheLiveConnectionEnds)
{
    struct Case
    {
        const char *name;
        bool closesFirst;
    };
    for (const Case c :
         { Case { "closed before", true }, Case { "closed while waiting", false } }) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const quint16 port = rig.listen();
        SilentExtension old;
        ASSERT_TRUE(rig.join(old));
        FakeExtension next;
        if (c.closesFirst) {
            old.socket.disconnectFromHost();
            ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
            next.dial(port);
        } else {
            next.dial(port);
            ASSERT_TRUE(old.pinged());
            old.socket.abort();
        }
        ASSERT_TRUE(next.waitOpen());
        ASSERT_TRUE(rig.proves(next));
        rig.tell(next, status({ { "title", "Next" } }));
        EXPECT_EQ(rig.bridge.title(), QStringLiteral("Next"));
    }
}

// One newcomer waits for the answer at a time; the others are refused at once. The extension
// gives up on an upgrade that takes long and tries again: the unanswered ping still counts, so
// the silent connection goes when its time is up and the next try gets in.
TEST_F(BridgeWaitingNewcomer, OnlyOneWaitsAndTheSilenceCountsAfterItLeaves)
{
    EXPECT_TRUE(exchange(port, Upgrade().head(port)).startsWith("HTTP/1.1 409 Conflict\r\n"));
    EXPECT_TRUE(exchange(port, Upgrade().head(port).replace("/df-watch", "/other"))
                    .startsWith("HTTP/1.1 403 Forbidden\r\n"))
        << "the gate's checks come first";

    restarted.socket.abort();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.contended(); }, kPatienceMs));
    rig.clock.advance(BrowserBridge::kAnswerLimit / 2);
    EXPECT_TRUE(rig.bridge.connected());
    FakeExtension second;
    second.dial(port);
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.contended(); }, kPatienceMs));
    rig.clock.advance(BrowserBridge::kAnswerLimit / 2);
    ASSERT_TRUE(second.waitOpen()) << "the time runs from the first ping";
    EXPECT_TRUE(frozen.waitClosed());
    ASSERT_TRUE(rig.proves(second));

    rig.clock.advance(BrowserBridge::kAnswerLimit);
    FakeExtension third;
    EXPECT_FALSE(third.open(port)) << "the new connection answers";
    EXPECT_TRUE(rig.bridge.connected());
    EXPECT_FALSE(second.closed);
}

// The answer settles it: no time running out later lets the live connection go.
TEST(BridgeNewcomer, AnAnsweredPingEndsTheWait)
{
    Rig rig;
    const quint16 port = rig.listen();
    FakeExtension live;
    ASSERT_TRUE(rig.join(live));
    const QByteArray reply = exchange(port, Upgrade().head(port));
    ASSERT_TRUE(reply.startsWith("HTTP/1.1 409 Conflict\r\n"));
    rig.clock.advance(BrowserBridge::kAnswerLimit * 2);
    EXPECT_TRUE(rig.bridge.connected());
    EXPECT_FALSE(live.closed);
}

// The extension's connection breaks without a closing handshake: the bridge must not go on
// steering a browser that is gone.
TEST(BridgeConnection, ASocketErrorEndsTheConnection)
{
    Rig rig;
    rig.listen();
    SilentExtension raw;
    ASSERT_TRUE(rig.join(raw));

    // Closing with a zero linger time resets the connection.
    const linger reset { 1, 0 };
    ASSERT_EQ(::setsockopt(
                  int(raw.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset),
              0);
    raw.socket.abort();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    EXPECT_FALSE(rig.bridge.ready());
    rig.bridge.command(QStringLiteral("play")); // nowhere to send: nothing
    rig.clock.advance(BrowserBridge::kPing);

    FakeExtension next;
    EXPECT_TRUE(rig.join(next)) << "the bridge listens on";
}

} // namespace
