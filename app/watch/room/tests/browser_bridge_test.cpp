/*
 * Checks over real local sockets that a browser extension can upgrade to a connection with the
 * bridge, that its messages become film state and user actions, and that commands travel back. Rig
 * ties a bridge to a fake clock and counts its signals; fake or silent extensions and raw sockets
 * play the other end. Network events happen in real time and are awaited with a patience limit,
 * while the bridge's own time limits run only when a test advances the clock. So a test first
 * waits until the bridge has seen an event and only then moves the clock or compares counters.
 */
#include "bridge_client.h"
#include "watch/room/browser_bridge.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <sys/socket.h>

using df::BrowserAction;
using df::BrowserBridge;
using df::Json;
using df::Millis;
using df::TabAction;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

// The list holds two ids, as the last test checks, so these two constants cover it whole.
const QString kId = BrowserBridge::extensionIds().first();
const QString kOtherId = BrowserBridge::extensionIds().last();

// A bridge on free ports with the fake clock, counting its notifications and actions.
struct Rig
{
    // The slots capture this, so a Rig has to stay at one address for as long as its bridge can
    // signal.
    Rig()
        : bridge(clock, freePorts(5))
    {
        QObject::connect(&bridge, &BrowserBridge::changed, [this] { ++notified; });
        QObject::connect(&bridge, &BrowserBridge::userAction, [this](const BrowserAction &a) {
            actions.append(a);
        });
    }

    // Uses EXPECT because an ASSERT cannot return from a function that yields a value. If no port
    // was bound the result is 0, and the test goes on to fail at its first connection.
    quint16 listen()
    {
        EXPECT_TRUE(await(bridge.start()));
        return bridge.port().value_or(0);
    }

    // Connects an extension and waits for the bridge to take it.
    bool join(FakeExtension &extension)
    {
        // Read before opening, so a notification that arrives during the handshake counts. Waiting
        // for a new notification as well as connected() matters when an earlier connection might
        // still make connected() true.
        const int before = notified;
        return extension.open(bridge.port().value_or(0))
            && waitUntil([&] { return notified > before && bridge.connected(); }, kPatienceMs);
    }

    // Connects an extension that never answers and waits for the bridge to take it.
    bool join(SilentExtension &extension)
    {
        // Looks at connected() alone, so it proves something only while the bridge has no other
        // connection.
        return extension.open(bridge.port().value_or(0))
            && waitUntil([&] { return bridge.connected(); }, kPatienceMs);
    }

    // Says something and waits until the bridge has read it, whether or not it notified.
    void tell(FakeExtension &extension, const std::function<void()> &say)
    {
        // sync() makes a round trip after the message, so once it returns the bridge has read what
        // was said. That is what lets a test expect zero changes without waiting for a timeout. If
        // the sync fails, only this function is left: the test is marked failed, runs on, and
        // changes keeps its old value.
        const int before = notified;
        say();
        ASSERT_TRUE(extension.sync());
        changes = notified - before;
    }

    // Goes through the overload above, so the count in changes is taken the same way.
    void tell(FakeExtension &extension, const Json &message)
    {
        tell(extension, [&] { extension.say(message); });
    }

    // Declared before the bridge, so it is built first and destroyed last. Advancing it is what
    // makes the bridge's time limits and pings run.
    FakeClock clock;
    BrowserBridge bridge;
    int notified = 0;
    // Set anew by each completed tell(); notifications from joins or closing connections do not
    // enter it.
    int changes = 0; // notifications of the last tell()
    QList<BrowserAction> actions;
};

// One request and whether it must be upgraded. A default Upgrade is the request that passes, as
// the rightOrigin row shows.
struct GateCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    Upgrade request;
    bool upgrades;
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

// Starts from the request that passes and applies the change to it, so a row states only what sets
// it apart.
Upgrade with(std::function<void(Upgrade &)> change)
{
    Upgrade request;
    change(request);
    return request;
}

// The tail goes directly after the id, which lets a row test text that follows an otherwise right
// origin.
QByteArray origin(const QString &id, const QString &tail = {})
{
    return (QStringLiteral("chrome-extension://") + id + tail).toUtf8();
}

// The parameterised tests run under the suite name Requests/BridgeGate, so the plain TEST further
// down can use the name BridgeGate without this fixture.
class BridgeGate : public ::testing::TestWithParam<GateCase>
{
};

