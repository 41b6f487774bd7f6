#include "df_webrtc/webrtc_plugin.h"
#include "gst_peer.h"
#include "gst_renderer.h"
#include "x11_windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <df_engine/plugin_registry.h>
#include <unistd.h>

namespace df::plugins {
namespace {

using namespace gst;

constexpr const char *kScreenPrefix = "screen:";
constexpr const char *kWindowPrefix = "window:";

QString
microphoneChain(const MediaDevices &devices, const AudioCapture &capture, const QString &probe)
{
    QString chain = devices.microphone + QStringLiteral(" ! audioconvert ! audioresample ! ")
        + QLatin1String(kMicrophoneCaps);
    if (devices.processMicrophone) {
        // The canceller hands on its 10 ms frames one by one: gathered again into the microphone's
        // period, everything after it (the senders' queues and encoders) wakes once a period.
        // The gain control only limits: left to adapt, it took what the canceller left of the
        // speakers for a quiet voice and raised it, second by second, and even a fixed 9 dB
        // carried that rest round the room louder each time, until the room rang with it.
        // Its sound keeps the format it was given.
        chain
            += QStringLiteral(
                   " ! webrtcdsp probe=%1 echo-cancel=%2 noise-suppression=%3"
                   " gain-control=%4 gain-control-mode=fixed-digital compression-gain-db=0"
                   " echo-suppression-level=high"
                   " ! audiobuffersplit output-buffer-duration=%5/1000000")
                   .arg(probe,
                        capture.echoCancellation ? QStringLiteral("true") : QStringLiteral("false"),
                        capture.noiseSuppression ? QStringLiteral("true") : QStringLiteral("false"),
                        capture.autoGainControl ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(kMicrophonePeriodUs);
    }
    return chain;
}

// Whether a client.conf names a server of its own.
bool namesServer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("default-server"))
            return true;
    }
    return false;
}

