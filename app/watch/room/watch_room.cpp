/*
 * Runs one side of a shared film session: it joins a party's live link and call, keeps a local
 * player in step with the others through the sync engine, and closes its parts in order when the
 * user goes. enter() calibrates the room clock, starts the call, opens the link, then starts the
 * engine and the timers. Link messages go into the engine, whose events return through onEvent()
 * and update seats, switches, reactions and the film. A chosen file or link is loaded first, then
 * announced, then attached to the engine. Code that touches the room after a wait looks at a
 * QPointer first, since the room may be gone by then.
 */
#include "watch/room/watch_room.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <df_api/df_failure.h>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

using watch::RoomPlayer;
using watch::RoomStatus;
using watch::WatchMedia;

namespace {

const QString kCouldNotOpen
    = QStringLiteral("Could not open the Vezor. Check your connection and try again.");
const QString kFileDidNotPlay = QStringLiteral("This file could not be played.");
const QString kNotALink = QStringLiteral("Paste a full https:// link to a video.");
const QString kLinkDidNotPlay
    = QStringLiteral("This link did not play. It needs to be a direct link to a video.");
const QString kNoExtension
    = QStringLiteral("Add the Dovel Fennet extension to Chrome or Edge first.");
const QString kNoFilm
    = QStringLiteral("Open the film in your browser and press play once, then try again.");

// An answer known before anything is tried.
QCoro::Task<std::optional<QString>> refused(QString error)
{
    // chooseLink() is a plain function that returns a task, so an early answer has to be wrapped
    // in a coroutine like this one.
    co_return error;
}

QString actNotShared(watch::OwnAct act)
{
    switch (act) {
    case watch::OwnAct::play:
        return QStringLiteral("The Vezor connection is still down: your play has not reached the "
                              "others yet.");
    case watch::OwnAct::pause:
        return QStringLiteral("The Vezor connection is still down: your pause has not reached "
                              "the others yet.");
    case watch::OwnAct::seek:
        return QStringLiteral("The Vezor connection is still down: your jump in the film has not "
                              "reached the others yet.");
    }
    return {};
}

} // namespace

// Nothing runs yet after construction: link, call and timers wait for enter(). Without a clock in
// the parts, the system clock is the base of the room clock.
WatchRoom::WatchRoom(Parts parts, QObject *parent)
    : RoomReads(parent)
    , _browser(std::move(parts.browser))
    , _call(std::move(parts.call))
    , _link(std::move(parts.link))
    , _me(std::move(parts.me))
    , _party(std::move(parts.party))
    , _video(std::move(parts.video))
    , _relay(std::move(parts.relay))
    , _filmView(std::move(parts.filmView))
    , _time(parts.clock ? *parts.clock : Clock::system())
    , _clock(_time)
{
    // Ids are stored in upper case, so a lookup in _listed must upper-case its key too.
    for (const api::WatchMember &member : std::as_const(_party.members))
        _listed.insert(member.id.toUpper());
    // The engine's sender holds a bare pointer and does not own the link, so the link must exist
    // for as long as the engine may send.
    RoomLink *link = _link.get();
    _sync = std::make_unique<watch::WatchSync>(
        _clock, _me, [link](const Json &message) { link->send(message); });
}

// Cuts the signals before the members are destroyed, so that a change announced during their
// teardown cannot reach a half-destroyed room.
WatchRoom::~WatchRoom()
{
    for (const auto &subscription : std::as_const(_subscriptions))
        disconnect(subscription);
}

// What notify() compares. A value the views show that is missing here can change without notify()
// announcing it. The players are compared by address, so a switch from one to the other counts
// even when both report the same state.
WatchRoom::Seen WatchRoom::seen() const
{
    return { _status,    _error,      _present,           _av,        avOf(_me),
             _reactions, _needsCopy,  _lengthMismatch,    _loaded,    _attached.data(),
             &player(),  playerNow(), browserConnected(), duration(), _ducked,
             media(),    playback() };
}

