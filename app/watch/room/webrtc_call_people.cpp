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
    for (const auto &[id, missed] : _missed)
        all.append(missed.connection);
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
    if (met) {
        if (auto missed = _missed.extract(peer)) {
            std::shared_ptr<Connection> kept = std::move(missed.mapped().connection);
            if (kept->state == PeerState::connected) {
                // Back while the call still runs: nothing to make again.
                kept->kept = true;
                kept->heardAt = _clock.elapsed();
                _peers[peer].connection = std::move(kept);
                notify();
                return;
            }
            detach(closeConnection(std::move(kept)), QStringLiteral("call: a kept connection"));
        }
    }
    // The side that answers waits for an offer as long as for a link: an offer that never comes
    // fails the link on this side too.
    if (met && !watch::shouldCall(_me, peer))
        awaitLink(peer);
    serial(peer, [this, peer] { return meetStep(peer); });
    if (const auto held = _held.find(peer); held != _held.end()) {
        Held offer = std::move(held->second);
        _held.erase(held);
        if (_clock.elapsed() - offer.at < kConnectBound) {
            _peers[peer].early = std::move(offer.early);
            serial(peer, [this, peer, d = offer.offer] { return handleStep(peer, d); });
        }
    }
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
    if (_closed || !record->connection || record->connection->state != PeerState::connected) {
        forget(peer);
        return;
    }
    _held.erase(peer);
    Missed &missed = _missed[peer];
    missed.connection = record->connection;
    _peers.erase(peer);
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
        detach(closeConnection(std::move(connection)), QStringLiteral("call: a peer who left"));
    });
    missed.grace->start(kSeatGrace);
    notify();
}

void WebRtcCall::greeted(const QString &peer)
{
    if (auto missed = _missed.extract(peer)) {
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
