#pragma once
// A client of the realtime service: one WebSocket carrying JSON frames {"topic", "event",
// "payload", "ref", "join_ref"} (the service's serializer "1.0.0"), on which channels are joined
// by name with the current access token; a channel's topic on the wire is "realtime:" and its
// name, as the service routes it. A joined channel sends and receives broadcasts by event name and
// keeps the channel's presence list; the client beats its heart, asks its token getter at every
// beat and hands a token that changed to every joined channel (the service closes a channel whose
// token runs out), and after a drop reconnects with a fresh token from its getter and joins its
// channels again. Every interval runs on the injected clock.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_core/clock.h>
#include <df_core/json_limits.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QWebSocket;

namespace df {
template<typename T> class SharedResult;
}

namespace df::api {

class RealtimeChannel;

struct RealtimeIntervals
{
    Millis heartbeat { 25'000 };
    // A heartbeat without an answer by then means a dead connection, though the socket says not:
    // a service that stopped answering is found out this soon after a heartbeat or a probe.
    Millis heartbeatAnswer { 6'000 };
    // A join, track, untrack or leave without a reply by then has timed out. Longer than the
    // room's own bound on opening, which speaks for a join the service leaves unanswered.
    Millis reply { 30'000 };
    // Waits before reconnecting after the first, second, ... drop in a row; the last repeats.
    std::vector<Millis> reconnect { Millis(1'000), Millis(2'000), Millis(5'000), Millis(10'000) };
    // Waits before joining again after a refused or unanswered join, likewise.
    std::vector<Millis> rejoin { Millis(1'000), Millis(2'000), Millis(5'000), Millis(10'000) };
};

// How a channel is joined.
struct ChannelConfig
{
    // Broadcasts: acknowledged by the service, and echoed to their sender.
    bool broadcastAck = false;
    bool broadcastSelf = false;
    // The key this socket's presence entries are listed under.
    QString presenceKey;
    // Only members the service authorises may join.
    bool isPrivate = true;
};

// What a channel's subscription reports: joined, refused or dropped, no reply to its join, or
// ended (left, or closed by the service).
enum class ChannelStatus { subscribed, channelError, timedOut, closed };

class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    // The socket address of the backend: its base address with "http" made "ws" ("https"
    // "wss"), then "/realtime/v1/websocket" with "apikey" and the protocol version "vsn".
    static QUrl endpoint(const BackendConfig &config);

    // `token` gives a current access token before every reconnection and at every heartbeat (a
    // failing getter keeps the token held). It must hand out a new token well before the one it
    // gave runs out: at least a heartbeat's interval ahead. The clock must outlive the client.
    RealtimeClient(QUrl endpoint,
                   TokenGetter token,
                   Clock &clock,
                   RealtimeIntervals intervals = {},
                   QObject *parent = nullptr);
    // Closes the socket; what still waits on a reply fails.
    ~RealtimeClient() override;

    // The token joins carry; every joined channel gets it at once ("access_token").
    void setAuth(QString token);
    const QString &accessToken() const { return _token; }

    // A channel named `topic` ("watch:..."), owned by the client until removed. Joined once
    // subscribed.
    RealtimeChannel *channel(QString topic, ChannelConfig config);
    // Leaves the channel (waiting for the reply at most the reply interval) and forgets it.
    // Throws DfFailure when the leave was not confirmed; the channel is forgotten all the same.
    QCoro::Task<> removeChannel(RealtimeChannel *channel);
    const std::vector<RealtimeChannel *> &channels() const { return _channels; }

    // Opens the socket unless open or opening; from then on a drop reconnects by itself.
    void connect();
    // Closes the socket and stops reconnecting; channels still held report closed. Never fails.
    QCoro::Task<> disconnect();
    bool isConnected() const;
    // Sockets opened so far, the first included.
    int connections() const { return _connections; }
    // A heartbeat went out and its answer has not come yet.
    bool heartbeatPending() const { return !_heartbeatRef.isEmpty(); }
    // Sends a heartbeat now, unless one awaits its answer or the socket is not open: what was
    // just sent is then known to be heard, or the connection found dead, within heartbeatAnswer.
    void probe();

Q_SIGNALS:
    void opened();
    void dropped();

private:
    friend class RealtimeChannel;
    struct Pending;
    // A reply to a push: "ok" or "error" with the service's response.
    struct PushReply
    {
        bool ok = false;
        Json response;
    };

    QString nextRef();
    bool push(const QString &topic,
              const QString &event,
              Json payload,
              const QString &ref,
              const QString &joinRef);
    // Pushes and waits for the reply at most the reply interval; throws DfFailure when the
    // socket is not open, the reply is an error or none comes.
    QCoro::Task<PushReply>
    request(QString topic, QString event, Json payload, QString joinRef, QString what);
    void onOpened();
    void onClosed();
    void onText(const QString &text);
    void beat();
    void sendHeartbeat();
    // Asks the getter and hands a token that changed to every joined channel.
    QCoro::Task<> renewToken();
    // What the token getter gives now, with `asking` set meanwhile; none where asking failed.
    // The caller sees afterwards whether it is still there.
    QCoro::Task<std::optional<QString>> freshToken(bool &asking);
    void scheduleReconnect();
    QCoro::Task<> reconnect();
    void failPending(const QString &message);
    void openSocket();

    QUrl _endpoint;
    TokenGetter _tokenGetter;
    Clock &_clock;
    RealtimeIntervals _intervals;
    QString _token;
    std::unique_ptr<QWebSocket> _socket;
    std::unique_ptr<Timer> _heartbeat;
    std::unique_ptr<Timer> _heartbeatAnswer;
    std::unique_ptr<Timer> _reconnectTimer;
    std::vector<RealtimeChannel *> _channels;
    std::map<QString, std::shared_ptr<Pending>> _pending;
    QString _heartbeatRef;
    quint64 _ref = 0;
    int _drops = 0;
    int _connections = 0;
    bool _wanted = false;
    bool _reconnecting = false;
    bool _renewing = false;
};

class RealtimeChannel : public QObject
{
    Q_OBJECT
public:
    using StatusHandler = std::function<void(ChannelStatus, const QString &reason)>;

    // The channel's name; on the wire its topic has the service's prefix.
    const QString &topic() const { return _topic; }
    const ChannelConfig &config() const { return _config; }
    bool joined() const { return _state == State::joined; }

    // Each broadcast with `event` hands its payload to `handler`.
    void onBroadcast(QString event, std::function<void(const Json &payload)> handler);
    // Runs after every change of the presence list.
    void onPresenceSync(std::function<void()> handler);
    // Joins (connecting the client first when needed) and reports every change of the
    // subscription to `handler`, also later ones: a join refused, unanswered or dropped with its
    // socket is tried again by itself until the channel is removed.
    void subscribe(StatusHandler handler);
    // Sends one broadcast; false (nothing sent) while the channel is not joined.
    bool sendBroadcast(const QString &event, const Json &payload);
    // Lists `payload` as this socket's presence entry, until untracked or the socket drops.
    // Throws DfFailure when the channel is not joined or the service refuses or stays silent.
    QCoro::Task<> track(Json payload);
    // Takes this socket's entry off the list; throws as track does.
    QCoro::Task<> untrack();
    // Every presence entry of the channel, without the service's own keys.
    std::vector<Json> presenceList() const;

private:
    friend class RealtimeClient;
    enum class State { closed, joining, joined, errored, leaving };

    RealtimeChannel(RealtimeClient &client, QString topic, ChannelConfig config);
    void join();
    QCoro::Task<> runJoin();
    void onFrame(const QString &event, const Json &payload);
    // The service accepted the join sent under `ref`: joined at once, so that what it sends
    // next is taken, though the join itself hears of it only from the event loop.
    void onJoinAccepted(const QString &ref);
    void onSocketOpened();
    void onSocketDropped();
    void scheduleRejoin();
    void report(ChannelStatus status, const QString &reason = {});
    void pushToken();
    void applyPresenceState(const Json &state);
    void applyPresenceDiff(const Json &diff);

    RealtimeClient &_client;
    QString _topic;
    QString _wireTopic;
    ChannelConfig _config;
    State _state = State::closed;
    QString _joinRef;
    StatusHandler _status;
    std::vector<std::pair<QString, std::function<void(const Json &)>>> _broadcasts;
    std::vector<std::function<void()>> _presenceSyncs;
    // Key to the entries listed under it, each with the service's "phx_ref".
    std::map<QString, std::vector<Json>> _presence;
    std::unique_ptr<Timer> _rejoinTimer;
    int _failedJoins = 0;
    bool _subscribed = false;
};

} // namespace df::api