// Everything but a proper upgrade from the extension to this port is refused before any upgrade.
TEST_P(BridgeGate, AnswersForbiddenUnlessPathUpgradeOriginAndHostAllPass)
{
    const GateCase &c = GetParam();
    Rig rig;
    const quint16 port = rig.listen();
    // The head is built only now because its Host has to name the port the bridge really got.
    const QByteArray reply = exchange(port, c.request.head(port));
    if (c.upgrades) {
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 101")) << reply.constData();
        // Waits instead of checking at once: the reply can be here before the bridge counts the
        // connection.
        EXPECT_TRUE(waitUntil([&] { return rig.bridge.connected(); }, kPatienceMs));
        return;
    }
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 403")) << reply.constData();
    // Searches the whole reply, so a 403 followed by an upgrade would fail as well.
    EXPECT_FALSE(reply.contains("101"));
    EXPECT_FALSE(rig.bridge.connected());
    EXPECT_EQ(rig.notified, 0);
}

// Each refused row spoils one field of the good request, so a refusal can be pinned on that field.
// Among the origins, foreignId has the right length and plausible letters but is no known id,
// letterQ changes only the first letter, upperCase shows that case counts, and webOrigin puts the
// right id behind another scheme. For the host, both the name and the port have to fit: a right
// address with port 1, or with no port, is refused.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    BridgeGate,
    ::testing::Values(
        GateCase { "rightOrigin", {}, true },
        GateCase { "otherBuild", with([](Upgrade &u) { u.origin = origin(kOtherId); }), true },
        GateCase { "localhostAndSpaces",
                   with([](Upgrade &u) {
                       // PORT is a placeholder that head(port) fills in with the listening port.
                       u.host = "localhost:PORT";
                       // Spaces around the header's value must be trimmed before the comparison,
                       // while text joined to the id, as in trailingText, must not be tolerated.
                       u.origin = "  " + origin(kId) + " ";
                   }),
                   true },
        GateCase { "otherPath", with([](Upgrade &u) { u.path = "/watch"; }), false },
        GateCase { "trailingSlash", with([](Upgrade &u) { u.path = "/df-watch/"; }), false },
        GateCase { "noUpgrade", with([](Upgrade &u) { u.upgrade = false; }), false },
        GateCase { "noOrigin", with([](Upgrade &u) { u.origin.reset(); }), false },
        GateCase { "foreignId",
                   with([](Upgrade &u) { u.origin = origin(QString(32, QLatin1Char('a'))); }),
                   false },
        GateCase { "letterQ",
                   with([](Upgrade &u) { u.origin = origin(QString(kId).replace(0, 1, "q")); }),
                   false },
        GateCase { "upperCase", with([](Upgrade &u) { u.origin = origin(kId.toUpper()); }), false },
        GateCase { "trailingText", with([](Upgrade &u) { u.origin = origin(kId, "/x"); }), false },
        GateCase {
            "webOrigin", with([](Upgrade &u) { u.origin = "https://" + kId.toUtf8(); }), false },
        GateCase { "otherHost", with([](Upgrade &u) { u.host = "example.com:PORT"; }), false },
        GateCase { "otherPort", with([](Upgrade &u) { u.host = "127.0.0.1:1"; }), false },
        GateCase { "hostWithoutPort", with([](Upgrade &u) { u.host = "127.0.0.1"; }), false }),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST(BridgeGate, RefusesAHeadTooLongToRead)
{
    Rig rig;
    const quint16 port = rig.listen();
    Upgrade request;
    const QByteArray head = request.head(port);
    // Cuts the blank line's two bytes off a good head, adds one header whose value alone is
    // kMaxHead long, and ends the head again. The request is proper apart from its length, so the
    // length is what gets it refused.
    const QByteArray padded = head.left(head.size() - 2)
        + "X-Pad: " + QByteArray(BrowserBridge::kMaxHead, 'x') + "\r\n\r\n";
    EXPECT_TRUE(exchange(port, padded).startsWith("HTTP/1.1 403"));
    EXPECT_FALSE(rig.bridge.connected());
}

// A raw connection to the bridge that may send part of a request and then nothing more.
struct HalfSent
{
    explicit HalfSent(quint16 port)
    {
        // Both signals are connected before connectToHost(), so an early failure is recorded too.
        // A reset shows up as an error, an orderly close as a disconnect; either sets the flag,
        // and nothing clears it again.
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Kept in a field because a constructor cannot use ASSERT; the tests assert it before they
        // send.
        connected = waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                              kPatienceMs);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Pushes the bytes to the system now instead of leaving them for a later turn of the event
        // loop.
        socket.flush();
    }
    bool closedByTheBridge()
    {
        return waitUntil([this] { return closed; }, kPatienceMs);
    }
    // Still open after the bridge had its turn at everything sent so far.
    bool stillOpen()
    {
        settle();
        // The condition is never true, so this spends its full 20 ms. Showing that nothing happens
        // needs some real time in which a close could have arrived.
        waitUntil([] { return false; }, 20);
        return !closed;
    }
    QByteArray reply()
    {
        // Ends at the first bytes, or when the connection closes without any. What it returns may
        // be only the start of a reply, which is enough for checking the status line.
        waitUntil([this] { return socket.bytesAvailable() > 0 || closed; }, kPatienceMs);
        return socket.readAll();
    }

    QTcpSocket socket;
    bool connected = false;
    bool closed = false;
};