// pulsesrc that finds no sound server fails to open and never gives back the main-loop thread
// it started for the try (a thread and a pipe each room). Where plainly no server is to be
// had (none named in the environment or the client settings, no socket in its usual place),
// the microphone is refused without that try.
bool noSoundServer(const QString &microphone)
{
    if (!microphone.startsWith(QLatin1String("pulsesrc"))
        || qEnvironmentVariableIsSet("PULSE_SERVER"))
        return false;
    QStringList settings { QStringLiteral("/etc/pulse/client.conf") };
    for (const QString &name :
         QDir(QStringLiteral("/etc/pulse/client.conf.d")).entryList({ QStringLiteral("*.conf") }))
        settings.append(QStringLiteral("/etc/pulse/client.conf.d/") + name);
    settings.append(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    + QStringLiteral("/pulse/client.conf"));
    for (const QString &path : settings) {
        if (namesServer(path))
            return false;
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(getuid());
    return !QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
}

QString cameraChain(const MediaDevices &devices, const CameraCapture &capture)
{
    return devices.camera
        + QStringLiteral(" ! videoconvert ! videoscale ! videorate"
                         " ! video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1"
                         ",pixel-aspect-ratio=1/1")
              .arg(capture.width)
              .arg(capture.height)
              .arg(std::max(1L, std::lround(capture.frameRate)));
}

// The X window a source id names, when it is one the desktop offers now.
std::optional<quint32> sharedWindow(const QString &sourceId)
{
    if (sourceId.startsWith(QLatin1String(kScreenPrefix))) {
        const auto root = rootWindow();
        const auto id = number(sourceId.mid(qsizetype(strlen(kScreenPrefix))));
        return root && id == *root ? root : std::nullopt;
    }
    if (!sourceId.startsWith(QLatin1String(kWindowPrefix)))
        return std::nullopt;
    const auto id = number(sourceId.mid(qsizetype(strlen(kWindowPrefix))));
    const auto windows = desktopWindows();
    if (!id || !windows)
        return std::nullopt;
    for (const auto &window : *windows) {
        if (window.id == *id)
            return window.id;
    }
    return std::nullopt;
}

class GstStack final : public WebRtcStack
{
public:
    explicit GstStack(MediaDevices devices)
        : _devices(std::move(devices))
    { }

    QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(PeerConfiguration configuration, PeerHandlers handlers) override
    {
        co_return GstPeer::make(pipeline(), configuration, std::move(handlers));
    }

    QCoro::Task<std::shared_ptr<MediaStream>> userMedia(UserMediaRequest request) override
    {
        const std::shared_ptr<CallPipeline> calls = pipeline();
        auto stream = std::make_shared<GstStream>(calls->newName(QStringLiteral("capture")));
        if (request.audio) {
            if (noSoundServer(_devices.microphone))
                throw WebRtcError("the capture device could not be opened: no sound server");
            // One echo canceller at a time holds the sound output's probe; another fails to start
            // and its microphone sends nothing. The microphone of the call before (the last
            // room's) gives the probe back as its stopping runs on the teardown thread.
            if (_devices.processMicrophone)
                co_await calls->retired();
            stream->addTrack(std::make_shared<LocalTrack>(
                calls,
                MediaKind::audio,
                microphoneChain(_devices, *request.audio, calls->probeName())));
        }
        if (request.video) {
            stream->addTrack(std::make_shared<LocalTrack>(
                calls, MediaKind::video, cameraChain(_devices, *request.video)));
        }
        co_return stream;
    }

    QCoro::Task<std::shared_ptr<MediaStream>> displayMedia(DisplayMediaRequest request) override
    {
        auto stream = std::make_shared<GstStream>(pipeline()->newName(QStringLiteral("display")));
        const auto window = sharedWindow(request.sourceId);
        if (!window)
            co_return stream;
        const QString chain
            = QStringLiteral("ximagesrc xid=%1 use-damage=false show-pointer=true ! videoconvert"
                             " ! videoscale ! videorate ! video/x-raw,format=I420,framerate=%2/1"
                             ",width=[16,%3],height=[16,%4],pixel-aspect-ratio=1/1")
                  .arg(*window)
                  .arg(std::max(1L, std::lround(request.frameRate)))
                  .arg(request.maxWidth)
                  .arg(request.maxHeight);
        stream->addTrack(std::make_shared<LocalTrack>(pipeline(), MediaKind::video, chain));
        co_return stream;
    }

    QCoro::Task<QList<CaptureSource>>
    captureSources(QList<CaptureSourceKind> kinds, int thumbnailWidth, int thumbnailHeight) override
    {
        QList<CaptureSource> sources;
        const auto root = rootWindow();
        if (!root)
            throw WebRtcError("there is no X11 display to capture");
        if (kinds.contains(CaptureSourceKind::screen)) {
            sources.append({ QLatin1String(kScreenPrefix) + QString::number(*root),
                             QStringLiteral("Screen 1"),
                             CaptureSourceKind::screen,
                             thumbnail(*root, thumbnailWidth, thumbnailHeight) });
        }
        if (kinds.contains(CaptureSourceKind::window)) {
            for (const auto &window : desktopWindows().value_or(QList<DesktopWindow>())) {
                sources.append({ QLatin1String(kWindowPrefix) + QString::number(window.id),
                                 window.title,
                                 CaptureSourceKind::window,
                                 thumbnail(window.id, thumbnailWidth, thumbnailHeight) });
            }
        }
        co_return sources;
    }

    QCoro::Task<std::shared_ptr<MediaStream>> createLocalStream(QString id) override
    {
        co_return std::make_shared<GstStream>(std::move(id));
    }

    std::shared_ptr<VideoRenderer> createRenderer() override
    {
        return std::make_shared<GstRenderer>();
    }

private:
    // Made on first use, so that a program that never calls pays nothing.
    const std::shared_ptr<CallPipeline> &pipeline()
    {
        if (!_pipeline)
            _pipeline = std::make_shared<CallPipeline>(_devices);
        return _pipeline;
    }

    MediaDevices _devices;
    std::shared_ptr<CallPipeline> _pipeline;
};

} // namespace

MediaDevices MediaDevices::testSources(double toneHz, int pattern)
{
    MediaDevices devices;
    devices.microphone
        = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.5 freq=%1").arg(toneHz);
    devices.processMicrophone = false;
    devices.camera = QStringLiteral("videotestsrc is-live=true pattern=%1").arg(pattern);
    devices.audioOutput = QStringLiteral("fakesink sync=false");
    devices.loopbackOnly = true;
    return devices;
}

std::shared_ptr<WebRtcStack> makeWebRtcStack(MediaDevices devices)
{
    return std::make_shared<GstStack>(std::move(devices));
}

void registerWebRtc(engine::PluginRegistrar &registrar)
{
    registrar.publish<WebRtcStack>(makeWebRtcStack());
}

} // namespace df::plugins
