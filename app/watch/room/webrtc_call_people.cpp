// The others in the call: each one's record, meeting them, missing a seat for a while,
// forgetting them and trying a link again.

#include "watch/room/webrtc_call.h"

#include <df_core/async.h>

namespace df {

WebRtcCall::Person *WebRtcCall::recordOf(const QString &id)
{
    const auto it = _people.find(id);
    return it == _people.end() ? nullptr : &it->second;
}

const WebRtcCall::Person *WebRtcCall::recordOf(const QString &id) const
{
    const auto it = _people.find(id);
    return it == _people.end() ? nullptr : &it->second;
}

WebRtcCall::Person *WebRtcCall::peerOf(const QString &id)
{
    Person *person = recordOf(id);
    return person && person->phase == Phase::met ? person : nullptr;
}

const WebRtcCall::Person *WebRtcCall::peerOf(const QString &id) const
{
    const Person *person = recordOf(id);
    return person && person->phase == Phase::met ? person : nullptr;
}

std::shared_ptr<WebRtcCall::Connection> WebRtcCall::vacate(Person &person)
{
    std::shared_ptr<Connection> connection = std::move(person.connection);
    person.connection.reset();
    person.early = {};
    person.attempts = 0;
    person.gaveUp = false;
    person.unmade = false;
    person.retry.reset();
    person.retrying.reset();
    person.bound.reset();
    person.micOnSince.reset();
    person.grace.reset();
    return connection;
}

bool WebRtcCall::empty(const Person &person)
{
    return person.phase == Phase::unmet && !person.held && !person.chain.running;
}

void WebRtcCall::eraseIfEmpty(const QString &id)
{
    const auto it = _people.find(id);
    if (it != _people.end() && empty(it->second))
        _people.erase(it);
}

std::shared_ptr<WebRtcCall::Connection> WebRtcCall::connectionTo(const QString &id) const
{
    const Person *peer = peerOf(id);
    return peer ? peer->connection : nullptr;
}

QList<std::shared_ptr<WebRtcCall::Connection>> WebRtcCall::connections() const
{
    // A kept connection still carries this side's sound and pictures.
    QList<std::shared_ptr<Connection>> all;
    for (const auto &[id, person] : _people) {
        if (person.connection)
            all.append(person.connection);
    }
    return all;
}

bool WebRtcCall::isCurrent(const QString &id, const std::shared_ptr<Connection> &connection) const
{
    return connection && connectionTo(id) == connection;
}

void WebRtcCall::meet(const QString &peer)
{
    if (peer == _me || _closed)
        return;
    Person &person = _people[peer];
    const bool met = person.phase != Phase::met;
    // Back after their seat went, with no link kept to carry on.
    bool lost = false;
    if (met) {
        const bool missed = person.phase == Phase::missed;
        std::shared_ptr<Connection> kept = vacate(person);
        person.phase = Phase::met;
        if (missed) {
            lost = !kept || kept->state != PeerState::connected;
            if (!lost) {
                // Back while the call still runs: nothing to make again.
                kept->kept = true;
                kept->heardAt = _clock.elapsed();
                person.connection = std::move(kept);
                notify();
                return;
            }
            if (kept)
                detach(closeConnection(std::move(kept)), QStringLiteral("call: a kept connection"));
        }
    }
    // The side that answers waits for an offer as long as for a link: an offer that never comes
    // fails the link on this side too.
    if (met && !watch::shouldCall(_me, peer))
        awaitLink(peer);
    serial(peer, [this, peer] { return meetStep(peer); });
    bool offered = false;
    if (person.held) {
        Held offer = std::move(*person.held);
        person.held.reset();
        if (_clock.elapsed() - offer.at < kConnectBound) {
            offered = true;
            person.early = std::move(offer.early);
            serial(peer, [this, peer, d = offer.offer] { return handleStep(peer, d); });
        }
    }
    // Back without a link, to the side that answers: the other side may still hold a link it
    // thinks up (its program stood still while this one let go), and would never offer again.
    // It is asked to.
    if (lost && !offered && !watch::shouldCall(_me, peer))
        send(peer, Json { { "k", "call" } });
}

QCoro::Task<> WebRtcCall::offerAsked(QString id)
{
    Person *record = peerOf(id);
    if (_closed || !record || !watch::shouldCall(_me, id))
        co_return;
    // An offer on its way is the answer already.
    const std::shared_ptr<Connection> connection = record->connection;
    if (connection
        && (connection->state == PeerState::fresh || connection->state == PeerState::connecting))
        co_return;
    record->attempts = 0;
    record->gaveUp = false;
    record->unmade = false;
    if (record->retry)
        record->retry->stop();
    QCoro::Task<> offering = offerAfresh(id);
    co_await std::move(offering);
}

QCoro::Task<> WebRtcCall::meetStep(QString id)
{
    if (!watch::shouldCall(_me, id))
        co_return;
    QCoro::Task<> offering = offerStep(id);
    co_await std::move(offering);
}

void WebRtcCall::redial(const QString &peer)
{
    Person *record = peerOf(peer);
    if (_closed || !record)
        return;
    record->attempts = 0;
    record->gaveUp = false;
    record->unmade = false;
    if (record->retry)
        record->retry->stop();
    notify();
    serial(peer, [this, peer] { return offerAfresh(peer); });
}

void WebRtcCall::forget(const QString &peer)
{
    Person *person = recordOf(peer);
    if (!person)
        return;
    const bool known = person->phase != Phase::unmet;
    person->held.reset();
    std::shared_ptr<Connection> connection = vacate(*person);
    person->phase = Phase::unmet;
    // A step of theirs still running finds them gone and ends; the chain then takes the record.
    eraseIfEmpty(peer);
    if (connection)
        detach(closeConnection(std::move(connection)), QStringLiteral("call: forgetting a peer"));
    if (known)
        notify();
}

void WebRtcCall::miss(const QString &peer)
{
    Person *person = peerOf(peer);
    if (!person)
        return; // missed already, or forgotten
    if (_closed) {
        forget(peer);
        return;
    }
    // Only a connection that is up is kept; the miss itself is remembered either way, so that
    // their return can ask for a link made afresh.
    std::shared_ptr<Connection> connection = vacate(*person);
    const bool up = connection && connection->state == PeerState::connected;
    person->held.reset();
    person->phase = Phase::missed;
    person->connection = up ? connection : nullptr;
    if (connection && !up)
        detach(closeConnection(std::move(connection)), QStringLiteral("call: a peer who left"));
    person->grace = _clock.createTimer();
    person->grace->setRepeating(false);
    connect(person->grace.get(), &Timer::timeout, this, [this, peer] {
        Person *gone = recordOf(peer);
        if (!gone || gone->phase != Phase::missed)
            return;
        // Not from inside its own timeout: the timer goes on a later turn.
        gone->grace.release()->deleteLater();
        std::shared_ptr<Connection> connection = vacate(*gone);
        gone->phase = Phase::unmet;
        eraseIfEmpty(peer);
        if (connection)
            detach(closeConnection(std::move(connection)), QStringLiteral("call: a peer who left"));
    });
    person->grace->start(kSeatGrace);
    notify();
}

void WebRtcCall::greeted(const QString &peer)
{
    if (Person *person = recordOf(peer); person && person->phase == Phase::missed) {
        std::shared_ptr<Connection> kept = vacate(*person);
        person->phase = Phase::unmet;
        eraseIfEmpty(peer);
        if (kept)
            detach(closeConnection(std::move(kept)), QStringLiteral("call: a kept connection"));
        notify();
    }
    const std::shared_ptr<Connection> connection = connectionTo(peer);
    if (_closed || !connection || !connection->kept)
        return;
    // Their new room waits for this side's offer where this side calls; where they call, their
    // offer replaces the connection.
    if (watch::shouldCall(_me, peer))
        redial(peer);
}

QStringList WebRtcCall::peers() const
{
    QStringList ids;
    for (const auto &[id, person] : _people) {
        if (person.phase == Phase::met && person.connection)
            ids.append(id);
    }
    return ids;
}

QStringList WebRtcCall::known() const
{
    QStringList ids;
    for (const auto &[id, person] : _people)
        ids.append(id);
    return ids;
}

} // namespace df