RoomReads::PlayerNow WatchRoom::playerNow() const
{
    const RoomPlayer &current = player();
    return { current.ready(), current.loading(), current.error() };
}

std::optional<CallView> WatchRoom::cameraOf(const QString &id) const
{
    return id == _me ? _call->selfView() : _call->viewOf(id);
}

std::optional<CallView> WatchRoom::screenOf(const QString &id) const
{
    return id == _me ? std::nullopt : _call->screenOf(id);
}

// There is no connection to oneself, so the own seat counts as connected and views can ask about
// each seat in the same way.
watch::CallLink WatchRoom::linkTo(const QString &id) const
{
    return id == _me ? watch::CallLink::connected : _call->linkTo(id);
}

bool WatchRoom::soundMissing(const QString &id) const
{
    return id != _me && _call->soundMissing(id);
}

// To be called after any step that may have changed what views read. changed() goes out only on a
// difference, but the second hand is wound each time, because a play, pause or seek also moves the
// moment of the next full second.
void WatchRoom::notify()
{
    if (_seen.update(seen()))
        Q_EMIT changed();
    windSecondHand();
}

void WatchRoom::windSecondHand()
{
    // There is no second hand until enter() has opened the link, nor after leave() has begun.
    if (!_secondHand)
        return;
    // The room's tick keeps its own beat, unrelated to the film's seconds: a time told only then
    // reads up to a second behind the picture. Paused, or counting down, nothing moves.
    if (isLeft() || !playing() || countdownLeft() > Millis(0)) {
        _secondHand->stop();
        return;
    }
    // At a position of 12 340 ms the remainder is 340, so the timer fires after 660 ms plus
    // kSecondHandLate, just past second 13. A negative position is taken as 0; its negative
    // remainder would stretch the wait beyond a second.
    const qint64 into = std::max<qint64>(position().count(), 0) % 1000;
    _secondHand->start(Millis(1000 - into) + kSecondHandLate);
}

void WatchRoom::callChanged()
{
    // Pictures and link states of the call are not part of seen(), so a comparison would miss them
    // and the signal goes out regardless. Keeping the snapshot stops the next notify() from
    // announcing the same state again.
    _seen.keep(seen());
    Q_EMIT changed();
}

// Decided anew on each call from the chosen media, so the answer can change when the media does;
// don't hold the reference across a wait. A stream without a browser falls back to the own video
// player, which spares callers a null test.
RoomPlayer &WatchRoom::player() const
{
    if (_browser && media() && media()->isStream())
        return *_browser;
    return *_video;
}

// Tells the shared state of the room, not that of the local player, which may still be loading
// while the room plays.
bool WatchRoom::playing() const
{
    return playback() && playback()->playing;
}

// The player whose own position may be told as the room's: ready, attached to the engine, and not
// during a countdown, which has no film here.
const RoomPlayer *WatchRoom::following() const
{
    const RoomPlayer &current = player();
    if (current.ready() && _attached == &current && !(media() && media()->isCountdown()))
        return &current;
    return nullptr;
}

Millis WatchRoom::position() const
{
    const RoomPlayer *film = following();
    // A paused room stands where the room stopped, on every screen alike: the film is only placed
    // near there, and at its end it stands on its last frame, which starts short of the end.
    if (playback() && !playback()->playing) {
        // A copy shorter than the shared position caps it: a room paused at 5 400 000 ms shows 5
        // 398 000 on a copy of that length. An unknown or zero length caps nothing.
        const std::optional<Millis> length = film ? film->duration() : std::nullopt;
        if (length && *length > Millis(0))
            return std::min(playback()->position, *length);
        return playback()->position;
    }
    if (film)
        return film->position();
    // Playing, but with no player to follow: the shared position is carried forward by the room
    // clock instead.
    if (playback())
        return playback()->positionAt(_clock.now());
    return Millis(0);
}

