// The realtime socket: frames, replies to pushes, heartbeats and reconnection. The channels'
// own part is in realtime_channel.cpp.

#include "df_api/realtime_client.h"

#include "df_api/df_failure.h"
#include "realtime_frames.h"

#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <df_core/async.h>
#include <df_core/shared_result.h>

namespace df::api {

using namespace Qt::StringLiterals;

// One push waiting for its reply, kept in _pending under its ref. It is settled once, by the
// reply, the timeout or failPending(); whichever comes first takes it out of the map before
// settling it, so the others no longer find it.
struct RealtimeClient::Pending
{
    std::shared_ptr<SharedResult<PushReply>> result = std::make_shared<SharedResult<PushReply>>();
    std::unique_ptr<Timer> timer;
};

namespace {

// Frames from the service beyond these are dropped unread.
constexpr qint64 kMaxFrameBytes = 1024 * 1024;
const JsonLimits kFrameLimits { .maxBytes = std::size_t(kMaxFrameBytes), .maxDepth = 32 };

// A timer that has fired may be inside its own signal: let the event loop delete it.
void retire(std::unique_ptr<Timer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

// An https base becomes wss, any other scheme ws. The base's path stays in front: "/a" gives
// "/a/realtime/v1/websocket". A query in the base is replaced.
QUrl RealtimeClient::endpoint(const BackendConfig &config)
{
    QUrl url(config.baseUrl());
    url.setScheme(url.scheme() == u"https"_s ? u"wss"_s : u"ws"_s);
    url.setPath(url.path() + u"/realtime/v1/websocket"_s);
    QUrlQuery query;
    query.addQueryItem(u"apikey"_s, config.publishableKey());
    query.addQueryItem(u"vsn"_s, u"1.0.0"_s);
    url.setQuery(query);
    return url;
}

// Opens nothing yet; connect() or a channel's subscribe() does.
RealtimeClient::RealtimeClient(
    QUrl endpoint, TokenGetter token, Clock &clock, RealtimeIntervals intervals, QObject *parent)
    : QObject(parent)
    , _endpoint(std::move(endpoint))
    , _tokenGetter(std::move(token))
    , _clock(clock)
    , _intervals(std::move(intervals))
    , _heartbeat(clock.createTimer())
    , _heartbeatAnswer(clock.createTimer())
    , _reconnectTimer(clock.createTimer())
{
    _heartbeat->setRepeating(true);
    QObject::connect(_heartbeat.get(), &Timer::timeout, this, [this] { beat(); });
    // A ref still set means the heartbeat was not answered in time, which counts as a dropped
    // connection.
    QObject::connect(_heartbeatAnswer.get(), &Timer::timeout, this, [this] {
        if (!_heartbeatRef.isEmpty())
            onClosed();
    });
    QObject::connect(_reconnectTimer.get(), &Timer::timeout, this, [this] {
        detach(reconnect(), u"Reconnecting to the realtime service"_s);
    });
}

// Waiting requests fail first, then the channels go while the client they refer to still exists.
// The client owns its channels, so pointers from channel() end here too.
RealtimeClient::~RealtimeClient()
{
    _wanted = false;
    failPending(u"The realtime client has gone."_s);
    for (RealtimeChannel *channel : _channels)
        delete channel;
    if (_socket) {
        // Cut the signals before the abort: its disconnected signal would otherwise run onClosed()
        // on a client being destroyed.
        _socket->disconnect(this);
        _socket->abort();
    }
}

// Joins from now on send this token; joined channels get it at once, and one still joining picks
// it up when its join is accepted.
void RealtimeClient::setAuth(QString token)
{
    _token = std::move(token);
    for (RealtimeChannel *channel : _channels)
        channel->pushToken();
}

// The channel stays the client's, to be given back through removeChannel() and not deleted by the
// caller. It joins nothing before its subscribe().
RealtimeChannel *RealtimeClient::channel(QString topic, ChannelConfig config)
{
    auto *channel = new RealtimeChannel(*this, std::move(topic), std::move(config));
    _channels.push_back(channel);
    return channel;
}

QCoro::Task<> RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    // The pointer is only compared here, so one that is not in the list is never followed and the
    // call does nothing.
    const auto found = std::find(_channels.begin(), _channels.end(), channel);
    if (found == _channels.end())
        co_return;
    _channels.erase(found);
    // Copied now, because the channel may be deleted while the leave waits for its answer.
    const bool wasJoined = channel->joined();
    const QString topic = channel->_wireTopic;
    const QString joinRef = channel->_joinRef;
    // With both set, a rejoin timer or a join still under way finds nothing to do before the
    // deletion. No closed status is reported on this path.
    channel->_subscribed = false;
    channel->_state = RealtimeChannel::State::closed;
    channel->deleteLater();
    if (!wasJoined)
        co_return;
    QCoro::Task<PushReply> leave
        = request(topic, kLeaveEvent, Json::object(), joinRef, u"leaving the channel"_s);
    // A refusal or timeout is thrown to the caller, but the channel is removed all the same.
    co_await std::move(leave);
}

// May be called repeatedly: a socket that exists, even one still opening, a reconnect under way or
// a timed one is left to do the work.
void RealtimeClient::connect()
{
    _wanted = true;
    if (!_socket && !_reconnecting && !_reconnectTimer->isActive())
        openSocket();
}

// Nothing here waits, so the work is done when the call returns. Channels keep their subscription:
// a later connect() opens a socket and onSocketOpened() joins them again.
QCoro::Task<> RealtimeClient::disconnect()
{
    // Also stops a reconnect() that is waiting for its token from opening a socket.
    _wanted = false;
    _heartbeat->stop();
    _heartbeatAnswer->stop();
    _reconnectTimer->stop();
    _heartbeatRef.clear();
    failPending(u"The realtime client disconnected."_s);
    if (_socket) {
        std::unique_ptr<QWebSocket> socket = std::move(_socket);
        // Without this, closing would come back as onClosed() and be treated as a drop.
        socket->disconnect(this);
        socket->close();
        socket->flush();
        socket.release()->deleteLater();
    }
    // Handlers may add or remove channels, so the loop runs over a copy. A removed channel is
    // deleted later by the event loop, so its pointer holds until the loop ends.
    const std::vector<RealtimeChannel *> channels = _channels;
    for (RealtimeChannel *channel : channels) {
        if (channel->_state != RealtimeChannel::State::closed) {
            channel->_state = RealtimeChannel::State::closed;
            channel->_presence.clear();
            channel->report(ChannelStatus::closed);
        }
    }
    co_return;
}

// A socket still connecting does not count, so pushes are refused until it is open.
bool RealtimeClient::isConnected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void RealtimeClient::openSocket()
{
    _socket = std::make_unique<QWebSocket>();
    _socket->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameBytes));
    _socket->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameBytes));
    QWebSocket *socket = _socket.get();
    QObject::connect(socket, &QWebSocket::connected, this, [this] { onOpened(); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this] { onClosed(); });
    // One failure may raise both error and disconnected. The first to arrive runs onClosed(),
    // which takes the socket and cuts its signals, so the loss is handled once.
    QObject::connect(socket,
                     qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     this,
                     [this] { onClosed(); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        onText(text);
    });
    ++_connections;
    socket->open(QNetworkRequest(_endpoint));
}

