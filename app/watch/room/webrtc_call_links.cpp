// How each peer's link stands: the stack's reports, the wait for a connection to come up, the
// offerer's retries after a failure, and giving a peer up.

#include "watch/room/webrtc_call.h"

#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

using watch::CallLink;

void WebRtcCall::onState(const QString &id, const std::weak_ptr<Peer> &weak, PeerState state)
{
    const std::shared_ptr<Peer> peer = weak.lock();
    // A connection already replaced or forgotten no longer speaks for the link.
    if (!peer || !isCurrent(id, peer))
        return;
    const PeerState was = std::exchange(peer->state, state);
    if (state == PeerState::connected) {
        stopAwaiting(id);
        peer->link = CallLink::connected;
        peer->counted = false;
        _attempts.erase(id);
        _gaveUp.remove(id);
        notify();
    } else if (state == PeerState::failed) {
        onFailed(id, weak, QStringLiteral("the connection failed"));
    } else if (state == PeerState::disconnected && was == PeerState::connected) {
        // Often back within seconds; one that stays away counts as failed.
        awaitLink(id);
    }
}

void WebRtcCall::onFailed(const QString &id, const std::weak_ptr<Peer> &weak, const QString &why)
{
    const std::shared_ptr<Peer> peer = weak.lock();
    if (!peer || !isCurrent(id, peer) || peer->counted)
        return;
    stopAwaiting(id);
    peer->counted = true;
    peer->link = CallLink::failed;
    notify();
    if (_closed)
        return;
    const int failures = ++_attempts[id];
    if (failures > kMaxRetries) {
        _gaveUp.insert(id);
        logLine(QStringLiteral("call: gave up on %1 after %2 failed connections in a row (%3)")
                    .arg(id)
                    .arg(failures)
                    .arg(why));
        notify();
        return;
    }
    const bool retrying = watch::shouldCall(_me, id);
    logLine(QStringLiteral("call: the link to %1 failed (%2), %3 in a row%4")
                .arg(id, why)
                .arg(failures)
                .arg(retrying ? QStringLiteral("; trying again in %1 s")
                                    .arg((kRetryStep * failures).count() / 1000)
                              : QString()));
    if (!retrying)
        return; // the offering side retries; its new offer replaces this connection
    auto timer = _clock.createTimer();
    connect(timer.get(), &Timer::timeout, this, [this, id, weak] {
        detach(retry(id, weak), QStringLiteral("call: retrying a peer"));
    });
    timer->start(kRetryStep * failures);
    _retries[id] = std::move(timer);
}

void WebRtcCall::awaitLink(const QString &id)
{
    std::unique_ptr<Timer> &bound = _bounds[id];
    if (!bound) {
        bound = _clock.createTimer();
        connect(bound.get(), &Timer::timeout, this, [this, id] {
            const auto it = _peers.find(id);
            if (it == _peers.end() || it->second->state == PeerState::connected)
                return;
            onFailed(id,
                     it->second,
                     QStringLiteral("not connected within %1 s").arg(kConnectBound.count() / 1000));
        });
    }
    bound->start(kConnectBound);
}

void WebRtcCall::stopAwaiting(const QString &id)
{
    if (const auto it = _bounds.find(id); it != _bounds.end())
        it->second->stop();
}

QCoro::Task<> WebRtcCall::retry(QString id, std::weak_ptr<Peer> weak)
{
    const std::shared_ptr<Peer> peer = weak.lock();
    if (_closed || !peer || !isCurrent(id, peer))
        co_return;
    const QPointer<WebRtcCall> self(this);
    QCoro::Task<> forgetting = forgetPeer(id);
    co_await std::move(forgetting);
    if (!self || _closed)
        co_return;
    meet(id);
}

CallLink WebRtcCall::linkTo(const QString &peer) const
{
    if (_gaveUp.contains(peer))
        return CallLink::failed;
    const auto it = _peers.find(peer);
    return it == _peers.end() ? CallLink::connecting : it->second->link;
}

} // namespace df
