#include "df_watch/watch_sync.h"

#include <QScopeGuard>
#include <algorithm>
#include <df_core/async.h>

namespace df::watch {

namespace {

std::optional<QString> textOf(const Json &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isTrue(const Json &message, const char *key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

const Json &member(const Json &message, const char *key)
{
    static const Json missing;
    const auto it = message.find(key);
    return it == message.end() ? missing : *it;
}

} // namespace

WatchSync::WatchSync(ServerClock &clock, QString me, Send send, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _me(std::move(me))
    , _send(std::move(send))
{ }

void WatchSync::broadcast(Json message)
{
    if (_closed)
        return;
    message["from"] = _me.toStdString();
    _send(message);
}

void WatchSync::emitEvent(WatchEvent event)
{
    if (_closed)
        return;
    // Listeners hear of it once the current step is over, in the order of raising.
    QMetaObject::invokeMethod(
        this,
        [this, event = std::move(event)] {
            if (!_closed)
                Q_EMIT happened(event);
        },
        Qt::QueuedConnection);
}

qint64 WatchSync::next()
{
    return ++_seq;
}

void WatchSync::see(qint64 seq)
{
    _seq = std::max(_seq, seq);
}

void WatchSync::start()
{
    broadcast({ { "t", "hello" } });
}

void WatchSync::leave()
{
    broadcast({ { "t", "bye" } });
}

QCoro::Task<> WatchSync::close()
{
    _closed = true;
    co_return;
}

bool WatchSync::isLeader() const
{
    if (_present.isEmpty())
        return true;
    // QMap walks its ids in code-unit order, so the first of equal times is the smaller id.
    auto leader = _present.constBegin();
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.value() < leader.value())
            leader = it;
    }
    return leader.key() == _me;
}

void WatchSync::announce()
{
    if (_media)
        broadcast({ { "t", "media" }, { "m", _media->toJson() } });
    if (_playback)
        broadcast({ { "t", "state" }, { "p", _playback->toJson() } });
    _lastAnnounce = _clock.now();
}

QCoro::Task<> WatchSync::tick()
{
    if (_closed)
        co_return;
    const qint64 now = _clock.now();
    if (isLeader() && _playback && now - _lastAnnounce >= kAnnounceEvery.count())
        announce();
    QCoro::Task<> applying = apply(false);
    co_await std::move(applying);
}

QCoro::Task<> WatchSync::receive(Json message)
{
    if (_closed || !message.is_object())
        co_return;
    const auto from = textOf(message, "from");
    if (!from || *from == _me)
        co_return;
    const auto kind = textOf(message, "t");
    if (!kind)
        co_return;

    if (*kind == u"hello") {
        if (isLeader())
            announce();
    } else if (*kind == u"state") {
        const auto state = Playback::fromJson(member(message, "p"));
        if (!state)
            co_return;
        see(state->seq);
        if (!state->isNewerThan(_playback))
            co_return;
        _playback = state;
        emitEvent(PlaybackChanged {});
        QCoro::Task<> applying = apply(true);
        co_await std::move(applying);
    } else if (*kind == u"media") {
        const auto media = WatchMedia::fromJson(member(message, "m"));
        if (!media)
            co_return;
        see(media->seq);
        if (!media->isNewerThan(_media))
            co_return;
        _media = media;
        emitEvent(MediaChosen { *media });
    } else if (*kind == u"react") {
        const auto e = textOf(message, "e");
        if (e && isReaction(*e))
            emitEvent(Reaction { *from, *e });
    } else if (*kind == u"av") {
        emitEvent(AvChanged {
            *from, isTrue(message, "mic"), isTrue(message, "cam"), isTrue(message, "screen") });
    } else if (*kind == u"rtc") {
        const Json &d = member(message, "d");
        if (textOf(message, "to") == _me && d.is_object())
            emitEvent(CallSignal { *from, d });
    } else if (*kind == u"bye") {
        _present.remove(*from);
        emitEvent(PeerLeft { *from });
    }
}

void WatchSync::setPresent(const QMap<QString, qint64> &present)
{
    QStringList vanished;
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.key() != _me && !present.contains(it.key()))
            vanished.append(it.key());
    }
    _present = present;
    for (const QString &id : vanished)
        emitEvent(PeerLeft { id });
}