// An opened socket ends the run of drops, so the next reconnect starts at the first step. Channels
// join only after the opened signal has been handled.
void RealtimeClient::onOpened()
{
    _drops = 0;
    _heartbeatRef.clear();
    _heartbeat->start(_intervals.heartbeat);
    Q_EMIT opened();
    const std::vector<RealtimeChannel *> channels = _channels;
    for (RealtimeChannel *channel : channels)
        channel->onSocketOpened();
}

// The common end of a connection: a socket error, a disconnect or an unanswered heartbeat. The
// socket is taken out first, so isConnected() is false for all the handlers run below and a second
// call returns at once.
void RealtimeClient::onClosed()
{
    if (!_socket)
        return;
    std::unique_ptr<QWebSocket> socket = std::move(_socket);
    socket->disconnect(this);
    socket->abort();
    // This may run inside one of the socket's own signals, so the event loop deletes it.
    socket.release()->deleteLater();
    _heartbeat->stop();
    _heartbeatAnswer->stop();
    _heartbeatRef.clear();
    failPending(u"The realtime connection dropped."_s);
    const std::vector<RealtimeChannel *> channels = _channels;
    for (RealtimeChannel *channel : channels)
        channel->onSocketDropped();
    Q_EMIT dropped();
    // Checked last, since a handler above may have called disconnect().
    if (_wanted)
        scheduleReconnect();
}

