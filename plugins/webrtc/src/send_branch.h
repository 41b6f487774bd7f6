#pragma once
// What one sender runs: an input selector that tracks are switched into, the frame-rate cap and
// the encoder, and the payloader feeding the peer's webrtcbin. Switching the selector replaces
// the track without renegotiation; with no track the selector's idle input sends nothing.

#include "gst_media.h"

namespace df::plugins::gst {

class SendBranch
{
public:
    // Builds the branch and links it to `webrtcPad`, a sink pad of the peer's webrtcbin.
    SendBranch(std::shared_ptr<CallPipeline> pipeline, MediaKind kind, GstPad *webrtcPad);
    ~SendBranch();
    SendBranch(const SendBranch &) = delete;
    SendBranch &operator=(const SendBranch &) = delete;

    // Takes the branch out of the pipeline for good; later switches do nothing.
    void shutdown();
    // Sends `track` (nothing when null or stopped).
    void switchTo(const std::shared_ptr<LocalTrack> &track);
    const std::shared_ptr<LocalTrack> &track() const { return _track; }

    // The encoder's limits as it holds them now.
    RtpEncodingParameters limits() const;
    void setLimits(const RtpEncodingParameters &limits);

    // The RTP caps this branch sends, its SSRC included, for the transceiver's codec
    // preferences: the SSRC in the description is how the peer finds the line of a packet.
    GstCaps *caps() const { return rtpCaps(_kind, _ssrc); }
    static GstCaps *rtpCaps(MediaKind kind, std::optional<guint> ssrc = std::nullopt);

private:
    // Lets go of the current track's link now; what stops it is returned, to be run on the
    // pipeline's teardown thread. `freePushes` runs there once the track no longer feeds the
    // link and before the link stops (also when there is no link).
    std::function<void()> unlinkTrack(std::function<void()> freePushes = {});

    std::shared_ptr<CallPipeline> _pipeline;
    MediaKind _kind;
    guint _ssrc;
    GstElement *_bin = nullptr;
    GstElement *_selector = nullptr;
    GstElement *_encoder = nullptr;
    GstElement *_rate = nullptr;
    GstPad *_idle = nullptr;
    std::shared_ptr<LocalTrack> _track;
    // The current track's link: tee pad ! selector pad, with a queue between for pictures.
    GstPad *_teePad = nullptr;
    GstElement *_queue = nullptr;
    GstPad *_selectorPad = nullptr;
    bool _shut = false;
};

} // namespace df::plugins::gst
