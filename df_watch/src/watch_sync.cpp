#include "df_watch/watch_sync.h"

#include <QScopeGuard>
#include <algorithm>
#include <df_core/async.h>
#include <utility>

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

struct WatchSync::Message
{
    MessageType type;
    const char *wire; // its "t"
    QCoro::Task<> (WatchSync::*receive)(QString from, Json message);
};

// Every message the room sends, once: a new type is its enum value and one row here.
std::span<const WatchSync::Message> WatchSync::messages()
{
    static const Message table[] = {
        { MessageType::hello, "hello", &WatchSync::onHello },
        { MessageType::state, "state", &WatchSync::onState },
        { MessageType::media, "media", &WatchSync::onMedia },
        { MessageType::react, "react", &WatchSync::onReact },
        { MessageType::av, "av", &WatchSync::onAv },
        { MessageType::rtc, "rtc", &WatchSync::onRtc },
        { MessageType::bye, "bye", &WatchSync::onBye },
        { MessageType::seen, "seen", &WatchSync::onSeen },
    };
    return table;
}

const char *WatchSync::wireName(MessageType type)
{
    for (const Message &message : messages()) {
        if (message.type == type)
            return message.wire;
    }
    Q_UNREACHABLE();
    return "";
}

WatchSync::WatchSync(ServerClock &clock, QString me, Send send, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _me(std::move(me))
    , _send(std::move(send))
{ }

void WatchSync::broadcast(MessageType type, Json body)
{
    if (_closed)
        return;
    Json message { { "t", wireName(type) } };
    message.update(body);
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
            if (_closed)
                return;
            // A seat that went and came back before this turn is told no leave: the room has
            // met it again already, and would drop it for good.
            if (const auto *left = std::get_if<PeerLeft>(&event);
                left && _present.contains(left->from))
                return;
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

std::optional<QString> WatchSync::greeter(const Json &message)
{
    if (textOf(message, "t") != QLatin1String(wireName(MessageType::hello)))
        return std::nullopt;
    return textOf(message, "from");
}

void WatchSync::start()
{
    broadcast(MessageType::hello);
}

void WatchSync::leave()
{
    broadcast(MessageType::bye);
}

QCoro::Task<> WatchSync::close()
{
    _closed = true;
    co_return;
}

bool WatchSync::isLeader() const
{
    return _present.isEmpty() || leader() == _me;
}

QString WatchSync::leader() const
{
    if (_present.isEmpty())
        return {};
    // QMap walks its ids in code-unit order, so the first of equal times is the smaller id.
    auto leader = _present.constBegin();
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.value() < leader.value())
            leader = it;
    }
    return leader.key();
}

// A member authors only their own records; the leader also repeats what others set, those who
// have gone included: the film and the state stay the room's after whoever chose them leaves, and
// someone who comes back finds them. Everyone takes the leader's numbering as it stands, up to
// kTakeOverLimit: that is where the room is. Were a newcomer alone to take it, a leader could
// set the newcomer numbering where no other member follows. A room that went past that limit
// (honest changes after a leader took it there) is still the room: a newcomer takes its
// numbering from the leader once another member says he numbers there too.
WatchSync::Belief WatchSync::believable(const QString &from, qint64 seq, const QString &by) const
{
    const bool leads = from == leader();
    if (by != from && !leads)
        return Belief::refused;
    if (seq > qint64(kSeqLimit) - kSeqLeap)
        return Belief::refused;
    if (seq <= _seq + kSeqLeap || (leads && seq <= kTakeOverLimit))
        return Belief::taken;
    if (!leads || _settled)
        return Belief::refused;
    return vouchedFor(seq) ? Belief::taken : Belief::awaitsWord;
}

// Another member, neither this one nor the leader, said he numbers near `seq`; or there is no
// other member the leader could set this one apart from.
bool WatchSync::vouchedFor(qint64 seq) const
{
    const QString leads = leader();
    bool othersHere = false;
    for (auto it = _present.constBegin(); it != _present.constEnd(); ++it) {
        if (it.key() == _me || it.key() == leads)
            continue;
        othersHere = true;
        const auto said = _saidSeen.constFind(it.key());
        if (said != _saidSeen.constEnd() && *said >= seq - kSeqLeap)
            return true;
    }
    return !othersHere;
}

void WatchSync::holdBack(const Json &message)
{
    // One record of each kind waits: a newer one of the same kind takes the older one's place.
    const Json &kind = member(message, "t");
    std::erase_if(_heldBack, [&kind](const Json &held) { return member(held, "t") == kind; });
    if (int(_heldBack.size()) < kHeldBackMost)
        _heldBack.push_back(message);
}

void WatchSync::announce()
{
    if (_media)
        broadcast(MessageType::media, { { "m", _media->toJson() } });
    if (_playback)
        broadcast(MessageType::state, { { "p", _playback->toJson() } });
    _lastAnnounce = _clock.now();
}

