/*
 * Drives a listening bridge over plain TCP and checks which requests it upgrades, how long and how
 * many unfinished ones it holds, which port it takes and which origins it accepts. The gate cases
 * vary a default upgrade request and compare the start of the reply. The waiting tests leave
 * requests half sent and move the rig's clock by hand, which makes the limits exact to the
 * millisecond. Order matters there: the bridge must have counted a connection before the clock
 * moves, because its time starts when it is accepted.
 */
#include "bridge_rig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

using df::BrowserAction;
using df::BrowserBridge;
using df::Json;
using df::Millis;
using df::TabAction;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

// Both calls need a list that is not empty. They give two different builds because the list holds
// two ids, which BridgeOrigin checks at the end.
const QString kId = BrowserBridge::extensionIds().first();
const QString kOtherId = BrowserBridge::extensionIds().last();

struct GateCase
{
    const char *name;
    Upgrade request;
    // True expects a 101 and a connection that has yet to prove itself, false expects a 403.
    bool upgrades;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GateCase; a failure then shows the name instead of raw bytes.
void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

// Starts from the default request, which the rightOrigin case shows to pass, so a refusal comes
// from what the case changed.
Upgrade with(std::function<void(Upgrade &)> change)
{
    Upgrade request;
    change(request);
    return request;
}

// The tail goes in unescaped right after the id, to show that a correct id followed by more text
// is still refused.
QByteArray origin(const QString &id, const QString &tail = {})
{
    return (QStringLiteral("chrome-extension://") + id + tail).toUtf8();
}

class BridgeGate : public ::testing::TestWithParam<GateCase>
{
};

// Everything but a proper upgrade from the extension to this port is refused before any upgrade.
TEST_P(BridgeGate, AnswersForbiddenUnlessPathUpgradeOriginAndHostAllPass)
{
    const GateCase &c = GetParam();
    Rig rig;
    // The cases are built before a port is known, so their hosts carry the word PORT and the head
    // is made once the bridge listens.
    const quint16 port = rig.listen();
    const QByteArray reply = exchange(port, c.request.head(port));
    if (c.upgrades) {
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 101")) << reply.constData();
        // The count is polled because the reply reaching this side does not mean the bridge has
        // already listed the connection.
        EXPECT_TRUE(waitUntil([&] { return rig.bridge.proving() == 1; }, kPatienceMs));
        EXPECT_FALSE(rig.bridge.connected()) << "not before it proves itself";
        return;
    }
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 403")) << reply.constData();
    EXPECT_FALSE(reply.contains("101"));
    EXPECT_FALSE(rig.bridge.connected());
    // A refusal stays silent: nobody watching the bridge hears of a request that did not get
    // through.
    EXPECT_EQ(rig.notified, 0);
}

// Three cases pass: either build's id, and localhost as host with spaces around the origin. The
// refused ones change a single field, so they fix the rule exactly: the path has no trailing
// slash, the id is matched in its own case and to its end, and the host must name the bridge's
// port. The letter q matters because Chrome's ids use a to p.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    BridgeGate,
    ::testing::Values(
        GateCase { "rightOrigin", {}, true },
        GateCase { "otherBuild", with([](Upgrade &u) { u.origin = origin(kOtherId); }), true },
        GateCase { "localhostAndSpaces",
                   with([](Upgrade &u) {
                       u.host = "localhost:PORT";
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

// Shares its name with the fixture above but does not use it; the parameterized suite is
// registered under its Requests prefix.
TEST(BridgeGate, RefusesAHeadTooLongToRead)
{
    Rig rig;
    const quint16 port = rig.listen();
    Upgrade request;
    const QByteArray head = request.head(port);
    // Cuts the blank line's two bytes, adds a header whose value alone is kMaxHead bytes, and
    // closes the head again. The request is therefore complete and otherwise acceptable, which
    // leaves its length as the reason for the refusal.
    const QByteArray padded = head.left(head.size() - 2)
        + "X-Pad: " + QByteArray(BrowserBridge::kMaxHead, 'x') + "\r\n\r\n";
    EXPECT_TRUE(exchange(port, padded).startsWith("HTTP/1.1 403"));
    EXPECT_FALSE(rig.bridge.connected());
}

// A raw connection to the bridge that may send part of a request and then nothing more.
struct HalfSent
{
    // The handlers are attached before connecting so that an early failure is not missed, and a
    // reset counts as closed like an orderly end. They capture this, so the object must stay at
    // its address; the flood test holds its connections by pointer for that.
    explicit HalfSent(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Stored for the test to assert, since GoogleTest's fatal assertions cannot be used in a
        // constructor.
        connected = waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                              kPatienceMs);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Pushes the bytes towards the system now instead of leaving them in Qt's buffer until the
        // event loop next runs.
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
        // The condition is never met, so this spends its full time and gives a late close the
        // chance to show.
        waitUntil([] { return false; }, 20);
        return !closed;
    }
    QByteArray reply()
    {
        // Ends on a close as well, so a connection shut without an answer gives an empty reply at
        // once. The bytes may be just the beginning of the answer, hence callers compare its
        // start.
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
    const QByteArray head = Upgrade().head(port);
    struct Case
    {
        const char *what;
        QByteArray sent;
    };
    // The cuts run from no byte at all to a head that lacks its last two, so neither silence nor
    // near completion buys more time.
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
        // If the clock moved before the bridge accepted, the connection would start its time after
        // the jump and still have the full limit ahead.
        ASSERT_TRUE(bridgeHolds(rig.bridge, 1));
        // One millisecond short of the limit the connection is open, and at the limit itself it is
        // closed.
        rig.clock.advance(BrowserBridge::kHeadLimit - 1ms);
        EXPECT_TRUE(stalled.stillOpen());
        rig.clock.advance(1ms);
        EXPECT_TRUE(stalled.closedByTheBridge());
        EXPECT_EQ(rig.bridge.waiting(), 0);
        EXPECT_FALSE(rig.bridge.connected());
    }

    // A head that ends just inside the limit is upgraded, and its connection then has its own
    // time to prove itself.
    HalfSent slow(port);
    ASSERT_TRUE(slow.connected);
    slow.send(head.left(20));
    ASSERT_TRUE(bridgeHolds(rig.bridge, 1));
    rig.clock.advance(BrowserBridge::kHeadLimit - 1ms);
    slow.send(head.mid(20));
    EXPECT_TRUE(slow.reply().startsWith("HTTP/1.1 101"));
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.proving() == 1; }, kPatienceMs));
    EXPECT_EQ(rig.bridge.waiting(), 0);
    rig.clock.advance(BrowserBridge::kProofLimit - 1ms);
    EXPECT_TRUE(slow.stillOpen());
    EXPECT_EQ(rig.bridge.proving(), 1);
    rig.clock.advance(1ms);
    EXPECT_TRUE(slow.closedByTheBridge()) << "it never proved itself";
    EXPECT_EQ(rig.bridge.proving(), 0);
    EXPECT_FALSE(rig.bridge.connected());
    EXPECT_EQ(rig.bridge.extension(), df::ExtensionState::unproved)
        << "silent all along, as an extension saved before the key";
    // The one notification is for the change to unproved; the three stalled heads before it, on
    // the same rig, gave none.
    EXPECT_EQ(rig.notified, 1);
}

TEST(BridgeWaiting, OnlyEightWaitAndTheOldestGoesFirst)
{
    Rig rig;
    const quint16 port = rig.listen();
    const QByteArray partial = Upgrade().head(port).left(30);
    // Hundreds of half-sent requests, as a hostile page or process would open: the bridge holds
    // the newest eight and closes the rest.
    constexpr int kStalled = 200;
    std::vector<std::unique_ptr<HalfSent>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<HalfSent>(port));
        ASSERT_TRUE(stalled.back()->connected) << i;
        stalled.back()->send(partial);
    }
    // Of 200 connections eight stay, so this waits for 192 closes: indices 0 to 191 go and 192 to
    // 199 remain.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::count_if(
                       stalled.begin(), stalled.end(), [](const auto &s) { return s->closed; })
                == kStalled - BrowserBridge::kMaxWaiting;
        },
        kPatienceMs));
    EXPECT_EQ(rig.bridge.waiting(), BrowserBridge::kMaxWaiting);
    for (int i = 0; i < kStalled; ++i)
        EXPECT_EQ(stalled[size_t(i)]->closed, i < kStalled - BrowserBridge::kMaxWaiting) << i;

    // The extension still gets in, pushing out the oldest that waits.
    FakeExtension extension;
    // Joining needs a waiting place too, so the oldest survivor, index 192, is closed while the
    // newest stays.
    ASSERT_TRUE(rig.join(extension));
    EXPECT_TRUE(stalled[kStalled - BrowserBridge::kMaxWaiting]->closedByTheBridge());
    EXPECT_TRUE(stalled.back()->stillOpen());

    // A refused request is answered and closed; it leaves the count.
    EXPECT_TRUE(exchange(port, Upgrade().head(port).replace("/df-watch", "/other"))
                    .startsWith("HTTP/1.1 403"));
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
    ASSERT_EQ(ports.size(), 5);
    QTcpServer first, second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, ports[0]));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, ports[1]));
    {
        // The inner scope destroys this bridge and so frees ports[2], which one of the servers
        // below has to take.
        BrowserBridge bridge(clock, ports);
        EXPECT_TRUE(await(bridge.start()));
        EXPECT_EQ(bridge.port(), ports[2]);
        // A second start succeeds without moving to another port.
        EXPECT_TRUE(await(bridge.start())) << "already listening";
        EXPECT_EQ(bridge.port(), ports[2]);
    }
    std::vector<std::unique_ptr<QTcpServer>> rest;
    for (int i = 2; i < 5; ++i) {
        rest.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(rest.back()->listen(QHostAddress::LocalHost, ports[i]));
    }
    BrowserBridge bridge(clock, ports);
    EXPECT_FALSE(await(bridge.start()));
    EXPECT_FALSE(bridge.port());
    bridge.open(QStringLiteral("https://www.netflix.com/watch/1")); // nowhere to send: nothing
    EXPECT_FALSE(bridge.connected());
}

TEST(BridgeOrigin, AcceptsOnlyTheExtensionsOwnIds)
{
    EXPECT_EQ(BrowserBridge::extensionIds().size(), 2);
    for (const QString &id : BrowserBridge::extensionIds()) {
        EXPECT_EQ(id.size(), 32);
        EXPECT_TRUE(BrowserBridge::allowedOrigin("chrome-extension://" + id));
    }
    EXPECT_FALSE(BrowserBridge::allowedOrigin(std::nullopt));
    EXPECT_FALSE(BrowserBridge::allowedOrigin(QString()));
    EXPECT_FALSE(BrowserBridge::allowedOrigin("moz-extension://" + kId));
    // The doubled id and the one cut to 31 letters show that the whole id must match, neither a
    // beginning nor a part of it.
    EXPECT_FALSE(BrowserBridge::allowedOrigin("chrome-extension://" + kId + kId));
    EXPECT_FALSE(BrowserBridge::allowedOrigin("chrome-extension://" + kId.left(31)));
}

} // namespace