// Whether the bridge has taken the connection in (accepted it and started its time).
bool bridgeHolds(const BrowserBridge &bridge, int count)
{
    return waitUntil([&] { return bridge.waiting() == count; }, kPatienceMs);
}

TEST(BridgeWaiting, AHeadMustArriveWithinFiveSeconds)
{
    Rig rig;
    const quint16 port = rig.listen();
    // A complete, acceptable head. The cases send less and less of what is missing from it, so
    // time is the only reason to close them.
    const QByteArray head = Upgrade().head(port);
    struct Case
    {
        const char *what;
        QByteArray sent;
    };
    // indexOf("\r\n") + 2 keeps the request line with its line end. chopped(2) removes just the
    // final line end, so every header is there but the head is not finished.
    const Case cases[] = {
        { "nothing at all", {} },
        { "the request line only", head.left(head.indexOf("\r\n") + 2) },
        { "all but the blank line", head.chopped(2) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HalfSent stalled(port);
        ASSERT_TRUE(stalled.connected);
        stalled.send(c.sent);
        // Needed before the clock moves: the limit runs from the moment the bridge accepts the
        // connection. Were the clock advanced earlier, the limit would start late and the socket
        // would still be open at the last millisecond.
        ASSERT_TRUE(bridgeHolds(rig.bridge, 1));
        // Stops one millisecond short of the limit and then takes that millisecond, which pins the
        // boundary from both sides.
        rig.clock.advance(BrowserBridge::kHeadLimit - 1ms);
        EXPECT_TRUE(stalled.stillOpen());
        rig.clock.advance(1ms);
        EXPECT_TRUE(stalled.closedByTheBridge());
        // The rounds share one bridge, so the count has to be back at zero for the next round to
        // wait for exactly 1.
        EXPECT_EQ(rig.bridge.waiting(), 0);
        EXPECT_FALSE(rig.bridge.connected());
    }

    // A head that ends just inside the limit is upgraded, and its connection then lives on.
    HalfSent slow(port);
    ASSERT_TRUE(slow.connected);
    // Twenty bytes open the wait; the rest follows one millisecond before the limit. The clock
    // stands still after that, so however long the delivery really takes, the head counts as in
    // time.
    slow.send(head.left(20));
    ASSERT_TRUE(bridgeHolds(rig.bridge, 1));
    rig.clock.advance(BrowserBridge::kHeadLimit - 1ms);
    slow.send(head.mid(20));
    EXPECT_TRUE(slow.reply().startsWith("HTTP/1.1 101"));
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.connected(); }, kPatienceMs));
    EXPECT_EQ(rig.bridge.waiting(), 0);
    // Another full limit passes. If the head's timer were still running after the upgrade, it
    // would close this connection here.
    rig.clock.advance(BrowserBridge::kHeadLimit);
    EXPECT_TRUE(slow.stillOpen());
    EXPECT_TRUE(rig.bridge.connected());
}

TEST(BridgeWaiting, OnlyEightWaitAndTheOldestGoesFirst)
{
    Rig rig;
    const quint16 port = rig.listen();
    // Thirty bytes do not complete the head, so each of these connections stays among the waiting.
    const QByteArray partial = Upgrade().head(port).left(30);
    // Hundreds of half-sent requests, as a hostile page or process would open: the bridge holds
    // the newest eight and closes the rest.
    constexpr int kStalled = 200;
    // Held by pointer because the sockets cannot be moved and their slots capture the object's
    // address.
    std::vector<std::unique_ptr<HalfSent>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<HalfSent>(port));
        // Each connection is up before the next one starts, so the index in the vector follows the
        // age of the connection.
        ASSERT_TRUE(stalled.back()->connected) << i;
        stalled.back()->send(partial);
    }
    // The clock has not moved, so these closings come from the cap and not from the time limit.
    // With eight allowed, 200 - 8 = 192 connections must close.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::count_if(
                       stalled.begin(), stalled.end(), [](const auto &s) { return s->closed; })
                == kStalled - BrowserBridge::kMaxWaiting;
        },
        kPatienceMs));
    EXPECT_EQ(rig.bridge.waiting(), BrowserBridge::kMaxWaiting);
    // Checks which ones went and not just how many: indexes 0 to 191 are closed, 192 to 199 are
    // still open.
    for (int i = 0; i < kStalled; ++i)
        EXPECT_EQ(stalled[size_t(i)]->closed, i < kStalled - BrowserBridge::kMaxWaiting) << i;

    // The extension still gets in, pushing out the oldest that waits.
    FakeExtension extension;
    // An extension counts as waiting until its head is read, so it is briefly the ninth and pushes
    // out index 192. Once upgraded it leaves the count, and seven stalled ones remain.
    ASSERT_TRUE(rig.join(extension));
    EXPECT_TRUE(stalled[kStalled - BrowserBridge::kMaxWaiting]->closedByTheBridge());
    EXPECT_TRUE(stalled.back()->stillOpen());

    // A refused request is answered and closed; it leaves the count.
    EXPECT_TRUE(exchange(port, Upgrade().head(port).replace("/df-watch", "/other"))
                    .startsWith("HTTP/1.1 403"));
    // Now time does the rest: the stalled ones that the cap spared reach their limit together.
    rig.clock.advance(BrowserBridge::kHeadLimit);
    for (const auto &s : stalled)
        EXPECT_TRUE(s->closedByTheBridge());
    EXPECT_EQ(rig.bridge.waiting(), 0);
    EXPECT_TRUE(rig.bridge.connected()) << "the upgraded connection is not waiting";
}

