/*
 * Plays the relay, the call, the channel, the in-app video and the browser for a room, with the
 * fake clock as the source of time, so a wait ends once a test moves that clock on. A message goes
 * from FakeLink::send to LinkHub::broadcast, which sets a timer for each other link and hands the
 * message to that link's handler when it fires. Seats travel beside the messages: join and part
 * change the hub's list and announce the whole seat map again. Both players keep a base position
 * and the moment it was taken, and work out the current position when asked.
 */
#include "room_fakes.h"

#include <df_api/df_failure.h>

namespace df::testing {

namespace {

// Waits on the fake clock while `hold` is set.
QCoro::Task<> whileHeld(Clock &clock, std::shared_ptr<bool> hold)
{
    // A null flag means no wait. The flag is shared, so the test clears it through its own
    // pointer; the loop looks every 10 ms of fake time, so a release is noticed up to 10 ms late.
    while (hold && *hold) {
        QCoro::Task<> waiting = sleepFor(clock, Millis(10));
        co_await std::move(waiting);
    }
}

} // namespace

QCoro::Task<api::WatchIceReply> FakeRelay::watchIce()
{
    _record->append("relay watchIce");
    // Taken before the outward trip, so the round trip covers both ways: 20 + 20 = 40 ms with the
    // default times and no jitter.
    const Millis started = _clock.elapsed();
    QCoro::Task<> going = sleepFor(_clock, up + jitter());
    co_await std::move(going);
    // Looked at after the outward trip: a request that fails still costs `up`, and adds nothing to
    // `trips`.
    if (failure)
        throw api::DfFailure(*failure);
    api::WatchIceReply reply;
    // Read between the two trips. With equal trips it is the true time at the middle of the round
    // trip; setting `up` and `down` apart moves it off the middle.
    reply.ice.serverNow = _clock.now();
    reply.ice.iceServers = iceServers;
    QCoro::Task<> coming = sleepFor(_clock, down + jitter());
    co_await std::move(coming);
    reply.roundTrip = _clock.elapsed() - started;
    trips.append(reply.roundTrip);
    co_return reply;
}

QCoro::Task<> FakeRelay::leaveParty(QString partyId)
{
    _record->append("relay leave " + partyId);
    // Thrown after the record is written, so a test can see the attempt even when it fails.
    if (failLeaving)
        throw api::DfFailure("The relay is down.");
    co_return;
}

QCoro::Task<bool> FakeRelay::listsMe(QString partyId)
{
    _record->append("relay listsMe " + partyId);
    co_return listed;
}

QCoro::Task<> FakeRelay::endParty(QString partyId)
{
    _record->append("relay end " + partyId);
    if (failLeaving)
        throw api::DfFailure("The relay is down.");
    co_return;
}

QCoro::Task<> FakeCall::start(bool camera, QList<Json> iceServers)
{
    _record->append(QStringLiteral("call start camera=%1 servers=%2")
                        .arg(camera ? "on" : "off")
                        .arg(iceServers.size()));
    QCoro::Task<> held = whileHeld(_clock, holdStart);
    co_await std::move(held);
    if (failStart)
        throw std::runtime_error("no call today");
    // With noCamera set, asking for the camera is no error: the call starts and `cam` stays false.
    cam = camera && !noCamera;
}

void FakeCall::handle(const QString &from, const Json &d)
{
    _record->append("call handles " + from + " " + QString::fromStdString(d.dump()));
}

QCoro::Task<> FakeCall::close()
{
    _record->append("call close");
    QCoro::Task<> held = whileHeld(_clock, holdClose);
    co_await std::move(held);
    if (failClose)
        throw std::runtime_error("the call would not close");
}

QCoro::Task<> FakeCall::setMic(bool on)
{
    mic = on;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> FakeCall::setCam(bool on)
{
    cam = on && !noCamera;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<QList<ScreenChoice>> FakeCall::screens()
{
    _record->append("call lists screens");
    if (screensTake > Millis(0))
        co_await sleepFor(_clock, screensTake);
    // A copy: co_return moves from what it is given.
    QList<ScreenChoice> listed = shareable;
    co_return listed;
}

QCoro::Task<std::optional<QString>> FakeCall::shareScreen(QString sourceId)
{
    _record->append("call shares " + sourceId);
    // An answer with text is a refusal and leaves `screen` as it was; nullopt means the share
    // began. An empty id is refused before shareFailure is considered.
    if (sourceId.isEmpty())
        co_return QString("Pick a screen.");
    if (shareFailure) {
        std::optional<QString> failure = shareFailure;
        co_return failure;
    }
    screen = true;
    Q_EMIT changed();
    co_return std::nullopt;
}

QCoro::Task<> FakeCall::stopSharing()
{
    screen = false;
    Q_EMIT changed();
    co_return;
}

FakeLink::~FakeLink()
{
    if (_hub && _open)
        _hub->part(this);
}

QCoro::Task<> FakeLink::open(Json presence, Handlers handlers, QString topicName)
{
    _record->append("link open " + topicName);
    topic = topicName;
    seat = presence;
    _handlers = std::move(handlers);
    QCoro::Task<> held = whileHeld(_clock, holdOpen);
    co_await std::move(held);
    if (failure)
        throw api::DfFailure(*failure);
    // Set before joining, because join announces the seats to this link at once, and whatever its
    // handler sends in reply would be dropped by send() if the link were not yet open.
    _open = true;
    if (_hub)
        _hub->join(this);
}

void FakeLink::send(const Json &message)
{
    // Nothing sent while closed is kept, not even in `sent`.
    if (!_open)
        return;
    sent.append(message);
    if (_hub)
        _hub->broadcast(this, message);
}

QCoro::Task<> FakeLink::close()
{
    _record->append("link close");
    // Parting comes first and takes this link off the list before the seats are announced, so the
    // one who closes hears no presence of its own leaving.
    if (_hub && _open)
        _hub->part(this);
    _open = false;
    co_return;
}

void FakeLink::dropOut(const QString &sentence, bool seatGoes)
{
    if (!_open)
        return;
    // Cleared before anyone is told, so what the room sends from its error handler is lost as
    // well.
    _open = false;
    if (_hub && seatGoes)
        _hub->part(this);
    if (_handlers.error)
        _handlers.error(sentence);
}

void FakeLink::comeBack()
{
    if (_open)
        return;
    _open = true;
    // After dropOut with seatGoes false the link is still listed. Joining again would list it
    // twice and deliver each message to it twice.
    if (_hub && !_hub->_links.contains(this))
        _hub->join(this);
    if (_handlers.error)
        _handlers.error(QString());
}

void LinkHub::join(FakeLink *link)
{
    _links.append(link);
    announceSeats();
}

void LinkHub::part(FakeLink *link)
{
    _links.removeAll(link);
    // A link that joins again starts with no earlier due time to wait behind.
    _lastDue.erase(link);
    announceSeats();
}

Millis LinkHub::delay()
{
    if (_jitter <= Millis(0))
        return _latency;
    // A latency of 40 with a jitter of 30 gives 10 to 70 ms. A sum below zero is held at zero, and
    // the seeded generator repeats the same delays for the same order of calls.
    std::uniform_int_distribution<qint64> spread(-_jitter.count(), _jitter.count());
    return std::max(Millis(0), _latency + Millis(spread(_random)));
}

void LinkHub::broadcast(FakeLink *from, const Json &message)
{
    if (_quiet)
        return;
    Json carried = message;
    carried["type"] = "broadcast";
    carried["event"] = "m";
    for (FakeLink *to : std::as_const(_links)) {
        if (to == from)
            continue;
        // Order per receiver is kept: a message is never due before the one sent ahead of it.
        const Millis due = std::max(_clock.elapsed() + delay(), _lastDue[to]);
        // Say one message is sent at 0 with a delay of 70 and the next at 5 with a delay of 10:
        // the second would be due at 15, and is put back to 70.
        _lastDue[to] = due;
        auto timer = _clock.createTimer(&_deliveries).release();
        QObject::connect(timer, &Timer::timeout, timer, [this, to, carried, timer] {
            timer->deleteLater();
            // The receiver may have left or been destroyed while the message was on its way, so
            // the pointer is looked up in the list before it is followed.
            if (!_links.contains(to) || !to->_open)
                return;
            to->received.append(carried);
            if (to->_handlers.message)
                to->_handlers.message(carried);
        });
        timer->start(due - _clock.elapsed());
    }
}

void LinkHub::inject(const Json &message)
{
    // A copy, since a handler may close or drop a link and so change the list during the loop.
    // Delivery is immediate, with no delay and nothing added to the message.
    const QList<FakeLink *> links = _links;
    for (FakeLink *to : links) {
        to->received.append(message);
        if (to->_handlers.message)
            to->_handlers.message(message);
    }
}

void LinkHub::tellDropped(const QString &sentence)
{
    const QList<FakeLink *> links = _links;
    for (FakeLink *link : links) {
        if (link->_handlers.error)
            link->_handlers.error(sentence);
    }
}

void LinkHub::back()
{
    // Lifted before the rooms are told, so what they send in answer gets through.
    _quiet = false;
    tellDropped(QString());
    announceSeats();
}

void LinkHub::announceSeats()
{
    QMap<QString, qint64> seats;
    for (FakeLink *link : std::as_const(_links)) {
        const QString id = QString::fromStdString(link->seat.value("id", std::string()));
        const qint64 since = link->seat.value("since", qint64(0));
        // Two links with the same id share one seat, which keeps the earlier time: 500 and 200
        // give 200. A seat without a time counts as 0.
        if (!seats.contains(id) || since < seats[id])
            seats[id] = since;
    }
    const QList<FakeLink *> links = _links;
    for (FakeLink *link : links) {
        if (link->_handlers.presence)
            link->_handlers.presence(seats);
    }
}

Millis FakeVideo::position() const
{
    if (!_playing)
        return _base;
    // With a base of 5000 taken at 2000 on the clock, the position at 3500 is 6500. Nothing stops
    // it at the film's length.
    return _base + (_clock.elapsed() - _since);
}

QCoro::Task<> FakeVideo::load(QString source)
{
    _record->append("video load " + source);
    _playing = false;
    _base = Millis(0);
    if (const auto it = failing.find(source); it != failing.end()) {
        _ready = false;
        // An empty text in `failing` leaves the video not ready and without an error, a failure
        // that gives no reason.
        _error = it->second.isEmpty() ? std::nullopt : std::optional(it->second);
    } else {
        _ready = true;
        _error.reset();
    }
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> FakeVideo::play()
{
    // The position is worked out from the old `_since` before that is replaced, so playing while
    // already playing does not jump.
    _base = position();
    _since = _clock.elapsed();
    _playing = true;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> FakeVideo::pause()
{
    // Must come before `_playing` is cleared, or the time played since the last base would be
    // lost.
    _base = position();
    _playing = false;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> FakeVideo::seek(Millis to)
{
    _record->append(QStringLiteral("video seek %1").arg(to.count()));
    _base = to;
    _since = _clock.elapsed();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> FakeVideo::dispose()
{
    _record->append("video dispose");
    if (onDispose)
        onDispose();
    co_return;
}

Millis FakeBrowser::position() const
{
    if (!_playing)
        return _base;
    return _base + (_clock.elapsed() - _since);
}

QCoro::Task<> FakeBrowser::load(QString source)
{
    _record->append("browser open " + source);
    co_return;
}

QCoro::Task<> FakeBrowser::play()
{
    // position() is worked out before report() replaces the base it rests on.
    report(position(), true);
    co_return;
}

QCoro::Task<> FakeBrowser::pause()
{
    report(position(), false);
    co_return;
}

QCoro::Task<> FakeBrowser::seek(Millis to)
{
    _record->append(QStringLiteral("browser seek %1").arg(to.count()));
    report(to, _playing);
    co_return;
}

void FakeBrowser::report(Millis position, bool playing)
{
    _base = position;
    _since = _clock.elapsed();
    _playing = playing;
    Q_EMIT changed();
}

} // namespace df::testing
