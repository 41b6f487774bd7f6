/*
 * Fits the abstract peer connection interfaces onto GStreamer objects. GstPeer keeps a
 * GstTransceiver per webrtcbin transceiver it has adopted; each joins a GstSender, whose branch
 * feeds a webrtcbin sink pad, with a GstReceiver, whose track is filled when the stream arrives.
 * Peers come from make(), since construction alone leaves them without an element. After close()
 * the requests that need webrtcbin throw.
 */
#pragma once
// One peer connection: a webrtcbin in the stack's pipeline with a send branch per transceiver
// and a decoding branch per incoming stream.

#include "send_branch.h"

#include <QHash>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace df::plugins::gst {

// An incomplete type is enough here, as it is held by shared pointer. The signal connections share
// it, so it can outlive the GstPeer.
class PeerSide;

// Keeps the track as the caller gave it and drives the branch with it; replaceTrack() changes both
// together, so track() reports what the branch was last switched to.
class GstSender final : public RtpSender
{
public:
    GstSender(std::shared_ptr<CallPipeline> pipeline, MediaKind kind, GstPad *webrtcPad)
        : _branch(std::move(pipeline), kind, webrtcPad)
    { }
    std::shared_ptr<MediaTrack> track() const override { return _track; }
    QCoro::Task<> replaceTrack(std::shared_ptr<MediaTrack> track) override;
    void setStreams(QList<std::shared_ptr<MediaStream>> streams) override { _streams = streams; }
    RtpParameters parameters() const override;
    QCoro::Task<> setParameters(RtpParameters parameters) override;
    // The caller receives a reference and must unref it, as GstPeer::adopt() does.
    GstCaps *caps() const { return _branch.caps(); }
    // The connection closed: the branch leaves the pipeline; the track stays as it was.
    void detach() { _branch.shutdown(); }

private:
    SendBranch _branch;
    std::shared_ptr<MediaTrack> _track;
    QList<std::shared_ptr<MediaStream>> _streams;
    // Empty until setParameters() stores one; it is handed back by parameters() and not applied to
    // webrtcbin.
    std::optional<DegradationPreference> _preference;
};

// The track exists from the start, before any media: padAdded() connects the decoded stream to it
// later, so callers may hold it early.
class GstReceiver final : public RtpReceiver
{
public:
    explicit GstReceiver(std::shared_ptr<RemoteTrack> track)
        : _track(std::move(track))
    { }
    std::shared_ptr<MediaTrack> track() const override { return _track; }
    // The concrete type, which stats() needs for the packet count and the level.
    const std::shared_ptr<RemoteTrack> &remote() const { return _track; }

private:
    std::shared_ptr<RemoteTrack> _track;
};

// Binds a webrtcbin transceiver to its sender and receiver for as long as the wrapper lives.
class GstTransceiver final : public RtpTransceiver
{
public:
    GstTransceiver(GstWebRTCRTPTransceiver *transceiver,
                   MediaKind kind,
                   std::shared_ptr<GstSender> sender,
                   std::shared_ptr<GstReceiver> receiver);
    ~GstTransceiver() override;
    std::optional<QString> mid() const override;
    std::shared_ptr<RtpSender> sender() const override { return _sender; }
    std::shared_ptr<RtpReceiver> receiver() const override { return _receiver; }
    void setDirection(TransceiverDirection direction) override;

    // Borrowed: the pointer is good while the wrapper lives, and no reference is added for the
    // caller.
    GstWebRTCRTPTransceiver *gst() const { return _transceiver; }
    MediaKind kind() const { return _kind; }
    const std::shared_ptr<GstSender> &gstSender() const { return _sender; }
    const std::shared_ptr<GstReceiver> &gstReceiver() const { return _receiver; }

private:
    GstWebRTCRTPTransceiver *_transceiver;
    MediaKind _kind;
    std::shared_ptr<GstSender> _sender;
    std::shared_ptr<GstReceiver> _receiver;
};

// Must be owned by a shared pointer, because the coroutines hold the object across their waits
// with shared_from_this().
class GstPeer final : public PeerConnection, public std::enable_shared_from_this<GstPeer>
{
public:
    static std::shared_ptr<GstPeer> make(std::shared_ptr<CallPipeline> pipeline,
                                         const PeerConfiguration &configuration,
                                         PeerHandlers handlers);
    ~GstPeer() override;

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

    // Called on the UI thread by what webrtcbin reports.
    void candidateFound(guint mline, const QString &line);
    void stateChanged(GstWebRTCPeerConnectionState state);
    void trackArrived(GstWebRTCRTPTransceiver *transceiver);

private:
    GstPeer(std::shared_ptr<CallPipeline> pipeline, PeerHandlers handlers);
    void build(const PeerConfiguration &configuration);
    // Both strings are read again after the wait, so they have to outlive it; the callers pass
    // literals.
    QCoro::Task<SessionDescription> create(const char *signal, const char *field);
    QCoro::Task<> describe(const char *signal, SessionDescription description);
    std::shared_ptr<GstTransceiver> newTransceiver(MediaKind kind);
    void prepareFor(const GstSDPMessage *offer);
    // A wrapper with a send branch for every transceiver webrtcbin holds.
    void adoptTransceivers();
    std::shared_ptr<GstTransceiver>
    adopt(GstWebRTCRTPTransceiver *transceiver, MediaKind kind, GstPad *sinkPad);
    std::shared_ptr<GstTransceiver> find(GstWebRTCRTPTransceiver *transceiver) const;
    // Takes the connection out of the pipeline; `done` runs on the UI thread once it is out.
    // False when it was already closed.
    bool teardown(std::function<void()> done = {});

    std::shared_ptr<CallPipeline> _pipeline;
    // Emptied by teardown(), so each handler is tested before it is called.
    PeerHandlers _handlers;
    // Our own reference, null after teardown(); methods check _closed before they use it.
    GstElement *_webrtc = nullptr;
    // Null until build() has finished the ICE setup.
    std::shared_ptr<PeerSide> _side;
    // In the order of adoption, which need not be the order of the media lines.
    QList<std::shared_ptr<GstTransceiver>> _transceivers;
    // One reference per requested pad, released after webrtcbin has left the pipeline.
    QList<GstPad *> _sinkPads;
    // Set once by teardown() and not reset, so a closed peer cannot be reopened.
    bool _closed = false;
};

} // namespace df::plugins::gst
