// One channel of the realtime client: joining and joining again, broadcasts, presence.

#include "df_api/df_failure.h"
#include "df_api/realtime_client.h"
#include "realtime_frames.h"

#include <algorithm>
#include <df_core/async.h>

namespace df::api {

using namespace Qt::StringLiterals;

namespace {

// The keys the service adds to each presence entry.
constexpr const char *kPresenceRefs[] = { "phx_ref", "phx_ref_prev" };

// Entries without a text phx_ref all come back with the same empty ref, so in a diff a new one
// replaces the others of its key.
QString refOfMeta(const Json &meta)
{
    const auto found = meta.find("phx_ref");
    if (found == meta.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Far more than any client of a room tracks (an id, a time, a few flags): a larger entry is
// someone else's mistake or mischief, and is left out rather than kept and handed on.
constexpr std::size_t kMaxEntryBytes = 4 * 1024;

// The entries of one key of a presence state or diff: {"metas": [objects]}.
std::vector<Json> metasOf(const Json &entry)
{
    std::vector<Json> out;
    // A malformed entry counts as one without metas, so the callers need no error path of their
    // own.
    if (!entry.is_object() || !entry.contains("metas") || !entry.at("metas").is_array())
        return out;
    for (const Json &meta : entry.at("metas")) {
        // The size is that of the compact JSON text: an entry of 4096 bytes stays, one of 4097
        // goes. With the replace handler, dump() does not throw on text that is not valid UTF-8.
        if (meta.is_object()
            && meta.dump(-1, ' ', false, Json::error_handler_t::replace).size() <= kMaxEntryBytes)
            out.push_back(meta);
    }
    return out;
}

} // namespace

RealtimeChannel::RealtimeChannel(RealtimeClient &client, QString topic, ChannelConfig config)
    : _client(client)
    , _topic(std::move(topic))
    , _wireTopic(kTopicPrefix + _topic)
    , _config(std::move(config))
    , _rejoinTimer(client._clock.createTimer())
{
    // join() checks the state again, so a timeout that finds the channel joined, closed or without
    // a connection starts nothing.
    connect(_rejoinTimer.get(), &Timer::timeout, this, [this] { join(); });
}

// Handlers add up and run in the order they were added; several may listen for the same event.
void RealtimeChannel::onBroadcast(QString event, std::function<void(const Json &)> handler)
{
    _broadcasts.emplace_back(std::move(event), std::move(handler));
}

void RealtimeChannel::onPresenceSync(std::function<void()> handler)
{
    _presenceSyncs.push_back(std::move(handler));
}

// Replaces the earlier status handler. Without a connection, join() returns at once and
// onSocketOpened() joins later; with one, the join goes out now. On a channel already joined only
// the handler changes. _subscribed has to be set first, since join() does nothing without it.
void RealtimeChannel::subscribe(StatusHandler handler)
{
    _status = std::move(handler);
    _subscribed = true;
    _client.connect();
    join();
}

// True means the text was handed to the socket, not that the service took it: no reply is waited
// for.
bool RealtimeChannel::sendBroadcast(const QString &event, const Json &payload)
{
    if (!joined())
        return false;
    // A payload that is not an object goes out as an empty one. The two keys set below overwrite
    // any "type" and "event" of the caller.
    Json body = payload.is_object() ? payload : Json::object();
    body["type"] = kBroadcastEvent.toStdString();
    body["event"] = event.toStdString();
    return _client.push(_wireTopic, kBroadcastEvent, std::move(body), _client.nextRef(), _joinRef);
}

// Ends when the service accepts the entry. It throws when the channel is not joined, the service
// refuses, the connection drops or no answer comes in time. Nothing of the channel is touched
// after the wait, so the channel may be deleted meanwhile.
QCoro::Task<> RealtimeChannel::track(Json payload)
{
    if (!joined())
        throw DfFailure(u"The channel %1 is not joined."_s.arg(_topic));
    Json body = { { "type", "presence" }, { "event", "track" }, { "payload", std::move(payload) } };
    QCoro::Task<RealtimeClient::PushReply> task
        = _client.request(_wireTopic, kPresenceEvent, std::move(body), _joinRef, u"a presence"_s);
    co_await std::move(task);
}

// Fails in the same ways as track(). The list itself changes only when the service's next presence
// frame arrives.
QCoro::Task<> RealtimeChannel::untrack()
{
    if (!joined())
        throw DfFailure(u"The channel %1 is not joined."_s.arg(_topic));
    Json body = { { "type", "presence" }, { "event", "untrack" } };
    QCoro::Task<RealtimeClient::PushReply> task
        = _client.request(_wireTopic, kPresenceEvent, std::move(body), _joinRef, u"an untrack"_s);
    co_await std::move(task);
}

// Flattens the keys into one list: a key with two metas gives two entries.
std::vector<Json> RealtimeChannel::presenceList() const
{
    std::vector<Json> out;
    for (const auto &[key, metas] : _presence) {
        // Copied on purpose: the stored metas must keep their refs, because later diffs find
        // entries by them.
        for (Json meta : metas) {
            for (const char *ref : kPresenceRefs)
                meta.erase(ref);
            out.push_back(std::move(meta));
        }
    }
    return out;
}

// The one gate to runJoin(), called by subscribe(), the rejoin timer and a newly opened socket.
// Whichever comes first starts the join and the others return here.
void RealtimeChannel::join()
{
    if (!_subscribed || !_client.isConnected() || _state == State::joining
        || _state == State::joined)
        return;
    detach(runJoin(), u"Joining a realtime channel"_s);
}

QCoro::Task<> RealtimeChannel::runJoin()
{
    // Set before the first wait, so that a second join() during the request is turned away.
    _state = State::joining;
    _rejoinTimer->stop();
    // A new ref for each join makes frames that carry an earlier one stale. The local copy lets
    // the code after the wait see whether another join has taken over.
    _joinRef = _client.nextRef();
    const QString joinRef = _joinRef;
    const QString sentToken = _client.accessToken();
    Json payload = {
        { "config",
          { { "broadcast", { { "ack", _config.broadcastAck }, { "self", _config.broadcastSelf } } },
            { "presence", { { "key", _config.presenceKey.toStdString() } } },
            { "private", _config.isPrivate } } },
        { "access_token", sentToken.toStdString() }
    };
    std::optional<ChannelStatus> failed;
    QString reason;
    try {
        const std::optional<RealtimeClient::PushReply> joined
            = co_await whileAlive(this, [this, &payload, &joinRef] {
                  return _client.request(
                      _wireTopic, kJoinEvent, std::move(payload), joinRef, u"the join"_s);
              });
        // No value means the channel was deleted during the wait, so no member may be read from
        // here on.
        if (!joined)
            co_return;
    } catch (const RealtimeTimeout &) {
        failed = ChannelStatus::timedOut;
    } catch (const DfFailure &failure) {
        failed = ChannelStatus::channelError;
        reason = failure.reason().value_or(failure.message());
    }
    // Removed, dropped or joined anew meanwhile: that path has reported already.
    if (joinRef != _joinRef || _state != (failed ? State::joining : State::joined))
        co_return;
    if (failed) {
        // A join answered late must not leave a member behind on the service.
        if (*failed == ChannelStatus::timedOut)
            _client.push(_wireTopic, kLeaveEvent, Json::object(), _client.nextRef(), joinRef);
        // The state changes before the report, so a handler that calls subscribe() finds a channel
        // that can join again.
        _state = State::errored;
        report(*failed, reason);
        scheduleRejoin();
        co_return;
    }
    // The next run of failures starts again at the shortest wait.
    _failedJoins = 0;
    // A token handed over while the join was under way reached no channel yet.
    if (_client.accessToken() != sentToken)
        pushToken();
    report(ChannelStatus::subscribed);
}

// The client calls this for each accepted reply on the topic, whatever it answers. Only a join is
// sent with its own join ref as ref, so replies to a track or a leave do not match.
void RealtimeChannel::onJoinAccepted(const QString &ref)
{
    if (_state == State::joining && ref == _joinRef)
        _state = State::joined;
}

// With rejoin steps of 1, 2 and 5 seconds, failures in a row wait 1, 2, 5, 5 seconds and so on.
// Only a join that succeeds sets the count back.
void RealtimeChannel::scheduleRejoin()
{
    if (!_subscribed)
        return;
    _rejoinTimer->start(stepOf(_client._intervals.rejoin, _failedJoins));
    ++_failedJoins;
}

// Where a rejoin is already timed, its timer makes the call to join().
void RealtimeChannel::onSocketOpened()
{
    if (_subscribed && !_rejoinTimer->isActive())
        join();
}

// Starts no rejoin: the client reconnects and then calls onSocketOpened(). The timer must stop
// here, since one left running would make that call skip its join.
void RealtimeChannel::onSocketDropped()
{
    _rejoinTimer->stop();
    _presence.clear();
    // A channel that was not up has nothing new to report.
    if (_state != State::joined && _state != State::joining)
        return;
    _state = State::errored;
    report(ChannelStatus::channelError, u"The connection dropped."_s);
}

// The client has already matched the topic and, where the frame has one, the join ref. Frames that
// do not fit the present state are dropped.
void RealtimeChannel::onFrame(const QString &event, const Json &payload)
{
    if (event == kBroadcastEvent) {
        if (!joined())
            return;
        const auto name = payload.find("event");
        if (name == payload.end() || !name->is_string())
            return;
        const QString eventName = QString::fromStdString(name->get<std::string>());
        // Run over a copy, since a handler may register another one and so move the vector's
        // storage.
        const auto handlers = _broadcasts;
        for (const auto &[wanted, handler] : handlers) {
            if (wanted == eventName)
                handler(payload);
        }
    } else if (event == kPresenceStateEvent || event == kPresenceDiffEvent) {
        if (!joined())
            return;
        if (event == kPresenceStateEvent)
            applyPresenceState(payload);
        else
            applyPresenceDiff(payload);
        // The handlers run after the list is updated, so presenceList() gives them the new
        // entries. They also run when the frame changed nothing.
        const auto handlers = _presenceSyncs;
        for (const auto &handler : handlers)
            handler();
    } else if (event == kErrorEvent) {
        // A second error for the same loss is ignored; it would report twice and lengthen the wait
        // before the next join.
        if (_state != State::joined && _state != State::joining)
            return;
        _state = State::errored;
        _presence.clear();
        report(ChannelStatus::channelError, u"The service dropped the channel."_s);
        scheduleRejoin();
    } else if (event == kCloseEvent) {
        if (_state == State::closed)
            return;
        _state = State::closed;
        // After a close by the service nothing joins by itself, neither the timer nor a new
        // socket, until subscribe() is called again.
        _subscribed = false;
        _rejoinTimer->stop();
        _presence.clear();
        report(ChannelStatus::closed);
    }
}

void RealtimeChannel::report(ChannelStatus status, const QString &reason)
{
    // The handler is copied first because it may call subscribe(), which replaces _status while
    // the old handler still runs.
    if (const StatusHandler handler = _status)
        handler(status, reason);
}

// A channel still joining is skipped here; runJoin() compares tokens once joined and calls this
// itself. A reply to this push finds no waiting request and is ignored.
void RealtimeChannel::pushToken()
{
    if (joined())
        _client.push(_wireTopic,
                     kTokenEvent,
                     { { "access_token", _client.accessToken().toStdString() } },
                     _client.nextRef(),
                     _joinRef);
}

// A state frame is the whole list, so whatever it does not name is gone afterwards.
void RealtimeChannel::applyPresenceState(const Json &state)
{
    _presence.clear();
    for (const auto &[key, entry] : state.items()) {
        std::vector<Json> metas = metasOf(entry);
        if (!metas.empty())
            _presence[QString::fromStdString(key)] = std::move(metas);
    }
}

// Joins are applied before leaves. When an entry changes, its new meta may come as a join and the
// old one as a leave: [a] becomes [a, b] and then [b], so the key stays listed throughout.
void RealtimeChannel::applyPresenceDiff(const Json &diff)
{
    if (const auto joins = diff.find("joins"); joins != diff.end() && joins->is_object()) {
        for (const auto &[key, entry] : joins->items()) {
            std::vector<Json> &listed = _presence[QString::fromStdString(key)];
            for (Json &meta : metasOf(entry)) {
                const QString ref = refOfMeta(meta);
                // A ref joined twice replaces its earlier entry rather than listing it twice.
                std::erase_if(listed, [&ref](const Json &old) { return refOfMeta(old) == ref; });
                listed.push_back(std::move(meta));
            }
            // The lookup above created the key even if no meta was usable; an empty list must not
            // stay behind.
            if (listed.empty())
                _presence.erase(QString::fromStdString(key));
        }
    }
    if (const auto leaves = diff.find("leaves"); leaves != diff.end() && leaves->is_object()) {
        for (const auto &[key, entry] : leaves->items()) {
            const auto found = _presence.find(QString::fromStdString(key));
            if (found == _presence.end())
                continue;
            for (const Json &meta : metasOf(entry)) {
                const QString ref = refOfMeta(meta);
                // Only the metas named leave. A key with another connection keeps that one.
                std::erase_if(found->second,
                              [&ref](const Json &old) { return refOfMeta(old) == ref; });
            }
            if (found->second.empty())
                _presence.erase(found);
        }
    }
}

} // namespace df::api