// Each drop without an opening in between moves one step on, and the last step repeats.
void RealtimeClient::scheduleReconnect()
{
    _reconnectTimer->start(stepOf(_intervals.reconnect, _drops));
    ++_drops;
}

// Asks for a fresh token before opening, as the one held may have expired while the connection was
// down. _reconnecting is set during the wait and keeps connect() and a second timeout from opening
// a socket too.
QCoro::Task<> RealtimeClient::reconnect()
{
    if (!_wanted || _socket || _reconnecting)
        co_return;
    const QPointer<RealtimeClient> self(this);
    // Where asking fails the token held is tried; a refused join comes back as a channel error.
    const std::optional<QString> fresh = co_await freshToken(_reconnecting);
    if (!self)
        co_return;
    // Stored directly rather than through setAuth(): with no socket, there is no joined channel to
    // tell.
    if (fresh)
        _token = *fresh;
    // Checked again, because disconnect() may have been called during the wait.
    if (_wanted && !_socket)
        openSocket();
}

void RealtimeClient::beat()
{
    if (!_heartbeatRef.isEmpty()) {
        // The last beat went unanswered: the connection is dead even if the socket says not.
        onClosed();
        return;
    }
    sendHeartbeat();
    // A getter slower than the heartbeat interval is not asked a second time meanwhile.
    if (!_renewing)
        detach(renewToken(), u"Renewing the realtime token"_s);
}

// The ref is kept in _heartbeatRef and not in _pending, so the reply is matched separately in
// onText(). A missing answer is noticed by the answer timer or by the next beat, whichever comes
// first.
void RealtimeClient::sendHeartbeat()
{
    _heartbeatRef = nextRef();
    push(kPhoenixTopic, kHeartbeatEvent, Json::object(), _heartbeatRef, {});
    _heartbeatAnswer->start(_intervals.heartbeatAnswer);
}

// A heartbeat already waiting will tell as much, so no second one is sent; that would overwrite
// its ref and start its time limit anew.
void RealtimeClient::probe()
{
    if (_heartbeatRef.isEmpty() && isConnected())
        sendHeartbeat();
}

QCoro::Task<> RealtimeClient::renewToken()
{
    const QPointer<RealtimeClient> self(this);
    // Where asking fails the token held stays; the next beat asks again.
    const std::optional<QString> fresh = co_await freshToken(_renewing);
    // An unchanged token is not pushed, which spares the channels a message at every beat.
    if (self && fresh && !fresh->isEmpty() && *fresh != _token)
        setAuth(*fresh);
}

// Gives nothing when the getter throws. The flag passed in is a member of this client: it is set
// while the getter runs, cleared afterwards, and must not be touched once the client has gone.
QCoro::Task<std::optional<QString>> RealtimeClient::freshToken(bool &asking)
{
    asking = true;
    std::optional<QString> fresh;
    try {
        const std::optional<QString> token
            = co_await whileAlive(this, [this] { return _tokenGetter(); });
        if (!token)
            co_return std::nullopt; // this client went: nothing of it is touched
        fresh = *token;
    } catch (const std::exception &) { }
    asking = false;
    co_return fresh;
}

// Joins, pushes and heartbeats share one counter, so a ref names one message of this client and
// can serve as the key of _pending.
QString RealtimeClient::nextRef()
{
    return QString::number(++_ref);
}

// True says only that the socket took the text; whoever needs an answer uses request().
bool RealtimeClient::push(const QString &topic,
                          const QString &event,
                          Json payload,
                          const QString &ref,
                          const QString &joinRef)
{
    if (!isConnected())
        return false;
    _socket->sendTextMessage(frameText(topic, event, std::move(payload), ref, joinRef));
    return true;
}

