#pragma once
// The platform's WebRTC stack as the live call uses it: peer connections with transceivers,
// session descriptions and ICE candidates, senders whose track and encoding limits change without
// renegotiation, statistics, captures of the microphone, the camera and screens or windows, local
// streams, and renderers that show a stream in views the stack makes. The WebRTC plugin publishes
// an implementation; tests put a scripted one in its place.
//
// Threading: every method is called on the UI thread, every task completes there, and every
// handler runs there. A handler never runs after its connection's close() has completed.
// Failures: operations throw WebRtcError (a task throws when awaited).
// Received audio plays by itself; received video shows through a renderer.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QWidget;

namespace df {

class WebRtcError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class MediaKind { audio, video };

// One captured or received source of sound or pictures.
class MediaTrack
{
public:
    virtual ~MediaTrack() = default;
    virtual QString id() const = 0;
    virtual MediaKind kind() const = 0;
    // A disabled track stays on its senders and sends silence or black.
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    // Ends the capture for good; the senders carrying it then send nothing.
    virtual void stop() = 0;
};

// Tracks grouped under one id; the id tags a sender's tracks so the peer sees them together.
class MediaStream
{
public:
    virtual ~MediaStream() = default;
    virtual QString id() const = 0;
    virtual QList<std::shared_ptr<MediaTrack>> tracks() const = 0;
    virtual void addTrack(std::shared_ptr<MediaTrack> track) = 0;
    // Lets go of what the stream holds (a capture's device); the tracks are not stopped.
    virtual void release() = 0;
};

enum class DegradationPreference { balanced, maintainFramerate, maintainResolution };

struct RtpEncodingParameters
{
    std::optional<qint64> maxBitrate; // bits per second
    std::optional<double> maxFramerate;
    bool operator==(const RtpEncodingParameters &) const = default;
};

struct RtpParameters
{
    QList<RtpEncodingParameters> encodings;
    // A stack may have no counterpart; it then keeps the value and changes nothing by it.
    std::optional<DegradationPreference> degradationPreference;
    bool operator==(const RtpParameters &) const = default;
};

class RtpSender
{
public:
    virtual ~RtpSender() = default;
    virtual std::shared_ptr<MediaTrack> track() const = 0;
    // Sends `track` (nothing when null) in place of the current one, without renegotiation.
    virtual QCoro::Task<> replaceTrack(std::shared_ptr<MediaTrack> track) = 0;
    virtual void setStreams(QList<std::shared_ptr<MediaStream>> streams) = 0;
    virtual RtpParameters parameters() const = 0;
    // Applies the encoding limits to the running encoder.
    virtual QCoro::Task<> setParameters(RtpParameters parameters) = 0;
};

class RtpReceiver
{
public:
    virtual ~RtpReceiver() = default;
    // The track that carries what the peer sends on this transceiver.
    virtual std::shared_ptr<MediaTrack> track() const = 0;
};

enum class TransceiverDirection { sendRecv, sendOnly, recvOnly, inactive };

class RtpTransceiver
{
public:
    virtual ~RtpTransceiver() = default;
    // The media id once negotiated, else nothing.
    virtual std::optional<QString> mid() const = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
    virtual std::shared_ptr<RtpReceiver> receiver() const = 0;
    virtual void setDirection(TransceiverDirection direction) = 0;
};

struct TransceiverInit
{
    TransceiverDirection direction = TransceiverDirection::sendRecv;
    QList<std::shared_ptr<MediaStream>> streams;
    std::shared_ptr<MediaTrack> track; // none: the sender starts without a track
};

struct SessionDescription
{
    QString type; // "offer" or "answer"
    QString sdp;
    bool operator==(const SessionDescription &) const = default;
};

struct IceCandidate
{
    QString candidate; // the "candidate:…" line
    std::optional<QString> mid;
    std::optional<int> mlineIndex;
    bool operator==(const IceCandidate &) const = default;
};

struct IceServer
{
    QStringList urls; // "stun:…", "turn:…", "turns:…"
    QString username;
    QString credential;
    bool operator==(const IceServer &) const = default;
};

struct PeerConfiguration
{
    QList<IceServer> iceServers;
    // Only unified plan is spoken; kept for the shape of the configuration.
    QString sdpSemantics = QStringLiteral("unified-plan");
};

// The connection's overall state; `fresh` is the state before any checking.
enum class PeerState { fresh, connecting, connected, disconnected, failed, closed };

// A track the peer started sending, with the streams it named for it (possibly none).
struct TrackEvent
{
    std::shared_ptr<MediaTrack> track;
    QList<std::shared_ptr<MediaStream>> streams;
    std::shared_ptr<RtpTransceiver> transceiver;
};

// One statistics report: "type" is the report's type ("inbound-rtp", …); `values` hold its
// members by their standard names ("kind", "audioLevel" as 0–1 linear, …).
struct StatsReport
{
    QString id;
    QString type;
    QVariantMap values;
};

// What a connection tells its owner. Each may be empty.
struct PeerHandlers
{
    std::function<void(const IceCandidate &)> candidate; // a new local candidate
    std::function<void(const TrackEvent &)> track;
    std::function<void(PeerState)> state;
};

class PeerConnection
{
public:
    virtual ~PeerConnection() = default;

