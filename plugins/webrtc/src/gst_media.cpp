#include "gst_media.h"

#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace df::plugins::gst {

void FrameTap::attach(GstElement *appsink)
{
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample
        = [](GstAppSink *sink, gpointer data) { return onSample(GST_ELEMENT(sink), data); };
    // The appsink keeps the tap alive while it can still call it.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(appsink),
        &callbacks,
        new std::shared_ptr<FrameTap>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<FrameTap> *>(data); });
}

GstFlowReturn FrameTap::onSample(GstElement *appsink, gpointer data)
{
    auto &self = *static_cast<std::shared_ptr<FrameTap> *>(data);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const QImage view(map.data,
                          GST_VIDEO_INFO_WIDTH(&info),
                          GST_VIDEO_INFO_HEIGHT(&info),
                          GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                          QImage::Format_RGB32);
        QImage copy = view.copy();
        gst_buffer_unmap(buffer, &map);
        bool post = false;
        {
            std::lock_guard lock(self->_lock);
            self->_waiting = std::move(copy);
            post = !std::exchange(self->_posted, true);
        }
        if (post) {
            std::weak_ptr<FrameTap> weak = self;
            gst::post(self->_ui, [weak] {
                if (const auto tap = weak.lock())
                    tap->deliver();
            });
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void FrameTap::deliver()
{
    {
        std::lock_guard lock(_lock);
        _shown = std::move(_waiting);
        _waiting = {};
        _posted = false;
    }
    if (_shown.isNull())
        return;
    const auto watchers = _watchers;
    for (const auto &watcher : watchers)
        watcher(_shown);
}

int FrameTap::watch(Watcher watcher)
{
    _watchers.insert(++_nextKey, std::move(watcher));
    return _nextKey;
}

void FrameTap::unwatch(int key)
{
    _watchers.remove(key);
}

LocalTrack::LocalTrack(std::shared_ptr<CallPipeline> pipeline,
                       MediaKind kind,
                       const QString &source)
    : GstTrack(pipeline->newName(kind == MediaKind::audio ? QStringLiteral("mic")
                                                          : QStringLiteral("video")),
               kind)
    , _pipeline(std::move(pipeline))
{
    // A muted microphone's device stops, and what it read till then is dropped as it leaves it,
    // so the conversion, the echo canceller and every sender's encoder rest and friends get
    // nothing; pictures are blackened by a probe on the gate.
    QString description
        = source + QStringLiteral(" ! identity name=gate ! tee name=out allow-not-linked=true");
    if (kind == MediaKind::video) {
        // The self view's pictures. Its sink never prerolls: a sink waiting for its first picture
        // takes the running pipeline's state away, and the pipeline taking it back sets every
        // element it holds playing again, a rested microphone's device included.
        description += QStringLiteral(
            " out. ! queue leaky=downstream max-size-buffers=2 ! videoconvert"
            " ! video/x-raw,format=BGRx ! appsink name=preview sync=false async=false"
            " max-buffers=1 drop=true");
    }
    _bin = parseBin(description);
    gst_object_ref_sink(_bin);
    if (gst_element_set_state(_bin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(_bin, GST_STATE_NULL);
        gst_object_unref(_bin);
        _bin = nullptr;
        throw WebRtcError("the capture device could not be opened");
    }
    if (kind == MediaKind::audio) {
        setSoundPeriod(_bin, kMicrophonePeriodUs);
        holdWhileMuted();
    }
    _tee = child(_bin, "out").release();
    _gate = child(_bin, "gate").release();
    if (kind == MediaKind::video) {
        _frames = std::make_shared<FrameTap>(_pipeline->ui());
        _frames->attach(child(_bin, "preview").get());
        PadPtr gateOut(gst_element_get_static_pad(_gate, "src"));
        gst_pad_add_probe(
            gateOut.get(),
            GST_PAD_PROBE_TYPE_BUFFER,
            &LocalTrack::blacken,
            new std::shared_ptr<std::atomic<bool>>(_enabled),
            [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>> *>(data); });
    }
    _pipeline->add(_bin);
}

LocalTrack::~LocalTrack()
{
    stop();
}

GstPad *LocalTrack::newBranch()
{
    return _bin ? exposeRequestPad(_bin, _tee, "src_%u") : nullptr;
}

LocalTrack::BranchRelease LocalTrack::branchRelease(GstPad *pad)
{
    if (!_bin) {
        return [pad](const std::function<void()> &unblock) {
            unblock();
            gst_object_unref(pad);
        };
    }
    auto *bin = GST_ELEMENT(gst_object_ref(_bin));
    auto *tee = GST_ELEMENT(gst_object_ref(_tee));
    return [bin, tee, pad](const std::function<void()> &unblock) {
        // Taking the branch point away waits for what passes through it, a query held inside
        // the branch included: the branch is cut from the tee and unblocked first.
        cutRequestPad(tee, pad);
        unblock();
        withdrawRequestPad(bin, tee, pad);
        gst_object_unref(tee);
        gst_object_unref(bin);
    };
}

void LocalTrack::setEnabled(bool on)
{
    if (_enabled->exchange(on) == on || !_device)
        return;
    // A muted microphone's device rests: the sound server stops reading it, and nothing in the
    // program wakes for it. It stops to READY, so that it starts again as at the call's start,
    // its sound stamped from the clock's present. Stopping waits for the device's thread, so it
    // is done off the UI thread, in order with every other step the track hands over.
    // While it rests its state is locked, so that no state change of the bins around it starts
    // it again.
    auto *device = GST_ELEMENT(gst_object_ref(_device));
    _pipeline->retire([device, on] {
        gst_element_set_locked_state(device, !on);
        if (on)
            gst_element_sync_state_with_parent(device);
        else
            gst_element_set_state(device, GST_STATE_READY);
        gst_object_unref(device);
    });
}

void LocalTrack::holdWhileMuted()
{
    // Nothing the device reads while muted goes further: the device rests once its thread has
    // stopped, and whatever it read till then stops here.
    GstIterator *sources = gst_bin_iterate_sources(GST_BIN(_bin));
    GValue item = G_VALUE_INIT;
    while (!_device && gst_iterator_next(sources, &item) == GST_ITERATOR_OK) {
        auto *source = GST_ELEMENT(g_value_get_object(&item));
        PadPtr out(gst_element_get_static_pad(source, "src"));
        if (out) {
            _device = GST_ELEMENT(gst_object_ref(source));
            gst_pad_add_probe(
                out.get(),
                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad *, GstPadProbeInfo *, gpointer enabled) {
                    return **static_cast<std::shared_ptr<std::atomic<bool>> *>(enabled)
                        ? GST_PAD_PROBE_OK
                        : GST_PAD_PROBE_DROP;
                },
                new std::shared_ptr<std::atomic<bool>>(_enabled),
                [](gpointer data) {
                    delete static_cast<std::shared_ptr<std::atomic<bool>> *>(data);
                });
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(sources);
}

void LocalTrack::stop()
{
    if (!_bin)
        return;
    _pipeline->retire([pipeline = _pipeline.get(),
                       bin = std::exchange(_bin, nullptr),
                       tee = std::exchange(_tee, nullptr),
                       gate = std::exchange(_gate, nullptr),
                       device = std::exchange(_device, nullptr)] {
        // A rested device stops with the rest of the capture.
        if (device)
            gst_element_set_locked_state(device, FALSE);
        pipeline->remove(bin);
        gst_object_unref(tee);
        gst_object_unref(gate);
        if (device)
            gst_object_unref(device);
        gst_object_unref(bin);
    });
}

GstPadProbeReturn LocalTrack::blacken(GstPad *pad, GstPadProbeInfo *info, gpointer enabled)
{
    if (**static_cast<std::shared_ptr<std::atomic<bool>> *>(enabled))
        return GST_PAD_PROBE_OK;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstVideoInfo video;
    const bool known = caps && gst_video_info_from_caps(&video, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420)
        return GST_PAD_PROBE_DROP;
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) {
        // Black in I420: luma 16, both chroma planes 128.
        for (guint plane = 0; plane < 3; ++plane) {
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
            std::memset(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane),
                        plane == 0 ? 16 : 128,
                        size_t(rows) * size_t(stride));
        }
        gst_video_frame_unmap(&frame);
    }
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

RemoteTrack::RemoteTrack(QString id, MediaKind kind, QObject *ui)
    : GstTrack(std::move(id), kind)
{
    if (kind == MediaKind::video)
        _frames = std::make_shared<FrameTap>(ui);
}

std::optional<double> RemoteTrack::level() const
{
    // The level element reports every 100 ms while sound comes; a muted or silent friend
    // sends none.
    constexpr auto kQuietAfter = std::chrono::milliseconds(500);
    if (_level && std::chrono::steady_clock::now() - _levelAt > kQuietAfter)
        return 0.0;
    return _level;
}

void RemoteTrack::setLevel(double level)
{
    _level = level;
    _levelAt = std::chrono::steady_clock::now();
}

void RemoteTrack::countPackets(GstPad *pad) const
{
    gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *info, gpointer count) {
            const qint64 packets = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                ? gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info))
                : 1;
            (*static_cast<std::shared_ptr<std::atomic<qint64>> *>(count))
                ->fetch_add(packets, std::memory_order_relaxed);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<qint64>>(_packets),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>> *>(data); });
}

void GstStream::addTrack(std::shared_ptr<MediaTrack> track)
{
    if (track && !_tracks.contains(track))
        _tracks.append(std::move(track));
}

} // namespace df::plugins::gst
