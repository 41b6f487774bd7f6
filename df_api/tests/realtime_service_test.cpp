// The stand-in's realtime service from raw sockets: its gate before any upgrade, frames it
// refuses, broadcasts passed on unchanged and in order under latency, silent sockets, and the
// hold that makes the relay read its clock late.

#include "realtime_fixture.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QWebSocket>

namespace df::testing {
namespace {

using namespace std::chrono_literals;

// The handshakes share one well-formed key; the tests read only the status line, so the accept
// value a server derives from it is never compared.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// What the server answers to one raw handshake: its status line, or empty.
QByteArray statusLineOf(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A connection that fails gives an empty line, which then fails the caller's startsWith check
    // under the name of its case.
    if (!socket.waitForConnected(kPatienceMs))
        return {};
    socket.write(request);
    QByteArray answer;
    // The status line may arrive in pieces, so reads add up until the first line break. The loop
    // also ends when the peer closes or sends nothing more for kPatienceMs.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(kPatienceMs))
        answer += socket.readAll();
    // Without a line break indexOf gives -1, and left(-1) of a byte array is empty, so half a
    // status line is not taken for an answer.
    return answer.left(answer.indexOf("\r\n"));
}

// A WebSocket peer that speaks frames by hand and keeps what arrives.
class RawPeer
{
public:
    // Waits inside the constructor, so a test can send at once. Running out of patience does not
    // throw; it leaves `connected` false for the test to check.
    explicit RawPeer(const QUrl &url)
    {
        // Connected before open(), so that even the first frame is kept. The handler captures
        // `this`, and its connection ends with _socket, which is a member.
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString &t) {
            frames.push_back(parseJson(t.toUtf8()));
        });
        _socket.open(url);
        connected = waitUntil([this] { return _socket.state() == QAbstractSocket::ConnectedState; },
                              kPatienceMs);
    }

    // Sends under a fresh ref and returns it, so the caller can pass it straight to replyTo().
    QString send(const QString &topic, const char *event, const Json &payload)
    {
        const QString ref = QString::number(++_ref);
        sendFrame(topic, event, payload, ref);
        return ref;
    }
    // Takes the ref from outside because a join must use one number as both ref and join_ref.
    // Before the first join, join_ref goes out as JSON null, not as an empty string.
    void sendFrame(const QString &topic, const char *event, const Json &payload, const QString &ref)
    {
        sendText(QString::fromStdString(
            Json({ { "topic", topic.toStdString() },
                   { "event", event },
                   { "payload", payload },
                   { "ref", ref.toStdString() },
                   { "join_ref",
                     _joinRef.isEmpty() ? Json(nullptr) : Json(_joinRef.toStdString()) } })
                .dump()));
    }
    // Sends the text as it is, which lets a test send something that is not a frame or not even
    // JSON.
    void sendText(const QString &text) { _socket.sendTextMessage(text); }

    // The reply to `ref` (null when none came).
    Json replyTo(const QString &ref)
    {
        Json found;
        waitUntil(
            [&] {
                // Each poll scans everything kept so far, so a reply that came before this call is
                // found too. Refs are compared as strings, the form in which sendFrame() writes
                // them.
                for (const Json &frame : frames)
                    if (frame.at("event") == "phx_reply" && frame.at("ref") == ref.toStdString())
                        found = frame;
                return !found.is_null();
            },
            kPatienceMs);
        return found;
    }
    // The first error reply after `seen` frames (null when none came).
    Json errorAfter(std::size_t seen)
    {
        Json found;
        waitUntil(
            [&] {
                // Matched by position and not by ref, because a text that cannot be parsed has no
                // ref to answer to. Callers read frames.size() before they send, so that errors
                // from earlier steps do not count.
                for (std::size_t i = seen; i < frames.size(); ++i)
                    if (frames[i].at("event") == "phx_reply"
                        && frames[i].at("payload").at("status") == "error")
                        found = frames[i];
                return !found.is_null();
            },
            kPatienceMs);
        return found;
    }
    bool join(const QString &topic, const StandinUser &user)
    {
        // The join's own ref becomes the join_ref of the frames that follow, and stays so even
        // when the join is refused.
        _joinRef = QString::number(++_ref);
        const QString ref = _joinRef;
        // With "self" false a sender does not hear its own broadcasts, which the tests rely on
        // when they expect none at the sender. The presence key is the user's id, so presence
        // diffs list people under that id.
        const Json payload = { { "config",
                                 { { "broadcast", { { "ack", false }, { "self", false } } },
                                   { "presence", { { "key", user.id.toStdString() } } },
                                   { "private", true } } },
                               { "access_token", user.accessToken.toStdString() } };
        sendFrame(topic, "phx_join", payload, ref);
        return replyTo(ref).value("payload", Json::object()).value("status", "") == "ok";
    }
    bool heartbeatAnswered()
    {
        // A heartbeat belongs to the connection and not to a joined topic, so it goes out with a
        // null join_ref. The saved value is put back before the wait, ready for the next frame on
        // the topic.
        const QString saved = std::exchange(_joinRef, {});
        const QString ref = send(QStringLiteral("phoenix"), "heartbeat", Json::object());
        _joinRef = saved;
        return replyTo(ref).value("payload", Json::object()).value("status", "") == "ok";
    }
    // Picks the payloads out afresh at each call, in order of arrival, so it can be polled inside
    // waitUntil().
    std::vector<Json> broadcasts() const
    {
        std::vector<Json> out;
        for (const Json &frame : frames)
            if (frame.at("event") == "broadcast")
                out.push_back(frame.at("payload"));
        return out;
    }
    // Asks the socket for its state now, whereas `connected` keeps what the constructor saw.
    bool open() const { return _socket.state() == QAbstractSocket::ConnectedState; }

