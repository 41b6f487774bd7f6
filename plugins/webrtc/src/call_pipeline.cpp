#include "call_pipeline.h"

#include <QDebug>
#include <atomic>
#include <cmath>

namespace df::plugins::gst {
namespace {

std::atomic<int> pipelines { 0 };

// The sound output: every peer's sound mixed once, so the echo canceller hears all of it. An
// output that cannot open (no sound server) would stop the whole call; sound then goes nowhere.
// The queue after the probe lets the mix reach the probe as soon as it is made: pushed straight
// into the sink, it waited for room in the device's buffer, at most its length ahead of playing.
GstElement *openedOutput(const QString &sink, const QString &probe)
{
    const QString mix
        = QStringLiteral(
              "audiomixer name=mix output-buffer-duration=%1 ! audioconvert ! audioresample"
              " ! webrtcechoprobe name=%2 ! queue max-size-buffers=0 max-size-bytes=0"
              " max-size-time=%3 ! ")
              .arg(kSoundPeriodUs * GST_USECOND)
              .arg(probe)
              .arg(kSoundPeriodUs * GST_USECOND * 25);
    GstElement *output = nullptr;
    try {
        output = parseBin(mix + sink);
    } catch (const WebRtcError &) { }
    if (output && gst_element_set_state(output, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(output, GST_STATE_NULL);
        gst_object_unref(output);
        output = nullptr;
    }
    return output ? output : parseBin(mix + QStringLiteral("fakesink sync=false"));
}

// A live pipeline never prerolls its sinks; one waiting for data would hold every state change.
void noPreroll(GstElement *bin)
{
    forEachElementWith(bin, "async", [](GstElement *element) {
        if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK))
            g_object_set(element, "async", FALSE, nullptr);
    });
}

// The speakers play each sound when its timestamp says, as the echo probe tells the canceller.
// A sink left to skew slaving maps its device's clock to the pipeline's as it starts; on a busy
// machine that mapping came out up to 170 ms late, and the sink pulled it back 40 ms a correction,
// over seconds. The canceller found no echo that far from where it looked, and a voice meanwhile
// set the room ringing. Slaved by resampling, the device's clock is measured against the
// pipeline's again and again, and the sound keeps to its time from the start.
void followPipelineClock(GstElement *bin)
{
    forEachElementWith(bin, "slave-method", [](GstElement *element) {
        if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK))
            gst_util_set_object_arg(G_OBJECT(element), "slave-method", "resample");
    });
}

// Where the echo of the speakers lands in the microphone's sound, against where the probe hands
// it to the canceller, decides whether it is cancelled: it copes with the echo from a little
// before to some 30 ms after that point, not 25 ms before nor 70 after (measured with a room's
// microphones hearing their speakers). The microphone's device stamps its sound once, as it
// starts, on its period's steps of the clock it happens to read then: on a busy machine that left
// each start's echo anywhere from 30 ms before that point to 30 after, and a start at the wrong
// end let the room ring. The canceller's input is stamped instead by when its sound arrives at
// the earliest (a stretch never arrives before it has been heard), plus this margin, which puts
// the echo where the canceller finds it; its output gets the device's stamps back.
constexpr GstClockTimeDiff kEchoMargin = 35 * GST_MSECOND;
// The first second after a device starts arrives in a rush (what it had kept) and says nothing
// about when sound is heard.
constexpr GstClockTime kArrivalSettles = GST_SECOND;
// The earliest arrival is taken over the last five to ten seconds: a device whose clock runs a
// little slower or faster than the pipeline's is followed both ways.
constexpr GstClockTime kArrivalWindow = 5 * GST_SECOND;

struct CancellerStamps
{
    GstClockTime expected = GST_CLOCK_TIME_NONE; // where the next stretch starts, unbroken
    GstClockTime started = GST_CLOCK_TIME_NONE; // where the device (re)started
    GstClockTime window = GST_CLOCK_TIME_NONE; // where the current window started
    GstClockTimeDiff earliest = G_MAXINT64; // the least time from a stretch's end to its arrival
    GstClockTimeDiff earlier = G_MAXINT64; // the same in the window before
    GstClockTimeDiff shift = 0;
};

GstClockTimeDiff sinceRunning(GstElement *element)
{
    GstClock *clock = gst_element_get_clock(element);
    if (!clock)
        return -1;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return GST_CLOCK_DIFF(gst_element_get_base_time(element), now);
}