// The length of the copy loaded here goes before the one announced with the media, which fills in
// while the player knows none.
std::optional<Millis> WatchRoom::duration() const
{
    if (const auto length = player().duration())
        return length;
    return media() ? media()->length : std::nullopt;
}

// A failure on the way ends in RoomStatus::failed with a text for the user: a DfFailure's own
// message, or kCouldNotOpen for other standard exceptions, whose details go to the log. The room
// turns live only once the link is open and the timers run.
QCoro::Task<> WatchRoom::enter(bool camera)
{
    const QPointer<WatchRoom> self(this);
    std::optional<QString> failure;
    try {
        QList<watch::ClockSample> samples;
        QList<Json> iceServers;
        // Several round trips give the calibration more than one sample to work with. The ICE
        // servers are simply those of the last reply.
        for (int request = 0; request < 3; ++request) {
            QCoro::Task<api::WatchIceReply> asking = _relay->watchIce();
            const api::WatchIceReply reply = co_await std::move(asking);
            if (!self || isLeft())
                co_return;
            const qint64 received = _clock.localNow();
            // A sample is local send time, server time, local receive time. A reply received at 10
            // 000 after a round trip of 80 ms gives 9 920 as the send time.
            samples.append({ received - reply.roundTrip.count(),
                             reply.ice.serverNow.toMSecsSinceEpoch(),
                             received });
            iceServers = reply.ice.iceServers;
        }
        // Must come before anything reads _clock.now(): the seat's time below and the shared
        // positions would otherwise rest on this machine's uncorrected clock.
        _clock.calibrate(samples);
        // Connected before the call starts, so that signals and changes it emits while starting
        // are not lost.
        listen();

        QCoro::Task<> starting = _call->start(camera, iceServers);
        co_await std::move(starting);
        if (!self || isLeft())
            co_return;

        RoomLink::Handlers handlers;
        handlers.message = [self](const Json &message) {
            if (!self || self->isLeft())
                return;
            // Late messages from someone in _departed are dropped before the engine or the call
            // sees them. The sender's id is upper-cased for the lookup. A message without a
            // readable sender passes on to the engine.
            const auto from = message.is_object() ? message.find("from") : message.end();
            if (from != message.end() && from->is_string()
                && self->_departed.contains(
                    QString::fromStdString(from->get<std::string>()).toUpper()))
                return;
            if (const auto greeter = watch::WatchSync::greeter(message))
                self->_call->greeted(*greeter);
            detach(self->_sync->receive(message), QStringLiteral("watch: a room message"));
        };
        handlers.presence = [self](const QMap<QString, qint64> &present) {
            if (self && !self->isLeft())
                self->onPresence(present);
        };
        handlers.error = [self](const QString &text) {
            if (!self || self->isLeft())
                return;
            // An empty sentence: the link is whole again, and its own fault goes.
            if (text.isEmpty() && !self->_linkFault)
                return;
            const bool back = text.isEmpty();
            self->_linkFault = !back;
            self->_sync->setLinkOut(!back);
            self->_error = back ? std::nullopt : std::optional<QString>(text);
            self->soundDue(back);
            if (back) {
                self->callAgain();
                // Whatever was said meanwhile was lost both ways: the own switches go out again,
                // and the others are asked for theirs.
                const Av own = self->avOf(self->_me);
                self->_sync->shareAv(own.cam, own.mic, own.screen, true);
            }
            self->notify();
        };
        handlers.stillIn = [self] { return stillIn(self); };
        const Json seat { { "id", _me.toStdString() }, { "since", _clock.now() } };
        QCoro::Task<> opening
            = _link->open(seat, std::move(handlers), QStringLiteral("watch:") + _party.id);
        co_await std::move(opening);
        if (!self || isLeft())
            co_return;

        // Started only now because what the engine and shareAv() send goes out over the link
        // opened above.
        _sync->start();
        shareAv();
        _ticker = _time.createTimer();
        _ticker->setRepeating(true);
        connect(_ticker.get(), &Timer::timeout, this, [this] {
            detach(tick(), QStringLiteral("watch: room tick"));
        });
        _ticker->start(kTick);
        // Fires once per winding: it has the views read the time, then windSecondHand() aims at
        // the next full second or leaves it stopped when the film stands.
        _secondHand = _time.createTimer();
        _secondHand->setRepeating(false);
        connect(_secondHand.get(), &Timer::timeout, this, [this] {
            Q_EMIT ticked();
            windSecondHand();
        });
        // duck() lowers the browser's film and nothing else, so without a browser there is nothing
        // to check.
        if (_browser) {
            _duckTimer = _time.createTimer();
            _duckTimer->setRepeating(true);
            connect(_duckTimer.get(), &Timer::timeout, this, [this] {
                detach(duck(), QStringLiteral("watch: friends' loudness"));
            });
            _duckTimer->start(kDuckCheck);
        }
        _status = RoomStatus::live;
    } catch (const api::DfFailure &f) {
        failure = f.message();
    } catch (const std::exception &e) {
        failure = kCouldNotOpen;
        logLine(QStringLiteral("watch: entering failed: ") + QString::fromUtf8(e.what()));
    }
    // A room left during the waits keeps its left status; a late failure must not turn it into a
    // failed one.
    if (!self || isLeft())
        co_return;
    if (failure) {
        _status = RoomStatus::failed;
        _error = failure;
    }
    notify();
}