TEST(BridgePorts, TakesTheFirstFreePortAndFailsWhenAllAreTaken)
{
    FakeClock clock;
    const QList<quint16> ports = freePorts(5);
    // Must stop the test if it fails, since the ports are used by index below.
    ASSERT_EQ(ports.size(), 5);
    QTcpServer first, second;
    // Takes the first two ports, so the bridge has to pass over both and settle on ports[2].
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, ports[0]));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, ports[1]));
    {
        // Lives in its own block so that its end frees ports[2], which the servers below then
        // take.
        BrowserBridge bridge(clock, ports);
        EXPECT_TRUE(await(bridge.start()));
        EXPECT_EQ(bridge.port(), ports[2]);
        // A second start() succeeds without moving to another port.
        EXPECT_TRUE(await(bridge.start())) << "already listening";
        EXPECT_EQ(bridge.port(), ports[2]);
    }
    std::vector<std::unique_ptr<QTcpServer>> rest;
    // Together with the two servers above, these occupy all five ports.
    for (int i = 2; i < 5; ++i) {
        rest.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(rest.back()->listen(QHostAddress::LocalHost, ports[i]));
    }
    BrowserBridge bridge(clock, ports);
    EXPECT_FALSE(await(bridge.start()));
    // After a failed start the port is empty and not 0 or the last one tried.
    EXPECT_FALSE(bridge.port());
    bridge.open(QStringLiteral("https://www.netflix.com/watch/1")); // nowhere to send: nothing
    EXPECT_FALSE(bridge.connected());
}

// A bridge with the extension connected.
class Connected : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.listen();
        // A fatal failure in SetUp() keeps the test body from running, so the tests can take the
        // connection as given.
        ASSERT_TRUE(rig.join(extension));
    }

    // Declared before the extension, so the extension goes first and the bridge is still there
    // when its socket closes.
    Rig rig;
    FakeExtension extension;
};

// The two aliases below give their tests suite names of their own while sharing this one fixture
// class.
class BridgeMessages : public Connected
{
};
using BridgePosition = BridgeMessages;
using BridgeCommands = BridgeMessages;

// A status message and what the bridge must hold afterwards. An empty optional means that the
// bridge has no such value, and the times are in milliseconds.
struct StatusCase
{
    const char *name;
    Json status;
    std::optional<QString> url;
    std::optional<QString> service;
    std::optional<QString> title;
    bool ready;
    bool playing;
    qint64 position;
    qint64 duration;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds the message of a paused two-hour film, one second in, and applies the changes to it. A
// kDrop value removes its key and anything else replaces or adds it: status({ { "pos", kDrop } })
// sends a status with no "pos" at all.
Json status(std::initializer_list<std::pair<const char *, Json>> changes)
{
    Json message { { "t", "status" },    { "url", "https://www.netflix.com/watch/81" },
                   { "title", "Heist" }, { "ready", true },
                   { "playing", false }, { "pos", 1000 },
                   { "dur", 7200000 } };
    for (const auto &[key, value] : changes) {
        if (value.is_discarded())
            message.erase(key);
        else
            message[key] = value;
    }
    return message;
}

// A discarded value cannot occur in real JSON text, so it cannot be mistaken for something to
// send, as null could.
const Json kDrop = Json(Json::value_t::discarded);
// Must stay equal to the url in status(), since the expected values rely on it.
const QString kNetflix = QStringLiteral("https://www.netflix.com/watch/81");

// Adds only the parameter interface. TestWithParam would bring in a second Test base next to the
// one from Connected.
class BridgeStatus : public Connected, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(BridgeStatus, StoresWhatTheTabReports)
{
    const StatusCase &c = GetParam();
    // Sets the blocked flag first; without it, the check below that a status clears the flag would
    // pass on a fresh bridge.
    extension.say({ { "t", "blocked" } });
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.blocked(); }, kPatienceMs));
    // Read after the blocked message has been taken in, so the wait below ends on the notification
    // for the status.
    const int before = rig.notified;
    extension.say(c.status);
    ASSERT_TRUE(waitUntil([&] { return rig.notified > before; }, kPatienceMs));
    const BrowserBridge &b = rig.bridge;
    EXPECT_EQ(b.url(), c.url);
    EXPECT_EQ(b.service(), c.service);
    EXPECT_EQ(b.title(), c.title);
    EXPECT_EQ(b.ready(), c.ready);
    EXPECT_EQ(b.playing(), c.playing);
    EXPECT_EQ(b.lastPosition(), Millis(c.position));
    EXPECT_EQ(b.duration(), Millis(c.duration));
    EXPECT_FALSE(b.blocked()) << "a status clears it";
    // A film needs all three: ready, a known service and a duration above zero. The beyondWhole
    // row is ready and has a service, but its duration reads as 0, so it is no film.
    EXPECT_EQ(b.hasFilm(), c.ready && c.service && c.duration > 0);
}