// The arguments are taken by value because the coroutine outlives the call. After the wait it uses
// only its own copies, so the client may be gone by then.
QCoro::Task<RealtimeClient::PushReply>
RealtimeClient::request(QString topic, QString event, Json payload, QString joinRef, QString what)
{
    if (!isConnected())
        throw DfFailure(u"The realtime service is not connected (%1)."_s.arg(what));
    // A join is sent with its join ref as ref: join "7" has both "7", and a track after it has ref
    // "8" and join ref "7". onJoinAccepted() relies on this.
    const QString ref = event == kJoinEvent ? joinRef : nextRef();
    auto pending = std::make_shared<Pending>();
    pending->timer = _clock.createTimer();
    QObject::connect(pending->timer.get(), &Timer::timeout, this, [this, ref, what] {
        const auto found = _pending.find(ref);
        if (found == _pending.end())
            return;
        // Held here so that the entry outlives its removal from the map. With the ref gone, a
        // reply that comes too late is ignored.
        const std::shared_ptr<Pending> timedOut = found->second;
        _pending.erase(found);
        retire(timedOut->timer);
        timedOut->result->fail(std::make_exception_ptr(
            RealtimeTimeout(u"The realtime service did not answer (%1)."_s.arg(what))));
    });
    pending->timer->start(_intervals.reply);
    const std::shared_ptr<SharedResult<PushReply>> result = pending->result;
    // Registered before the push, so that a reply always finds its entry.
    _pending[ref] = pending;
    push(topic, event, std::move(payload), ref, joinRef);
    const PushReply reply = co_await SharedResult<PushReply>::wait(result);
    if (!reply.ok) {
        const Json *reason = reply.response.is_object() && reply.response.contains("reason")
            ? &reply.response.at("reason")
            : nullptr;
        const QString because = reason && reason->is_string()
            ? QString::fromStdString(reason->get<std::string>())
            : u"refused"_s;
        // The bare reason goes along as the second argument; runJoin() reports it as the channel
        // error's reason.
        throw DfFailure(u"The realtime service refused %1: %2"_s.arg(what, because), because);
    }
    co_return reply;
}

void RealtimeClient::failPending(const QString &message)
{
    std::map<QString, std::shared_ptr<Pending>> pending;
    // Swapped out first: a waiter that sends a new request adds it to the fresh map, not to the
    // one being walked.
    pending.swap(_pending);
    for (auto &[ref, entry] : pending) {
        retire(entry->timer);
        entry->result->fail(std::make_exception_ptr(DfFailure(message)));
    }
}

void RealtimeClient::onText(const QString &text)
{
    const std::optional<Frame> frame = readFrame(text.toUtf8(), kFrameLimits);
    if (!frame)
        return;
    if (frame->event == kReplyEvent) {
        if (frame->ref == _heartbeatRef && frame->topic == kPhoenixTopic) {
            _heartbeatRef.clear();
            _heartbeatAnswer->stop();
            return;
        }
        // Not found means that the request timed out or that the push, such as a token or a late
        // leave, never waited for an answer.
        const auto found = _pending.find(frame->ref);
        if (found == _pending.end())
            return;
        const std::shared_ptr<Pending> entry = found->second;
        _pending.erase(found);
        retire(entry->timer);
        const Json *status
            = frame->payload.contains("status") ? &frame->payload.at("status") : nullptr;
        PushReply reply;
        // A reply with a missing status, or any status but "ok", counts as a refusal.
        reply.ok = status && status->is_string() && status->get<std::string>() == "ok";
        if (frame->payload.contains("response"))
            reply.response = frame->payload.at("response");
        // The joiner waits for its reply from the event loop, but the service sends the room's
        // presence right behind it, often in the same read: the channel is joined from here on.
        if (reply.ok) {
            // Walks the list itself, as onJoinAccepted() only sets a state and runs no handler
            // that could change it.
            for (RealtimeChannel *channel : _channels) {
                if (channel->_wireTopic == frame->topic)
                    channel->onJoinAccepted(frame->ref);
            }
        }
        entry->result->succeed(std::move(reply));
        return;
    }
    // A handler may remove a channel during the loop. It is deleted later and already closed, so
    // onFrame() ignores the frame.
    const std::vector<RealtimeChannel *> channels = _channels;
    for (RealtimeChannel *channel : channels) {
        if (channel->_wireTopic != frame->topic)
            continue;
        // Frames of an earlier join of the channel are stale.
        if (!frame->joinRef.isEmpty() && frame->joinRef != channel->_joinRef)
            continue;
        channel->onFrame(frame->event, frame->payload);
    }
}

} // namespace df::api
