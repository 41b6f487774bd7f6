// The realtime service against peers on raw sockets: peers that never read what it sends, many
// peers at once, peers that keep a socket open without heartbeats or on no channel, a member who
// floods the others, a web page's sockets, the two serializers a peer may ask for, the topics the
// service routes and what its log keeps of them.

#include "raw_websocket.h"

#include <QUuid>
#include <df_testkit/testkit.h>
#include <functional>
#include <standin_process.h>

namespace df::testing {
namespace {

using namespace Qt::StringLiterals;
using wire::RawWebSocket;
using wire::WireFrame;

// Ann hosts a watch party that Bo has joined.
class RealtimeWireTest : public ::testing::Test
{
protected:
    // Built with AddressSanitizer, a process keeps what it frees in a quarantine of up to
    // 256 MiB before reusing it, so the stand-in's resident size would count what it let go of
    // with what it holds. Its stand-ins here run without one: the size checks still measure
    // what the server keeps, and the plain build is unchanged.
    static void SetUpTestSuite()
    {
#if defined(__SANITIZE_ADDRESS__)
        const QByteArray options = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
#endif
    }

    void SetUp() override
    {
        ann = standin.registeredUser(u"ann@example.com"_s, u"Ann"_s);
        bo = standin.registeredUser(u"bo@example.com"_s, u"Bo"_s);
        standin.makeFriends(ann, bo);
        partyId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const Json start
            = { { "id", partyId.toStdString() }, { "invite", { bo.id.toStdString() } } };
        ASSERT_EQ(standin.relay("POST", u"v2/watch"_s, ann, start).first, 200);
        const QString respond = u"v2/watch/%1/respond"_s.arg(partyId.toLower());
        ASSERT_EQ(standin.relay("POST", respond, bo, { { "decision", "join" } }).first, 200);
    }

    QByteArray target(const QByteArray &vsn = "1.0.0") const
    {
        return "/realtime/v1/websocket?apikey=" + StandinProcess::publishableKey().toUtf8()
            + "&vsn=" + vsn;
    }
    // The party's channel as it goes over the wire.
    std::string topic() const
    {
        return "realtime:watch:" + partyId.toStdString();
    }

    // One frame in the serializer's form: an object for "1.0.0", an array for "2.0.0".
    static QByteArray frameText(bool arrays,
                                const Json &joinRef,
                                const Json &ref,
                                const std::string &topic,
                                const std::string &event,
                                const Json &payload)
    {
        const Json frame = arrays ? Json::array({ joinRef, ref, topic, event, payload })
                                  : Json { { "topic", topic },
                                           { "event", event },
                                           { "payload", payload },
                                           { "ref", ref },
                                           { "join_ref", joinRef } };
        return QByteArray::fromStdString(frame.dump());
    }
    // A text frame from the service as an object, whichever form it came in; null otherwise.
    static Json readObject(const WireFrame &frame, bool arrays)
    {
        if (frame.opcode != wire::kText)
            return nullptr;
        const Json json = parseJson(frame.payload);
        if (!arrays)
            return json;
        if (!json.is_array() || json.size() != 5)
            return Json("not an array of five");
        return { { "join_ref", json[0] },
                 { "ref", json[1] },
                 { "topic", json[2] },
                 { "event", json[3] },
                 { "payload", json[4] } };
    }
    // The reply to `ref`: its payload, or null when none came.
    static Json replyTo(RawWebSocket &socket, bool arrays, const std::string &ref)
    {
        const std::optional<WireFrame> reply = socket.readUntil([&](const WireFrame &f) {
            const Json json = readObject(f, arrays);
            return json.is_object() && json.value("event", "") == "phx_reply"
                && json.value("ref", Json()) == Json(ref);
        });
        return reply ? readObject(*reply, arrays).at("payload") : Json();
    }
    // Joins `topic` as `user`; gives the reply's payload.
    static Json
    joinIn(RawWebSocket &socket, bool arrays, const std::string &topic, const StandinUser &user)
    {
        socket.sendText(frameText(arrays, "1", "1", topic, "phx_join", joinPayload(user)));
        return replyTo(socket, arrays, "1");
    }

    static Json joinPayload(const StandinUser &user)
    {
        return { { "config",
                   { { "broadcast", { { "ack", false }, { "self", false } } },
                     { "presence", { { "key", user.id.toStdString() } } },
                     { "private", true } } },
                 { "access_token", user.accessToken.toStdString() } };
    }
    // Joins the party's channel as `user` in object frames; true once the join is answered ok.
    bool join(RawWebSocket &socket, const StandinUser &user)
    {
        return joinIn(socket, false, topic(), user).value("status", "") == "ok";
    }
    std::vector<Json> logged(const char *kind)
    {
        std::vector<Json> out;
        for (const Json &entry : standin.realtime("GET", u"log"_s))
            if (entry.value("kind", "") == kind)
                out.push_back(entry);
        return out;
    }