Millis WatchSync::countdownLeft() const
{
    if (!_playback || !_playback->playing)
        return Millis(0);
    const qint64 left = _playback->at - _clock.now();
    return Millis(std::max<qint64>(left, 0));
}

QCoro::Task<> WatchSync::attach(RoomPlayer *player)
{
    _player = player;
    QCoro::Task<> applying = apply(true);
    co_await std::move(applying);
}

void WatchSync::detach()
{
    _player = nullptr;
}

Millis WatchSync::currentPosition() const
{
    if (_player && _player->ready())
        return _player->position();
    if (_playback)
        return _playback->positionAt(_clock.now());
    return Millis(0);
}

QCoro::Task<> WatchSync::change(bool playing, Millis position, Millis lead)
{
    const qint64 now = _clock.now();
    Playback state;
    state.playing = playing;
    state.pos = std::clamp(position, Millis(0), Millis(kMaxPosition));
    state.at = now + lead.count();
    state.seq = next();
    state.by = _me;
    _playback = state;
    broadcast({ { "t", "state" }, { "p", state.toJson() } });
    emitEvent(PlaybackChanged {});
    QCoro::Task<> applying = apply(true);
    co_await std::move(applying);
}

QCoro::Task<> WatchSync::play()
{
    return change(true, currentPosition());
}

QCoro::Task<> WatchSync::pause()
{
    return change(false, currentPosition());
}

QCoro::Task<> WatchSync::seek(Millis position)
{
    return change(_playback && _playback->playing, position);
}

QCoro::Task<> WatchSync::countdown(Millis position)
{
    return change(true, position, kCountdownLead);
}

WatchMedia WatchSync::choose(const QString &kind,
                             const QString &title,
                             std::optional<Millis> length,
                             std::optional<QString> url)
{
    WatchMedia media;
    media.kind = kind;
    media.title = title;
    if (length)
        media.dur = length->count();
    media.url = std::move(url);
    media.seq = next();
    media.by = _me;
    _media = media;
    broadcast({ { "t", "media" }, { "m", media.toJson() } });
    emitEvent(MediaChosen { media });
    df::detach(change(false, Millis(0)), QStringLiteral("watch: paused state after a choice"));
    return media;
}

void WatchSync::react(const QString &e)
{
    if (!isReaction(e))
        return;
    broadcast({ { "t", "react" }, { "e", e.toStdString() } });
    emitEvent(Reaction { _me, e });
}

void WatchSync::signal(const QString &to, const Json &d)
{
    broadcast({ { "t", "rtc" }, { "to", to.toStdString() }, { "d", d } });
}

void WatchSync::shareAv(bool cam, bool mic, bool screen)
{
    broadcast({ { "t", "av" }, { "mic", mic }, { "cam", cam }, { "screen", screen } });
}

QCoro::Task<> WatchSync::apply(bool force)
{
    if (!_player || !_player->ready() || !_playback || _applying)
        co_return;
    _applying = true;
    const QPointer<WatchSync> self(this);
    auto release = qScopeGuard([self] {
        if (self)
            self->_applying = false;
    });

    RoomPlayer *player = _player;
    const Playback state = *_playback;
    const bool browser = player->kind() == RoomPlayer::Kind::browser;
    Millis target = state.positionAt(_clock.now());
    if (const auto duration = player->duration(); duration && *duration > Millis(0))
        target = std::min(target, *duration);
    const Millis drift
        = player->position() > target ? player->position() - target : target - player->position();
    const Millis tolerance = browser
        ? (state.playing ? kBrowserPlayingTolerance : kBrowserPausedTolerance)
        : (state.playing ? kInAppPlayingTolerance : kInAppPausedTolerance);
    const qint64 now = _clock.now();
    const bool hold = browser && !force && now - _lastSeek < kBrowserSeekGap.count();
    const bool nudge = !browser && force && !state.playing && drift > kNudge;

    if (!hold && (drift > tolerance || nudge)) {
        QCoro::Task<> seeking = player->seek(target);
        co_await std::move(seeking);
        if (!self)
            co_return;
        _lastSeek = now;
    }
    if (state.playing && !player->playing()) {
        QCoro::Task<> starting = player->play();
        co_await std::move(starting);
    } else if (!state.playing && player->playing()) {
        QCoro::Task<> stopping = player->pause();
        co_await std::move(stopping);
    }
}

} // namespace df::watch
