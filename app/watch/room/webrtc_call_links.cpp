// How each peer's link stands: the stack's reports, the wait for a connection to come up, the
// offerer's retries after a failure, and giving a peer up.

#include "watch/room/webrtc_call.h"

#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

using watch::CallLink;

void WebRtcCall::onState(const QString &id, const std::weak_ptr<Connection> &weak, PeerState state)
{
    const std::shared_ptr<Connection> connection = weak.lock();
    if (!connection)
        return;
    // A kept connection's state counts when its peer is back.
    const PeerState was = std::exchange(connection->state, state);
    // A connection already replaced or forgotten no longer speaks for the link; a kept one that
    // goes down is of no more use.
    if (!isCurrent(id, connection)) {
        Person *person = recordOf(id);
        if (state != PeerState::connected && person && person->phase == Phase::missed
            && person->connection == connection) {
            person->connection.reset();
            detach(closeConnection(connection), QStringLiteral("call: a kept connection"));
        }
        return;
    }
    if (state == PeerState::connected) {
        stopAwaiting(id);
        connection->link = CallLink::connected;
        connection->counted = false;
        connection->heardAt = _clock.elapsed();
        connection->soundless = false;
        Person &peer = *peerOf(id);
        peer.attempts = 0;
        peer.gaveUp = false;
        listenForSound();
        notify();
    } else if (state == PeerState::failed) {
        onFailed(id, weak, QStringLiteral("the connection failed"));
    } else if (state == PeerState::disconnected && was == PeerState::connected) {
        // Often back within seconds; one that stays away counts as failed.
        awaitLink(id);
    }
}

void WebRtcCall::onFailed(const QString &id,
                          const std::weak_ptr<Connection> &weak,
                          const QString &why)
{
    const std::shared_ptr<Connection> connection = weak.lock();
    if (!connection || !isCurrent(id, connection) || connection->counted)
        return;
    stopAwaiting(id);
    connection->counted = true;
    connection->link = CallLink::failed;
    peerOf(id)->retrying = connection;
    countFailure(id, why);
}

void WebRtcCall::countFailure(const QString &id, const QString &why)
{
    Person *peer = peerOf(id);
    if (!peer)
        return;
    if (_closed) {
        notify();
        return;
    }
    const int failures = ++peer->attempts;
    if (failures > kMaxRetries) {
        peer->gaveUp = true;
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
    if (retrying) {
        // The offering side retries; its new offer replaces the other side's connection.
        if (!peer->retry) {
            peer->retry = _clock.createTimer();
            connect(peer->retry.get(), &Timer::timeout, this, [this, id] {
                serial(id, [this, id] { return retryStep(id); });
            });
        }
        peer->retry->start(kRetryStep * failures);
    }
    notify();
}

void WebRtcCall::awaitLink(const QString &id)
{
    Person *peer = peerOf(id);
    if (!peer)
        return;
    if (!peer->bound) {
        peer->bound = _clock.createTimer();
        connect(peer->bound.get(), &Timer::timeout, this, [this, id] {
            const std::shared_ptr<Connection> connection = connectionTo(id);
            const QString within = QStringLiteral("within %1 s").arg(kConnectBound.count() / 1000);
            if (!connection) {
                Person &waiting = *peerOf(id);
                waiting.unmade = true;
                waiting.retrying.reset();
                countFailure(id, QStringLiteral("no offer came ") + within);
            } else if (connection->state != PeerState::connected) {
                onFailed(id, connection, QStringLiteral("not connected ") + within);
            }
        });
    }
    peer->bound->start(kConnectBound);
}

void WebRtcCall::stopAwaiting(const QString &id)
{
    if (Person *peer = peerOf(id); peer && peer->bound)
        peer->bound->stop();
}

CallLink WebRtcCall::linkTo(const QString &peer) const
{
    const Person *person = recordOf(peer);
    if (!person || person->phase == Phase::unmet)
        return CallLink::connecting;
    // A seat gone for a moment: the link kept for it still stands as it was.
    if (person->phase == Phase::missed)
        return person->connection ? person->connection->link : CallLink::connecting;
    if (person->gaveUp)
        return CallLink::failed;
    if (person->connection)
        return person->connection->link;
    return person->unmade ? CallLink::failed : CallLink::connecting;
}

bool WebRtcCall::soundMissing(const QString &peer) const
{
    // Only said of someone in the room whose microphone is on now, over a link that is up.
    const Person *person = peerOf(peer);
    return person && !person->gaveUp && person->micOnSince && person->connection
        && person->connection->link == CallLink::connected && person->connection->soundless;
}

} // namespace df
