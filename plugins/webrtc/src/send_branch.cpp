#include "send_branch.h"

#include <QRandomGenerator>
#include <gst/video/video.h>

namespace df::plugins::gst {
namespace {

constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;
constexpr gint kNoRateCap = G_MAXINT;
constexpr gint64 kOpusFrameMs = kMicrophonePeriodUs / 1000;
static_assert(kOpusFrameMs == 20 || kOpusFrameMs == 40 || kOpusFrameMs == 60,
              "an Opus packet holds one microphone period");

} // namespace

GstCaps *SendBranch::rtpCaps(MediaKind kind, std::optional<guint> ssrc)
{
    GstCaps *caps = kind == MediaKind::audio ? gst_caps_new_simple("application/x-rtp",
                                                                   "media",
                                                                   G_TYPE_STRING,
                                                                   "audio",
                                                                   "encoding-name",
                                                                   G_TYPE_STRING,
                                                                   "OPUS",
                                                                   "clock-rate",
                                                                   G_TYPE_INT,
                                                                   48000,
                                                                   "payload",
                                                                   G_TYPE_INT,
                                                                   kOpusPayload,
                                                                   nullptr)
                                             : gst_caps_new_simple("application/x-rtp",
                                                                   "media",
                                                                   G_TYPE_STRING,
                                                                   "video",
                                                                   "encoding-name",
                                                                   G_TYPE_STRING,
                                                                   "VP8",
                                                                   "clock-rate",
                                                                   G_TYPE_INT,
                                                                   90000,
                                                                   "payload",
                                                                   G_TYPE_INT,
                                                                   kVp8Payload,
                                                                   nullptr);
    if (ssrc)
        gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, *ssrc, nullptr);
    return caps;
}

SendBranch::SendBranch(std::shared_ptr<CallPipeline> pipeline, MediaKind kind, GstPad *webrtcPad)
    : _pipeline(std::move(pipeline))
    , _kind(kind)
    , _ssrc(std::max(1u, QRandomGenerator::global()->generate()))
{
    // Silence is sent as a packet now and then (DTX) rather than fifty a second: a quiet or
    // suppressed microphone keeps both ends' sound paths at rest. A packet holds a whole
    // microphone period: the microphone hands that much over at once, so shorter packets would
    // leave no sooner, only more of them to encrypt, send, receive and decode at both ends. The
    // microphone's sound is already what the encoder takes (see kMicrophoneCaps), so it goes in
    // as it comes, with no conversion on the way in each sender.
    const QString description = kind == MediaKind::audio
        ? QStringLiteral("input-selector name=select"
                         " ! opusenc name=encoder dtx=true frame-size=%3"
                         " ! rtpopuspay pt=%1 ssrc=%2 dtx=true ! queue leaky=downstream")
              .arg(kOpusPayload)
              .arg(_ssrc)
              .arg(kOpusFrameMs)
        : QStringLiteral("input-selector name=select ! videorate name=rate drop-only=true"
                         " ! videoconvert ! queue ! vp8enc name=encoder deadline=1 cpu-used=8"
                         " end-usage=cbr keyframe-max-dist=60 ! rtpvp8pay pt=%1"
                         " picture-id-mode=15-bit ssrc=%2 ! queue leaky=downstream")
              .arg(kVp8Payload)
              .arg(_ssrc);
    // The last queue drops its oldest packets while the connection takes none (not yet or no
    // longer connected): a full queue would hold the track's branch in the middle of a push, and
    // taking the branch away would then wait for it for ever.
    _bin = parseBin(description);
    gst_object_ref_sink(_bin);
    _selector = child(_bin, "select").release();
    // An input not selected drops what comes rather than waiting for the selected one to catch
    // up: the microphone's thread pushes into the selector itself (see switchTo).
    if (kind == MediaKind::audio)
        g_object_set(_selector, "sync-streams", FALSE, nullptr);
    _encoder = child(_bin, "encoder").release();
    if (kind == MediaKind::video)
        _rate = child(_bin, "rate").release();
    // An input that is never fed: selected, it sends nothing.
    _idle = gst_element_request_pad_simple(_selector, "sink_%u");
    g_object_set(_selector, "active-pad", _idle, nullptr);
    _pipeline->add(_bin);
    PadPtr out(gst_element_get_static_pad(_bin, "src"));
    if (gst_pad_link(out.get(), webrtcPad) != GST_PAD_LINK_OK)
        throw WebRtcError("the sender could not be linked to its connection");
}

SendBranch::~SendBranch()
{
    shutdown();
    gst_object_unref(_selector);
    gst_object_unref(_encoder);
    if (_rate)
        gst_object_unref(_rate);
    gst_object_unref(_bin);
}

void SendBranch::shutdown()
{
    if (_shut)
        return;
    _shut = true;
    g_object_set(_selector, "active-pad", _idle, nullptr);
    PadPtr out(gst_element_get_static_pad(_bin, "src"));
    // A connection that never connected holds the bin's last push at its door; the flush lets
    // that push go, or stopping the bin would wait for it for ever.
    auto unlinking = unlinkTrack([out = GST_PAD(gst_object_ref(out.get()))] {
        gst_pad_push_event(out, gst_event_new_flush_start());
        gst_object_unref(out);
    });
    _track.reset();
    _pipeline->retire([pipeline = _pipeline.get(),
                       unlinking = std::move(unlinking),
                       bin = GST_ELEMENT(gst_object_ref(_bin)),
                       selector = GST_ELEMENT(gst_object_ref(_selector)),
                       idle = std::exchange(_idle, nullptr)] {
        unlinking();
        pipeline->remove(bin);
        gst_element_release_request_pad(selector, idle);
        gst_object_unref(idle);
        gst_object_unref(selector);
        gst_object_unref(bin);
    });
}

