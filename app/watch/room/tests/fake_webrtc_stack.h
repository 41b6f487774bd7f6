#pragma once
// A scripted WebRTC stack: every operation completes at once and writes one line into a shared
// record ("pc1 remote offer", "pc2 ice cand-a", "sender3 track cam"), and the test plays the
// network by firing a connection's candidates, tracks and states by hand. Captures, capture
// sources, statistics and failures are set on the stack before the call asks for them.

#include <QSet>
#include <QStringList>
#include <df_core/shared_result.h>
#include <df_plugins/webrtc_stack.h>
#include <map>
#include <memory>

namespace df::testing {

using StackRecord = std::shared_ptr<QStringList>;

class FakeTrack final : public MediaTrack
{
public:
    FakeTrack(QString id, MediaKind kind)
        : _id(std::move(id))
        , _kind(kind)
    { }
    QString id() const override { return _id; }
    MediaKind kind() const override { return _kind; }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool on) override { _enabled = on; }
    void stop() override { stopped = true; }

    bool stopped = false;

private:
    QString _id;
    MediaKind _kind;
    bool _enabled = true;
};

class FakeStream final : public MediaStream
{
public:
    explicit FakeStream(QString id)
        : _id(std::move(id))
    { }
    QString id() const override { return _id; }
    QList<std::shared_ptr<MediaTrack>> tracks() const override { return _tracks; }
    void addTrack(std::shared_ptr<MediaTrack> track) override { _tracks.append(std::move(track)); }
    void release() override { released = true; }

    bool released = false;

private:
    QString _id;
    QList<std::shared_ptr<MediaTrack>> _tracks;
};

class FakeSender final : public RtpSender
{
public:
    FakeSender(QString name, StackRecord record)
        : _name(std::move(name))
        , _record(std::move(record))
    { }
    std::shared_ptr<MediaTrack> track() const override { return _track; }
    QCoro::Task<> replaceTrack(std::shared_ptr<MediaTrack> track) override;
    void setStreams(QList<std::shared_ptr<MediaStream>> streams) override;
    RtpParameters parameters() const override { return current; }
    QCoro::Task<> setParameters(RtpParameters parameters) override;

    void setTrack(std::shared_ptr<MediaTrack> track) { _track = std::move(track); }
    QStringList streamIds;
    // One encoding, as a negotiated video sender has; tests may empty it.
    RtpParameters current { { RtpEncodingParameters {} }, std::nullopt };
    int parameterWrites = 0;

private:
    QString _name;
    StackRecord _record;
    std::shared_ptr<MediaTrack> _track;
};

class FakeReceiver final : public RtpReceiver
{
public:
    explicit FakeReceiver(std::shared_ptr<MediaTrack> track)
        : _track(std::move(track))
    { }
    std::shared_ptr<MediaTrack> track() const override { return _track; }

private:
    std::shared_ptr<MediaTrack> _track;
};

class FakeTransceiver final : public RtpTransceiver
{
public:
    FakeTransceiver(MediaKind kind, std::shared_ptr<FakeSender> sender, QString remoteTrackId)
        : kind(kind)
        , fakeSender(std::move(sender))
        , _receiver(std::make_shared<FakeReceiver>(
              std::make_shared<FakeTrack>(std::move(remoteTrackId), kind)))
    { }
    std::optional<QString> mid() const override { return std::nullopt; }
    std::shared_ptr<RtpSender> sender() const override { return fakeSender; }
    std::shared_ptr<RtpReceiver> receiver() const override { return _receiver; }
    void setDirection(TransceiverDirection to) override { direction = to; }

    MediaKind kind;
    std::shared_ptr<FakeSender> fakeSender;
    TransceiverDirection direction = TransceiverDirection::inactive;

private:
    std::shared_ptr<FakeReceiver> _receiver;
};

class FakeStack;

class FakePeerConnection final : public PeerConnection
{
public:
    FakePeerConnection(FakeStack &stack,
                       int number,
                       PeerConfiguration configuration,
                       PeerHandlers handlers);

    QCoro::Task<std::shared_ptr<RtpTransceiver>> addTransceiver(MediaKind kind,
                                                                TransceiverInit init) override;
    QList<std::shared_ptr<RtpTransceiver>> transceivers() const override;
    QCoro::Task<SessionDescription> createOffer() override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<> addIceCandidate(IceCandidate candidate) override;
    QCoro::Task<QList<StatsReport>> stats() override;
    QCoro::Task<> close() override;