GstPadProbeReturn restampHeard(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *stamps = static_cast<CancellerStamps *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_OK;
    // A device that starts again (unmuted) is stamped anew.
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)
        || !GST_CLOCK_TIME_IS_VALID(stamps->expected)
        || std::abs(GST_CLOCK_DIFF(stamps->expected, pts)) > GstClockTimeDiff(duration) / 2) {
        stamps->started = pts;
        stamps->window = GST_CLOCK_TIME_NONE;
        stamps->earliest = G_MAXINT64;
        stamps->earlier = G_MAXINT64;
    }
    stamps->expected = pts + duration;
    GstElement *element = GST_PAD_PARENT(pad);
    GstClockTime heard = pts;
    if (GstEvent *segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment *span = nullptr;
        gst_event_parse_segment(segment, &span);
        heard = gst_segment_to_running_time(span, GST_FORMAT_TIME, pts);
        gst_event_unref(segment);
    }
    const GstClockTimeDiff now = element ? sinceRunning(element) : -1;
    if (GST_CLOCK_TIME_IS_VALID(heard) && now >= 0 && pts - stamps->started >= kArrivalSettles) {
        if (!GST_CLOCK_TIME_IS_VALID(stamps->window) || pts - stamps->window >= kArrivalWindow) {
            stamps->window = pts;
            stamps->earlier = stamps->earliest;
            stamps->earliest = G_MAXINT64;
        }
        const GstClockTimeDiff arrival = now - GstClockTimeDiff(heard + duration);
        stamps->earliest = std::min(stamps->earliest, arrival);
        stamps->shift = std::min(stamps->earliest, stamps->earlier) + kEchoMargin;
    }
    if (stamps->shift == 0 || (stamps->shift < 0 && GstClockTime(-stamps->shift) > pts))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GstClockTime(GstClockTimeDiff(pts) + stamps->shift);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn restoreStamps(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    const auto *stamps = static_cast<const CancellerStamps *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || stamps->shift == 0
        || (stamps->shift > 0 && GstClockTime(stamps->shift) > pts))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GstClockTime(GstClockTimeDiff(pts) - stamps->shift);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Every echo canceller that joins the pipeline is stamped as above.
void stampCanceller(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "webrtcdsp") != 0)
        return;
    auto *stamps = new CancellerStamps;
    g_object_set_data_full(G_OBJECT(element), "df-stamps", stamps, [](gpointer data) {
        delete static_cast<CancellerStamps *>(data);
    });
    PadPtr in(gst_element_get_static_pad(element, "sink"));
    PadPtr out(gst_element_get_static_pad(element, "src"));
    gst_pad_add_probe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, restampHeard, stamps, nullptr);
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, restoreStamps, stamps, nullptr);
}

} // namespace

CallPipeline::CallPipeline(MediaDevices devices)
    : _devices(std::move(devices))
    , _ui(std::make_unique<QObject>())
{
    ensureInitialised();
    const int serial = pipelines++;
    _pipeline = gst_pipeline_new(QStringLiteral("call%1").arg(serial).toUtf8().constData());
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(_pipeline), clock);
    gst_object_unref(clock);
    _probeName = QStringLiteral("echoprobe%1").arg(serial);
    g_signal_connect(_pipeline, "deep-element-added", G_CALLBACK(stampCanceller), nullptr);

    GstElement *output = openedOutput(_devices.audioOutput, _probeName);
    noPreroll(output);
    setSoundPeriod(output, kSoundPeriodUs);
    followPipelineClock(output);
    _mixer = child(output, "mix").release();
    // Each friend's sound is mixed at its own time. After this program stood still for a while,
    // the quiet packets a friend sent meanwhile arrive at once, stamped within a second of each
    // other; the mixer took those steps for jitter and laid the packets end to end, ran as far
    // ahead of the clock, and dropped everything newer as too late: seconds of silence, more
    // the longer the stall.
    g_object_set(_mixer, "discont-wait", GstClockTime(0), nullptr);
    _output = GST_ELEMENT(gst_object_ref(output));
    gst_bin_add(GST_BIN(_pipeline), output);

    GstBus *bus = gst_element_get_bus(_pipeline);
    gst_bus_set_sync_handler(bus, &CallPipeline::onBus, this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

CallPipeline::~CallPipeline()
{
    // What calls handed over is finished before the pipeline itself stops.
    {
        std::lock_guard lock(_retireLock);
        _closing = true;
    }
    _retireWake.notify_all();
    if (_retirer.joinable())
        _retirer.join();
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(_mixer);
    gst_object_unref(_output);
    gst_object_unref(_pipeline);
}

QString CallPipeline::newName(const QString &prefix)
{
    return prefix + QString::number(++_names);
}

void CallPipeline::add(GstElement *element)
{
    // The bin takes a reference of its own (the caller's is not floating): one more here would
    // keep the element, its threads and its sockets for ever.
    gst_bin_add(GST_BIN(_pipeline), element);
    gst_element_sync_state_with_parent(element);
}

void CallPipeline::remove(GstElement *element)
{
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(_pipeline), element);
}

void CallPipeline::retire(std::function<void()> work, std::function<void()> done)
{
    QObject *ui = _ui.get();
    auto job = [work = std::move(work), done = std::move(done), ui] {
        work();
        if (done)
            post(ui, done);
    };
    {
        std::lock_guard lock(_retireLock);
        _retiring.push_back(std::move(job));
        if (!_retirer.joinable())
            _retirer = std::thread([this] { retireLoop(); });
    }
    _retireWake.notify_all();
}