    static constexpr int kPerAddress = 16;
    static constexpr int kInAll = 128;
    static constexpr int kGraceSeconds = 10;
    static in_addr_t loopback(int host)
    {
        return in_addr_t(INADDR_LOOPBACK - 1 + host);
    }
    static bool heartbeat(RawWebSocket &socket, const std::string &ref)
    {
        socket.sendText(frameText(false, nullptr, ref, "phoenix", "heartbeat", Json::object()));
        const Json reply = replyTo(socket, false, ref);
        return reply.is_object() && reply.value("status", "") == "ok";
    }
    struct Slot
    {
        std::unique_ptr<RawWebSocket> socket;
        bool joined = false;
    };
    // Sixteen people in eight parties of four, each in two: on every slot's socket one of them
    // may be on a channel without going past a person's share.
    struct Seat
    {
        StandinUser user;
        std::string topic;
    };
    static constexpr int kPerUserOnTopic = 4;
    static constexpr int kPerUser = 8;
    // The seat of the `at`-th socket: four sockets for each person of the party on its address.
    Seat seat(std::size_t at)
    {
        if (crowd.empty()) {
            constexpr int kPeople = kInAll / kPerUser;
            for (int i = 0; i < kPeople; ++i)
                crowd.push_back(standin.registeredUser(u"p%1@example.com"_s.arg(i), u"P"_s));
            for (int party = 0; party < kInAll / kPerAddress; ++party) {
                // Four parties of neighbours, four of those apart.
                std::vector<StandinUser> members;
                for (int k = 0; k < 4; ++k)
                    members.push_back(crowd[party < 4 ? 4 * party + k : party - 4 + 4 * k]);
                parties.push_back(partyOf(members));
            }
        }
        const std::size_t party = at / kPerAddress;
        const std::size_t member = at % kPerAddress / kPerUserOnTopic;
        const int person = party < 4 ? 4 * party + member : party - 4 + 4 * member;
        return { crowd[person], parties[party] };
    }
    // A party hosted by the first of `members`, the others joined; its topic.
    std::string partyOf(const std::vector<StandinUser> &members, bool befriend = true)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Json invite = Json::array();
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (befriend)
                standin.makeFriends(members[0], members[i]);
            invite.push_back(members[i].id.toStdString());
        }
        const Json start = { { "id", id.toStdString() }, { "invite", invite } };
        EXPECT_EQ(standin.relay("POST", u"v2/watch"_s, members[0], start).first, 200);
        for (std::size_t i = 1; i < members.size(); ++i) {
            EXPECT_EQ(standin
                          .relay("POST",
                                 u"v2/watch/%1/respond"_s.arg(id.toLower()),
                                 members[i],
                                 { { "decision", "join" } })
                          .first,
                      200);
        }
        return "realtime:watch:" + id.toStdString();
    }
    // Every socket the service takes, kPerAddress from each of 127.0.0.1 onwards, in the order
    // they were opened: each on a channel, or only the one at `joinedAt`.
    std::vector<Slot> fillEverySlot(bool joined, std::optional<std::size_t> joinedAt = {})
    {
        std::vector<Slot> open;
        for (int host = 1; host <= kInAll / kPerAddress; ++host) {
            for (int i = 0; i < kPerAddress; ++i) {
                auto socket
                    = std::make_unique<RawWebSocket>(standin.port(), target(), 0, loopback(host));
                EXPECT_TRUE(socket->upgraded()) << "127.0.0." << host << " socket " << i + 1 << ": "
                                                << socket->statusLine().toStdString();
                if (!socket->upgraded())
                    return open;
                const bool joins = joined || open.size() == joinedAt;
                if (joins) {
                    const Seat at = seat(open.size());
                    EXPECT_EQ(joinIn(*socket, false, at.topic, at.user).value("status", ""), "ok");
                }
                open.push_back({ std::move(socket), joins });
            }
        }
        return open;
    }

    StandinProcess standin;
    StandinUser ann, bo;
    QString partyId;
    std::vector<StandinUser> crowd;
    std::vector<std::string> parties;
};