    // Only ever appended to, so an index taken earlier stays valid for errorAfter(). Declared
    // before _socket and therefore destroyed after it, so the message handler never outlives the
    // list it writes to.
    std::vector<Json> frames;
    bool connected = false;

private:
    QWebSocket _socket;
    QString _joinRef;
    // One counter for joins and other sends: a join that takes 1 is followed by a heartbeat with
    // 2, and no two numbered requests of a peer share a ref.
    int _ref = 0;
};

class RealtimeServiceTest : public RealtimeParty
{
protected:
    // Taken from the client's own code, so the raw peers connect to the same address as the real
    // client.
    QUrl socketUrl() const { return api::RealtimeClient::endpoint(config()); }
    // Writes the request by hand so that a case can spoil one part of it, Host included. The empty
    // line at the end closes the headers; without it the server would go on waiting for more.
    QByteArray handshake(const QByteArray &method,
                         const QByteArray &target,
                         const QByteArray &host,
                         const QList<QByteArray> &headers) const
    {
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const QByteArray &header : headers)
            out += header + "\r\n";
        return out + "\r\n";
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(standin.port()); }
    QByteArray target(const QByteArray &key) const
    {
        return "/realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0";
    }
};

TEST_F(RealtimeServiceTest, TheGateAnswersWithAStatusBeforeAnyUpgrade)
{
    const QByteArray key = StandinProcess::publishableKey().toUtf8();
    // Upgrade has to stay first: the case without that header drops it with mid(1).
    const QList<QByteArray> upgrade = { "Upgrade: websocket",
                                        "Connection: Upgrade",
                                        "Sec-WebSocket-Key: " + kKey,
                                        "Sec-WebSocket-Version: 13" };
    struct Case
    {
        const char *name;
        QByteArray request;
        QByteArray status;
    };
    // The cases for 421, 404 and 426 carry the right apikey, so a refusal there cannot be put down
    // to the key. The second foreign Host has the right port, which shows that the name has to
    // match as well.
    const std::vector<Case> cases = {
        { "a proper request", handshake("GET", target(key), host(), upgrade), "101" },
        { "a foreign Host", handshake("GET", target(key), "evil.example:80", upgrade), "421" },
        { "our port on another name",
          handshake(
              "GET", target(key), "attacker.test:" + QByteArray::number(standin.port()), upgrade),
          "421" },
        { "a longer path",
          handshake("GET", "/realtime/v1/websocket/x?apikey=" + key, host(), upgrade),
          "404" },
        { "the path without websocket",
          handshake("GET", "/realtime/v1?apikey=" + key, host(), upgrade),
          "404" },
        { "no apikey", handshake("GET", "/realtime/v1/websocket", host(), upgrade), "401" },
        { "a wrong apikey", handshake("GET", target("nope"), host(), upgrade), "401" },
        { "no Upgrade header", handshake("GET", target(key), host(), upgrade.mid(1)), "426" },
        { "Connection without upgrade",
          handshake("GET",
                    target(key),
                    host(),
                    { "Upgrade: websocket",
                      "Connection: keep-alive",
                      "Sec-WebSocket-Key: " + kKey,
                      "Sec-WebSocket-Version: 13" }),
          "426" },
        { "an old protocol version",
          handshake("GET",
                    target(key),
                    host(),
                    { "Upgrade: websocket",
                      "Connection: Upgrade",
                      "Sec-WebSocket-Key: " + kKey,
                      "Sec-WebSocket-Version: 8" }),
          "426" },
        { "a malformed key",
          handshake("GET",
                    target(key),
                    host(),
                    { "Upgrade: websocket",
                      "Connection: Upgrade",
                      "Sec-WebSocket-Key: abc",
                      "Sec-WebSocket-Version: 13" }),
          "400" },
        { "POST", handshake("POST", target(key), host(), upgrade), "405" },
    };
    for (const Case &c : cases) {
        const QByteArray line = statusLineOf(standin.port(), c.request);
        EXPECT_TRUE(line.startsWith("HTTP/1.1 " + c.status)) << c.name << ": " << line.data();
        if (c.status != "101") {
            EXPECT_FALSE(line.contains("101")) << c.name;
        }
    }
}

