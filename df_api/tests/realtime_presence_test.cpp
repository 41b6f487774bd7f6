// The realtime channel against a scripted service that sends what ours never does: presence
// entries far larger than any client tracks.

#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <df_api/realtime_client.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

using namespace Qt::StringLiterals;

// Answers every join and heartbeat with "ok", and after a join sends its frames on the topic.
class ScriptedService : public QObject
{
public:
    // With `together` the reply and what follows leave in one write, as a busy peer would read
    // them.
    explicit ScriptedService(std::vector<std::pair<std::string, Json>> afterJoin,
                             bool together = false)
        : _server(u"scripted"_s, QWebSocketServer::NonSecureMode)
        , _afterJoin(std::move(afterJoin))
        , _together(together)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket,
                        &QWebSocket::textMessageReceived,
                        this,
                        [this, socket](const QString &text) { onText(*socket, text); });
            }
        });
    }
    QUrl url() const
    {
        return QUrl(u"ws://127.0.0.1:%1/realtime/v1/websocket"_s.arg(_server.serverPort()));
    }

private:
    void onText(QWebSocket &socket, const QString &text)
    {
        const Json frame = Json::parse(text.toStdString());
        const std::string event = frame.value("event", "");
        if (event != "phx_join" && event != "heartbeat")
            return;
        const Json &topic = frame.at("topic");
        const Json joinRef = frame.value("join_ref", Json());
        send(socket,
             { { "topic", topic },
               { "event", "phx_reply" },
               { "payload", { { "status", "ok" }, { "response", Json::object() } } },
               { "ref", frame.at("ref") },
               { "join_ref", joinRef } });
        if (event != "phx_join")
            return;
        for (const auto &[name, payload] : _afterJoin)
            send(socket,
                 { { "topic", topic },
                   { "event", name },
                   { "payload", payload },
                   { "ref", nullptr },
                   { "join_ref", joinRef } });
        if (_together) {
            // Out now, and time for all of it to arrive before the client's next read.
            socket.flush();
            QThread::msleep(200);
        }
    }
    static void send(QWebSocket &socket, const Json &frame)
    {
        socket.sendTextMessage(QString::fromStdString(frame.dump()));
    }

    QWebSocketServer _server;
    std::vector<std::pair<std::string, Json>> _afterJoin;
    bool _together = false;
};

QCoro::Task<QString> someToken()
{
    co_return u"token"_s;
}

// An entry of `id` with `padding` bytes more, as the service lists it under its ref.
Json entry(const char *id, std::size_t padding, const char *ref)
{
    return {
        { "id", id }, { "since", 1 }, { "pad", std::string(padding, 'x') }, { "phx_ref", ref }
    };
}

TEST(ScriptedRealtime, AnOversizedPresenceEntryIsLeftOutAndTheJoinHolds)
{
    constexpr std::size_t kHuge = 64 * 1024;
    const Json state = {
        { "A", { { "metas", { entry("A", 10, "1"), entry("A", kHuge, "2") } } } },
        { "B", { { "metas", { entry("B", kHuge, "3") } } } },
    };
    // Just under and just over four kibibytes.
    const Json diff = {
        { "joins",
          { { "C", { { "metas", { entry("C", 3900, "4") } } } },
            { "D", { { "metas", { entry("D", 4100, "5") } } } } } },
        { "leaves", Json::object() },
    };
    ScriptedService service({ { "presence_state", state }, { "presence_diff", diff } });
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    api::RealtimeClient client(service.url(), someToken, clock);
    api::RealtimeChannel *channel = client.channel(u"watch:scripted"_s, { .presenceKey = u"A"_s });
    std::vector<api::ChannelStatus> statuses;
    int syncs = 0;
    channel->onPresenceSync([&syncs] { ++syncs; });
    channel->subscribe(
        [&statuses](api::ChannelStatus status, const QString &) { statuses.push_back(status); });
    ASSERT_TRUE(waitUntil([&syncs] { return syncs == 2; }, kPatienceMs));

    std::vector<std::string> ids;
    for (const Json &listed : channel->presenceList())
        ids.push_back(listed.at("id").get<std::string>());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "A", "C" }));
    EXPECT_TRUE(channel->joined());
    EXPECT_EQ(statuses, std::vector { api::ChannelStatus::subscribed });
}

TEST(ScriptedRealtime, TheStateThatComesRightBehindTheJoinsReplyIsKept)
{
    const Json state = { { "A", { { "metas", { entry("A", 0, "1") } } } },
                         { "B", { { "metas", { entry("B", 0, "2") } } } } };
    ScriptedService service({ { "presence_state", state } }, true);
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    api::RealtimeClient client(service.url(), someToken, clock);
    api::RealtimeChannel *channel = client.channel(u"watch:scripted"_s, { .presenceKey = u"B"_s });
    int syncs = 0;
    channel->onPresenceSync([&syncs] { ++syncs; });
    channel->subscribe([](api::ChannelStatus, const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return channel->joined(); }, kPatienceMs));
    EXPECT_TRUE(waitUntil([&] { return syncs == 1; }, 2000));
    EXPECT_EQ(channel->presenceList().size(), 2u);
}

} // namespace
} // namespace df::testing