TEST_F(RealtimeWireTest, APeerThatNeverReadsIsClosedAndTheServerStaysSmall)
{
    // What each case sends, in blocks, until the server closes the socket or this much is out:
    // far more than the server may hold for a peer, so a server that queues without limit
    // grows by tens of megabytes.
    constexpr qint64 kFlood = 48 * 1024 * 1024;
    constexpr qint64 kGrowthKib = 16 * 1024;
    constexpr int kTinyBuffer = 4096;
    const QByteArray ping = wire::maskedFrame(wire::kPing, QByteArray(125, 'p'));
    constexpr std::size_t kFlooderSeat = 12;
    const Json heartbeat = { { "topic", "phoenix" },
                             { "event", "heartbeat" },
                             { "payload", Json::object() },
                             { "ref", std::string(4000, '7') },
                             { "join_ref", nullptr } };
    struct Case
    {
        const char *name;
        // Sockets that join and then never read: broadcasts pass them over once they are behind.
        int readers;
        // What the flooding socket is closed for: what it leaves unread, or what it broadcasts.
        const char *closedFor;
        std::function<QByteArray()> block;
    };
    const std::vector<Case> cases = {
        { "WebSocket pings", 0, "backlog", [&] { return ping.repeated(500); } },
        { "heartbeats with long refs",
          0,
          "backlog",
          [&] {
              return wire::maskedFrame(wire::kText, QByteArray::fromStdString(heartbeat.dump()))
                  .repeated(16);
          } },
        { "broadcasts to nine sockets that never read",
          9,
          "flood",
          [&] {
              const Seat sender = seat(kFlooderSeat);
              const Json broadcast = { { "topic", sender.topic },
                                       { "event", "broadcast" },
                                       { "payload",
                                         { { "type", "broadcast" },
                                           { "event", "m" },
                                           { "t", "state" },
                                           { "from", sender.user.id.toStdString() },
                                           { "pad", std::string(8000, 'x') } } },
                                       { "ref", nullptr },
                                       { "join_ref", "1" } };
              return wire::maskedFrame(wire::kText, QByteArray::fromStdString(broadcast.dump()))
                  .repeated(8);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.realtime("DELETE", u"log"_s);
        std::vector<std::unique_ptr<RawWebSocket>> readers;
        // The readers and the flooder are people of one party.
        for (int i = 0; i < c.readers; ++i) {
            readers.push_back(
                std::make_unique<RawWebSocket>(standin.port(), target(), kTinyBuffer));
            const Seat at = seat(std::size_t(i));
            ASSERT_EQ(joinIn(*readers.back(), false, at.topic, at.user).value("status", ""), "ok");
        }
        RawWebSocket flooder(standin.port(), target(), kTinyBuffer);
        ASSERT_TRUE(flooder.upgraded()) << flooder.statusLine().toStdString();
        if (c.readers > 0) {
            const Seat at = seat(kFlooderSeat);
            ASSERT_EQ(joinIn(flooder, false, at.topic, at.user).value("status", ""), "ok");
        }
        const qint64 before = wire::residentKib(standin.processId());
        ASSERT_GT(before, 0);

        const QByteArray block = c.block();
        qint64 sent = 0;
        bool refused = false;
        while (sent < kFlood && !refused) {
            refused = !flooder.sendRaw(block);
            sent += block.size();
        }
        EXPECT_TRUE(flooder.endedByServer()) << "after " << sent << " bytes";
        EXPECT_EQ(logged(c.closedFor).size(), 1u) << standin.realtime("GET", u"log"_s).dump();
        const qint64 after = wire::residentKib(standin.processId());
        EXPECT_LT(after - before, kGrowthKib) << before << " KiB before, " << after << " after";

        // A peer that reads is served as before.
        RawWebSocket reading(standin.port(), target());
        ASSERT_TRUE(join(reading, bo));
    }
}

TEST_F(RealtimeWireTest, TheGateTakesTheTwoSerializersAndRefusesAnyOther)
{
    struct Case
    {
        const char *query;
        const char *status;
    };
    const Case cases[] = {
        { "&vsn=1.0.0", "101" },  { "&vsn=2.0.0", "101" }, { "", "101" },
        { "&vsn=3.0.0", "400" },  { "&vsn=2.0", "400" },   { "&vsn=", "400" },
        { "&vsn=1.0.0x", "400" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        RawWebSocket socket(
            standin.port(),
            "/realtime/v1/websocket?apikey=" + StandinProcess::publishableKey().toUtf8() + c.query);
        EXPECT_TRUE(socket.statusLine().startsWith(QByteArray("HTTP/1.1 ") + c.status))
            << socket.statusLine().toStdString();
    }
}

TEST_F(RealtimeWireTest, ATopicWithoutTheServicesPrefixIsRefusedInEitherForm)
{
    for (const bool arrays : { false, true }) {
        SCOPED_TRACE(arrays ? "2.0.0" : "1.0.0");
        RawWebSocket socket(standin.port(), target(arrays ? "2.0.0" : "1.0.0"));
        ASSERT_TRUE(socket.upgraded());
        const Json bare = joinIn(socket, arrays, "watch:" + partyId.toStdString(), ann);
        EXPECT_EQ(bare.value("status", ""), "error") << bare.dump();
        EXPECT_EQ(bare.value("response", Json::object()).value("reason", ""), "unmatched topic");
        const Json prefixed = joinIn(socket, arrays, topic(), ann);
        EXPECT_EQ(prefixed.value("status", ""), "ok") << prefixed.dump();
    }
}

// A "2.0.0" user broadcast push: kind 3, the sizes, the payload's encoding, then the texts and the
// payload.
QByteArray userBroadcastPush(const std::string &topic,
                             const std::string &event,
                             quint8 encoding,
                             const QByteArray &payload)
{
    const QByteArray joinRef = "1", ref = "9", metadata;
    QByteArray out;
    out.append(char(3))
        .append(char(joinRef.size()))
        .append(char(ref.size()))
        .append(char(topic.size()))
        .append(char(event.size()))
        .append(char(metadata.size()))
        .append(char(encoding));
    out.append(joinRef).append(ref).append(topic.data(), qsizetype(topic.size()));
    out.append(event.data(), qsizetype(event.size())).append(metadata).append(payload);
    return out;
}

TEST_F(RealtimeWireTest, BroadcastsReachEachSocketInTheFormItSpeaks)
{
    RawWebSocket objectsSender(standin.port(), target("1.0.0"));
    RawWebSocket arraysSender(standin.port(), target("2.0.0"));
    RawWebSocket objectsReader(standin.port(), target("1.0.0"));
    RawWebSocket arraysReader(standin.port(), target("2.0.0"));
    ASSERT_EQ(joinIn(objectsSender, false, topic(), ann).value("status", ""), "ok");
    ASSERT_EQ(joinIn(arraysSender, true, topic(), ann).value("status", ""), "ok");
    ASSERT_EQ(joinIn(objectsReader, false, topic(), bo).value("status", ""), "ok");
    ASSERT_EQ(joinIn(arraysReader, true, topic(), bo).value("status", ""), "ok");

    // The next broadcast a reader gets: the object form's payload, or the binary frame as sent.
    const auto nextBroadcast = [](RawWebSocket &reader, bool arrays) {
        const std::optional<WireFrame> frame = reader.readUntil([arrays](const WireFrame &f) {
            const Json json = readObject(f, arrays);
            return f.opcode == wire::kBinary
                || (json.is_object() && json.value("event", "") == "broadcast");
        });
        return frame;
    };
    const Json message = { { "t", "state" },
                           { "from", ann.id.toStdString() },
                           { "p", { { "pos", 2.5 }, { "title", "Caf\u00e9 \u2764\ufe0f" } } } };
    Json flat = message;
    flat["type"] = "broadcast";
    flat["event"] = "m";
    const QByteArray messageBytes = QByteArray::fromStdString(message.dump());
    Json forged = message;
    forged["from"] = bo.id.toStdString();

    struct Case
    {
        const char *what;
        std::function<void()> send;
        Json objectsSees; // the payload of the object frame
        bool arraysSeesBinary;
    };
    const std::vector<Case> cases = {
        { "an object frame",
          [&] {
              objectsSender.sendText(frameText(false, "1", nullptr, topic(), "broadcast", flat));
          },
          flat,
          false },
        { "an array frame",
          [&] { arraysSender.sendText(frameText(true, "1", nullptr, topic(), "broadcast", flat)); },
          flat,
          false },
        { "a binary user broadcast of JSON, after a forged one that goes nowhere",
          [&] {
              arraysSender.sendFrame(
                  wire::kBinary,
                  userBroadcastPush(topic(), "m", 1, QByteArray::fromStdString(forged.dump())));
              arraysSender.sendFrame(wire::kBinary,
                                     userBroadcastPush(topic(), "m", 1, messageBytes));
          },
          { { "type", "broadcast" }, { "event", "m" }, { "payload", message } },
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        const std::optional<WireFrame> asObject = nextBroadcast(objectsReader, false);
        ASSERT_TRUE(asObject);
        EXPECT_EQ(readObject(*asObject, false).at("payload"), c.objectsSees);
        EXPECT_EQ(readObject(*asObject, false).at("topic"), topic());

        const std::optional<WireFrame> asArray = nextBroadcast(arraysReader, true);
        ASSERT_TRUE(asArray);
        if (!c.arraysSeesBinary) {
            const Json json = parseJson(asArray->payload);
            EXPECT_EQ(json, Json::array({ nullptr, nullptr, topic(), "broadcast", c.objectsSees }));
            continue;
        }
        // Kind 4: the sizes of topic, event and metadata, the encoding, then the texts and the
        // payload's bytes as they were sent.
        const QByteArray bytes = asArray->payload;
        ASSERT_EQ(asArray->opcode, wire::kBinary);
        ASSERT_GE(bytes.size(), 5);
        EXPECT_EQ(quint8(bytes[0]), 4);
        const int topicSize = quint8(bytes[1]), eventSize = quint8(bytes[2]);
        EXPECT_EQ(quint8(bytes[3]), 0);
        EXPECT_EQ(quint8(bytes[4]), 1);
        EXPECT_EQ(bytes.mid(5, topicSize).toStdString(), topic());
        EXPECT_EQ(bytes.mid(5 + topicSize, eventSize), "m");
        EXPECT_EQ(bytes.mid(5 + topicSize + eventSize), messageBytes);
    }
    // Bytes that are not JSON cannot name their sender: the push is refused.
    arraysSender.sendFrame(wire::kBinary, userBroadcastPush(topic(), "m", 0, "\x01\x02"));
    const Json refusal = replyTo(arraysSender, true, "9");
    EXPECT_EQ(refusal.value("status", ""), "error") << refusal.dump();
    // Before their last replies the two senders, both Ann's, heard each other's broadcasts and
    // never their own: the object socket the two from the array socket, and that one the first.
    objectsSender.sendText(frameText(false, nullptr, "h", "phoenix", "heartbeat", Json::object()));
    EXPECT_EQ(replyTo(objectsSender, false, "h").value("status", ""), "ok");
    const auto broadcastsIn = [](const RawWebSocket &socket, bool arrays) {
        return std::count_if(socket.seen.begin(), socket.seen.end(), [arrays](const WireFrame &f) {
            return f.opcode == wire::kBinary
                || readObject(f, arrays).value("event", "") == "broadcast";
        });
    };
    EXPECT_EQ(broadcastsIn(objectsSender, false), 2);
    EXPECT_EQ(broadcastsIn(arraysSender, true), 1);
}

TEST_F(RealtimeWireTest, AClosingPeerGetsItsCodeBackOnlyWhenThatCodeMayTravel)
{
    struct Row
    {
        QByteArray payload;
        int answered;
    };
    const auto code
        = [](int c) { return QByteArray().append(char(c >> 8)).append(char(c & 0xFF)); };
    const Row rows[] = {
        { {}, 1000 },
        { code(1000), 1000 },
        { code(1001) + "bye", 1001 },
        { code(4000), 4000 },
        { code(1005), 1002 }, // "no code" is what an end reports, never what a frame carries
        { code(1006), 1002 },
        { code(1015), 1002 },
        { code(999), 1002 },
        { code(2000), 1002 },
        { QByteArray(1, '\x03'), 1002 },
    };
    for (const Row &row : rows) {
        RawWebSocket socket(standin.port(), target());
        ASSERT_TRUE(socket.upgraded());
        ASSERT_TRUE(socket.sendFrame(wire::kClose, row.payload));
        const std::optional<WireFrame> answer
            = socket.readUntil([](const WireFrame &f) { return f.opcode == wire::kClose; });
        ASSERT_TRUE(answer) << row.payload.toHex().toStdString();
        ASSERT_GE(answer->payload.size(), 2);
        const int answered = (quint8(answer->payload[0]) << 8) | quint8(answer->payload[1]);
        EXPECT_EQ(answered, row.answered) << row.payload.toHex().toStdString();
    }
}

TEST_F(RealtimeWireTest, OnePersonsPresenceStaysSmallWhateverTheyTrack)
{
    // Tracks an entry of the user's id, a since and `padding` bytes more; the reply's status.
    const auto track = [&](RawWebSocket &socket, const StandinUser &user, std::size_t padding) {
        const Json entry = { { "id", user.id.toStdString() },
                             { "since", 1 },
                             { "pad", std::string(padding, 'x') } };
        socket.sendText(
            frameText(false,
                      "1",
                      "2",
                      topic(),
                      "presence",
                      { { "type", "presence" }, { "event", "track" }, { "payload", entry } }));
        return replyTo(socket, false, "2").value("status", "");
    };
    std::vector<std::unique_ptr<RawWebSocket>> bos;
    const auto joined = [&] {
        auto socket = std::make_unique<RawWebSocket>(standin.port(), target());
        EXPECT_TRUE(socket->upgraded());
        EXPECT_TRUE(join(*socket, bo));
        bos.push_back(std::move(socket));
        return bos.back().get();
    };
    EXPECT_EQ(track(*joined(), bo, 125 * 1024), "error") << "an entry of 125 KiB";
    EXPECT_EQ(track(*bos.back(), bo, 900), "ok") << "an entry under 1 KiB";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(track(*joined(), bo, 10), "ok") << "connection " << i + 1;
    RawWebSocket fifth(standin.port(), target());
    EXPECT_EQ(joinIn(fifth, false, topic(), bo).value("status", ""), "error")
        << "a fifth connection is not let in to track";
    EXPECT_EQ(track(*bos.front(), bo, 20), "ok") << "one already present tracks again";

    // Ann joins after all that and is told a state of a few entries.
    RawWebSocket annSocket(standin.port(), target());
    annSocket.sendText(frameText(false, "1", "1", topic(), "phx_join", joinPayload(ann)));
    const std::optional<WireFrame> state = annSocket.readUntil([](const WireFrame &f) {
        const Json json = readObject(f, false);
        return json.is_object() && json.value("event", "") == "presence_state";
    });
    ASSERT_TRUE(state);
    EXPECT_LT(state->payload.size(), 8 * 1024);
    EXPECT_EQ(readObject(*state, false).at("payload").at(bo.id.toStdString()).at("metas").size(),
              4u);
}

TEST_F(RealtimeWireTest, SocketsOnChannelsAreCappedPerAddressAndInAll)
{
    const std::vector<Slot> open = fillEverySlot(true);
    ASSERT_EQ(open.size(), std::size_t(kInAll));
    RawWebSocket extra(standin.port(), target(), 0, loopback(1));
    EXPECT_EQ(extra.statusLine(), "HTTP/1.1 429 Too Many Requests");
    RawWebSocket late(standin.port(), target(), 0, loopback(kInAll / kPerAddress + 1));
    EXPECT_EQ(late.statusLine(), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(logged("made way").empty());
}

// Bo on the party's channel on every socket 127.0.0.1 may open: past his share each join is
// refused with a reply, and once their grace to join has passed a newcomer from the address
// takes the place of one of those on no channel. A person on two channels on four sockets each
// is refused a third channel on a new socket, not on one of his own.
TEST_F(RealtimeWireTest, OnePersonIsOnAtMostHisShareOfSockets)
{
    std::vector<std::unique_ptr<RawWebSocket>> bos;
    for (int i = 0; i < kPerAddress; ++i) {
        bos.push_back(std::make_unique<RawWebSocket>(standin.port(), target()));
        ASSERT_TRUE(bos.back()->upgraded()) << "socket " << i + 1;
        const Json reply = joinIn(*bos.back(), false, topic(), bo);
        EXPECT_EQ(reply.value("status", ""), i < kPerUserOnTopic ? "ok" : "error")
            << "socket " << i + 1;
    }
    RawWebSocket early(standin.port(), target());
    EXPECT_EQ(early.statusLine(), "HTTP/1.1 429 Too Many Requests") << "within their grace";
    standin.advanceClock(kGraceSeconds);
    RawWebSocket annSocket(standin.port(), target());
    ASSERT_TRUE(annSocket.upgraded()) << annSocket.statusLine().toStdString();
    EXPECT_TRUE(bos.at(kPerUserOnTopic)->endedByServer()) << "the first refused goes";
    EXPECT_TRUE(join(annSocket, ann));
    for (int i = 0; i < kPerUserOnTopic; ++i)
        EXPECT_FALSE(bos.at(i)->endedByServer(0)) << "socket " << i + 1;

    // Seats 0 to 3 and 64 to 67 are the first person's, on two parties' channels.
    std::vector<std::unique_ptr<RawWebSocket>> own;
    for (const std::size_t at : { 0, 1, 2, 3, 64, 65, 66, 67 }) {
        own.push_back(std::make_unique<RawWebSocket>(standin.port(), target(), 0, loopback(2)));
        const Seat place = seat(at);
        ASSERT_EQ(joinIn(*own.back(), false, place.topic, place.user).value("status", ""), "ok");
    }
    const StandinUser &person = crowd.front();
    const std::string third = partyOf({ person, crowd.at(1) }, /*befriend=*/false);
    RawWebSocket fresh(standin.port(), target(), 0, loopback(3));
    const Json refused = joinIn(fresh, false, third, person);
    EXPECT_EQ(refused.value("status", ""), "error");
    EXPECT_EQ(refused.at("response").value("reason", ""), "too many connections of this user");
    own.front()->sendText(frameText(false, "7", "7", third, "phx_join", joinPayload(person)));
    EXPECT_EQ(replyTo(*own.front(), false, "7").value("status", ""), "ok");
}

// The address full of sockets just opened: a newcomer is refused while they may still be
// waiting for their joins' answers, and takes the place of the oldest once its grace is over.
TEST_F(RealtimeWireTest, ANewcomerMakesWayOnlyForASocketPastItsGraceToJoin)
{
    std::vector<std::unique_ptr<RawWebSocket>> open;
    for (int i = 0; i < kPerAddress; ++i) {
        open.push_back(std::make_unique<RawWebSocket>(standin.port(), target()));
        ASSERT_TRUE(open.back()->upgraded()) << "socket " << i + 1;
    }
    RawWebSocket early(standin.port(), target());
    EXPECT_EQ(early.statusLine(), "HTTP/1.1 429 Too Many Requests");
    EXPECT_TRUE(join(*open.front(), bo)) << "the oldest was not closed";
    standin.advanceClock(kGraceSeconds);
    RawWebSocket late(standin.port(), target());
    ASSERT_TRUE(late.upgraded()) << late.statusLine().toStdString();
    EXPECT_TRUE(open.at(1)->endedByServer());
    EXPECT_EQ(logged("made way").size(), 1u);
}

TEST_F(RealtimeWireTest, ASocketThatGoesMakesRoom)
{
    std::vector<Slot> open = fillEverySlot(true);
    open.pop_back();
    ASSERT_TRUE(waitUntil([&] { return standin.realtime("GET", u"sockets"_s).size() < kInAll; },
                          kPatienceMs));
    RawWebSocket next(standin.port(), target(), 0, loopback(kInAll / kPerAddress + 1));
    EXPECT_TRUE(next.upgraded()) << next.statusLine().toStdString();
}

// Every slot held by sockets that only beat, from 127.0.0.1 to .8, with no account: a newcomer
// from a full address and one from a new address each take the place of the socket that has
// been on no channel the longest, and join. One on a channel never makes way.
TEST_F(RealtimeWireTest, SocketsOnNoChannelMakeWayAndGoAfterAWhile)
{
    std::vector<Slot> open = fillEverySlot(false, /*joinedAt=*/3);
    ASSERT_EQ(open.size(), std::size_t(kInAll));
    const auto ends = [&](std::size_t at) { return open.at(at).socket->endedByServer(0); };
    standin.advanceClock(kGraceSeconds);

    struct Newcomer
    {
        const char *what;
        int host;
        std::size_t madeWay; // the slot whose socket goes, in the order they were opened
    };
    // The first three of 127.0.0.1 are on no channel longer than the one joined after them.
    const Newcomer newcomers[] = {
        { "from the full 127.0.0.1", 1, 0 },
        { "from a new address", kInAll / kPerAddress + 1, 1 },
        { "from the full 127.0.0.1 again", 1, 2 },
        { "from 127.0.0.2", 2, std::size_t(kPerAddress) },
    };
    std::vector<std::unique_ptr<RawWebSocket>> arrived;
    for (const Newcomer &n : newcomers) {
        SCOPED_TRACE(n.what);
        arrived.push_back(
            std::make_unique<RawWebSocket>(standin.port(), target(), 0, loopback(n.host)));
        ASSERT_TRUE(arrived.back()->upgraded()) << arrived.back()->statusLine().toStdString();
        EXPECT_TRUE(open.at(n.madeWay).socket->endedByServer());
        EXPECT_TRUE(join(*arrived.back(), ann));
    }
    EXPECT_EQ(logged("made way").size(), std::size(newcomers));
    EXPECT_FALSE(ends(3)) << "the socket on a channel stays";

    // The ones still on no channel go once the bound has passed, beating or not; those on one
    // stay.
    for (int step = 1; step <= 2; ++step) {
        standin.advanceClock(20);
        for (std::size_t i = 0; i < open.size(); ++i)
            heartbeat(*open[i].socket, "b" + std::to_string(step));
        for (auto &socket : arrived)
            heartbeat(*socket, "b" + std::to_string(step));
    }
    EXPECT_TRUE(open.back().socket->endedByServer());
    ASSERT_TRUE(waitUntil(
        [&] { return standin.realtime("GET", u"sockets"_s).size() == 1 + arrived.size(); },
        kPatienceMs));
    EXPECT_FALSE(ends(3));
    for (auto &socket : arrived)
        EXPECT_FALSE(socket->endedByServer(0));
    EXPECT_EQ(logged("unjoined").size(), std::size_t(kInAll) - std::size(newcomers) - 1);
}

TEST_F(RealtimeWireTest, OnlyHeartbeatsKeepASocketOpen)
{
    RawWebSocket beating(standin.port(), target());
    RawWebSocket chatty(standin.port(), target());
    ASSERT_TRUE(beating.upgraded());
    ASSERT_TRUE(chatty.upgraded());
    // On a channel, so that only their beats decide.
    ASSERT_TRUE(join(beating, ann));
    ASSERT_TRUE(join(chatty, bo));
    // Past the minute of silence in steps a heartbeat covers; the other socket sends pongs,
    // pings and a broadcast without its type each step.
    for (int step = 1; step <= 3; ++step) {
        standin.advanceClock(25);
        ASSERT_TRUE(heartbeat(beating, std::to_string(step))) << "step " << step;
        chatty.sendFrame(wire::kPong, {});
        chatty.sendFrame(wire::kPing, {});
        chatty.sendText(frameText(false, nullptr, nullptr, topic(), "broadcast", Json::object()));
    }
    EXPECT_TRUE(chatty.endedByServer());
    EXPECT_TRUE(heartbeat(beating, "last"));
    EXPECT_EQ(logged("silent").size(), 1u);
}

TEST_F(RealtimeWireTest, AllSocketsTogetherLeaveAtMostTheirBudgetUnread)
{
    // Each reader leaves the answers to its own heartbeats unread, less than its own mebibyte,
    // but fifteen of them more than the budget.
    constexpr qsizetype kBudget = 8 * 1024 * 1024;
    constexpr int kReaders = 15;
    constexpr int kHeartbeats = 220;
    constexpr int kTinyBuffer = 4096;
    const Json heartbeat = { { "topic", "phoenix" },
                             { "event", "heartbeat" },
                             { "payload", Json::object() },
                             { "ref", std::string(4000, '7') },
                             { "join_ref", nullptr } };
    const QByteArray block
        = wire::maskedFrame(wire::kText, QByteArray::fromStdString(heartbeat.dump()))
              .repeated(kHeartbeats);
    // The four people of one party, on four sockets each.
    std::vector<std::unique_ptr<RawWebSocket>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<RawWebSocket>(standin.port(), target(), kTinyBuffer));
        const Seat at = seat(std::size_t(i));
        ASSERT_EQ(joinIn(*readers.back(), false, at.topic, at.user).value("status", ""), "ok");
    }
    for (const auto &reader : readers)
        reader->sendRaw(block);
    ASSERT_TRUE(waitUntil([this] { return !logged("backlog").empty(); }, kPatienceMs));

    qsizetype unsent = 0;
    int open = 0;
    for (const Json &socket : standin.realtime("GET", u"sockets"_s)) {
        unsent += socket.at("unsent").get<qsizetype>();
        ++open;
    }
    EXPECT_LE(unsent, kBudget);
    EXPECT_GT(open, kReaders / 2) << "only the slowest make room";
}

// A call's signalling as one person sends it on joining a room of five: an offer and a burst of
// candidates to each of the four others.
std::vector<Json> callSignalling(const StandinUser &from)
{
    std::vector<Json> out;
    for (int peer = 0; peer < 4; ++peer) {
        out.push_back({ { "t", "call" },
                        { "from", from.id.toStdString() },
                        { "to", "peer" + std::to_string(peer) },
                        { "d", { { "type", "offer" }, { "sdp", std::string(12000, 's') } } } });
        for (int i = 0; i < 50; ++i)
            out.push_back({ { "t", "call" },
                            { "from", from.id.toStdString() },
                            { "to", "peer" + std::to_string(peer) },
                            { "d", { { "candidate", std::string(250, 'c') } } } });
    }
    return out;
}

TEST_F(RealtimeWireTest, AFloodingSenderIsClosedWhileTheOthersKeepEachOther)
{
    const StandinUser cy = standin.registeredUser(u"cy@example.com"_s, u"Cy"_s);
    standin.makeFriends(ann, cy);
    const std::string room = partyOf({ ann, bo, cy }, false);
    const auto broadcastFrame = [&room](const Json &message, const Json &ref = nullptr) {
        Json payload = message;
        payload["type"] = "broadcast";
        payload["event"] = "m";
        return frameText(false, "1", ref, room, "broadcast", payload);
    };
    // Whether `reader` gets the broadcast `t` of `from`, whatever else comes before it.
    const auto hears = [](RawWebSocket &reader, const StandinUser &from, const std::string &t) {
        return reader
            .readUntil([&](const WireFrame &frame) {
                const Json json = readObject(frame, false);
                return json.is_object() && json.value("event", "") == "broadcast"
                    && json.at("payload").value("from", "") == from.id.toStdString()
                    && json.at("payload").value("t", "") == t;
            })
            .has_value();
    };
    RawWebSocket flooder(standin.port(), target());
    RawWebSocket boSocket(standin.port(), target());
    RawWebSocket cySocket(standin.port(), target());
    ASSERT_EQ(joinIn(flooder, false, room, ann).value("status", ""), "ok");
    ASSERT_EQ(joinIn(boSocket, false, room, bo).value("status", ""), "ok");
    ASSERT_EQ(joinIn(cySocket, false, room, cy).value("status", ""), "ok");

    // A call's burst passes whole.
    const std::vector<Json> call = callSignalling(ann);
    for (const Json &message : call)
        ASSERT_TRUE(flooder.sendText(broadcastFrame(message)));
    for (std::size_t i = 0; i < call.size(); ++i)
        ASSERT_TRUE(hears(boSocket, ann, "call")) << "message " << i + 1 << " of " << call.size();

    // Then broadcasts of 120 KB, as fast as the service takes them, while Bo and Cy read none.
    const QByteArray flood = broadcastFrame({ { "t", "state" },
                                              { "from", ann.id.toStdString() },
                                              { "pad", std::string(120000, 'x') } });
    int sent = 0;
    while (sent < 200 && flooder.sendText(flood))
        ++sent;
    EXPECT_TRUE(flooder.endedByServer()) << "after " << sent << " broadcasts";
    EXPECT_EQ(logged("flood").size(), 1u);
    EXPECT_TRUE(logged("backlog").empty()) << standin.realtime("GET", u"log"_s).dump();

    // Bo and Cy, once they have read what waits for them (up to the answer to a heartbeat),
    // still have each other.
    ASSERT_TRUE(heartbeat(boSocket, "hb"));
    ASSERT_TRUE(heartbeat(cySocket, "hb"));
    ASSERT_TRUE(
        boSocket.sendText(broadcastFrame({ { "t", "hello" }, { "from", bo.id.toStdString() } })));
    EXPECT_TRUE(hears(cySocket, bo, "hello"));
    ASSERT_TRUE(
        cySocket.sendText(broadcastFrame({ { "t", "hello" }, { "from", cy.id.toStdString() } })));
    EXPECT_TRUE(hears(boSocket, cy, "hello"));

    // Once the budget has filled again, Ann is heard as before.
    standin.advanceClock(10);
    RawWebSocket back(standin.port(), target());
    ASSERT_EQ(joinIn(back, false, room, ann).value("status", ""), "ok");
    ASSERT_TRUE(
        back.sendText(broadcastFrame({ { "t", "back" }, { "from", ann.id.toStdString() } })));
    EXPECT_TRUE(hears(boSocket, ann, "back"));
}

TEST_F(RealtimeWireTest, ASocketAWebPageOpensIsRefusedAndTakesNoPlaceOfTheApps)
{
    // A browser names the page that opens a socket; the app names none.
    const QByteArray origins[] = { "http://127.0.0.2:8000", "null", "https://evil.example" };
    // Each stays open: upgraded, it would hold one of the address's places.
    std::vector<std::unique_ptr<RawWebSocket>> pages;
    for (int i = 0; i < kPerAddress; ++i) {
        const QByteArray origin = origins[std::size_t(i) % std::size(origins)];
        pages.push_back(std::make_unique<RawWebSocket>(
            standin.port(), target(), 0, INADDR_LOOPBACK, "Origin: " + origin + "\r\n"));
        EXPECT_TRUE(pages.back()->statusLine().startsWith("HTTP/1.1 403"))
            << origin.toStdString() << ": " << pages.back()->statusLine().toStdString();
    }
    RawWebSocket app(standin.port(), target());
    ASSERT_TRUE(app.upgraded()) << app.statusLine().toStdString();
    EXPECT_TRUE(join(app, ann));
}

TEST_F(RealtimeWireTest, TheLogKeepsOnlyTheStartOfALongTopicOrKind)
{
    constexpr std::size_t kKept = 96;
    const std::string cut = "\u2026";
    RawWebSocket socket(standin.port(), target());
    const std::string longTopic = "realtime:" + std::string(100 * 1024, 't');
    EXPECT_EQ(joinIn(socket, false, longTopic, ann).value("status", ""), "error");
    ASSERT_TRUE(join(socket, ann));
    const std::string longKind(100 * 1024, 'k');
    const Json message = { { "type", "broadcast" },
                           { "event", "m" },
                           { "t", longKind },
                           { "from", ann.id.toStdString() } };
    socket.sendText(frameText(false, "1", nullptr, topic(), "broadcast", message));
    ASSERT_TRUE(heartbeat(socket, "hb"));

    const std::vector<Json> joins = logged("join");
    ASSERT_FALSE(joins.empty());
    EXPECT_EQ(joins.front().value("topic", ""), longTopic.substr(0, kKept) + cut);
    const std::vector<Json> broadcasts = logged("broadcast");
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts.front().value("t", ""), longKind.substr(0, kKept) + cut);
    EXPECT_LT(standin.realtime("GET", u"log"_s).dump().size(), 4096u);
}

// A presence track of `entry` on `topic` in an object frame, with `ref`.
QByteArray trackFrame(const std::string &topic, const std::string &ref, const Json &entry)
{
    return QByteArray::fromStdString(Json {
        { "topic", topic },
        { "event", "presence" },
        { "payload", { { "type", "presence" }, { "event", "track" }, { "payload", entry } } },
        { "ref", ref },
        { "join_ref", "1" } }.dump());
}

// One person joining and tracking again and again, whichever way: the first burst passes, then
// each is refused with a reply, and one who keeps on is closed; the others still come in, and
// the person too once the allowance has filled again.
TEST_F(RealtimeWireTest, JoinsAndTracksPastAPersonsBudgetAreRefusedThenClosed)
{
    constexpr int kBurst = 16;
    // From the deepest debt to a full allowance, at two a second.
    constexpr int kRefillSeconds = 20;
    enum class Outcome { ok, refused, closed, unanswered };
    const auto outcomeOf = [](RawWebSocket &socket, const Json &reply) {
        if (!reply.is_object())
            return socket.endedByServer() ? Outcome::closed : Outcome::unanswered;
        if (reply.value("status", "") == "ok")
            return Outcome::ok;
        const std::string reason = reply.at("response").value("reason", "");
        EXPECT_NE(reason.find("Too many joins and tracks"), std::string::npos) << reason;
        return Outcome::refused;
    };
    int sent = 0;
    const Json entry = { { "id", ann.id.toStdString() }, { "since", 1 } };
    struct Case
    {
        const char *name;
        // Joins and tracks each step takes.
        int cost;
        // One step on Ann's socket, opening a new one when it takes none.
        std::function<Outcome(std::unique_ptr<RawWebSocket> &)> step;
    };
    const std::vector<Case> cases = {
        { "joins again on one socket",
          1,
          [&](std::unique_ptr<RawWebSocket> &socket) {
              const std::string ref = "j" + std::to_string(++sent);
              socket->sendText(frameText(false, "1", ref, topic(), "phx_join", joinPayload(ann)));
              return outcomeOf(*socket, replyTo(*socket, false, ref));
          } },
        { "tracks on one socket",
          1,
          [&](std::unique_ptr<RawWebSocket> &socket) {
              const std::string ref = "t" + std::to_string(++sent);
              socket->sendText(trackFrame(topic(), ref, entry));
              return outcomeOf(*socket, replyTo(*socket, false, ref));
          } },
        { "join, track and close on new sockets",
          2,
          [&](std::unique_ptr<RawWebSocket> &socket) {
              socket = std::make_unique<RawWebSocket>(standin.port(), target());
              const Json joined = joinIn(*socket, false, topic(), ann);
              if (!joined.is_object() || joined.value("status", "") != "ok")
                  return outcomeOf(*socket, joined);
              socket->sendText(trackFrame(topic(), "2", entry));
              return outcomeOf(*socket, replyTo(*socket, false, "2"));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.advanceClock(kRefillSeconds);
        standin.realtime("DELETE", u"log"_s);
        auto socket = std::make_unique<RawWebSocket>(standin.port(), target());
        ASSERT_TRUE(join(*socket, ann));
        // The joins and tracks that passed, the join above among them.
        int passed = 1;
        Outcome outcome = Outcome::ok;
        for (int i = 0; i < 3 * kBurst && outcome == Outcome::ok; ++i) {
            outcome = c.step(socket);
            passed += outcome == Outcome::ok ? c.cost : 0;
        }
        EXPECT_EQ(outcome, Outcome::refused);
        EXPECT_GE(passed, kBurst - c.cost + 1) << "the burst passes whole";
        for (int i = 0; i < 3 * kBurst && outcome != Outcome::closed; ++i)
            outcome = c.step(socket);
        EXPECT_EQ(outcome, Outcome::closed);
        EXPECT_EQ(logged("churn").size(), 1u) << standin.realtime("GET", u"log"_s).dump();

        // Bo is not held to Ann's count; Ann is refused until her allowance fills again.
        RawWebSocket boSocket(standin.port(), target());
        EXPECT_TRUE(join(boSocket, bo));
        RawWebSocket again(standin.port(), target());
        EXPECT_TRUE(joinIn(again, false, topic(), ann).is_null()) << "closed, unanswered";
        EXPECT_TRUE(again.endedByServer());
        standin.advanceClock(kRefillSeconds);
        RawWebSocket later(standin.port(), target());
        EXPECT_TRUE(join(later, ann));
    }
}

// Ann broadcasts nearly all of her budget's bytes, then tracks a seat of a kilobyte fifteen
// times: alone on the topic those fit; with sixteen other sockets there, each sent her entry, they
// run past the budget and are refused as broadcasts past it are.
TEST_F(RealtimeWireTest, ATrackCostsItsBytesForEachSocketOnTheTopic)
{
    const StandinUser cy = standin.registeredUser(u"cy@example.com"_s, u"Cy"_s);
    const StandinUser di = standin.registeredUser(u"di@example.com"_s, u"Di"_s);
    const StandinUser ed = standin.registeredUser(u"ed@example.com"_s, u"Ed"_s);
    for (const StandinUser *other : { &cy, &di, &ed })
        standin.makeFriends(ann, *other);
    const std::string room = partyOf({ ann, bo, cy, di, ed }, false);
    const std::vector<StandinUser> people = { bo, cy, di, ed };
    constexpr int kBroadcasts = 8;
    constexpr qsizetype kBroadcastBytes = 125'000;
    constexpr int kTracks = 15;
    Json message = { { "type", "broadcast" },
                     { "event", "m" },
                     { "t", "state" },
                     { "from", ann.id.toStdString() },
                     { "pad", "" } };
    const QByteArray empty = frameText(false, "1", nullptr, room, "broadcast", message);
    message["pad"] = std::string(std::size_t(kBroadcastBytes - empty.size()), 'x');
    const QByteArray broadcast = frameText(false, "1", nullptr, room, "broadcast", message);
    ASSERT_EQ(broadcast.size(), kBroadcastBytes);
    QByteArray tracks;
    for (int i = 1; i <= kTracks; ++i)
        tracks += wire::maskedFrame(wire::kText,
                                    trackFrame(room,
                                               "t" + std::to_string(i),
                                               { { "id", ann.id.toStdString() },
                                                 { "since", i },
                                                 { "pad", std::string(900, 'p') } }));

    RawWebSocket annSocket(standin.port(), target(), 0, loopback(2));
    ASSERT_EQ(joinIn(annSocket, false, room, ann).value("status", ""), "ok");
    std::vector<std::unique_ptr<RawWebSocket>> others;
    struct Row
    {
        const char *what;
        // Sockets of the others that join before Ann sends.
        int others;
        bool refused;
    };
    const Row rows[] = {
        { "alone on the topic", 0, false },
        { "with sixteen other sockets on the topic", 16, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        standin.advanceClock(20);
        for (int i = 0; i < row.others; ++i) {
            const StandinUser &who = people.at(std::size_t(i) % people.size());
            others.push_back(std::make_unique<RawWebSocket>(standin.port(), target()));
            ASSERT_EQ(joinIn(*others.back(), false, room, who).value("status", ""), "ok");
        }
        // All of it at once, so that little of the budget fills again meanwhile.
        ASSERT_TRUE(annSocket.sendRaw(
            wire::maskedFrame(wire::kText, broadcast).repeated(kBroadcasts) + tracks));
        int ok = 0;
        std::vector<std::string> reasons;
        for (int i = 1; i <= kTracks; ++i) {
            const Json reply = replyTo(annSocket, false, "t" + std::to_string(i));
            ASSERT_TRUE(reply.is_object()) << "track " << i;
            if (reply.value("status", "") == "ok")
                ++ok;
            else
                reasons.push_back(reply.at("response").value("reason", ""));
        }
        if (row.refused) {
            EXPECT_LT(ok, kTracks);
            for (const std::string &reason : reasons)
                EXPECT_NE(reason.find("costs its bytes for each member"), std::string::npos)
                    << reason;
        } else {
            EXPECT_EQ(ok, kTracks) << (reasons.empty() ? "" : reasons.front());
        }
        EXPECT_TRUE(logged("flood").empty());
    }
}

// Bo leaves the answers to his own heartbeats unread, so that he is behind; Cy takes her seat,
// then Ann tracks a seat as fast as she can. Bo loses their diffs, not his socket, and once he
// has read what waits for him he is sent the room's whole presence, Cy's seat in it.
TEST_F(RealtimeWireTest, AMemberWhoIsBehindIsSentThePresenceOnceCaughtUpNotClosed)
{
    constexpr int kTinyBuffer = 4096;
    constexpr int kHeartbeats = 110;
    constexpr int kTracks = 800;
    constexpr qsizetype kBehind = 256 * 1024;
    const StandinUser cy = standin.registeredUser(u"cy@example.com"_s, u"Cy"_s);
    standin.makeFriends(ann, cy);
    const std::string room = partyOf({ ann, bo, cy }, false);
    RawWebSocket boSocket(standin.port(), target(), kTinyBuffer);
    RawWebSocket cySocket(standin.port(), target());
    RawWebSocket annSocket(standin.port(), target());
    ASSERT_EQ(joinIn(boSocket, false, room, bo).value("status", ""), "ok");
    ASSERT_EQ(joinIn(cySocket, false, room, cy).value("status", ""), "ok");
    ASSERT_EQ(joinIn(annSocket, false, room, ann).value("status", ""), "ok");

    const Json longBeat = { { "topic", "phoenix" },
                            { "event", "heartbeat" },
                            { "payload", Json::object() },
                            { "ref", std::string(4000, '7') },
                            { "join_ref", nullptr } };
    ASSERT_TRUE(
        boSocket.sendRaw(wire::maskedFrame(wire::kText, QByteArray::fromStdString(longBeat.dump()))
                             .repeated(kHeartbeats)));
    const auto bosUnsent = [&] {
        for (const Json &socket : standin.realtime("GET", u"sockets"_s)) {
            for (const Json &member : socket.at("members"))
                if (member.value("user", "") == bo.id.toStdString())
                    return socket.at("unsent").get<qsizetype>();
        }
        return qsizetype(-1);
    };
    ASSERT_TRUE(waitUntil([&] { return bosUnsent() > kBehind; }, kPatienceMs)) << bosUnsent();

    cySocket.sendText(trackFrame(room, "2", { { "id", cy.id.toStdString() }, { "since", 5 } }));
    ASSERT_EQ(replyTo(cySocket, false, "2").value("status", ""), "ok");
    QByteArray flood;
    for (int i = 0; i < kTracks; ++i)
        flood += wire::maskedFrame(wire::kText,
                                   trackFrame(room,
                                              "t",
                                              { { "id", ann.id.toStdString() },
                                                { "since", i },
                                                { "pad", std::string(900, 'p') } }));
    annSocket.sendRaw(flood);
    ASSERT_TRUE(heartbeat(cySocket, "hb")) << "the flood has been handled";

    const auto isEvent = [](const WireFrame &frame, const char *event) {
        const Json json = readObject(frame, false);
        return json.is_object() && json.value("event", "") == event;
    };
    const std::optional<WireFrame> state = boSocket.readUntil([&](const WireFrame &frame) {
        return isEvent(frame, "presence_state")
            && readObject(frame, false).at("payload").contains(cy.id.toStdString());
    });
    ASSERT_TRUE(state) << "no state with Cy's seat after " << boSocket.seen.size() << " frames";
    EXPECT_TRUE(heartbeat(boSocket, "after")) << "Bo's socket stays";
    EXPECT_TRUE(logged("backlog").empty()) << standin.realtime("GET", u"log"_s).dump();
    for (const WireFrame &frame : boSocket.seen) {
        if (isEvent(frame, "presence_diff"))
            ADD_FAILURE() << "a diff reached Bo while he was behind: "
                          << frame.payload.left(200).toStdString();
    }
}

} // namespace
} // namespace df::testing