TEST_F(RealtimeServiceTest, MalformedFramesGetAnErrorAndTheSocketStaysUp)
{
    RawPeer a(socketUrl());
    RawPeer b(socketUrl());
    ASSERT_TRUE(a.connected && b.connected);
    ASSERT_TRUE(a.join(wireTopic(), ann));
    ASSERT_TRUE(b.join(wireTopic(), bo));

    // Starts one level deep and the loop adds 99 more, which makes 100 nested lists. The payload
    // and the frame around them add two objects on top.
    QString deep = QStringLiteral("[1]");
    for (int i = 1; i < 100; ++i)
        deep = u'[' + deep + u']';
    const std::string huge(1024 * 1024, 'x');
    // The fixed ref does not get in the way: errors are found by position, and the refs this peer
    // counts up itself reach only 11 in this test.
    const auto frame = [this](const char *event, const Json &payload) {
        return QString::fromStdString(Json({ { "topic", wireTopic().toStdString() },
                                             { "event", event },
                                             { "payload", payload },
                                             { "ref", "77" },
                                             { "join_ref", nullptr } })
                                          .dump());
    };
    // A complete broadcast in itself, so when it is refused the cause is the padding added below
    // or the topic that was never joined.
    const Json forged
        = { { "type", "broadcast" }, { "event", "m" }, { "from", ann.id.toStdString() } };
    Json padded = forged;
    padded["pad"] = huge;
    struct Case
    {
        const char *name;
        QString text;
    };
    const std::vector<Case> cases = {
        { "not JSON", QStringLiteral("{\"topic\": ") },
        { "100-deep nesting",
          QStringLiteral("{\"topic\":\"phoenix\",\"event\":\"heartbeat\",\"payload\":{\"d\":")
              + deep + QStringLiteral("},\"ref\":\"1\"}") },
        { "1 MB", frame("broadcast", padded) },
        { "a list, not a frame", QStringLiteral("[1,2,3]") },
        { "a text payload", frame("broadcast", "state") },
        { "a number ref",
          QStringLiteral("{\"topic\":\"phoenix\",\"event\":\"heartbeat\",\"payload\":{},"
                         "\"ref\":5}") },
        { "an unknown event", frame("shout", Json::object()) },
        { "a broadcast without its type", frame("broadcast", { { "event", "m" } }) },
        { "a channel not joined",
          QString::fromStdString(Json({ { "topic", "realtime:watch:OTHER" },
                                        { "event", "broadcast" },
                                        { "payload", forged },
                                        { "ref", "8" } })
                                     .dump()) },
    };
    // The heartbeat after each bad text shows that the socket is not just open but still served,
    // before the next case uses it.
    for (const Case &c : cases) {
        const std::size_t seen = a.frames.size();
        a.sendText(c.text);
        EXPECT_FALSE(a.errorAfter(seen).is_null()) << c.name;
        EXPECT_TRUE(a.heartbeatAnswered()) << c.name;
    }
    // None of them reached Bo; a proper one after them does, unchanged.
    const Json proper = { { "t", "state" },
                          { "from", ann.id.toStdString() },
                          { "p", { { "pos", 2.5 }, { "title", "Caf\u00e9 \u2764\ufe0f" } } },
                          { "type", "broadcast" },
                          { "event", "m" } };
    a.send(wireTopic(), "broadcast", proper);
    ASSERT_TRUE(waitUntil([&] { return !b.broadcasts().empty(); }, kPatienceMs));
    // Frames keep their order, so a bad one passed on would have arrived before the proper one and
    // made the count more than one.
    ASSERT_EQ(b.broadcasts().size(), 1u);
    EXPECT_EQ(b.broadcasts()[0], proper);
    EXPECT_TRUE(a.broadcasts().empty());
    EXPECT_TRUE(a.open() && b.open());
}