// Works through the pointer it is given rather than `this`, since the room may be destroyed while
// the relay is asked. The room is tested before and after the question: a listed party still gives
// false if the user left in between.
QCoro::Task<bool> WatchRoom::stillIn(QPointer<WatchRoom> self)
{
    // A room on its way out does not come back; another stays until the relay answers.
    if (!self || self->isLeft())
        co_return false;
    QCoro::Task<bool> asking = self->_relay->listsMe(self->_party.id);
    const bool listed = co_await std::move(asking);
    co_return listed &&self && !self->isLeft();
}

// Each connection is kept in _subscriptions so that shutdown() can cut it before closing the
// parts. The signal sink is no Qt connection and has to be cleared separately there.
void WatchRoom::listen()
{
    _subscriptions.append(
        connect(_sync.get(), &watch::WatchSync::happened, this, &WatchRoom::onEvent));
    // The call's outgoing signals travel through the engine; those of the others come back as
    // CallSignal events in onEvent().
    _call->setSignalSink([this](const QString &to, const Json &d) { _sync->signal(to, d); });
    _subscriptions.append(connect(_call.get(), &RoomCall::changed, this, &WatchRoom::callChanged));
    _subscriptions.append(
        connect(_video.get(), &RoomPlayer::changed, this, &WatchRoom::playerChanged));
    if (_browser) {
        _subscriptions.append(
            connect(_browser.get(), &RoomPlayer::changed, this, &WatchRoom::playerChanged));
        _subscriptions.append(
            connect(_browser.get(), &RoomBrowser::userAction, this, &WatchRoom::onBrowserAction));
    }
}

// The engine's step ends before the views are told, so they read the state it left. ticked() goes
// out on each tick even when notify() finds no difference, because a running position alone is not
// one.
QCoro::Task<> WatchRoom::tick()
{
    const QPointer<WatchRoom> self(this);
    QCoro::Task<> ticking = _sync->tick();
    co_await std::move(ticking);
    if (!self || isLeft())
        co_return;
    notify();
    Q_EMIT ticked();
}