    // The network, played by the test. Nothing reaches the call once the connection is closed.
    void emitCandidate(const IceCandidate &candidate);
    void emitTrack(MediaKind kind, bool withStream);
    void emitState(PeerState state);

    QString name() const { return QStringLiteral("pc%1").arg(number); }
    std::shared_ptr<FakeTransceiver> transceiverOf(MediaKind kind) const;
    std::shared_ptr<FakeSender> videoSender() const;

    int number;
    PeerConfiguration configuration;
    QString remoteSdp;
    QList<IceCandidate> added;
    bool closed = false;
    QList<StatsReport> reports;
    bool failStats = false;
    QSet<QString> refusedLines; // addIceCandidate throws for these

private:
    QString sdpPrefix() const;

    FakeStack &_stack;
    PeerHandlers _handlers;
    QList<std::shared_ptr<FakeTransceiver>> _transceivers;
    int _offers = 0;
};

class FakeRenderer final : public VideoRenderer
{
public:
    FakeRenderer(QString name, StackRecord record, bool fail)
        : _name(std::move(name))
        , _record(std::move(record))
        , _fail(fail)
    { }
    QCoro::Task<> initialize() override;
    void setStream(std::shared_ptr<MediaStream> stream) override;
    std::shared_ptr<MediaStream> stream() const override { return _stream; }
    // No views in these tests: the call never makes one.
    QWidget *newView(VideoFit, bool, QWidget *) override { return nullptr; }
    qint64 framesRendered() const override { return 0; }
    void dispose() override;

    bool initialized = false;
    bool disposed = false;

private:
    QString _name;
    StackRecord _record;
    bool _fail;
    std::shared_ptr<MediaStream> _stream;
};

class FakeStack final : public WebRtcStack
{
public:
    explicit FakeStack(StackRecord record = std::make_shared<QStringList>())
        : record(std::move(record))
    { }

    QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(PeerConfiguration configuration, PeerHandlers handlers) override;
    QCoro::Task<std::shared_ptr<MediaStream>> userMedia(UserMediaRequest request) override;
    QCoro::Task<std::shared_ptr<MediaStream>> displayMedia(DisplayMediaRequest request) override;
    QCoro::Task<QList<CaptureSource>> captureSources(QList<CaptureSourceKind> kinds,
                                                     int thumbnailWidth,
                                                     int thumbnailHeight) override;
    QCoro::Task<std::shared_ptr<MediaStream>> createLocalStream(QString id) override;
    std::shared_ptr<VideoRenderer> createRenderer() override;

    // The connection whose remote description came from the stack labelled `label`.
    std::shared_ptr<FakePeerConnection> connectionWith(const QString &label) const;
    std::shared_ptr<FakePeerConnection> last() const
    {
        return connections.isEmpty() ? nullptr : connections.last();
    }
    // Each capture's tracks, by kind of capture: "mic", "cam", and "screen:" plus the source id.
    std::shared_ptr<FakeTrack> track(const QString &name) const;
    std::shared_ptr<FakeStream> stream(const QString &name) const;

    StackRecord record;
    // Goes into the SDP this stack writes, to tell people's descriptions apart.
    QString label;
    QList<std::shared_ptr<FakePeerConnection>> connections;
    QList<std::shared_ptr<FakeRenderer>> renderers;
    std::map<QString, std::shared_ptr<FakeStream>> streams; // the newest by name
    QList<std::shared_ptr<FakeStream>> captures; // every user or display capture
    // While set, user media captures wait until it succeeds.
    std::shared_ptr<SharedResult<>> holdCapture;

    // While set, closing a connection waits until it succeeds.
    std::shared_ptr<SharedResult<>> holdClose;

    bool failConnections = false; // no peer connection can be made
    bool failMic = false;
    bool micWithoutTrack = false;
    bool failCam = false;
    bool failRenderer = false;
    bool failLocalStream = false;
    QSet<QString> blankSources; // display media without a video track
    QSet<QString> failingSources; // display media throws
    QList<CaptureSource> sources;
    bool failSources = false;
    QString sourceRequest; // what the last captureSources asked for
    std::optional<UserMediaRequest> lastUserMedia;
    std::optional<DisplayMediaRequest> lastDisplayMedia;

private:
    int _nextRenderer = 0;
};

} // namespace df::testing