TEST_F(RealtimeServiceTest, LatencyWithJitterKeepsEachSocketsOrder)
{
    // Set before the sockets open, so the joins run under the delays too.
    standin.realtime("POST",
                     QStringLiteral("faults"),
                     { { "latencyMs", 20 }, { "jitterMs", 80 }, { "seed", 3 } });
    RawPeer a(socketUrl());
    RawPeer b(socketUrl());
    ASSERT_TRUE(a.join(wireTopic(), ann));
    ASSERT_TRUE(b.join(wireTopic(), bo));
    constexpr int kCount = 30;
    // The frames leave back to back. Delays that differ from frame to frame would let a later one
    // overtake an earlier one unless each socket's frames wait their turn.
    for (int n = 1; n <= kCount; ++n)
        a.send(wireTopic(),
               "broadcast",
               { { "type", "broadcast" },
                 { "event", "m" },
                 { "t", "state" },
                 { "from", ann.id.toStdString() },
                 { "n", n } });
    ASSERT_TRUE(waitUntil([&] { return b.broadcasts().size() == kCount; }, kPatienceMs));
    // Frame n must stand at index n - 1: number 7 at index 6. A lost frame already fails the wait
    // above, since the count never reaches 30.
    for (int n = 1; n <= kCount; ++n)
        EXPECT_EQ(b.broadcasts()[std::size_t(n - 1)].at("n"), n);
}

TEST_F(RealtimeServiceTest, ASilentSocketIsClosedAfterAMinute)
{
    RawPeer quiet(socketUrl());
    ASSERT_TRUE(quiet.join(wireTopic(), ann));
    // The last sign of life before the clock jumps, so the silence is measured from here.
    ASSERT_TRUE(quiet.heartbeatAnswered());
    standin.advanceClock(61);
    ASSERT_TRUE(waitUntil([&] { return !quiet.open(); }, kPatienceMs));
    EXPECT_FALSE(logged("silent").empty());
    // The peer sees the close, the log names the reason, and the service must also have dropped
    // the socket from its own list.
    EXPECT_TRUE(standin.realtime("GET", QStringLiteral("sockets")).empty());
}

TEST_F(RealtimeServiceTest, APushedTokenIsCheckedAgain)
{
    RawPeer a(socketUrl());
    ASSERT_TRUE(a.join(wireTopic(), ann));
    struct Case
    {
        const char *name;
        QString token;
        bool kept;
    };
    const StandinUser again = standin.signIn(ann);
    // The order matters: the refused token takes the socket off the topic, so the accepted one has
    // to be tried first.
    for (const Case &c : { Case { "a new token of the same user", again.accessToken, true },
                           Case { "another user's token", bo.accessToken, false } }) {
        const QString ref
            = a.send(wireTopic(), "access_token", { { "access_token", c.token.toStdString() } });
        const Json reply = a.replyTo(ref);
        EXPECT_EQ(reply.at("payload").at("status"), c.kept ? "ok" : "error") << c.name;
        EXPECT_EQ(socketsOf(ann), c.kept ? 1 : 0) << c.name;
    }
    // The close is a frame of its own beside the error reply, so it may still be on its way and is
    // waited for.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::any_of(a.frames.begin(), a.frames.end(), [](const Json &f) {
                return f.at("event") == "phx_close";
            });
        },
        kPatienceMs));
}