QCoro::Task<> WatchSync::tick()
{
    if (_closed)
        co_return;
    answerOwedHellos();
    const qint64 now = _clock.now();
    if (const std::optional<OwnAct> lost = _away.overdue(now))
        emitEvent(ActNotShared { *lost });
    if (std::optional<Playback> again = _away.due(now)) {
        QCoro::Task<> carrying = carryOut(std::move(*again));
        co_await std::move(carrying);
        co_return;
    }
    // A film that has run out stops for the whole room at its end, once: the leader says so, and
    // the room's screens stop saying it plays.
    if (isLeader() && _playback && _playback->playing && _media && _media->length
        && *_media->length > Millis(0) && _playback->positionAt(now) >= *_media->length) {
        QCoro::Task<> stopping = change(false, *_media->length);
        co_await std::move(stopping);
        co_return;
    }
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
    const auto wire = textOf(message, "t");
    if (!wire)
        co_return;
    for (const Message &known : messages()) {
        if (*wire == QLatin1String(known.wire)) {
            QCoro::Task<> handling = (this->*known.receive)(*from, std::move(message));
            co_await std::move(handling);
            co_return;
        }
    }
}

QCoro::Task<> WatchSync::onHello(QString from, Json)
{
    // Past the take-over limit a newcomer needs another member's word besides the leader's.
    if (!isLeader() && _seq <= kTakeOverLimit)
        co_return;
    const auto answered = _helloAnswered.constFind(from);
    if (answered != _helloAnswered.constEnd()
        && _clock.now() - *answered < kHelloAnswerGap.count()) {
        _helloOwed.insert(from);
        co_return;
    }
    _helloOwed.remove(from);
    _helloAnswered.insert(from, _clock.now());
    answerHello();
}

void WatchSync::answerHello()
{
    if (isLeader())
        announce();
    else
        broadcast(MessageType::seen, { { "seq", _seq } });
}

// One answer serves every hello owed whose gap has passed.
void WatchSync::answerOwedHellos()
{
    const qint64 now = _clock.now();
    bool due = false;
    for (auto it = _helloOwed.begin(); it != _helloOwed.end();) {
        if (now - _helloAnswered.value(*it) < kHelloAnswerGap.count()) {
            ++it;
            continue;
        }
        _helloAnswered.insert(*it, now);
        it = _helloOwed.erase(it);
        due = true;
    }
    if (due && (isLeader() || _seq > kTakeOverLimit))
        answerHello();
}

QCoro::Task<> WatchSync::onState(QString from, Json message)
{
    const auto state = Playback::fromJson(member(message, "p"));
    if (!outranks(from, state, _playback, message))
        co_return;
    if (!_away.takes(*state, _clock.now())) {
        // The person's act from while the link was out is newer: it goes out again above this.
        if (std::optional<Playback> again = _away.due(_clock.now())) {
            QCoro::Task<> carrying = carryOut(std::move(*again));
            co_await std::move(carrying);
        }
        co_return;
    }
    emitEvent(PlaybackChanged { std::exchange(_playback, state), *state });
    QCoro::Task<> applying = apply(true);
    co_await std::move(applying);
}

QCoro::Task<> WatchSync::onMedia(QString from, Json message)
{
    const auto media = WatchMedia::fromJson(member(message, "m"));
    if (!outranks(from, media, _media, message))
        co_return;
    _media = media;
    emitEvent(MediaChosen { *media });
}

QCoro::Task<> WatchSync::onReact(QString from, Json message)
{
    const auto emoji = textOf(message, "e");
    if (emoji && isReaction(*emoji))
        emitEvent(Reaction { from, *emoji });
    co_return;
}

QCoro::Task<> WatchSync::onAv(QString from, Json message)
{
    emitEvent(AvChanged { from,
                          isTrue(message, "mic"),
                          isTrue(message, "cam"),
                          isTrue(message, "screen"),
                          isTrue(message, "ask") });
    co_return;
}

QCoro::Task<> WatchSync::onRtc(QString from, Json message)
{
    const Json &payload = member(message, "d");
    if (textOf(message, "to") == _me && payload.is_object())
        emitEvent(CallSignal { from, payload });
    co_return;
}

QCoro::Task<> WatchSync::onBye(QString from, Json)
{
    _present.remove(from);
    _saidSeen.remove(from);
    emitEvent(PeerLeft { from, true });
    co_return;
}