// The rows fix how odd values are read. Flags are true only for JSON true, so "true" and 1 both
// count as false. Times round half up: 1234.6 gives 1235 and 99.5 gives 100. Negative, textual and
// missing positions give 0. 9007199254740992, which is 2 to the 53rd, is still accepted; the next
// double, two higher, gives 0, and so does 1e300. An https address of an unknown site is kept
// without a service, while the http one is dropped altogether.
INSTANTIATE_TEST_SUITE_P(
    Messages,
    BridgeStatus,
    ::testing::Values(
        StatusCase { "film", status({}), kNetflix, "Netflix", "Heist", true, false, 1000, 7200000 },
        StatusCase { "playing",
                     status({ { "playing", true } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     true,
                     1000,
                     7200000 },
        StatusCase { "readyAsText",
                     status({ { "ready", "true" }, { "playing", 1 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     false,
                     false,
                     1000,
                     7200000 },
        StatusCase { "negative",
                     status({ { "pos", -5 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "numberAsText",
                     status({ { "pos", "5" } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "missing",
                     status({ { "pos", kDrop }, { "title", kDrop } }),
                     kNetflix,
                     "Netflix",
                     std::nullopt,
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "halfUp",
                     status({ { "pos", 1234.6 }, { "dur", 99.5 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     1235,
                     100 },
        StatusCase { "largestWhole",
                     status({ { "pos", 9007199254740992.0 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     9007199254740992LL,
                     7200000 },
        StatusCase { "beyondWhole",
                     status({ { "pos", 9007199254740994.0 }, { "dur", 1e300 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     0 },
        StatusCase { "notAService",
                     status({ { "url", "https://films.example.org/a.mp4" } }),
                     "https://films.example.org/a.mp4",
                     std::nullopt,
                     "Heist",
                     true,
                     false,
                     1000,
                     7200000 },
        StatusCase { "notPlayable",
                     status({ { "url", "http://www.netflix.com/watch/81" } }),
                     std::nullopt,
                     std::nullopt,
                     "Heist",
                     true,
                     false,
                     1000,
                     7200000 },
        StatusCase { "urlNotText",
                     status({ { "url", 5 }, { "title", 7 } }),
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     true,
                     false,
                     1000,
                     7200000 }),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// 1e400 overflows a double: the JSON helper alone would refuse the whole message.
TEST_F(BridgeMessages, ReadsAnOverflowingNumberAsZeroAndKeepsTheRest)
{
    // Sent as raw text because a Json number could not carry 1e400.
    rig.tell(extension, [&] {
        extension.sayText(
            QStringLiteral(R"({"t":"status","url":"https://www.netflix.com/watch/81",)"
                           R"("title":"Heist","ready":true,"pos":1e400,"dur":5000})"));
    });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.bridge.lastPosition(), 0ms);
    EXPECT_EQ(rig.bridge.duration(), 5000ms);
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Heist"));
}

TEST_F(BridgeMessages, DropsOversizedBinaryMalformedAndUnknownFramesWithoutNotifying)
{
    // The parts around the title are plain ASCII, so their size in bytes is also their length in
    // UTF-16 units, which sized() depends on.
    const std::string head = R"({"t":"status","url":"https://www.netflix.com/watch/81","title":")";
    const std::string tail = R"(","ready":true,"dur":5000})";
    // A title of "€" (three bytes each) that makes the text exactly `units` long.
    const auto sized = [&](qsizetype units) {
        // Each "€" is one unit in a QString, so the fill is simply what head and tail leave over.
        const qsizetype fill = units - qsizetype(head.size() + tail.size());
        return QString::fromStdString(head) + QString(fill, QChar(0x20AC))
            + QString::fromStdString(tail);
    };
    // Most of these are close to something acceptable, so that just one thing can get them
    // dropped: the first is one unit too long, the binary frame holds a valid status, and the two
    // kinds at the end sit in an otherwise complete status.
    const QList<std::pair<const char *, std::function<void()>>> dropped {
        { "20000 units", [&] { extension.sayText(sized(BrowserBridge::kMaxText)); } },
        { "binary",
          [&] {
              extension.socket.sendBinaryMessage(QByteArray::fromStdString(status({}).dump()));
          } },
        { "array", [&] { extension.sayText(QStringLiteral("[1, 2]")); } },
        { "text", [&] { extension.sayText(QStringLiteral("\"status\"")); } },
        { "malformed", [&] { extension.sayText(QStringLiteral("{\"t\": \"status\"")); } },
        { "unknown kind",
          [&] {
              extension.say(status({ { "t", "hello" } }));
          } },
        { "kind not text",
          [&] {
              extension.say(status({ { "t", 1 } }));
          } },
    };
    for (const auto &[name, say] : dropped) {
        SCOPED_TRACE(name);
        // tell() returns after the bridge has read the frame, so zero changes means ignored and
        // not merely late.
        rig.tell(extension, say);
        EXPECT_EQ(rig.changes, 0);
        EXPECT_FALSE(rig.bridge.ready());
        EXPECT_FALSE(rig.bridge.title());
    }
    // One unit shorter than the first case and accepted. It comes over the same connection, so it
    // also shows that the dropped frames did not end it.
    rig.tell(extension, [&] { extension.sayText(sized(BrowserBridge::kMaxText - 1)); });
    EXPECT_EQ(rig.changes, 1) << "19999 units of three-byte letters are within the byte cap";
    EXPECT_TRUE(rig.bridge.ready());
    // The title arrives at its full length, neither cut nor with its letters altered in number.
    EXPECT_EQ(rig.bridge.title()->size(),
              BrowserBridge::kMaxText - 1 - qsizetype(head.size()) - qsizetype(tail.size()));
    EXPECT_TRUE(rig.bridge.connected());
}

TEST_F(BridgeMessages, TabUserAndBlockedChangeOnlyTheirOwnPart)
{
    // Starts from a playing film with each part filled in, so that whatever a later message clears
    // or spares can be seen.
    rig.tell(extension, status({ { "playing", true }, { "pos", 4000 } }));
    ASSERT_TRUE(rig.bridge.hasFilm());

    // 5000.4 rounds to 5000, and that value goes both into the reported action and into the stored
    // position.
    rig.tell(extension, { { "t", "user" }, { "action", "seek" }, { "pos", 5000.4 } });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.actions, (QList<BrowserAction> { { TabAction::seek, 5000ms } }));
    EXPECT_EQ(rig.bridge.lastPosition(), 5000ms);

    // An unknown action, one that is not text, and none at all. Two of them carry position 1,
    // which must not replace the stored 5000.
    for (const Json &odd : { Json { { "t", "user" }, { "action", "stop" }, { "pos", 1 } },
                             Json { { "t", "user" }, { "action", 3 }, { "pos", 1 } },
                             Json { { "t", "user" } } }) {
        SCOPED_TRACE(odd.dump());
        rig.tell(extension, odd);
        EXPECT_EQ(rig.changes, 1) << "notifies all the same";
        EXPECT_EQ(rig.actions.size(), 1) << "but is no action";
        EXPECT_EQ(rig.bridge.lastPosition(), 5000ms);
    }

    // A negative position is read as 0 here, just as in a status.
    rig.tell(extension, { { "t", "user" }, { "action", "pause" }, { "pos", -3 } });
    EXPECT_EQ(rig.actions.last(), (BrowserAction { TabAction::pause, 0ms }));

    // Clears the service and the ready flag, and with them hasFilm(). The bridge still says
    // playing although the user paused just before: a user message does not touch that flag.
    rig.tell(extension, { { "t", "tab" } });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_FALSE(rig.bridge.service());
    EXPECT_FALSE(rig.bridge.ready());
    EXPECT_FALSE(rig.bridge.hasFilm());
    EXPECT_EQ(rig.bridge.url(), kNetflix) << "the rest stays";
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Heist"));
    EXPECT_TRUE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.duration(), 7200000ms);
}

TEST_F(BridgePosition, RunsOnWhilePlayingForAtMostFiveSeconds)
{
    // The guess is the last reported position plus the time passed since. Two seconds on, 60000
    // gives 62000; after ten it would be 70000, but the cap of five seconds holds it at 65000.
    rig.tell(extension, status({ { "playing", true }, { "pos", 60000 } }));
    EXPECT_EQ(rig.bridge.position(), 60000ms);
    rig.clock.advance(2s);
    EXPECT_EQ(rig.bridge.position(), 62000ms);
    rig.clock.advance(8s);
    EXPECT_EQ(rig.bridge.position(), 65000ms);

    rig.tell(extension, status({ { "playing", false }, { "pos", 60000 } }));
    rig.clock.advance(3s);
    EXPECT_EQ(rig.bridge.position(), 60000ms) << "a paused film stands";
}

TEST_F(BridgeCommands, SendTheRoomsCommandsAndUpdateTheGuessQuietly)
{
    rig.tell(extension, status({ { "playing", true }, { "pos", 60000 } }));
    const int before = rig.notified;

    // Six messages in a row, compared below in order. A position is sent only when one is given,
    // and the duck level is clamped to the range 0 to 1: 1.7 becomes 1.0 and -1 becomes 0.0.
    rig.bridge.command(QStringLiteral("pause"), Millis(90500));
    rig.bridge.command(QStringLiteral("play"));
    rig.bridge.duck(0.35);
    rig.bridge.duck(1.7);
    rig.bridge.duck(-1);
    rig.bridge.open(QStringLiteral("https://www.netflix.com/watch/9"));
    ASSERT_TRUE(extension.hears(6));
    const QList<Json> expected {
        { { "t", "cmd" }, { "command", { { "action", "pause" }, { "pos", 90500 } } } },
        { { "t", "cmd" }, { "command", { { "action", "play" } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.35 } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 1.0 } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.0 } } } },
        { { "t", "open" }, { "url", "https://www.netflix.com/watch/9" } },
    };
    EXPECT_EQ(extension.heard, expected);
    EXPECT_EQ(rig.notified, before) << "the next status corrects the guess";

    // Commands change the bridge's own guess without a word from the tab. After the pause, three
    // seconds leave 90500 as it is; after playing from 1000, one second gives 2000.
    rig.bridge.command(QStringLiteral("pause"), Millis(90500));
    rig.clock.advance(3s);
    EXPECT_FALSE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.position(), 90500ms);
    rig.bridge.command(QStringLiteral("play"), Millis(1000));
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.position(), 2000ms);
}

TEST(BridgeConnection, PingsEveryTwentySecondsFromTheNewestConnection)
{
    Rig rig;
    rig.listen();
    // Had the timer been running without a connection, the pings below would come at the wrong
    // moment.
    rig.clock.advance(25s); // nobody to ping
    FakeExtension first;
    ASSERT_TRUE(rig.join(first));
    // Leaves the first connection 15 seconds into its interval. A timer carried over would ping
    // the second one after 5 seconds, well inside the 19 that must stay silent.
    rig.clock.advance(15s);
    first.socket.close();
    // The bridge has to see the end first; otherwise the second connection would be treated as a
    // newcomer to a live one.
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    FakeExtension second;
    ASSERT_TRUE(rig.join(second));
    rig.clock.advance(19s);
    ASSERT_TRUE(second.sync()); // a ping sent by now would have arrived before the pong
    EXPECT_TRUE(second.heard.isEmpty()) << "the timer starts anew with each connection";
    rig.clock.advance(1s);
    ASSERT_TRUE(second.hears(1));
    EXPECT_EQ(second.heard.first(), (Json { { "t", "ping" } }));
    // A second ping after another 20 seconds shows that the timer repeats.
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
    // The end of a connection notifies exactly once, although several values change with it.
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

    // The answer takes a round trip: the bridge pings the live connection, gets its reply, and
    // only then refuses the newcomer.
    const QByteArray reply = exchange(port, Upgrade().head(port));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 409 Conflict\r\n")) << reply.toStdString();
    // The same again with a whole extension client, whose open() fails because the upgrade is
    // refused.
    FakeExtension intruder;
    EXPECT_FALSE(intruder.open(port));
    EXPECT_EQ(intruder.socket.state(), QAbstractSocket::UnconnectedState);

    EXPECT_FALSE(live.closed);
    EXPECT_TRUE(rig.bridge.connected());
    EXPECT_FALSE(rig.bridge.contended());
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("One"));
    // Traffic with the live connection must work in both directions after the two refusals: a
    // command reaches it, and its user action is still reported.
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
        // Only starts to connect. Waiting for it to open would not succeed here, because the
        // bridge holds the upgrade back until the ping is settled.
        restarted.dial(port);
        // Once the ping has arrived, the newcomer is waiting and the time for the answer is
        // running, so the tests may advance the clock straight away.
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
    // One millisecond before the limit the silent connection still holds its place and the
    // newcomer is not upgraded.
    rig.clock.advance(BrowserBridge::kAnswerLimit - 1ms);
    EXPECT_NE(restarted.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(rig.bridge.connected());

    rig.clock.advance(1ms);
    ASSERT_TRUE(restarted.waitOpen());
    EXPECT_TRUE(frozen.waitClosed()) << "the bridge lets the silent one go";
    // Gives the bridge a turn to handle the old connection's end, which must not clear the state
    // of the one that replaced it.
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
        // In the first case the bridge knows of the end before the newcomer dials. In the second
        // the newcomer is already waiting for the ping's answer when the old connection breaks
        // off.
        if (c.closesFirst) {
            old.socket.disconnectFromHost();
            ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
            next.dial(port);
        } else {
            next.dial(port);
            ASSERT_TRUE(old.pinged());
            old.socket.abort();
        }
        // The clock has not been advanced, so it cannot be the answer limit that lets the newcomer
        // in.
        ASSERT_TRUE(next.waitOpen());
        ASSERT_TRUE(waitUntil([&] { return rig.bridge.connected(); }, kPatienceMs));
        rig.tell(next, status({ { "title", "Next" } }));
        EXPECT_EQ(rig.bridge.title(), QStringLiteral("Next"));
    }
}

// One newcomer waits for the answer at a time; the others are refused at once. The extension
// gives up on an upgrade that takes long and tries again: the unanswered ping still counts, so
// the silent connection goes when its time is up and the next try gets in.
TEST_F(BridgeWaitingNewcomer, OnlyOneWaitsAndTheSilenceCountsAfterItLeaves)
{
    // The fixture's newcomer already holds the one waiting place, so this request gets its refusal
    // without any answer to the ping.
    EXPECT_TRUE(exchange(port, Upgrade().head(port)).startsWith("HTTP/1.1 409 Conflict\r\n"));
    EXPECT_TRUE(exchange(port, Upgrade().head(port).replace("/df-watch", "/other"))
                    .startsWith("HTTP/1.1 403 Forbidden\r\n"))
        << "the gate's checks come first";

    // Frees the waiting place. The ping sent on its behalf stays open, and its time keeps running.
    restarted.socket.abort();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.contended(); }, kPatienceMs));
    // Half the limit passes with nobody waiting and the other half after the second one dials.
    // That one has waited only half the limit when it gets in, which works only if the time is
    // counted from the first ping.
    rig.clock.advance(BrowserBridge::kAnswerLimit / 2);
    EXPECT_TRUE(rig.bridge.connected());
    FakeExtension second;
    second.dial(port);
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.contended(); }, kPatienceMs));
    rig.clock.advance(BrowserBridge::kAnswerLimit / 2);
    ASSERT_TRUE(second.waitOpen()) << "the time runs from the first ping";
    EXPECT_TRUE(frozen.waitClosed());

    // A limit left over from the old ping would end the new connection here. The third is then
    // refused because the second one answers its ping.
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
    // Twice the limit, so a timer still left from the answered ping would have run out.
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
    // Has to happen before abort(), which closes the descriptor that the option is set on.
    ASSERT_EQ(::setsockopt(
                  int(raw.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset),
              0);
    raw.socket.abort();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    EXPECT_FALSE(rig.bridge.ready());
    rig.bridge.command(QStringLiteral("play")); // nowhere to send: nothing
    // Lets a whole ping interval go by with no connection, and the bridge has to get through it
    // and still take the next one.
    rig.clock.advance(BrowserBridge::kPing);

    FakeExtension next;
    EXPECT_TRUE(rig.join(next)) << "the bridge listens on";
}

TEST(BridgeOrigin, AcceptsOnlyTheExtensionsOwnIds)
{
    EXPECT_EQ(BrowserBridge::extensionIds().size(), 2);
    for (const QString &id : BrowserBridge::extensionIds()) {
        EXPECT_EQ(id.size(), 32);
        EXPECT_TRUE(BrowserBridge::allowedOrigin("chrome-extension://" + id));
    }
    // A missing header and an empty one are different inputs, and both are refused.
    EXPECT_FALSE(BrowserBridge::allowedOrigin(std::nullopt));
    EXPECT_FALSE(BrowserBridge::allowedOrigin(QString()));
    EXPECT_FALSE(BrowserBridge::allowedOrigin("moz-extension://" + kId));
    // Twice the id, and one letter short of it: the comparison must cover the whole text, not just
    // a beginning that matches.
    EXPECT_FALSE(BrowserBridge::allowedOrigin("chrome-extension://" + kId + kId));
    EXPECT_FALSE(BrowserBridge::allowedOrigin("chrome-extension://" + kId.left(31)));
}

} // namespace