Completion<bool> CallPipeline::retired()
{
    Completion<bool> done;
    retire([] {}, [done]() mutable { done.set(true); });
    return done;
}

void CallPipeline::retireLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_retireLock);
            _retireWake.wait(lock, [this] { return _closing || !_retiring.empty(); });
            if (_retiring.empty())
                return;
            job = std::move(_retiring.front());
            _retiring.pop_front();
        }
        // A GStreamer thread: nothing may escape.
        try {
            job();
        } catch (const std::exception &error) {
            qWarning("call: taking a part of a call down failed: %s", error.what());
        }
    }
}

void CallPipeline::settleLatency()
{
    // For each stretch of microphone sound the echo probe hands the canceller the mix that plays
    // as long after it as the mix's own latency (the mixer's wait for its slowest input), and
    // tells the canceller that delay. With two peers, one of them quiet (a microphone that sends
    // nothing while silent, or a muted one), the mixer waits that whole latency for the quiet
    // one on every period, so the mix reaches the probe no earlier than that after its time.
    // Played only the pipeline's usual latency after its time, it came too late for the probe:
    // the canceller was handed silence for what the speakers played, and the microphone sent
    // the call back into the room. The sound is played late enough for the probe to hold it
    // when asked, with a period to spare.
    GstClockTime least = 0;
    GstQuery *query = gst_query_new_latency();
    if (gst_element_query(_pipeline, query))
        gst_query_parse_latency(query, nullptr, &least, nullptr);
    gst_query_unref(query);
    GstClockTime mix = 0;
    const ElementPtr probe = child(_output, _probeName.toUtf8().constData());
    const PadPtr probeInput(probe ? gst_element_get_static_pad(probe.get(), "sink") : nullptr);
    query = gst_query_new_latency();
    if (probeInput && gst_pad_peer_query(probeInput.get(), query))
        gst_query_parse_latency(query, nullptr, &mix, nullptr);
    gst_query_unref(query);
    if (!GST_CLOCK_TIME_IS_VALID(least))
        least = 0;
    if (!GST_CLOCK_TIME_IS_VALID(mix))
        mix = 0;
    const GstClockTime wanted = 2 * mix + kSoundPeriodUs * GST_USECOND;
    gst_pipeline_set_latency(GST_PIPELINE(_pipeline), std::max(least, wanted));
    gst_bin_recalculate_latency(GST_BIN(_pipeline));
}

GstPad *CallPipeline::newOutput()
{
    return exposeRequestPad(_output, _mixer, "sink_%u");
}

void CallPipeline::releaseOutput(GstPad *pad)
{
    withdrawRequestPad(_output, _mixer, pad);
}

void CallPipeline::watchLevel(GstElement *level, std::function<void(double)> onPeak)
{
    std::lock_guard lock(_levelsLock);
    _levels.insert(level, std::make_shared<std::function<void(double)>>(std::move(onPeak)));
}

void CallPipeline::unwatchLevel(GstElement *level)
{
    std::lock_guard lock(_levelsLock);
    _levels.remove(level);
}

GstBusSyncReply CallPipeline::onBus(GstBus *, GstMessage *message, gpointer self)
{
    static_cast<CallPipeline *>(self)->handle(message);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void CallPipeline::handle(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *structure = gst_message_get_structure(message);
        if (!gst_structure_has_name(structure, "level"))
            return;
        std::shared_ptr<std::function<void(double)>> target;
        {
            std::lock_guard lock(_levelsLock);
            target = _levels.value(GST_ELEMENT(GST_MESSAGE_SRC(message)));
        }
        const GValue *peaks = gst_structure_get_value(structure, "peak");
        if (!target || !peaks)
            return;
        // The loudest channel, from dB to 0–1 linear as WebRTC's audio level.
        double loudest = 0.0;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto *array = static_cast<GValueArray *>(g_value_get_boxed(peaks));
        for (guint i = 0; array && i < array->n_values; ++i) {
            const double db = g_value_get_double(g_value_array_get_nth(array, i));
            loudest = std::max(loudest, std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0));
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        std::weak_ptr<std::function<void(double)>> weak = target;
        post(_ui.get(), [weak, loudest] {
            if (const auto onPeak = weak.lock())
                (*onPeak)(loudest);
        });
        return;
    }
    case GST_MESSAGE_LATENCY:
        // Captures and peers join a running pipeline; each changes what it must wait for.
        post(_ui.get(), [this] { settleLatency(); });
        return;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        qWarning("call: %s: %s (%s)",
                 GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                 error ? error->message : "error",
                 debug ? debug : "");
        if (error)
            g_error_free(error);
        g_free(debug);
        return;
    }
    default:
        return;
    }
}

} // namespace df::plugins::gst