void WatchRoom::onEvent(const watch::WatchEvent &event)
{
    if (const auto *left = std::get_if<watch::PeerLeft>(&event)) {
        unseat(left->from, left->saidBye);
        _present.remove(left->from);
    } else if (const auto *signal = std::get_if<watch::CallSignal>(&event)) {
        _call->handle(signal->from, signal->payload);
    } else if (const auto *av = std::get_if<watch::AvChanged>(&event)) {
        _av[av->from] = { av->cam, av->mic, av->screen };
        // During a link fault the new switch is kept in _av for the views, but the call is not
        // told of it.
        if (!_linkFault)
            _call->setPeerMic(av->from, av->mic);
        if (av->asks) {
            _switchesAsked = true;
            answerSoon();
        }
    } else if (const auto *lost = std::get_if<watch::ActNotShared>(&event)) {
        // Said on the link's error line, which clears once the link is whole again.
        _error = actNotShared(lost->act);
    } else if (const auto *reaction = std::get_if<watch::Reaction>(&event)) {
        onReaction(reaction->from, reaction->emoji);
    } else if (const auto *chosen = std::get_if<watch::MediaChosen>(&event)) {
        onMediaChosen(chosen->media);
    }
    notify();
}

// A fresh id per reaction lets two equal ones from the same person go separately. Past
// kMaxReactions the oldest is dropped early; its timer still runs and then finds nothing left to
// remove from the list.
void WatchRoom::onReaction(const QString &from, const QString &emoji)
{
    const int id = _nextReactionId++;
    _reactions.append({ id, from, emoji });
    if (_reactions.size() > kMaxReactions)
        _reactions.removeFirst();
    auto timer = _time.createTimer();
    connect(timer.get(), &Timer::timeout, this, [this, id] {
        _reactions.removeIf([id](const FloatingReaction &r) { return r.id == id; });
        // The timer is the sender of this very call: it goes once the call is over.
        if (auto it = _reactionTimers.find(id); it != _reactionTimers.end()) {
            it->second.release()->deleteLater();
            _reactionTimers.erase(it);
        }
        notify();
    });
    timer->start(kReactionStay);
    _reactionTimers[id] = std::move(timer);
}

// Runs for the user's own choices as well as for those of friends. For a friend's choice the
// player is released first, so that the engine does not steer the old film by the new film's
// state.
void WatchRoom::onMediaChosen(const WatchMedia &media)
{
    _lengthMismatch = false;
    const bool mine = media.by == _me;
    if (!mine) {
        _sync->release();
        _attached = nullptr;
    }
    if (media.isFile()) {
        // The chooser's own choice, announced back to them in a room they came back to (after
        // a leave or a restart), finds nothing loaded here: they pick their copy like the others.
        _needsCopy = !mine || !_loaded;
        if (!mine)
            _loaded.reset();
    } else if (media.isLink()) {
        // An own link is not loaded twice: loadVideo() set _loaded to it before it was announced.
        // A friend's link is loaded when it differs from what is held here.
        if (media.url && media.url != _loaded) {
            _needsCopy = false;
            detach(loadLink(*media.url), QStringLiteral("watch: loading the room's link"));
        } else if (!mine) {
            // A friend chose the film this player already holds: it follows the room again.
            playerChanged();
        }
    } else {
        _needsCopy = false;
        if (!mine)
            _loaded.reset();
        // The browser may have the film ready already and send no further signal, so the check is
        // made by hand.
        if (media.isStream())
            playerChanged();
    }
}

// A link that fails to load is not attached, and no text is set here; the views find the player's
// own error through playerNow().
QCoro::Task<> WatchRoom::loadLink(QString url)
{
    const QPointer<WatchRoom> self(this);
    QCoro::Task<bool> loading = loadVideo(url);
    const bool ready = co_await std::move(loading);
    if (!self || isLeft())
        co_return;
    if (ready) {
        QCoro::Task<> attaching = attach(_video.get());
        co_await std::move(attaching);
    }
    if (self)
        notify();
}

// _loaded is set before the wait, so the same link arriving meanwhile does not start a second
// load. The engine is released first because the film under it is about to be replaced. False
// means the player is not ready or the room is gone.
QCoro::Task<bool> WatchRoom::loadVideo(QString source)
{
    const QPointer<WatchRoom> self(this);
    _loaded = source;
    _sync->release();
    RoomPlayer *video = _video.get();
    QCoro::Task<> loading = video->load(source);
    co_await std::move(loading);
    co_return self && video->ready();
}

