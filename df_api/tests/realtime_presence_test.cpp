// The realtime channel against a scripted service that sends what ours never does (presence
// entries far larger than any client tracks) and keeps what it is sent (the tokens the client
// hands over at its heartbeats).

#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <df_api/realtime_client.h>
#include <df_core/shared_result.h>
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
    // The tokens pushed on channels ("access_token"), in order.
    std::vector<std::string> pushedTokens() const
    {
        std::vector<std::string> out;
        for (const Json &frame : heard)
            if (frame.value("event", "") == "access_token")
                out.push_back(frame.at("payload").value("access_token", ""));
        return out;
    }

    std::vector<Json> heard;

private:
    void onText(QWebSocket &socket, const QString &text)
    {
        const Json frame = Json::parse(text.toStdString());
        const std::string event = frame.value("event", "");
        heard.push_back(frame);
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

// A token getter whose answer comes when the test gives it; it counts the times it is asked.
struct SlowTokens
{
    int asked = 0;
    std::shared_ptr<SharedResult<QString>> next = std::make_shared<SharedResult<QString>>();

    static QCoro::Task<QString> give(std::shared_ptr<SlowTokens> tokens)
    {
        ++tokens->asked;
        const std::shared_ptr<SharedResult<QString>> next = tokens->next;
        const QString token = co_await SharedResult<QString>::wait(next);
        co_return token;
    }
};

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

TEST(ScriptedRealtime, HeartbeatsHandOverATokenThatChangedAndAskOneAtATime)
{
    ScriptedService service({});
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    auto tokens = std::make_shared<SlowTokens>();
    const api::RealtimeIntervals intervals;
    api::RealtimeClient client(
        service.url(), [tokens] { return SlowTokens::give(tokens); }, clock);
    client.setAuth(u"first"_s);
    api::RealtimeChannel *channel = client.channel(u"watch:scripted"_s, { .presenceKey = u"A"_s });
    channel->subscribe([](api::ChannelStatus, const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return channel->joined(); }, kPatienceMs));
    const auto beat = [&] {
        clock.advance(intervals.heartbeat);
        return waitUntil([&] { return !client.heartbeatPending(); }, kPatienceMs);
    };

    // The getter is slow: the beats meanwhile ask nothing more of it.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(beat());
    EXPECT_EQ(tokens->asked, 1);
    tokens->next->succeed(u"second"_s);
    ASSERT_TRUE(waitUntil([&] { return !service.pushedTokens().empty(); }, kPatienceMs));
    EXPECT_EQ(client.accessToken(), u"second"_s);

    // The same token again goes nowhere; a new one goes at the next beat.
    tokens->next = std::make_shared<SharedResult<QString>>();
    tokens->next->succeed(u"second"_s);
    ASSERT_TRUE(beat());
    ASSERT_TRUE(waitUntil([&] { return tokens->asked == 2; }, kPatienceMs));
    settle();
    tokens->next = std::make_shared<SharedResult<QString>>();
    tokens->next->succeed(u"third"_s);
    ASSERT_TRUE(beat());
    ASSERT_TRUE(waitUntil([&] { return service.pushedTokens().size() == 2; }, kPatienceMs));
    EXPECT_EQ(service.pushedTokens(), (std::vector<std::string> { "second", "third" }));
    EXPECT_EQ(tokens->asked, 3);
    EXPECT_TRUE(channel->joined());
}

} // namespace
} // namespace df::testing
