// The others in the call: each one's record, meeting them, missing a seat for a while,
// forgetting them and trying a link again.

#include "watch/room/webrtc_call.h"

#include <df_core/async.h>

namespace df {

WebRtcCall::Peer *WebRtcCall::peerOf(const QString &id)
{
    const auto it = _peers.find(id);
    return it == _peers.end() ? nullptr : &it->second;
}

const WebRtcCall::Peer *WebRtcCall::peerOf(const QString &id) const
{
    const auto it = _peers.find(id);
    return it == _peers.end() ? nullptr : &it->second;
}

std::shared_ptr<WebRtcCall::Connection> WebRtcCall::connectionTo(const QString &id) const
{
    const Peer *peer = peerOf(id);
    return peer ? peer->connection : nullptr;
}

QList<std::shared_ptr<WebRtcCall::Connection>> WebRtcCall::connections() const
{
    QList<std::shared_ptr<Connection>> all;
    for (const auto &[id, peer] : _peers) {
        if (peer.connection)
            all.append(peer.connection);
    }
    // A kept connection still carries this side's sound and pictures.
    for (const auto &[id, missed] : _missed) {
        if (missed.connection)
            all.append(missed.connection);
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
    const bool met = _peers.try_emplace(peer).second;
    // Back after their seat went, with no link kept to carry on.
    bool lost = false;
    if (met) {
        if (auto missed = _missed.extract(peer)) {
            std::shared_ptr<Connection> kept = std::move(missed.mapped().connection);
            lost = !kept || kept->state != PeerState::connected;
            if (!lost) {
                // Back while the call still runs: nothing to make again.
                kept->kept = true;
                kept->heardAt = _clock.elapsed();
                _peers[peer].connection = std::move(kept);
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
    if (const auto held = _held.find(peer); held != _held.end()) {
        Held offer = std::move(held->second);
        _held.erase(held);
        if (_clock.elapsed() - offer.at < kConnectBound) {
            offered = true;
            _peers[peer].early = std::move(offer.early);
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
    Peer *record = peerOf(id);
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
    Peer *record = peerOf(peer);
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
    _held.erase(peer);
    if (auto missed = _missed.extract(peer)) {
        if (missed.mapped().connection)
            detach(closeConnection(std::move(missed.mapped().connection)),
                   QStringLiteral("call: forgetting a peer"));
        notify();
    }
    const auto it = _peers.find(peer);
    if (it == _peers.end())
        return;
    std::shared_ptr<Connection> connection = std::move(it->second.connection);
    _peers.erase(it);
    if (connection)
        detach(closeConnection(std::move(connection)), QStringLiteral("call: forgetting a peer"));
    notify();
}

void WebRtcCall::miss(const QString &peer)
{
    const Peer *record = peerOf(peer);
    if (!record)
        return; // missed already, or forgotten
    if (_closed) {
        forget(peer);
        return;
    }
    // Only a connection that is up is kept; the miss itself is remembered either way, so that
    // their return can ask for a link made afresh.
    std::shared_ptr<Connection> connection = record->connection;
    const bool up = connection && connection->state == PeerState::connected;
    _held.erase(peer);
    Missed &missed = _missed[peer];
    missed.connection = up ? connection : nullptr;
    stopAwaiting(peer);
    if (record->retry)
        record->retry->stop();
    _peers.erase(peer);
    if (connection && !up)
        detach(closeConnection(std::move(connection)), QStringLiteral("call: a peer who left"));
    missed.grace = _clock.createTimer();
    missed.grace->setRepeating(false);
    connect(missed.grace.get(), &Timer::timeout, this, [this, peer] {
        const auto it = _missed.find(peer);
        if (it == _missed.end())
            return;
        std::shared_ptr<Connection> connection = std::move(it->second.connection);
        // Not from inside its own timeout: the timer goes on a later turn.
        it->second.grace.release()->deleteLater();
        _missed.erase(it);
        if (connection)
            detach(closeConnection(std::move(connection)), QStringLiteral("call: a peer who left"));
    });
    missed.grace->start(kSeatGrace);
    notify();
}

void WebRtcCall::greeted(const QString &peer)
{
    if (auto missed = _missed.extract(peer)) {
        if (missed.mapped().connection)
            detach(closeConnection(std::move(missed.mapped().connection)),
                   QStringLiteral("call: a kept connection"));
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
    for (const auto &[id, peer] : _peers) {
        if (peer.connection)
            ids.append(id);
    }
    return ids;
}

} // namespace df
