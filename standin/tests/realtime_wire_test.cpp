// The realtime service against peers on raw sockets: peers that never read what it sends.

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
    std::string topic() const { return "watch:" + partyId.toStdString(); }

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
        const Json frame = { { "topic", topic() },
                             { "event", "phx_join" },
                             { "payload", joinPayload(user) },
                             { "ref", "1" },
                             { "join_ref", "1" } };
        if (!socket.sendText(QByteArray::fromStdString(frame.dump())))
            return false;
        const std::optional<WireFrame> reply = socket.readUntil([](const WireFrame &f) {
            const Json json = parseJson(f.payload);
            return json.value("event", "") == "phx_reply" && json.value("ref", "") == "1";
        });
        return reply && parseJson(reply->payload).at("payload").at("status") == "ok";
    }
    std::vector<Json> logged(const char *kind)
    {
        std::vector<Json> out;
        for (const Json &entry : standin.realtime("GET", u"log"_s))
            if (entry.value("kind", "") == kind)
                out.push_back(entry);
        return out;
    }

    StandinProcess standin;
    StandinUser ann, bo;
    QString partyId;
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
    const Json heartbeat = { { "topic", "phoenix" },
                             { "event", "heartbeat" },
                             { "payload", Json::object() },
                             { "ref", std::string(4000, '7') },
                             { "join_ref", nullptr } };
    struct Case
    {
        const char *name;
        int readers; // sockets that join and then never read; 0: the flooding socket itself
        std::function<QByteArray()> block;
    };
    const std::vector<Case> cases = {
        { "WebSocket pings", 0, [&] { return ping.repeated(500); } },
        { "heartbeats with long refs",
          0,
          [&] {
              return wire::maskedFrame(wire::kText, QByteArray::fromStdString(heartbeat.dump()))
                  .repeated(16);
          } },
        { "broadcasts to nine sockets of the sender that never read",
          9,
          [&] {
              const Json broadcast = { { "topic", topic() },
                                       { "event", "broadcast" },
                                       { "payload",
                                         { { "type", "broadcast" },
                                           { "event", "m" },
                                           { "t", "state" },
                                           { "from", ann.id.toStdString() },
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
        for (int i = 0; i < c.readers; ++i) {
            readers.push_back(
                std::make_unique<RawWebSocket>(standin.port(), target(), kTinyBuffer));
            ASSERT_TRUE(join(*readers.back(), ann));
        }
        RawWebSocket flooder(standin.port(), target(), kTinyBuffer);
        ASSERT_TRUE(flooder.upgraded()) << flooder.statusLine().toStdString();
        if (c.readers > 0) {
            ASSERT_TRUE(join(flooder, ann));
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
        std::vector<RawWebSocket *> closing;
        for (const auto &reader : readers)
            closing.push_back(reader.get());
        if (closing.empty())
            closing.push_back(&flooder);
        for (RawWebSocket *socket : closing)
            EXPECT_TRUE(socket->endedByServer()) << "after " << sent << " bytes";
        EXPECT_EQ(logged("backlog").size(), closing.size())
            << standin.realtime("GET", u"log"_s).dump();
        const qint64 after = wire::residentKib(standin.processId());
        EXPECT_LT(after - before, kGrowthKib) << before << " KiB before, " << after << " after";

        // A peer that reads is served as before.
        RawWebSocket reading(standin.port(), target());
        ASSERT_TRUE(join(reading, bo));
    }
}

} // namespace
} // namespace df::testing
