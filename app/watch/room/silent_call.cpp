/*
 * Keeps only the set of met peers and the microphone switch, and emits changed() when they are
 * altered one by one. The media calls finish at once without doing anything.
 */
#include "watch/room/silent_call.h"

namespace df {

QCoro::Task<> SilentCall::start(bool camera, QList<Json> iceServers)
{
    Q_UNUSED(camera);
    Q_UNUSED(iceServers);
    co_return;
}

void SilentCall::meet(const QString &peer)
{
    _peers.insert(peer);
    Q_EMIT changed();
}

void SilentCall::forget(const QString &peer)
{
    // An unknown peer is ignored without a signal, whereas meet() signals even for a peer it
    // already has.
    if (_peers.remove(peer))
        Q_EMIT changed();
}

void SilentCall::handle(const QString &from, const Json &d)
{
    // Nothing to negotiate without media.
    Q_UNUSED(from);
    Q_UNUSED(d);
}

QCoro::Task<> SilentCall::close()
{
    // Peers and sink go without a changed(); the microphone switch keeps its value.
    _peers.clear();
    _sink = {};
    co_return;
}

QCoro::Task<> SilentCall::setMic(bool on)
{
    if (_micOn != on) {
        _micOn = on;
        Q_EMIT changed();
    }
    co_return;
}

QCoro::Task<> SilentCall::setCam(bool on)
{
    Q_UNUSED(on); // no camera to switch
    co_return;
}

QCoro::Task<std::optional<QString>> SilentCall::shareScreen(QString sourceId)
{
    Q_UNUSED(sourceId);
    co_return QStringLiteral("Screen sharing is not available in this call.");
}

} // namespace df
