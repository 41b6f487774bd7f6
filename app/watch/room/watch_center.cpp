#include "watch/room/watch_center.h"

#include "state/app_state.h"
#include "watch/room/watch_room.h"

#include <QPointer>
#include <df_api/df_failure.h>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_core/operation_step.h>
#include <df_core/waits.h>
#include <stdexcept>

namespace df {

using watch::RoomStatus;

namespace {

const QString kDidNotWork = QStringLiteral("That did not work. Please try again.");
// The relay lists the party no more: it ended, or the user left it on another device (which this
// one cannot tell apart); everyone else leaving does not end it while the user is in it.
const QString kNoLongerIn = QStringLiteral(
    "You are no longer in this Vezor room. It has ended, or you left it on another device.");
const QString kInvited = QStringLiteral("invited");
const QString kJoined = QStringLiteral("joined");

const api::WatchParty *partyWithId(const QList<api::WatchParty> &parties, const QString &id)
{
    for (const api::WatchParty &party : parties) {
        if (party.id == id)
            return &party;
    }
    return nullptr;
}

// Keeps the room alive until its leave is done, whoever else lets go of it.
QCoro::Task<> leaveRoom(std::shared_ptr<WatchRoom> room, bool forEveryone)
{
    QCoro::Task<> leaving = room->leave(forEveryone);
    co_await std::move(leaving);
}

} // namespace

WatchCenter::WatchCenter(BrowserBridge *bridge,
                         FloatWindow floatWindow,
                         RoomFactory roomFactory,
                         OpenApp openApp,
                         AppState &state,
                         Clock &clock,
                         QObject *parent)
    : QObject(parent)
    , _bridge(bridge)
    , _floatWindow(std::move(floatWindow))
    , _roomFactory(std::move(roomFactory))
    , _openApp(std::move(openApp))
    , _state(state)
    , _clock(clock)
    , _openedAt(clock.elapsed())
{
    // The state notifies only when what views read changed; an unchanged reply is still a new
    // view of the relay, and the centre counts those (announcing only what it changes).
    _subscriptions << connect(&_state, &AppState::changed, this, &WatchCenter::stateChanged)
                   << connect(&_state, &AppState::snapshotStored, this, &WatchCenter::stateChanged);
    // The room is left while the session still holds: after it the relay refuses the leave, and
    // friends keep seeing the seat until the party forgets it.
    _state.beforeSignOut = [this] { return leaveAtSignOut(); };
    _seen.keep(seen());
}

WatchCenter::~WatchCenter()
{
    dispose();
}

WatchCenter::Seen WatchCenter::seen() const
{
    return { _room.get(), _busy, _error, _notice, _floating, _declined, _parties, me() };
}

void WatchCenter::notify()
{
    if (_seen.update(seen()))
        Q_EMIT changed();
}

std::optional<QString> WatchCenter::me() const
{
    const std::optional<api::Snapshot> &snapshot = _state.snapshot();
    if (!snapshot)
        return std::nullopt;
    return snapshot->profile.id();
}

QList<api::WatchParty> WatchCenter::invites() const
{
    const QString openParty = _room ? _room->party().id : QString();
    QList<api::WatchParty> kept;
    for (auto party = _parties.crbegin(); party != _parties.crend(); ++party) {
        if (party->me == kInvited && !_declined.contains(party->id)
            && (!_room || party->id != openParty))
            kept.append(*party);
    }
    return kept;
}

QList<api::WatchParty> WatchCenter::rejoinable() const
{
    const QString openParty = _room ? _room->party().id : QString();
    QList<api::WatchParty> kept;
    for (auto party = _parties.crbegin(); party != _parties.crend(); ++party) {
        if (party->me == kJoined && !_declined.contains(party->id) && party->id != openParty)
            kept.append(*party);
    }
    return kept;
}

namespace {

// The relay's newest record of the room's party, else the one the room was opened with: a host
// who leaves hands the party on, and whoever held it no longer holds a seat.
const api::WatchParty &newestOf(const WatchRoom &room, const QList<api::WatchParty> &parties)
{
    const api::WatchParty *newest = partyWithId(parties, room.party().id);
    return newest ? *newest : room.party();
}

// Everyone the open room counts: those present and those in the party's newest record.
QSet<QString> seatedIn(const WatchRoom &room, const QList<api::WatchParty> &parties)
{
    QSet<QString> seated;
    for (const QString &id : room.people())
        seated.insert(id.toUpper());
    const api::WatchParty &newest = newestOf(room, parties);
    for (const api::WatchMember &member : newest.members)
        seated.insert(member.id.toUpper());
    seated.insert(newest.host.toUpper());
    return seated;
}

} // namespace

QList<api::Profile> WatchCenter::invitable(const QList<api::Profile> &friends) const
{
    if (!_room)
        return {};
    const QSet<QString> seated = seatedIn(*_room, _parties);
    QList<api::Profile> kept;
    for (const api::Profile &person : friends) {
        if (!seated.contains(person.id().toUpper()))
            kept.append(person);
    }
    return kept;
}

int WatchCenter::freeSeats() const
{
    if (!_room)
        return 0;
    return std::max(0, kSeats - int(seatedIn(*_room, _parties).size()));
}

bool WatchCenter::isHost(const WatchRoom &room) const
{
    // The relay writes party and host ids in upper case, the profile's id as it was stored.
    const std::optional<QString> own = me();
    return own && newestOf(room, _parties).host.toUpper() == own->toUpper();
}

void WatchCenter::clearError()
{
    _error.reset();
    _notice.reset();
    notify();
}

void WatchCenter::dispose()
{
    for (const QMetaObject::Connection &subscription : std::as_const(_subscriptions))
        disconnect(subscription);
    _subscriptions.clear();
    _state.beforeSignOut = nullptr;
    if (std::shared_ptr<WatchRoom> room = std::move(_room))
        detach(leaveRoom(std::move(room), false), QStringLiteral("watch: leaving at the end"));
    disconnect(this, &WatchCenter::changed, nullptr, nullptr);
}

QCoro::Task<> WatchCenter::start(api::Profile friendProfile)
{
    QCoro::Task<> starting = startWith({ std::move(friendProfile) }, false);
    co_await std::move(starting);
}

QCoro::Task<> WatchCenter::startWith(QList<api::Profile> friends, bool camera)
{
    const std::shared_ptr<api::RelayClient> relay = _state.relay();
    const std::optional<QString> own = me();
    if (!relay || !own || _busy || friends.isEmpty())
        co_return;
    const QPointer<WatchCenter> self(this);
    if (_room) {
        // A full room refuses the one too many only after the first invitations went out.
        const QList<api::Profile> adding = invitable(friends);
        if (adding.size() > freeSeats())
            co_return;
        for (const api::Profile &person : adding) {
            QCoro::Task<> inviting = invite(person);
            co_await std::move(inviting);
            if (!self)
                co_return;
        }
        co_return;
    }
    QStringList ids;
    for (const api::Profile &person : std::as_const(friends))
        ids.append(person.id());
    QCoro::Task<> running
        = run([this, relay, own, ids, camera] { return startParty(relay, *own, ids, camera); });
    co_await std::move(running);
}

QCoro::Task<> WatchCenter::startParty(std::shared_ptr<api::RelayClient> relay,
                                      QString me,
                                      QStringList friendIds,
                                      bool camera)
{
    const QPointer<WatchCenter> self(this);
    const QString partyId = _state.newId().toUpper();
    QCoro::Task<QList<api::WatchParty>> starting = relay->startWatchParty(friendIds, partyId);
    QList<api::WatchParty> parties = co_await std::move(starting);
    if (!self)
        co_return;
    _parties = std::move(parties);
    const api::WatchParty *party = partyWithId(_parties, partyId);
    if (!party)
        throw std::runtime_error("the relay's reply lacks the new party");
    QCoro::Task<> opening = open(*party, relay, me, camera);
    co_await std::move(opening);
}

QCoro::Task<> WatchCenter::accept(api::WatchParty party, bool camera)
{
    const std::shared_ptr<api::RelayClient> relay = _state.relay();
    const std::optional<QString> own = me();
    if (!relay || !own || _busy)
        co_return;
    const QPointer<WatchCenter> self(this);
    if (_room) {
        // The user leaves that room alone; its party goes on for the others.
        QCoro::Task<> leaving = leave(false);
        co_await std::move(leaving);
        if (!self)
            co_return;
    }
    QCoro::Task<> running
        = run([this, relay, own, party, camera] { return joinParty(relay, *own, party, camera); });
    co_await std::move(running);
}

QCoro::Task<> WatchCenter::joinParty(std::shared_ptr<api::RelayClient> relay,
                                     QString me,
                                     api::WatchParty party,
                                     bool camera)
{
    const QPointer<WatchCenter> self(this);
    QCoro::Task<QList<api::WatchParty>> joining
        = relay->answerWatchParty(party.id, api::WatchDecision::join);
    QList<api::WatchParty> parties = co_await std::move(joining);
    if (!self)
        co_return;
    _parties = std::move(parties);
    if (const api::WatchParty *listed = partyWithId(_parties, party.id))
        party = *listed;
    QCoro::Task<> opening = open(std::move(party), relay, me, camera);
    co_await std::move(opening);
}

QCoro::Task<> WatchCenter::decline(api::WatchParty party)
{
    _declined.insert(party.id);
    notify();
    const std::shared_ptr<api::RelayClient> relay = _state.relay();
    if (!relay)
        co_return;
    const QPointer<WatchCenter> self(this);
    try {
        QCoro::Task<QList<api::WatchParty>> answering
            = relay->answerWatchParty(party.id, api::WatchDecision::decline);
        co_await std::move(answering);
        if (self && _declined.contains(party.id))
            _declineTaken.insert(party.id, _state.snapshotMark().value_or(0));
    } catch (...) {
        // The invitation stays hidden all the same; the relay forgets it with the party.
    }
}

QCoro::Task<> WatchCenter::invite(api::Profile friendProfile)
{
    const std::shared_ptr<api::RelayClient> relay = _state.relay();
    if (!relay || !_room)
        co_return;
    const QString partyId = _room->party().id;
    const QString friendId = friendProfile.id();
    QCoro::Task<> running
        = run([this, relay, partyId, friendId] { return inviteToParty(relay, partyId, friendId); });
    co_await std::move(running);
}

QCoro::Task<> WatchCenter::inviteToParty(std::shared_ptr<api::RelayClient> relay,
                                         QString partyId,
                                         QString friendId)
{
    const QPointer<WatchCenter> self(this);
    QCoro::Task<QList<api::WatchParty>> inviting = relay->inviteToWatchParty(partyId, { friendId });
    QList<api::WatchParty> parties = co_await std::move(inviting);
    if (self)
        _parties = std::move(parties);
}

QCoro::Task<> WatchCenter::run(Action action)
{
    const QPointer<WatchCenter> self(this);
    _error.reset();
    _notice.reset();
    BusyHold hold { .busy = &_busy,
                    .announce = [this] { notify(); },
                    .current = [self] { return !self.isNull(); } };
    QCoro::Task<std::optional<Tried<void>>> holding = holdingBusy<api::DfFailure, void>(
        std::move(hold), std::move(action), Unexpected { kDidNotWork, QStringLiteral("watch: ") });
    const std::optional<Tried<void>> held = co_await std::move(holding);
    if (!held)
        co_return;
    if (held->failure)
        _error = held->failure;
    notify();
}

QCoro::Task<> WatchCenter::open(api::WatchParty party,
                                std::shared_ptr<api::RelayClient> relay,
                                QString me,
                                bool camera)
{
    const QPointer<WatchCenter> self(this);
    if (_openApp) {
        QCoro::Task<> opening = _openApp();
        co_await std::move(opening);
        if (!self)
            co_return;
    }
    QCoro::Task<> waiting = leavingDone();
    co_await std::move(waiting);
    if (!self)
        co_return;
    std::shared_ptr<WatchRoom> room = _roomFactory(party, me, std::move(relay));
    if (!room)
        throw std::runtime_error("no room was made");
    _room = room;
    _openedAt = _clock.elapsed();
    _missing = 0;
    notify();

    QCoro::Task<> entering = room->enter(camera);
    co_await std::move(entering);
    if (!self)
        co_return;
    if (room->status() == RoomStatus::live) {
        // The room opens all the same, camera off; the person learns why nobody sees them.
        if (camera && !room->avOf(room->me()).cam) {
            _notice = RoomCall::kNoCamera;
            notify();
        }
        co_return;
    }
    // A room the user left while it entered is neither live nor failed: nothing to do then.
    if (room->status() != RoomStatus::failed)
        co_return;
    _error = room->error();
    if (_room == room)
        _room.reset();
    QCoro::Task<> leaving = leaveDropped(std::move(room), false);
    co_await std::move(leaving);
}

QCoro::Task<> WatchCenter::leave(bool forEveryone)
{
    const QPointer<WatchCenter> self(this);
    QCoro::Task<std::shared_ptr<WatchRoom>> dropping = dropRoom();
    const std::shared_ptr<WatchRoom> room = co_await std::move(dropping);
    if (room) {
        QCoro::Task<> leaving = leaveDropped(room, forEveryone);
        co_await std::move(leaving);
    }
    // A room left before (for another party) may still be closing its link: whoever waits for
    // this leave, a program about to end among them, waits for that one too.
    if (!self)
        co_return;
    QCoro::Task<> waiting = leavingDone();
    co_await std::move(waiting);
}

QCoro::Task<> WatchCenter::leaveDropped(std::shared_ptr<WatchRoom> room, bool forEveryone)
{
    // The relay lists the user in the party until it has taken the leave, and a snapshot asked
    // for before that may still come: the room just left is not offered back meanwhile. It goes
    // aside as a declined invitation does, until the relay lists it no more or lists it anew.
    const QPointer<WatchCenter> self(this);
    const QString partyId = room->party().id;
    _declined.insert(partyId);
    _declineTaken.remove(partyId);
    notify();
    auto left = std::make_shared<SharedResult<>>();
    _leaving.push_back(left);
    // Settled however the leave ends, a throw included.
    const std::unique_ptr<SharedResult<>, void (*)(SharedResult<> *)> settle(
        left.get(), [](SharedResult<> *result) { result->succeed(); });
    QCoro::Task<> leaving = room->leave(forEveryone);
    co_await std::move(leaving);
    if (self && _declined.contains(partyId))
        _declineTaken.insert(partyId, _state.snapshotMark().value_or(0));
}

QCoro::Task<> WatchCenter::leavingDone()
{
    std::erase_if(_leaving, [](const auto &left) { return left->settled(); });
    if (_leaving.empty())
        co_return;
    auto all = [](std::vector<std::shared_ptr<SharedResult<>>> leaving) -> QCoro::Task<> {
        for (const auto &left : leaving)
            co_await SharedResult<>::wait(left);
    };
    QCoro::Task<bool> waiting = waitAtMost(
        all(_leaving), _clock, kLeavingBound, QStringLiteral("watch: the last room's leave"));
    co_await std::move(waiting);
}

QCoro::Task<std::shared_ptr<WatchRoom>> WatchCenter::dropRoom()
{
    if (!_room)
        co_return std::shared_ptr<WatchRoom>();
    const QPointer<WatchCenter> self(this);
    QCoro::Task<> unfloating = setFloating(false);
    co_await std::move(unfloating);
    if (!self)
        co_return std::shared_ptr<WatchRoom>();
    std::shared_ptr<WatchRoom> room = std::move(_room);
    co_return room;
}

QCoro::Task<> WatchCenter::setFloating(bool on)
{
    if (on == _floatWanted || !_floatWindow)
        co_return;
    _floatWanted = on;
    // The flag covers the window's whole change either way: whoever else shapes the window
    // (the companion) waits for it, and hears the end.
    const QPointer<WatchCenter> self(this);
    if (on) {
        _floating = true;
        notify();
    }
    try {
        QCoro::Task<> setting = _floatWindow(on);
        co_await std::move(setting);
    } catch (...) {
        // The window keeps whatever it could do; the centre's flag stands.
    }
    if (self && !_floatWanted && _floating) {
        _floating = false;
        notify();
    }
}

void WatchCenter::stateChanged()
{
    if (_state.phase() != Phase::ready && _room)
        detach(leaveAtSignOut(), QStringLiteral("watch: leaving at sign-out"));
    const std::optional<quint64> mark = _state.snapshotMark();
    if (mark == _lastMark)
        return;
    _lastMark = mark;
    const std::optional<api::Snapshot> &snapshot = _state.snapshot();
    _parties = snapshot ? snapshot->watchParties : QList<api::WatchParty>();
    // Once the relay has taken a decline, a later invitation to that party is a new one and
    // shows again: the relay lists the party no more, or a snapshot asked for after the answer
    // (the second one since: the first may have been under way before it) lists it anew.
    for (auto id = _declined.begin(); id != _declined.end();) {
        const auto taken = _declineTaken.constFind(*id);
        const bool fresh = taken != _declineTaken.cend() && mark && *mark >= *taken + 2;
        if (partyWithId(_parties, *id) && !fresh) {
            ++id;
        } else {
            _declineTaken.remove(*id);
            id = _declined.erase(id);
        }
    }
    if (_room) {
        if (const api::WatchParty *listed = partyWithId(_parties, _room->party().id))
            _room->partyListed(*listed);
    }
    if (!_room || _room->status() != RoomStatus::live || !snapshot
        || partyWithId(_parties, _room->party().id)) {
        _missing = 0;
    } else if (++_missing >= kMissesToClose && _clock.elapsed() - _openedAt > kMissingGrace) {
        detach(closeRoom(), QStringLiteral("watch: closing a room the relay lists no more"));
    }
    notify();
}

QCoro::Task<> WatchCenter::leaveAtSignOut()
{
    QCoro::Task<std::shared_ptr<WatchRoom>> dropping = dropRoom();
    const std::shared_ptr<WatchRoom> room = co_await std::move(dropping);
    if (!room)
        co_return;
    try {
        QCoro::Task<> leaving = leaveDropped(std::move(room), false);
        co_await std::move(leaving);
    } catch (...) {
        // The relay may refuse a session that ended on its side; the room here is shut down all
        // the same.
    }
}

QCoro::Task<> WatchCenter::closeRoom()
{
    QCoro::Task<std::shared_ptr<WatchRoom>> dropping = dropRoom();
    const std::shared_ptr<WatchRoom> room = co_await std::move(dropping);
    if (!room)
        co_return;
    _error = kNoLongerIn;
    QCoro::Task<> leaving = leaveDropped(std::move(room), false);
    co_await std::move(leaving);
}

} // namespace df