// _attached is set before the wait, so that a playerChanged() in between sees the player as taken
// and does not attach it again.
QCoro::Task<> WatchRoom::attach(RoomPlayer *player)
{
    _attached = player;
    QCoro::Task<> attaching = _sync->attach(player);
    co_await std::move(attaching);
}

// Attaches the current player once it is ready, except during a countdown or while the user still
// has to pick their own copy: a film left over from before must not follow the new one's state.
void WatchRoom::playerChanged()
{
    RoomPlayer *current = &player();
    const bool want = current->ready() && !(media() && media()->isCountdown()) && !_needsCopy;
    if (want && current != _attached)
        detach(attach(current), QStringLiteral("watch: attaching a player"));
    else if (!want && current == _attached && current != _video.get()) {
        // Only the browser gets here, when it stops being ready or wanted. The own video player
        // stays attached through such a spell.
        _sync->release();
        _attached = nullptr;
    }
    notify();
}

// The common path for a file, a link and an own copy. `share` runs after loading because it reads
// the film's length, and before attaching so that the engine finds the new state. A failed load
// therefore announces nothing. The answer is none on success or when the room is gone, else the
// player's error, or `failure` if it has none.
QCoro::Task<std::optional<QString>>
WatchRoom::playOwn(QString source, QString failure, std::function<void()> share)
{
    const QPointer<WatchRoom> self(this);
    QCoro::Task<bool> loading = loadVideo(source);
    const bool ready = co_await std::move(loading);
    if (!self)
        co_return std::nullopt;
    if (!ready)
        co_return _video->error().value_or(failure);
    _needsCopy = false;
    share();
    QCoro::Task<> attaching = attach(_video.get());
    co_await std::move(attaching);
    if (self)
        notify();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> WatchRoom::chooseFile(QString path, QString title)
{
    return playOwn(path, kFileDidNotPlay, [this, title] {
        _lengthMismatch = false;
        _sync->choose(watch::MediaKind::file, title, _video->duration());
    });
}

QCoro::Task<std::optional<QString>> WatchRoom::pickMyCopy(QString path)
{
    // The shared state stays; attaching brings this copy to the room's position.
    return playOwn(path, kFileDidNotPlay, [this] {
        // A copy of another length is still played; the flag only lets the views say so.
        _lengthMismatch = media() && !media()->sameLengthAs(_video->duration());
    });
}

// A path of /films/My%20Film.mp4 gives "My Film": the last segment, decoded, without an ending of
// two to four letters or digits. A path with no segments, or a name that is nothing but an ending,
// gives "Video".
QString WatchRoom::linkTitle(const QString &link)
{
    const QStringList segments
        = QUrl(link).path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return QStringLiteral("Video");
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{2,4}$"));
    QString title = segments.last();
    title.remove(extension);
    return title.isEmpty() ? QStringLiteral("Video") : title;
}

QCoro::Task<std::optional<QString>> WatchRoom::chooseLink(QString text)
{
    const QString link = text.trimmed();
    if (!watch::isPlayableLink(link))
        return refused(kNotALink);
    return playOwn(link, kLinkDidNotPlay, [this, link] {
        _sync->choose(watch::MediaKind::link, linkTitle(link), _video->duration(), link);
    });
}

// Nothing is loaded here, as the film is already open in the browser. The room is brought to the
// film instead: chosen first, then moved to the tab's position, and paused if the tab is not
// playing. `browser` belongs to the room, so it is used after a wait only once `self` has been
// tested.
QCoro::Task<std::optional<QString>> WatchRoom::chooseStream()
{
    if (!_browser || !_browser->connected())
        co_return kNoExtension;
    if (!_browser->hasFilm() || !_browser->url())
        co_return kNoFilm;
    const QPointer<WatchRoom> self(this);
    RoomBrowser *browser = _browser.get();
    _sync->choose(watch::MediaKind::stream,
                  browser->title().value_or(QStringLiteral("Something good")),
                  browser->duration(),
                  browser->url());
    QCoro::Task<> seeking = _sync->seek(browser->position());
    co_await std::move(seeking);
    if (!self)
        co_return std::nullopt;
    if (!browser->playing()) {
        QCoro::Task<> pausing = _sync->pause();
        co_await std::move(pausing);
    }
    if (self)
        notify();
    co_return std::nullopt;
}

// The film runs outside the app, so the engine lets go of its player first. following() then gives
// none, and position() is told from the shared state.
void WatchRoom::chooseCountdown(const QString &title)
{
    _sync->release();
    _attached = nullptr;
    const QString trimmed = title.trimmed();
    _sync->choose(watch::MediaKind::countdown,
                  trimmed.isEmpty() ? QStringLiteral("Something on the TV") : trimmed);
    notify();
}

QCoro::Task<> WatchRoom::countdown(Millis position)
{
    return thenNotify(_sync->countdown(position));
}

// Goes by the shared state: if the room plays while the local player is still loading, this pauses
// the room for all.
QCoro::Task<> WatchRoom::togglePlay()
{
    return thenNotify(playing() ? _sync->pause() : _sync->play());
}

QCoro::Task<> WatchRoom::seek(Millis position)
{
    return thenNotify(_sync->seek(position));
}

QCoro::Task<> WatchRoom::skip(Millis offset)
{
    return seek(position() + offset);
}

void WatchRoom::react(const QString &emoji)
{
    _sync->react(emoji);
}

QCoro::Task<> WatchRoom::setMic(bool on)
{
    return thenShareAv(_call->setMic(on));
}

QCoro::Task<> WatchRoom::setCam(bool on)
{
    return thenShareAv(_call->setCam(on));
}

// Does not use thenShareAv() because there is an answer to pass on. The switches are shared and
// the views told even when that answer is an error.
QCoro::Task<std::optional<QString>> WatchRoom::shareScreen(QString sourceId)
{
    const QPointer<WatchRoom> self(this);
    QCoro::Task<std::optional<QString>> sharing = _call->shareScreen(sourceId);
    const std::optional<QString> result = co_await std::move(sharing);
    if (!self)
        co_return result;
    shareAv();
    notify();
    co_return result;
}

QCoro::Task<> WatchRoom::stopSharing()
{
    return thenShareAv(_call->stopSharing());
}

// A QCoro task is already running when it is passed in here; what is awaited is its end, after
// which the views are told of the outcome.
QCoro::Task<> WatchRoom::thenNotify(QCoro::Task<> step)
{
    const QPointer<WatchRoom> self(this);
    co_await std::move(step);
    if (self)
        notify();
}

// The others hear of the switches only after the call has finished changing them, so that no
// switch is announced ahead of the call.
QCoro::Task<> WatchRoom::thenShareAv(QCoro::Task<> step)
{
    const QPointer<WatchRoom> self(this);
    co_await std::move(step);
    if (!self)
        co_return;
    shareAv();
    notify();
}

QCoro::Task<> WatchRoom::openInBrowser()
{
    if (!_browser || !media() || !media()->url)
        co_return;
    QCoro::Task<> opening = _browser->load(*media()->url);
    co_await std::move(opening);
}

void WatchRoom::onBrowserAction(TabAction action, Millis position)
{
    // A fresh page's film may be played before it has loaded its length, so before the room
    // follows it: the person's play or pause counts all the same, and the room brings the film to
    // its place once it is there. A seek needs the film there.
    const bool followed = _attached == _browser.get();
    // With nothing attached yet the action passes, which lets an early play or pause through; with
    // the own video player attached, the tab's actions do not concern the room.
    if (!_browser || !media() || !media()->isStream() || (_attached && !followed))
        return;
    // A play or pause that matches the room's state already is not shared again, so the tab
    // following the room sets off no further action.
    if (action == TabAction::play && !playing())
        detach(_sync->play(), QStringLiteral("watch: play from the browser"));
    else if (action == TabAction::pause && playing())
        detach(_sync->pause(), QStringLiteral("watch: pause from the browser"));
    else if (action == TabAction::seek && followed) {
        // A report within kBrowserSeekSlack of the shared position, on either side, counts as
        // ordinary drift and not as a jump by the user; sharing it would move the film for
        // everyone.
        const Millis shared = playback() ? playback()->positionAt(_clock.now()) : Millis(0);
        if (position - shared > kBrowserSeekSlack || shared - position > kBrowserSeekSlack)
            detach(_sync->seek(position), QStringLiteral("watch: seek from the browser"));
    }
}

QCoro::Task<> WatchRoom::duck()
{
    if (!_browser || !_browser->connected() || !media() || !media()->isStream())
        co_return;
    const QPointer<WatchRoom> self(this);
    QCoro::Task<double> listening = _call->friendsLoudness();
    const double loudness = co_await std::move(listening);
    if (!self || isLeft())
        co_return;
    // The hold is measured on this machine's own running time; the calibrated room clock is for
    // times shared with others.
    const Millis now = _time.elapsed();
    // Each loud check renews the moment, so the film stays low for kDuckHold after the last one
    // and does not rise between two words.
    if (loudness > kLoud)
        _lastLoud = now;
    const bool ducked = _lastLoud && now - *_lastLoud < kDuckHold;
    if (ducked == _ducked)
        co_return;
    _ducked = ducked;
    _browser->duck(ducked ? kDuckedLevel : 1.0);
    notify();
}

QCoro::Task<> WatchRoom::leave(bool forEveryone)
{
    if (isLeft())
        co_return;
    // Set before the first wait: a second leave() then returns at once, and coroutines still
    // waiting stop when they see it.
    _status = RoomStatus::left;
    _ticker.reset();
    _secondHand.reset();
    _answer.reset();
    _duckTimer.reset();
    // The tab outlives the room, so its loudness is put back now; with the timer gone, no later
    // duck() would do it.
    if (_ducked && _browser) {
        _ducked = false;
        _browser->duck(1.0);
    }
    // Has to come before shutdown(), which closes the link the engine sends over.
    _sync->leave();
    const QPointer<WatchRoom> self(this);
    try {
        QCoro::Task<> telling
            = forEveryone ? _relay->endParty(_party.id) : _relay->leaveParty(_party.id);
        co_await std::move(telling);
    } catch (...) {
        // Leaving goes on whatever the relay says; the party forgets a silent seat by itself.
    }
    if (!self)
        co_return;
    QCoro::Task<> closing = shutdown();
    co_await std::move(closing);
}

QCoro::Task<> WatchRoom::shutdown()
{
    // Cut first, so that the changes the parts announce while closing no longer run the room's
    // handlers.
    for (const auto &subscription : std::as_const(_subscriptions))
        disconnect(subscription);
    _subscriptions.clear();
    _call->setSignalSink({});
    // Each step runs even when one before it failed: a call left open keeps the camera on.
    const QPointer<WatchRoom> self(this);
    // Kept as functions, not tasks, because a QCoro task starts as soon as it is made: this way
    // each step begins only after the one before has ended. The link goes first, so no message
    // comes in for a call or an engine that is closing.
    QList<std::pair<const char *, std::function<QCoro::Task<>()>>> steps {
        { "closing the link", [this] { return _link->close(); } },
        { "closing the call", [this] { return _call->close(); } },
        { "releasing the player", [this] { return _video->dispose(); } },
        { "closing the engine", [this] { return _sync->close(); } },
    };
    for (const auto &[what, run] : steps) {
        try {
            QCoro::Task<> running = run();
            co_await std::move(running);
        } catch (const std::exception &e) {
            if (self)
                logLine(QStringLiteral("watch: ") + QString::fromUtf8(what) + QStringLiteral(": ")
                        + QString::fromUtf8(e.what()));
        }
        // The remaining steps reach the parts through `this`, so they must not run once the room
        // is gone.
        if (!self)
            co_return;
    }
}

} // namespace df