TEST_F(RealtimeServiceTest, LeavingThePartyOrItsEndTakesTheMembersSocketsOffItsTopic)
{
    const QString party = QStringLiteral("v2/watch/%1/").arg(partyId.toLower());
    // Cy has to accept over HTTP first; the joins below are expected to work for members of the
    // party.
    ASSERT_EQ(standin.relay("POST", party + "respond", cy, { { "decision", "join" } }).first, 200);
    RawPeer a(socketUrl());
    RawPeer b(socketUrl());
    RawPeer c(socketUrl());
    // Announces the user's seat on the topic and returns the reply. Without a tracked entry there
    // would be nothing for a later diff to report as left.
    const auto track = [&](RawPeer &peer, const StandinUser &user) {
        const Json entry
            = { { "type", "presence" }, { "event", "track" }, { "payload", seatOf(user) } };
        return peer.replyTo(peer.send(wireTopic(), "presence", entry));
    };
    // Pairs of pointers, because a RawPeer holds a QWebSocket and cannot be copied.
    for (auto [peer, user] : { std::pair(&a, &ann), std::pair(&b, &bo), std::pair(&c, &cy) }) {
        ASSERT_TRUE(peer->join(wireTopic(), *user));
        ASSERT_EQ(track(*peer, *user).at("payload").at("status"), "ok");
    }
    const auto closed = [](const RawPeer &peer) {
        return std::count_if(peer.frames.begin(), peer.frames.end(), [](const Json &f) {
            return f.at("event") == "phx_close";
        });
    };
    // Whether a diff told `peer` that `user`'s entry left.
    const auto heardLeave = [](const RawPeer &peer, const StandinUser &user) {
        // The leaves are keyed by presence key, which join() sets to the user's id.
        return std::any_of(peer.frames.begin(), peer.frames.end(), [&](const Json &f) {
            return f.at("event") == "presence_diff"
                && f.at("payload").at("leaves").contains(user.id.toStdString());
        });
    };

    // Bo leaves over HTTP: his socket stays open, but off the room's topic.
    ASSERT_EQ(standin.relay("POST", party + "respond", bo, { { "decision", "leave" } }).first, 200);
    ASSERT_TRUE(waitUntil([&] { return closed(b) == 1; }, kPatienceMs));
    EXPECT_TRUE(b.open());
    // Zero while the socket is still open, so socketsOf() counts places on the topic and not
    // connections.
    EXPECT_EQ(socketsOf(bo), 0);
    EXPECT_TRUE(waitUntil([&] { return heardLeave(a, bo) && heardLeave(c, bo); }, kPatienceMs));
    EXPECT_TRUE(waitForLog("party left",
                           [&](const Json &e) { return e.at("user") == bo.id.toStdString(); }));
    // What he sends there goes nowhere, and he cannot come back in by himself.
    std::size_t seen = b.frames.size();
    b.send(wireTopic(),
           "broadcast",
           { { "type", "broadcast" },
             { "event", "m" },
             { "t", "hello" },
             { "from", bo.id.toStdString() } });
    EXPECT_EQ(b.errorAfter(seen).at("payload").at("response").at("reason"),
              "The channel is not joined.");
    // Counted anew, so the error for the broadcast above does not pass for the answer to the
    // presence entry.
    seen = b.frames.size();
    track(b, bo);
    EXPECT_FALSE(b.errorAfter(seen).is_null());
    EXPECT_FALSE(b.join(wireTopic(), bo));
    // Waiting for both answers gives a broadcast that was wrongly passed on time to arrive before
    // the lists are checked for being empty.
    ASSERT_TRUE(a.heartbeatAnswered() && c.heartbeatAnswered());
    EXPECT_TRUE(a.broadcasts().empty());
    EXPECT_TRUE(c.broadcasts().empty());

    // The host ends it: everyone still in it is taken off.
    ASSERT_EQ(standin.relay("POST", party + "end", ann, Json::object()).first, 200);
    ASSERT_TRUE(waitUntil([&] { return closed(a) == 1 && closed(c) == 1; }, kPatienceMs));
    EXPECT_EQ(socketsOf(ann) + socketsOf(cy), 0);
    EXPECT_TRUE(a.open() && c.open());
}

TEST_F(RealtimeServiceTest, AHoldMakesTheRelayReadItsClockLateAndADelayDoesNot)
{
    constexpr int kWaitMs = 400;
    const QString ice = QStringLiteral("/functions/v1/relay/v2/watch/ice");
    for (const char *kind : { "holdMs", "delayMs" }) {
        standin.addFault({ { "path", ice.toStdString() }, { kind, kWaitMs } });
        // The two readings enclose the request, so the relay's own time can be placed against
        // either end. This needs the relay's clock to agree with this process's.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto [status, body] = standin.relay("GET", QStringLiteral("v2/watch/ice"), ann);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        ASSERT_EQ(status, 200) << kind;
        const qint64 now = parseJson(body).at("now").get<qint64>();
        // A hold comes before the relay reads its clock, a delay after it. If the request starts
        // at 1000 and ends at 1410, a hold must give at least 1400 and a delay at most 1010.
        if (std::string(kind) == "holdMs")
            EXPECT_GE(now, before + kWaitMs) << kind;
        else
            EXPECT_LE(now, after - kWaitMs) << kind;
    }
}

} // namespace
} // namespace df::testing
