// The call's own media: microphone, camera and shared screen on every connection's senders, the
// friends' loudness, the things to share and the views.

#include "watch/room/webrtc_call.h"

#include <QPointer>
#include <cmath>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {

namespace {

// Text that reads as a number is not one.
bool isNumber(const QVariant &value)
{
    // The stored type is tested because converting would also accept a string such as "5". A
    // missing key yields an invalid variant, which falls to the default and is refused.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The audio packets a connection's statistics count, or nothing when they count none.
std::optional<qint64> audioPackets(const QList<StatsReport> &reports)
{
    // Starts empty so that "no audio report" stays distinct from "zero packets": reports of 120
    // and 30 give 150, none gives nothing, and checkSound then judges nothing.
    std::optional<qint64> packets;
    for (const StatsReport &report : reports) {
        const QVariant count = report.values.value(QStringLiteral("packetsReceived"));
        if (report.type == u"inbound-rtp"
            && report.values.value(QStringLiteral("kind")).toString() == u"audio"
            && isNumber(count))
            packets = packets.value_or(0) + count.toLongLong();
    }
    return packets;
}

} // namespace

// Mutes by switching the existing track, so no sender has to change. Before there is a track only
// the flags are set.
QCoro::Task<> WebRtcCall::setMic(bool on)
{
    _micOn = on;
    _micWanted = on;
    if (_micTrack)
        _micTrack->setEnabled(on);
    notify();
    co_return;
}

// Yields whether there is a camera track at the end, at once when one is already open. A failed
// capture is logged and yields false rather than throwing.
QCoro::Task<bool> WebRtcCall::cameraOn()
{
    if (_camTrack)
        co_return true;
    // The call can be destroyed during any co_await. The pointer then turns null, and no member
    // may be touched after a wait until it has been checked.
    const QPointer<WebRtcCall> self(this);
    try {
        QCoro::Task<std::shared_ptr<MediaStream>> capturing
            = _stack->userMedia({ .audio = std::nullopt, .video = CameraCapture {} });
        auto stream = co_await std::move(capturing);
        if (!self)
            co_return false;
        auto track = firstTrack(stream, MediaKind::video);
        if (_camTrack || _closed) {
            // Another switch-on won meanwhile, or the call ended: this capture is not needed.
            releaseCapture(stream, track);
            // True when the other switch-on left a track here, false when there is none.
            co_return bool(_camTrack);
        }
        _camStream = stream;
        _camTrack = track;
        // While a screen is shared the self view keeps showing it.
        if (_rendererReady && !_screenTrack)
            _renderer->setStream(_camStream);
        // During a share the senders carry the screen, so the camera only opens here; stopSharing
        // puts its track on them later.
        if (_camTrack && !_screenTrack) {
            QCoro::Task<> sending = sendVideo(_camTrack);
            co_await std::move(sending);
            if (!self)
                co_return false;
        }
        // Read again rather than assumed true, as the track may have changed while the senders
        // were being switched.
        co_return bool(_camTrack);
    } catch (const std::exception &e) {
        if (self)
            logFailure(QStringLiteral("no camera"), e);
    }
    co_return false;
}

// Both directions end in notify, so listeners hear of a camera that failed to open too.
QCoro::Task<> WebRtcCall::setCam(bool on)
{
    const QPointer<WebRtcCall> self(this);
    if (on) {
        QCoro::Task<bool> opening = cameraOn();
        co_await std::move(opening);
        if (self)
            notify();
        co_return;
    }
    // During a share the senders hold the screen's track, and clearing them would cut the share.
    // Otherwise they let go of the camera's track before its capture is released.
    if (!_screenTrack) {
        QCoro::Task<> clearing = sendVideo(nullptr);
        co_await std::move(clearing);
        if (!self)
            co_return;
    }
    releaseCapture(_camStream, _camTrack);
    if (_rendererReady && !_screenTrack)
        _renderer->setStream(nullptr);
    notify();
}

// Puts one track on the video sender of each connection, one after another; a null track leaves
// them sending no picture. The track is taken by value because a reference might not outlive the
// first wait.
QCoro::Task<> WebRtcCall::sendVideo(std::shared_ptr<MediaTrack> track)
{
    const QPointer<WebRtcCall> self(this);
    // A copy of the list, since people can come and go during the waits below. Its shared pointers
    // keep each connection alive until the loop is done.
    const QList<std::shared_ptr<Connection>> peers = connections();
    for (const auto &peer : peers) {
        if (!peer->videoSender)
            continue;
        QCoro::Task<> replacing = peer->videoSender->replaceTrack(track);
        co_await std::move(replacing);
        if (!self)
            co_return;
        QCoro::Task<> tuning = tune(peer);
        co_await std::move(tuning);
        if (!self)
            co_return;
    }
}

// Yields nothing on success and a text to show on failure; nothing also when the call is gone by
// then. The new capture is obtained before the old share is stopped, so a refused or failed
// capture leaves a running share as it was.
QCoro::Task<std::optional<QString>> WebRtcCall::shareScreen(QString sourceId)
{
    const QPointer<WebRtcCall> self(this);
    try {
        QCoro::Task<std::shared_ptr<MediaStream>> capturing
            = _stack->displayMedia({ .sourceId = sourceId,
                                     .frameRate = kScreenFramerate,
                                     .maxWidth = 1920,
                                     .maxHeight = 1080 });
        std::shared_ptr<MediaStream> stream = co_await std::move(capturing);
        if (!self)
            co_return std::nullopt;
        std::shared_ptr<MediaTrack> track = firstTrack(stream, MediaKind::video);
        if (!track) {
            releaseCapture(stream, track);
            co_return QStringLiteral("Nothing to share was found.");
        }
        // The earlier share has to end before its members are overwritten below, or its capture
        // would no longer be reachable through them for release. With no share running this
        // returns at once.
        QCoro::Task<> stopping = stopSharing();
        co_await std::move(stopping);
        if (!self)
            co_return std::nullopt;
        _screenStream = stream;
        _screenTrack = track;
        if (_rendererReady)
            _renderer->setStream(_screenStream);
        // Takes the camera's place on the senders. The camera's capture stays open, ready for
        // stopSharing to return to.
        QCoro::Task<> sending = sendVideo(_screenTrack);
        co_await std::move(sending);
        if (!self)
            co_return std::nullopt;
        notify();
        co_return std::nullopt;
    } catch (const std::exception &e) {
        if (self)
            logFailure(QStringLiteral("sharing a screen"), e);
    }
    // Reached only after an exception, as each path through the try block returns.
    co_return QStringLiteral("Your screen could not be shared. Please try again.");
}

QCoro::Task<> WebRtcCall::stopSharing()
{
    if (!_screenTrack)
        co_return;
    releaseCapture(_screenStream, _screenTrack);
    const QPointer<WebRtcCall> self(this);
    // The camera's track takes the screen's place if there is one; a null track empties the
    // senders instead.
    QCoro::Task<> sending = sendVideo(_camTrack);
    co_await std::move(sending);
    if (!self)
        co_return;
    if (_rendererReady)
        _renderer->setStream(_camStream);
    notify();
}

QCoro::Task<QList<ScreenChoice>> WebRtcCall::screens()
{
    QList<ScreenChoice> choices;
    try {
        QCoro::Task<QList<CaptureSource>> asking
            = _stack->captureSources({ CaptureSourceKind::screen, CaptureSourceKind::window },
                                     kThumbnailWidth,
                                     kThumbnailHeight);
        const QList<CaptureSource> sources = co_await std::move(asking);
        for (const CaptureSource &source : sources) {
            const bool screen = source.kind == CaptureSourceKind::screen;
            // Only windows are dropped for a blank name: a screen gets a fixed label below, so its
            // own name does not matter.
            if (!screen && source.name.trimmed().isEmpty())
                continue; // an untitled window is nothing anyone would pick
            choices.append({ source.id,
                             screen ? QStringLiteral("Entire screen") : source.name,
                             screen,
                             source.thumbnail });
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("no capture sources"), e);
        // A failure part way through yields an empty list, not a partial one.
        choices.clear();
    }
    co_return choices;
}

// The highest audio level received over all connections, not a sum: levels of 0.2 and 0.7 give
// 0.7. It is 0 when nobody reports one.
QCoro::Task<double> WebRtcCall::friendsLoudness()
{
    // Collected before the first wait: from then on the loop uses only these shared pointers and
    // no member, so changes among the people cannot disturb it.
    QList<std::shared_ptr<PeerConnection>> pcs;
    for (const auto &connection : connections())
        pcs.append(connection->pc);
    double loudest = 0.0;
    for (const auto &pc : std::as_const(pcs)) {
        try {
            QCoro::Task<QList<StatsReport>> collecting = pc->stats();
            const QList<StatsReport> reports = co_await std::move(collecting);
            for (const StatsReport &report : reports) {
                if (report.type != u"inbound-rtp"
                    || report.values.value(QStringLiteral("kind")).toString() != u"audio")
                    continue;
                const QVariant level = report.values.value(QStringLiteral("audioLevel"));
                if (!isNumber(level))
                    continue;
                const double value = level.toDouble();
                // An infinite level would beat every real one, so only finite values compete.
                if (std::isfinite(value))
                    loudest = std::max(loudest, value);
            }
        } catch (const std::exception &) {
            // A peer whose statistics fail counts as silent.
        }
    }
    co_return loudest;
}

// Friends' sound ------------------------------------------------------------------------------

void WebRtcCall::setPeerMic(const QString &peer, bool on)
{
    // Told of someone met: their room tells it again when it meets them.
    Person *record = peerOf(peer);
    // A repeated "on" must not move the start time. Told at 0 s and again at 5 s, the silence is
    // still measured from 0 s.
    if (!record || on == record->micOnSince.has_value())
        return;
    if (on) {
        record->micOnSince = _clock.elapsed();
        listenForSound();
        return;
    }
    record->micOnSince.reset();
    // Someone muted is not missing sound, so the mark goes with the microphone. Listeners are told
    // only if it was set.
    if (record->connection && std::exchange(record->connection->soundless, false))
        notify();
}

// Returned by value, so checkSound can walk it across its waits while the records change.
std::map<QString, Millis> WebRtcCall::micsOn() const
{
    std::map<QString, Millis> on;
    for (const auto &[id, person] : _people) {
        if (person.phase == Phase::met && person.micOnSince)
            on.emplace(id, *person.micOnSince);
    }
    return on;
}

// May be called at any time and repeatedly: by setPeerMic when a microphone goes on and by onState
// when a link comes up. Those calls also restart the check after checkSound has stopped it.
void WebRtcCall::listenForSound()
{
    if (_closed || micsOn().empty())
        return;
    if (!_soundCheck) {
        _soundCheck = _clock.createTimer();
        _soundCheck->setRepeating(true);
        connect(_soundCheck.get(), &Timer::timeout, this, [this] {
            detach(checkSound(), QStringLiteral("call: listening for friends"));
        });
    }
    if (!_soundCheck->isActive())
        _soundCheck->start(kSoundCheck);
}

QCoro::Task<> WebRtcCall::checkSound()
{
    const QPointer<WebRtcCall> self(this);
    // Stays false when no one with a microphone on has a link that is up; the timer is then
    // stopped at the end.
    bool listening = false;
    const std::map<QString, Millis> due = micsOn();
    for (const auto &[id, since] : due) {
        const std::shared_ptr<Connection> connection = connectionTo(id);
        if (!connection || connection->state != PeerState::connected)
            continue;
        listening = true;
        std::optional<qint64> packets;
        try {
            QCoro::Task<QList<StatsReport>> reading = connection->pc->stats();
            packets = audioPackets(co_await std::move(reading));
        } catch (const std::exception &) {
            // Unknown this time: nothing is judged on it.
        }
        if (!self || _closed)
            co_return;
        const Person *record = peerOf(id);
        // All of this may have changed during the wait: the friend may have left or muted, or the
        // connection may have been replaced. The record is looked up afresh because an earlier
        // pointer could dangle.
        if (!packets || !record || !record->micOnSince || !isCurrent(id, connection)
            || connection->state != PeerState::connected)
            continue;
        const Millis now = _clock.elapsed();
        // Only a growing count proves that sound arrived; the same total as last time leaves
        // heardAt where it was.
        if (*packets > connection->packets) {
            connection->packets = *packets;
            connection->heardAt = now;
        }
        // Silence runs from the later of the last sound and the microphone going on. Last heard at
        // 10 s, microphone on at 40 s, now 45 s: quiet for 5 s, not 35.
        const Millis quiet = now - std::max(connection->heardAt, *record->micOnSince);
        const bool soundless = quiet >= kSoundBound;
        // Only a change is logged and announced, not each check.
        if (soundless == connection->soundless)
            continue;
        connection->soundless = soundless;
        logLine(soundless ? QStringLiteral("call: no sound from %1 for %2 s while their microphone "
                                           "is on")
                                .arg(id)
                                .arg(quiet.count() / 1000)
                          : QStringLiteral("call: sound from %1 again").arg(id));
        notify();
    }
    if (!listening && self && _soundCheck)
        _soundCheck->stop();
}

// Views ----------------------------------------------------------------------------------------

std::optional<CallView> WebRtcCall::viewOf(const QString &peer) const
{
    // connectionTo finds only people who are met, so someone whose seat is missed has no view even
    // while their connection is kept.
    const std::shared_ptr<Connection> connection = connectionTo(peer);
    if (!connection || !connection->hasVideo || !connection->renderer)
        return std::nullopt;
    return CallView { connection->renderer, VideoFit::cover, false };
}

// The same renderer as viewOf, since camera and screen travel over one video sender. Only the fit
// differs, so that a shared screen is shown whole instead of cropped.
std::optional<CallView> WebRtcCall::screenOf(const QString &peer) const
{
    std::optional<CallView> view = viewOf(peer);
    if (view)
        view->fit = VideoFit::contain;
    return view;
}

// A shared screen takes precedence over the camera, matching what the renderer is given. Until the
// renderer is ready there is no view, even with a capture open.
std::optional<CallView> WebRtcCall::selfView() const
{
    if ((!_camTrack && !_screenTrack) || !_rendererReady)
        return std::nullopt;
    const bool sharing = bool(_screenTrack);
    return CallView { _renderer, sharing ? VideoFit::contain : VideoFit::cover, !sharing };
}

} // namespace df
