#include "df_api/realtime_room_link.h"

#include "df_api/df_failure.h"
#include "realtime_frames.h"

#include <QPointer>
#include <cmath>
#include <df_core/async.h>
#include <df_core/shared_result.h>

namespace df::api {

using namespace Qt::StringLiterals;

namespace {

const QString kMessageEvent = u"m"_s;
// Numbers beyond this are not whole numbers a double keeps exactly.
constexpr double kLargestWhole = 9007199254740992.0; // 2^53

std::optional<qint64> wholeNumber(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > std::uint64_t(kLargestWhole))
                return std::nullopt;
            return qint64(number);
        }
        const auto number = value.get<std::int64_t>();
        if (std::abs(double(number)) > kLargestWhole)
            return std::nullopt;
        return qint64(number);
    }
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::abs(number) > kLargestWhole)
        return std::nullopt;
    return qint64(std::trunc(number));
}

} // namespace

// One open in flight: done once subscribed and tracked, failed once reported as failed.
struct RealtimeRoomLink::Opening
{
    std::shared_ptr<SharedResult<>> result = std::make_shared<SharedResult<>>();
    bool done = false;
    bool failed = false;

    void fail(const QString &sentence)
    {
        if (done || failed)
            return;
        failed = true;
        result->fail(std::make_exception_ptr(DfFailure(sentence)));
    }
};

RealtimeRoomLink::RealtimeRoomLink(BackendConfig config,
                                   TokenGetter token,
                                   Clock &clock,
                                   RealtimeIntervals intervals)
    : _config(std::move(config))
    , _token(std::move(token))
    , _clock(clock)
    , _intervals(std::move(intervals))
    , _openLimit(clock.createTimer())
    , _backLimit(clock.createTimer())
    , _retrack(clock.createTimer())
{
    QObject::connect(_openLimit.get(), &Timer::timeout, _openLimit.get(), [this] {
        if (_opening)
            _opening->fail(kTookTooLong);
    });
    QObject::connect(_backLimit.get(), &Timer::timeout, _backLimit.get(), [this] {
        if (_closed || _gone)
            return;
        // Nobody is heard while out: a room that kept its seats would show people who no
        // longer hear this one.
        _out = true;
        if (_onPresence)
            _onPresence({});
        tellError(kOut);
    });
    QObject::connect(_retrack.get(), &Timer::timeout, _retrack.get(), [this] {
        if (_opening && _channel && _channel->joined())
            detach(trackAndFinish(_opening), u"Tracking the room's presence again"_s);
    });
}

RealtimeRoomLink::~RealtimeRoomLink()
{
    // An open still waiting ends; it touches nothing of the link afterwards.
    if (_opening)
        _opening->fail(kCouldNotOpen);
}

QCoro::Task<> RealtimeRoomLink::open(Json presence,
                                     MessageHandler onMessage,
                                     PresenceHandler onPresence,
                                     ErrorHandler onError,
                                     QString topic,
                                     MembershipCheck stillIn)
{
    if (_opened || _closed)
        throw DfFailure(kCouldNotOpen);
    _opened = true;
    const std::weak_ptr<int> life = _life;
    auto opening = std::make_shared<Opening>();
    _opening = opening;
    _presence = std::move(presence);
    _onPresence = onPresence;
    _onError = std::move(onError);
    _stillIn = std::move(stillIn);
    _client = std::make_unique<RealtimeClient>(
        RealtimeClient::endpoint(_config), _token, _clock, _intervals);

    QCoro::Task<QString> tokenTask = _token();
    const QString token = co_await std::move(tokenTask);
    if (life.expired() || _closed)
        throw DfFailure(kCouldNotOpen);
    _client->setAuth(token);

    ChannelConfig config;
    const auto id = _presence.is_object() ? _presence.find("id") : _presence.end();
    if (id != _presence.end() && id->is_string())
        config.presenceKey = QString::fromStdString(id->get<std::string>());
    _channel = _client->channel(std::move(topic), std::move(config));
    _channel->onBroadcast(kMessageEvent, [this, life, onMessage](const Json &payload) {
        if (!life.expired() && !_closed && onMessage)
            onMessage(Json(payload));
    });
    RealtimeChannel *channel = _channel;
    _channel->onPresenceSync([this, life, channel, onPresence] {
        if (life.expired() || _closed)
            return;
        // The service no longer lists this link's own entry (dropped, or never heard): the
        // others no longer see this seat, so it is tracked again.
        if (_opening && _opening->done && !_tracking && channel->joined() && !seated())
            detach(trackAndFinish(_opening), u"Tracking the room's presence again"_s);
        if (onPresence)
            onPresence(seats(channel->presenceList()));
    });
    subscribe();
    _openLimit->start(kOpenLimit);
    co_await SharedResult<>::wait(opening->result);
}

void RealtimeRoomLink::subscribe()
{
    const std::weak_ptr<int> life = _life;
    _channel->subscribe([this, life](ChannelStatus status, const QString &) {
        if (!life.expired())
            onStatus(status);
    });
}

void RealtimeRoomLink::onStatus(ChannelStatus status)
{
    if (_closed || _gone || !_opening || _opening->failed)
        return;
    switch (status) {
    case ChannelStatus::subscribed:
        detach(trackAndFinish(_opening), u"Tracking the room's presence"_s);
        break;
    case ChannelStatus::channelError:
    case ChannelStatus::timedOut:
        _retrack->stop();
        if (!_opening->done)
            _opening->fail(kCouldNotOpen);
        else
            tellError(_out ? kOut : kDropped);
        break;
    case ChannelStatus::closed:
        _retrack->stop();
        if (!_opening->done) {
            _opening->fail(kCouldNotOpen);
            break;
        }
        tellError(_out ? kOut : kDropped);
        if (!_backLimit->isActive() && !_out)
            _backLimit->start(kBackLimit);
        detach(comeBack(), u"Joining the room's channel again"_s);
        break;
    }
}