void SendBranch::switchTo(const std::shared_ptr<LocalTrack> &track)
{
    if (track == _track || _shut)
        return;
    g_object_set(_selector, "active-pad", _idle, nullptr);
    _pipeline->retire(unlinkTrack());
    _track = track;
    if (!track || track->stopped())
        return;
    _teePad = track->newBranch();
    _selectorPad = exposeRequestPad(_bin, _selector, "sink_%u");
    if (_kind == MediaKind::audio) {
        // The microphone's thread encodes a period's sound itself: a queue here would wake a
        // thread of its own every period for little work. Nothing after it holds a push (the
        // selector drops what it does not pass on, the last queue leaks), so the capture and
        // the other senders never wait for this one.
        if (gst_pad_link(_teePad, _selectorPad) != GST_PAD_LINK_OK)
            throw WebRtcError("the track could not be linked to its sender");
    } else {
        // A picture's encoding takes long: the camera and the self view go on meanwhile.
        _queue = makeElement("queue");
        g_object_set(_queue,
                     "leaky",
                     2 /* downstream */,
                     "max-size-buffers",
                     4u,
                     "max-size-time",
                     guint64(0),
                     "max-size-bytes",
                     0u,
                     nullptr);
        gst_object_ref_sink(_queue);
        _pipeline->add(_queue);
        PadPtr queueIn(gst_element_get_static_pad(_queue, "sink"));
        PadPtr queueOut(gst_element_get_static_pad(_queue, "src"));
        if (gst_pad_link(queueOut.get(), _selectorPad) != GST_PAD_LINK_OK
            || gst_pad_link(_teePad, queueIn.get()) != GST_PAD_LINK_OK)
            throw WebRtcError("the track could not be linked to its sender");
    }
    GstPad *inner = gst_ghost_pad_get_target(GST_GHOST_PAD(_selectorPad));
    g_object_set(_selector, "active-pad", inner, nullptr);
    gst_object_unref(inner);
    // After a gap the peer's decoder shows nothing until a key frame: ask the encoder for one
    // now rather than at its next scheduled one.
    if (_kind == MediaKind::video)
        gst_element_send_event(
            _encoder, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

std::function<void()> SendBranch::unlinkTrack(std::function<void()> freePushes)
{
    if (!_teePad) {
        return [freePushes = std::move(freePushes)] {
            if (freePushes)
                freePushes();
        };
    }
    auto releaseBranch = _track->branchRelease(std::exchange(_teePad, nullptr));
    return [pipeline = _pipeline.get(),
            releaseBranch = std::move(releaseBranch),
            freePushes = std::move(freePushes),
            queue = std::exchange(_queue, nullptr),
            bin = GST_ELEMENT(gst_object_ref(_bin)),
            selector = GST_ELEMENT(gst_object_ref(_selector)),
            selectorPad = std::exchange(_selectorPad, nullptr)] {
        // The tee keeps running for the track's other senders. It lets go of this branch before
        // anything here flushes: a flush it met while still feeding the branch would stop the
        // capture for every sender and the self view.
        releaseBranch([&] {
            if (freePushes)
                freePushes();
            // A push from the link waiting inside the selector (an input no longer selected)
            // or further on must return before the link's queue can stop.
            gst_pad_send_event(selectorPad, gst_event_new_flush_start());
        });
        if (queue) {
            pipeline->remove(queue);
            gst_object_unref(queue);
        }
        withdrawRequestPad(bin, selector, selectorPad);
        gst_object_unref(selector);
        gst_object_unref(bin);
    };
}

RtpEncodingParameters SendBranch::limits() const
{
    RtpEncodingParameters limits;
    if (_kind == MediaKind::audio) {
        gint bitrate = 0;
        g_object_get(_encoder, "bitrate", &bitrate, nullptr);
        limits.maxBitrate = bitrate;
        return limits;
    }
    gint bitrate = 0;
    g_object_get(_encoder, "target-bitrate", &bitrate, nullptr);
    limits.maxBitrate = bitrate;
    gint rate = kNoRateCap;
    g_object_get(_rate, "max-rate", &rate, nullptr);
    if (rate != kNoRateCap)
        limits.maxFramerate = rate;
    return limits;
}

void SendBranch::setLimits(const RtpEncodingParameters &limits)
{
    if (_kind == MediaKind::audio) {
        if (limits.maxBitrate)
            g_object_set(_encoder,
                         "bitrate",
                         gint(std::clamp<qint64>(*limits.maxBitrate, 4000, 650000)),
                         nullptr);
        return;
    }
    if (limits.maxBitrate)
        g_object_set(_encoder,
                     "target-bitrate",
                     gint(std::clamp<qint64>(*limits.maxBitrate, 1, G_MAXINT)),
                     nullptr);
    // videorate drops frames above the cap; whole frames per second, at least one.
    const gint rate = limits.maxFramerate
        ? gint(std::clamp(std::lround(*limits.maxFramerate), 1L, long(G_MAXINT)))
        : kNoRateCap;
    g_object_set(_rate, "max-rate", rate, nullptr);
}

} // namespace df::plugins::gst