QCoro::Task<> WatchSync::onSeen(QString from, Json message)
{
    const auto seq = wholeNumber(member(message, "seq"));
    if (_settled || !seq || !_present.contains(from))
        co_return;
    _saidSeen.insert(from, *seq);
    // The leader's records held back for want of this word are weighed again.
    for (Json &held : std::exchange(_heldBack, {})) {
        QCoro::Task<> receiving = receive(std::move(held));
        co_await std::move(receiving);
        if (_closed)
            co_return;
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
    // When each hello was answered is kept: a member who comes and goes many times a second is
    // answered once a gap all the same.
    for (const QString &id : vanished) {
        _helloOwed.remove(id);
        _saidSeen.remove(id);
        emitEvent(PeerLeft { id });
    }
}

void WatchSync::setLinkOut(bool out)
{
    _away.setOut(out, _clock.now());
    if (std::optional<Playback> again = _away.due(_clock.now()))
        df::detach(carryOut(std::move(*again)), QStringLiteral("watch: an act from while out"));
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

void WatchSync::release()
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

QCoro::Task<>
WatchSync::change(bool playing, Millis position, Millis lead, std::optional<OwnAct> act)
{
    const qint64 now = _clock.now();
    Playback state;
    state.playing = playing;
    state.position = std::clamp(position, Millis(0), Millis(kMaxPosition));
    state.at = now + lead.count();
    state.by = _me;
    if (act)
        _away.made(*act, state, now);
    QCoro::Task<> sharing = carryOut(std::move(state));
    co_await std::move(sharing);
}

QCoro::Task<> WatchSync::carryOut(Playback record)
{
    record.seq = next();
    record.by = _me;
    _settled = _settled || isLeader();
    broadcast(MessageType::state, { { "p", record.toJson() } });
    emitEvent(PlaybackChanged { std::exchange(_playback, record), record });
    QCoro::Task<> applying = apply(true);
    co_await std::move(applying);
}

std::optional<Millis> WatchSync::filmEnd() const
{
    std::optional<Millis> end;
    if (_media && _media->length && *_media->length > Millis(0))
        end = *_media->length;
    if (_player && _player->ready()) {
        if (const auto copy = _player->duration(); copy && *copy > Millis(0))
            end = end ? std::min(*end, *copy) : *copy;
    }
    return end;
}

QCoro::Task<> WatchSync::play()
{
    Millis from = currentPosition();
    // At its end a film stays on its last picture: played again it starts over, or Play would
    // only stop once more where it stands. The shared state says so too when the copy's own
    // place lies a frame short of the end.
    const std::optional<Millis> end = filmEnd();
    if (end && (from >= *end || (_playback && _playback->positionAt(_clock.now()) >= *end)))
        from = Millis(0);
    return change(true, from, Millis(0), OwnAct::play);
}

QCoro::Task<> WatchSync::pause()
{
    return change(false, currentPosition(), Millis(0), OwnAct::pause);
}

QCoro::Task<> WatchSync::seek(Millis position)
{
    return change(_playback && _playback->playing, position, Millis(0), OwnAct::seek);
}

QCoro::Task<> WatchSync::countdown(Millis position)
{
    return change(true, position, kCountdownLead, OwnAct::play);
}

WatchMedia WatchSync::choose(MediaKind kind,
                             const QString &title,
                             std::optional<Millis> length,
                             std::optional<QString> url)
{
    WatchMedia media;
    media.kind = kind;
    // A browser tab's title is anyone's words, as a peer's are.
    media.title = WatchMedia::shownTitle(title);
    media.length = length;
    media.url = std::move(url);
    media.seq = next();
    media.by = _me;
    _settled = _settled || isLeader();
    _media = media;
    broadcast(MessageType::media, { { "m", media.toJson() } });
    emitEvent(MediaChosen { media });
    df::detach(change(false, Millis(0)), QStringLiteral("watch: paused state after a choice"));
    return media;
}

void WatchSync::react(const QString &emoji)
{
    if (!isReaction(emoji))
        return;
    broadcast(MessageType::react, { { "e", emoji.toStdString() } });
    emitEvent(Reaction { _me, emoji });
}

void WatchSync::signal(const QString &to, const Json &payload)
{
    broadcast(MessageType::rtc, { { "to", to.toStdString() }, { "d", payload } });
}

void WatchSync::shareAv(bool cam, bool mic, bool screen, bool ask)
{
    Json body { { "mic", mic }, { "cam", cam }, { "screen", screen } };
    if (ask)
        body["ask"] = true;
    broadcast(MessageType::av, std::move(body));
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
    // Past its end a film stands at its last picture: played again it would start over. So does
    // a copy that ran out a little ahead of the room, as far as the room lets it stray: it waits
    // there for the room's end, unless it is sought back.
    bool atEnd = false;
    bool ranOut = false;
    if (const auto duration = player->duration(); duration && *duration > Millis(0)) {
        atEnd = target >= *duration;
        ranOut = player->position() >= *duration;
        target = std::min(target, *duration);
    }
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
        ranOut = false;
    }
    if (state.playing && !atEnd && !ranOut && !player->playing()) {
        QCoro::Task<> starting = player->play();
        co_await std::move(starting);
    } else if (!state.playing && player->playing()) {
        QCoro::Task<> stopping = player->pause();
        co_await std::move(stopping);
    }
}

} // namespace df::watch