    virtual QCoro::Task<std::shared_ptr<RtpTransceiver>> addTransceiver(MediaKind kind,
                                                                        TransceiverInit init)
        = 0;
    virtual QList<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;

    virtual QCoro::Task<SessionDescription> createOffer() = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> addIceCandidate(IceCandidate candidate) = 0;

    virtual QCoro::Task<QList<StatsReport>> stats() = 0;
    // Ends the connection; its handlers fall silent.
    virtual QCoro::Task<> close() = 0;
};

// How a view places the picture in its area.
enum class VideoFit { cover, contain };

// Shows the latest frame of one video stream in any number of views.
class VideoRenderer
{
public:
    virtual ~VideoRenderer() = default;
    virtual QCoro::Task<> initialize() = 0;
    // The stream to show (its first video track); null shows nothing.
    virtual void setStream(std::shared_ptr<MediaStream> stream) = 0;
    virtual std::shared_ptr<MediaStream> stream() const = 0;
    // A new view of this renderer, owned by `parent` (or the caller when null). A view outliving
    // its renderer stays blank.
    virtual QWidget *newView(VideoFit fit, bool mirrored, QWidget *parent) = 0;
    // Frames shown since initialisation.
    virtual qint64 framesRendered() const = 0;
    virtual void dispose() = 0;
};

struct AudioCapture
{
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

struct CameraCapture
{
    int width = 640;
    int height = 360;
    double frameRate = 24;
    QString facingMode = QStringLiteral("user");
};

// One of the microphone or the camera per request in practice; both may be asked for.
struct UserMediaRequest
{
    std::optional<AudioCapture> audio;
    std::optional<CameraCapture> video;
};

struct DisplayMediaRequest
{
    QString sourceId; // matched exactly
    double frameRate = 20;
    int maxWidth = 1920;
    int maxHeight = 1080;
};

enum class CaptureSourceKind { screen, window };

struct CaptureSource
{
    QString id;
    QString name; // the window's title, or the screen's name
    CaptureSourceKind kind = CaptureSourceKind::screen;
    std::optional<QByteArray> thumbnail; // PNG bytes
};

class WebRtcStack
{
public:
    static constexpr const char *kServiceKey = "df.webrtc_stack";

    virtual ~WebRtcStack() = default;

    virtual QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(PeerConfiguration configuration, PeerHandlers handlers) = 0;

    // Captures; a stream without the asked-for track means the device gave none.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> userMedia(UserMediaRequest request) = 0;
    virtual QCoro::Task<std::shared_ptr<MediaStream>> displayMedia(DisplayMediaRequest request) = 0;
    // Screens and windows that can be shared, in the desktop's order, with thumbnails at most
    // `thumbnailWidth` × `thumbnailHeight`.
    virtual QCoro::Task<QList<CaptureSource>>
    captureSources(QList<CaptureSourceKind> kinds, int thumbnailWidth, int thumbnailHeight) = 0;

    // An empty local stream under `id`.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> createLocalStream(QString id) = 0;
    // A renderer to initialise before use.
    virtual std::shared_ptr<VideoRenderer> createRenderer() = 0;
};

} // namespace df