QCoro::Task<> RealtimeRoomLink::comeBack()
{
    const std::weak_ptr<int> life = _life;
    if (_stillIn) {
        bool listed = true;
        try {
            QCoro::Task<bool> asking = _stillIn();
            listed = co_await std::move(asking);
        } catch (const std::exception &) {
            // Not known now: the service decides on the join.
        }
        if (life.expired() || _closed)
            co_return;
        if (!listed) {
            _gone = true;
            _backLimit->stop();
            if (_onPresence)
                _onPresence({});
            tellError(kGone);
            co_return;
        }
    }
    // The token the service closed the channel over may be the one held.
    std::optional<QString> token;
    try {
        QCoro::Task<QString> asking = _token();
        token = co_await std::move(asking);
    } catch (const std::exception &) {
        // The client's own getter tries again at its next beat.
    }
    if (life.expired() || _closed || !_client || !_channel)
        co_return;
    if (token && !token->isEmpty())
        _client->setAuth(*token);
    subscribe();
}

QCoro::Task<> RealtimeRoomLink::trackAndFinish(std::shared_ptr<Opening> opening)
{
    if (_tracking || !_channel)
        co_return;
    const std::weak_ptr<int> life = _life;
    _tracking = true;
    _retrack->stop();
    bool tracked = true;
    QCoro::Task<> track = _channel->track(_presence);
    try {
        co_await std::move(track);
    } catch (const std::exception &) {
        tracked = false;
    }
    if (life.expired())
        co_return;
    _tracking = false;
    if (_closed || opening->failed)
        co_return;
    if (!tracked) {
        // Before the first subscription the open fails; later the seat is tried again, and the
        // room says so meanwhile.
        if (!opening->done) {
            opening->fail(kCouldNotOpen);
            co_return;
        }
        // A channel that dropped meanwhile has said so, and tracks again once joined anew.
        if (_channel && _channel->joined()) {
            tellError(kNoSeat);
            _retrack->start(stepOf(_intervals.rejoin, _failedTracks++));
        }
        co_return;
    }
    _failedTracks = 0;
    _backLimit->stop();
    _out = false;
    if (opening->done) {
        if (std::exchange(_faulted, false) && _onError)
            _onError(QString());
        co_return;
    }
    opening->done = true;
    _openLimit->stop();
    opening->result->succeed();
}

bool RealtimeRoomLink::seated() const
{
    const auto field = [](const Json &entry, const char *key) {
        const auto found = entry.is_object() ? entry.find(key) : entry.end();
        return found == entry.end() ? Json() : *found;
    };
    for (const Json &entry : _channel->presenceList()) {
        if (field(entry, "id") == field(_presence, "id")
            && field(entry, "since") == field(_presence, "since"))
            return true;
    }
    return false;
}

void RealtimeRoomLink::tellError(const QString &sentence)
{
    // Every try that fails alike says nothing new.
    if (_faulted && sentence == _told)
        return;
    _told = sentence;
    _faulted = true;
    if (_onError)
        _onError(sentence);
}

void RealtimeRoomLink::send(const Json &message)
{
    if (!_channel || !_channel->sendBroadcast(kMessageEvent, message))
        return;
    // Broadcasts get no answer: a heartbeat right behind one tells soon whether the service still
    // hears this socket, so that the room learns of a dead link while its person acts.
    _client->probe();
}

QCoro::Task<> RealtimeRoomLink::close()
{
    _closed = true;
    _openLimit->stop();
    _backLimit->stop();
    _retrack->stop();
    if (_opening)
        _opening->fail(kCouldNotOpen);
    // Taken at once, so that no later send reaches the channel.
    std::unique_ptr<RealtimeClient> client = std::move(_client);
    RealtimeChannel *channel = std::exchange(_channel, nullptr);
    if (!client)
        co_return;
    // Each step runs whatever the one before did: a socket left connected would join again by
    // itself and track a seat nobody holds.
    if (channel) {
        try {
            QCoro::Task<> untrack = channel->untrack();
            co_await std::move(untrack);
        } catch (const std::exception &) { }
        try {
            QCoro::Task<> remove = client->removeChannel(channel);
            co_await std::move(remove);
        } catch (const std::exception &) { }
    }
    QCoro::Task<> disconnect = client->disconnect();
    co_await std::move(disconnect);
}

QMap<QString, qint64> RealtimeRoomLink::seats(const std::vector<Json> &payloads)
{
    QMap<QString, qint64> out;
    for (const Json &payload : payloads) {
        if (!payload.is_object())
            continue;
        const auto id = payload.find("id");
        // A member writes its own since, early enough to lead if it likes; the service's stamp
        // says when it really came.
        auto since = payload.find("phx_joined");
        if (since == payload.end())
            since = payload.find("since");
        if (id == payload.end() || !id->is_string() || since == payload.end())
            continue;
        const std::optional<qint64> whole = wholeNumber(*since);
        if (!whole)
            continue;
        const QString key = QString::fromStdString(id->get<std::string>());
        const auto found = out.find(key);
        if (found == out.end() || *whole < found.value())
            out.insert(key, *whole);
    }
    return out;
}

} // namespace df::api
