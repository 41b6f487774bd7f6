// The GStreamer stack on real pipelines: two stacks call each other over loopback with test
// tones and test patterns; encoder limits read back from the running encoder; the desktop's
// screens and windows under a private X server with a window manager.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <df_webrtc/test_desktop.h>
#include <df_webrtc/webrtc_plugin.h>
#include <gst/gst.h>
#include <gst/gsttracer.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <nice/interfaces.h>
#include <thread>

using namespace df;
using namespace df::testing;
using df::plugins::makeWebRtcStack;
using df::plugins::MediaDevices;

namespace {

// One side of a call: its stack, one connection and what the connection reported.
struct Side
{
    std::shared_ptr<WebRtcStack> stack;
    std::shared_ptr<PeerConnection> pc;
    std::shared_ptr<MediaTrack> mic;
    std::shared_ptr<MediaTrack> cam;
    QList<IceCandidate> candidates;
    QList<PeerState> states;
    QList<TrackEvent> tracks;
    std::function<void(const IceCandidate &)> forward;

    explicit Side(double tone, int pattern)
        : Side(MediaDevices::testSources(tone, pattern))
    { }
    explicit Side(MediaDevices devices)
        : stack(makeWebRtcStack(std::move(devices)))
    { }

    void connect()
    {
        PeerHandlers handlers;
        handlers.candidate = [this](const IceCandidate &candidate) {
            candidates.append(candidate);
            if (forward)
                forward(candidate);
        };
        handlers.state = [this](PeerState state) { states.append(state); };
        handlers.track = [this](const TrackEvent &event) { tracks.append(event); };
        pc = await(stack->createPeerConnection({}, handlers));
    }

    std::shared_ptr<MediaTrack> capture(bool audio)
    {
        UserMediaRequest request;
        if (audio)
            request.audio = AudioCapture {};
        else
            request.video = CameraCapture {};
        const auto stream = await(stack->userMedia(request));
        return stream->tracks().value(0);
    }

    std::optional<double> heard() const
    {
        const auto reports = await(pc->stats());
        for (const auto &report : reports) {
            if (report.type == u"inbound-rtp" && report.values.value("kind").toString() == u"audio"
                && report.values.contains("audioLevel"))
                return report.values.value("audioLevel").toDouble();
        }
        return std::nullopt;
    }

    // The audio packets that arrived so far, as the statistics count them.
    qint64 packets() const
    {
        for (const auto &report : await(pc->stats())) {
            if (report.type == u"inbound-rtp" && report.values.value("kind").toString() == u"audio")
                return report.values.value("packetsReceived").toLongLong();
        }
        return -1;
    }

    std::shared_ptr<MediaTrack> arrived(MediaKind kind) const
    {
        for (const auto &event : tracks) {
            if (event.track->kind() == kind)
                return event.track;
        }
        return nullptr;
    }

    // A renderer showing the picture that arrives, once one does; null when none comes.
    std::shared_ptr<VideoRenderer> showArrived() const
    {
        if (!waitUntil([&] { return arrived(MediaKind::video) != nullptr; }, kPatienceMs))
            return nullptr;
        auto renderer = stack->createRenderer();
        await(renderer->initialize());
        auto incoming = await(stack->createLocalStream(QStringLiteral("df-in")));
        incoming->addTrack(arrived(MediaKind::video));
        renderer->setStream(incoming);
        return renderer;
    }

    std::shared_ptr<RtpSender> sender(MediaKind kind) const
    {
        for (const auto &transceiver : pc->transceivers()) {
            if (transceiver->receiver()->track()->kind() == kind)
                return transceiver->sender();
        }
        return nullptr;
    }
};

// A offers the transceivers it holds; B answers, sending its microphone and its camera (when it
// has them) on the matching lines, and the candidates cross, later ones as they come.
void offerAndAnswer(Side &a, Side &b)
{
    const SessionDescription offer = await(a.pc->createOffer());
    await(a.pc->setLocalDescription(offer));
    await(b.pc->setRemoteDescription(offer));
    for (const auto &transceiver : b.pc->transceivers()) {
        transceiver->setDirection(TransceiverDirection::sendRecv);
        await(transceiver->sender()->replaceTrack(
            transceiver->receiver()->track()->kind() == MediaKind::audio ? b.mic : b.cam));
    }
    const SessionDescription answer = await(b.pc->createAnswer());
    await(b.pc->setLocalDescription(answer));
    await(a.pc->setRemoteDescription(answer));
    const auto cross = [](Side &from, Side &to) {
        for (const auto &candidate : from.candidates)
            await(to.pc->addIceCandidate(candidate));
        from.forward
            = [&to](const IceCandidate &candidate) { start(to.pc->addIceCandidate(candidate)); };
    };
    cross(a, b);
    cross(b, a);
}

// A (offering) sends its tone and its camera; B answers with its tone and no picture.
void negotiate(Side &a, Side &b)
{
    a.connect();
    b.connect();
    a.mic = a.capture(true);
    a.cam = a.capture(false);
    b.mic = b.capture(true);
    await(a.pc->addTransceiver(MediaKind::audio, { TransceiverDirection::sendRecv, {}, a.mic }));
    await(a.pc->addTransceiver(MediaKind::video, { TransceiverDirection::sendRecv, {}, a.cam }));
    offerAndAnswer(a, b);
}

bool bothConnected(const Side &a, const Side &b)
{
    return waitUntil(
        [&] {
            return a.states.contains(PeerState::connected)
                && b.states.contains(PeerState::connected);
        },
        kPatienceMs);
}

qint64 framesIn(const std::shared_ptr<VideoRenderer> &renderer)
{
    return renderer ? renderer->framesRendered() : -1;
}

// Waits `ms` of real time while the event loop runs; used only to see that nothing more comes.
void quietFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

// A tracer that only carries the hooks a test registers on it.
struct HookTracer
{
    GstTracer parent;
};
struct HookTracerClass
{
    GstTracerClass parent;
};
G_DEFINE_TYPE(HookTracer, hook_tracer, GST_TYPE_TRACER)
void hook_tracer_class_init(HookTracerClass *) { }
void hook_tracer_init(HookTracer *) { }

// Buffers that the test tone `hz` sends out and that reach an Opus encoder in its pipeline,
// counted from the first call on. A muted microphone's device rests: a device still read, or an
// encoder still fed, keeps the sound server, the echo canceller and every sender busy for nothing.
std::atomic<double> countedTone = 0.0;
std::atomic<GstObject *> tonePipeline = nullptr;
std::atomic<int> toneOutputs = 0;
std::atomic<int> encoderInputs = 0;

GstObject *topOf(GstObject *object)
{
    while (object && GST_OBJECT_PARENT(object))
        object = GST_OBJECT_PARENT(object);
    return object;
}

bool madeBy(GstObject *object, const char *factory)
{
    if (!object || !GST_IS_ELEMENT(object))
        return false;
    GstElementFactory *made = gst_element_get_factory(GST_ELEMENT(object));
    return made && qstrcmp(GST_OBJECT_NAME(made), factory) == 0;
}

void countEncoderInputs(double hz)
{
    gst_init(nullptr, nullptr);
    countedTone = hz;
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        GstTracer *tracer
            = GST_TRACER(g_object_ref_sink(g_object_new(hook_tracer_get_type(), nullptr)));
        gst_tracing_register_hook(
            tracer,
            "pad-push-pre",
            G_CALLBACK(+[](GObject *, GstClockTime, GstPad *pad, GstBuffer *) {
                GstObject *parent = GST_OBJECT_PARENT(pad);
                if (madeBy(parent, "audiotestsrc")) {
                    gdouble hz = 0;
                    g_object_get(parent, "freq", &hz, nullptr);
                    if (hz == countedTone) {
                        tonePipeline = topOf(parent);
                        ++toneOutputs;
                    }
                    return;
                }
                GstPad *peer = GST_PAD_PEER(pad);
                GstObject *receiver = peer ? GST_OBJECT_PARENT(peer) : nullptr;
                if (madeBy(receiver, "opusenc") && tonePipeline && topOf(receiver) == tonePipeline)
                    ++encoderInputs;
            }));
        // The hook lives as long as the process, and the tracer with it.
    });
}

TEST(GstStack, TwoStacksCallOverLoopbackAndSwitchTracksWithoutANewOffer)
{
    countEncoderInputs(440);
    Side a(440, 0);
    Side b(660, 18);
    negotiate(a, b);

    ASSERT_TRUE(bothConnected(a, b)) << "the two stacks did not connect";
    ASSERT_FALSE(a.candidates.isEmpty());
    for (const auto &candidate : a.candidates + b.candidates) {
        EXPECT_TRUE(candidate.candidate.contains(u" 127.0.0.1 "))
            << candidate.candidate.toStdString();
        EXPECT_TRUE(candidate.mlineIndex.has_value());
    }

    // B sees A's camera and hears A's tone; A hears B's tone and gets no picture.
    const auto renderer = b.showArrived();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(waitUntil([&] { return framesIn(renderer) > 10; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return b.heard().value_or(0) > 0.04; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return a.heard().value_or(0) > 0.04; }, kPatienceMs));
    EXPECT_EQ(a.arrived(MediaKind::video), nullptr);

    // Muting A: B hears silence on the same connection, and A's sound goes no further than its
    // device, which rests. Unmuted, it comes back at once.
    ASSERT_GT(encoderInputs, 0);
    a.mic->setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return b.heard().value_or(1) < 0.01; }, kPatienceMs));
    EXPECT_GT(a.heard().value_or(0), 0.04) << "B's tone must not stop with A's";
    const int fedWhileMuted = encoderInputs;
    quietFor(1000);
    const int readWhileMuted = toneOutputs;
    const qint64 packetsWhileMuted = b.packets();
    EXPECT_GT(packetsWhileMuted, 0) << "the packets that came are counted";
    quietFor(1000);
    EXPECT_EQ(encoderInputs, fedWhileMuted) << "a muted microphone still feeds its encoder";
    EXPECT_EQ(toneOutputs, readWhileMuted) << "a muted microphone's device is still read";
    EXPECT_EQ(b.packets(), packetsWhileMuted) << "a muted microphone still sends";
    a.mic->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return b.heard().value_or(0) > 0.04; }, kPatienceMs));
    EXPECT_GT(toneOutputs, readWhileMuted);
    EXPECT_GT(b.packets(), packetsWhileMuted);

    // Taking the camera off the sender stops the pictures; putting it back resumes them.
    await(a.sender(MediaKind::video)->replaceTrack(nullptr));
    EXPECT_EQ(a.sender(MediaKind::video)->track(), nullptr);
    quietFor(1500);
    const qint64 stopped = framesIn(renderer);
    quietFor(1500);
    EXPECT_EQ(framesIn(renderer), stopped) << "pictures kept coming without a track";
    await(a.sender(MediaKind::video)->replaceTrack(a.cam));
    EXPECT_TRUE(waitUntil([&] { return framesIn(renderer) > stopped + 10; }, kPatienceMs));

    // A view of the renderer paints the newest picture.
    std::unique_ptr<QWidget> view(renderer->newView(VideoFit::contain, false, nullptr));
    view->resize(320, 180);
    const QImage shot = view->grab().toImage();
    EXPECT_NE(shot.pixelColor(160, 90), QColor(Qt::black));

    await(a.pc->close());
    await(b.pc->close());
    const auto statesAfterClose = b.states.size();
    quietFor(500);
    EXPECT_EQ(b.states.size(), statesAfterClose) << "a closed connection still reported";
}

// A friend who mutes at once, before the call connects and before their camera starts, still
// hears the other, and their rested device stays at rest; unmuted later, the other hears them.
TEST(GstStack, AMicrophoneMutedBeforeTheCallConnectsStillHearsTheOther)
{
    countEncoderInputs(550);
    Side a(440, 0);
    Side b(550, 18);
    a.connect();
    b.connect();
    b.mic = b.capture(true);
    ASSERT_TRUE(waitUntil([&] { return toneOutputs > 0; }, kPatienceMs));
    b.mic->setEnabled(false);
    quietFor(500);
    const int readBeforeCamera = toneOutputs;
    b.cam = b.capture(false);
    a.mic = a.capture(true);
    a.cam = a.capture(false);
    quietFor(1000);
    EXPECT_EQ(toneOutputs, readBeforeCamera) << "a camera starting woke the muted microphone";
    await(a.pc->addTransceiver(MediaKind::audio, { TransceiverDirection::sendRecv, {}, a.mic }));
    await(a.pc->addTransceiver(MediaKind::video, { TransceiverDirection::sendRecv, {}, a.cam }));
    offerAndAnswer(a, b);
    ASSERT_TRUE(bothConnected(a, b)) << "the two stacks did not connect";
    EXPECT_TRUE(waitUntil([&] { return b.heard().value_or(0) > 0.04; }, kPatienceMs))
        << "B, muted from the start, hears nothing of A: " << b.heard().value_or(-1);
    EXPECT_EQ(toneOutputs, readBeforeCamera) << "the muted microphone was read";
    b.mic->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return a.heard().value_or(0) > 0.04; }, kPatienceMs));
    await(a.pc->close());
    await(b.pc->close());
}

// A program's own stack gathers on the machine's addresses. Where the machine has none but
// loopback (no network, or the tests' own namespace) two programs on it still connect, there.
TEST(GstStack, TwoStacksOnEveryAddressConnectOnAMachineWithoutANetwork)
{
    GList *outside = nice_interfaces_get_local_ips(FALSE);
    const bool networked = outside != nullptr;
    g_list_free_full(outside, g_free);
    MediaDevices devices = MediaDevices::testSources(440);
    devices.loopbackOnly = false;
    Side a(devices);
    Side b(devices);
    negotiate(a, b);
    ASSERT_TRUE(bothConnected(a, b)) << "the two stacks did not connect";
    ASSERT_FALSE(a.candidates.isEmpty());
    if (!networked) {
        for (const auto &candidate : a.candidates + b.candidates)
            EXPECT_TRUE(candidate.candidate.contains(u" 127.0.0.1 "))
                << candidate.candidate.toStdString();
    }
    await(a.pc->close());
    await(b.pc->close());
}

TEST(GstStack, EncoderLimitsReadBackFromTheRunningEncoder)
{
    auto stack = makeWebRtcStack(MediaDevices::testSources(440));
    auto pc = await(stack->createPeerConnection({}, {}));
    const auto video = await(pc->addTransceiver(MediaKind::video, {}));
    struct Case
    {
        qint64 bitrate;
        double framerate;
        DegradationPreference preference;
    };
    // Sharing a screen, then the camera.
    for (const Case &c : { Case { 2'500'000, 20, DegradationPreference::maintainFramerate },
                           Case { 600'000, 24, DegradationPreference::balanced } }) {
        RtpParameters parameters = video->sender()->parameters();
        ASSERT_EQ(parameters.encodings.size(), 1);
        parameters.encodings[0].maxBitrate = c.bitrate;
        parameters.encodings[0].maxFramerate = c.framerate;
        parameters.degradationPreference = c.preference;
        await(video->sender()->setParameters(parameters));
        const RtpParameters read = video->sender()->parameters();
        EXPECT_EQ(read.encodings.value(0).maxBitrate, c.bitrate);
        EXPECT_EQ(read.encodings.value(0).maxFramerate, c.framerate);
        EXPECT_EQ(read.degradationPreference, c.preference);
    }
    EXPECT_THROW(await(video->sender()->setParameters({})), WebRtcError);
    await(pc->close());
}

// A connection whose other side never answers takes none of the sound it is given; closing it
// must still end. The test gives up after a generous bound rather than hanging the suite.
TEST(GstStack, ClosesAConnectionThatNeverConnectedWhileItsMicrophoneRuns)
{
    auto stack = makeWebRtcStack(MediaDevices::testSources(440));
    auto pc = await(stack->createPeerConnection({}, {}));
    UserMediaRequest request;
    request.audio = AudioCapture {};
    const auto mic = await(stack->userMedia(request))->tracks().value(0);
    ASSERT_TRUE(mic);
    await(pc->addTransceiver(MediaKind::audio, { TransceiverDirection::sendRecv, {}, mic }));
    await(pc->setLocalDescription(await(pc->createOffer())));
    // Long enough for every buffer between the microphone and the connection to fill.
    quietFor(2500);

    std::atomic<bool> closed = false;
    std::thread watchdog([&closed] {
        for (int waited = 0; waited < 120 && !closed; ++waited)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!closed) {
            std::fprintf(stderr, "closing the connection did not end within 120 s\n");
            std::_Exit(1);
        }
    });
    await(pc->close());
    closed = true;
    watchdog.join();
}

// Notes every element stopped (its state falling below PAUSED) or taken out of a bin while it
// runs, on the thread that made it: the UI thread. A streaming thread waiting downstream would hold
// such a step, and the UI with it, for ever; the stack does these steps on a thread of its own.
struct UiStops
{
    GstTracer *tracer = nullptr;
    std::thread::id ui = std::this_thread::get_id();
    std::mutex lock;
    QStringList seen;

    UiStops();
    ~UiStops();
    QStringList taken()
    {
        std::lock_guard guard(lock);
        return std::exchange(seen, {});
    }
    void note(const char *what, GstElement *element)
    {
        if (std::this_thread::get_id() != ui)
            return;
        std::lock_guard guard(lock);
        seen.append(QStringLiteral("%1 %2").arg(QLatin1String(what),
                                                QString::fromUtf8(GST_OBJECT_NAME(element))));
    }
};

// The tracer's hooks reach the one watch alive.
std::atomic<UiStops *> watching = nullptr;

UiStops::UiStops()
{
    gst_init(nullptr, nullptr);
    tracer = GST_TRACER(g_object_ref_sink(g_object_new(hook_tracer_get_type(), nullptr)));
    watching = this;
    static std::once_flag hooked;
    std::call_once(hooked, [this] {
        gst_tracing_register_hook(
            tracer,
            "element-change-state-pre",
            G_CALLBACK(+[](GObject *, GstClockTime, GstElement *element, GstStateChange change) {
                if (GST_STATE_TRANSITION_NEXT(change) < GST_STATE_PAUSED
                    && GST_STATE_TRANSITION_CURRENT(change) >= GST_STATE_PAUSED) {
                    if (UiStops *stops = watching)
                        stops->note("stopped", element);
                }
            }));
        gst_tracing_register_hook(
            tracer,
            "bin-remove-pre",
            G_CALLBACK(+[](GObject *, GstClockTime, GstBin *, GstElement *element) {
                // A stopped element goes quietly (as a bin's children do when it is freed).
                UiStops *stops = watching;
                if (stops && GST_STATE(element) > GST_STATE_NULL)
                    stops->note("taken out", element);
            }));
        // The hooks live as long as the process.
        gst_object_ref(tracer);
    });
}

UiStops::~UiStops()
{
    watching = nullptr;
    gst_object_unref(tracer);
}

// Tears connections down in each state they can be left in, their queues full of what the
// capture made meanwhile, and sees the UI thread stop nothing while they close.
TEST(GstStack, TearsDownInEveryStateWithoutStoppingAnythingOnTheUiThread)
{
    UiStops stops;
    const auto fill = [] { quietFor(2500); };
    struct Case
    {
        const char *state;
        std::function<void(Side &, Side &)> leave;
    };
    const auto sendOnly = [&](Side &a, Side &, bool offer) {
        a.connect();
        a.mic = a.capture(true);
        a.cam = a.capture(false);
        await(
            a.pc->addTransceiver(MediaKind::audio, { TransceiverDirection::sendRecv, {}, a.mic }));
        await(
            a.pc->addTransceiver(MediaKind::video, { TransceiverDirection::sendRecv, {}, a.cam }));
        if (offer)
            await(a.pc->setLocalDescription(await(a.pc->createOffer())));
        fill();
        await(a.pc->close());
        a.mic->stop();
        a.cam->stop();
    };
    const auto connected = [&](Side &a, Side &b, bool switchCamera) {
        negotiate(a, b);
        ASSERT_TRUE(waitUntil(
            [&] {
                return a.states.contains(PeerState::connected)
                    && b.states.contains(PeerState::connected);
            },
            kPatienceMs));
        fill();
        if (switchCamera) {
            await(a.sender(MediaKind::video)->replaceTrack(nullptr));
            fill();
            await(a.sender(MediaKind::video)->replaceTrack(a.cam));
            fill();
        }
        // One side stops its capture while the connection still sends it, then both close.
        a.cam->stop();
        await(a.pc->close());
        await(b.pc->close());
        a.mic->stop();
        b.mic->stop();
    };
    const Case cases[] {
        { "never offered", [&](Side &a, Side &b) { sendOnly(a, b, false); } },
        { "offered, never answered", [&](Side &a, Side &b) { sendOnly(a, b, true); } },
        { "connected", [&](Side &a, Side &b) { connected(a, b, false); } },
        { "connected, camera taken off and put back",
          [&](Side &a, Side &b) { connected(a, b, true); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // The stacks of the case before stop their pipelines as they go: not a call's teardown.
        stops.taken();
        Side a(440, 0);
        Side b(660, 18);
        c.leave(a, b);
        EXPECT_EQ(stops.taken(), QStringList()) << "stopped on the UI thread";
    }
}

// While alive, every flush that starts off the UI thread (a sender's branch being taken down)
// lingers a little once it has passed: on a busy machine the teardown thread is often held
// just there, and a capture still feeding what was flushed would meet it.
struct LingeringFlushes
{
    GstTracer *tracer = nullptr;

    LingeringFlushes();
    ~LingeringFlushes();
};

std::atomic<bool> lingering = false;
std::thread::id lingerUi;
thread_local bool flushPassing = false;

LingeringFlushes::LingeringFlushes()
{
    gst_init(nullptr, nullptr);
    lingerUi = std::this_thread::get_id();
    lingering = true;
    static std::once_flag hooked;
    std::call_once(hooked, [this] {
        tracer = GST_TRACER(g_object_ref_sink(g_object_new(hook_tracer_get_type(), nullptr)));
        gst_tracing_register_hook(
            tracer,
            "pad-push-event-pre",
            G_CALLBACK(+[](GObject *, GstClockTime, GstPad *, GstEvent *event) {
                flushPassing = GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_START;
            }));
        gst_tracing_register_hook(tracer,
                                  "pad-push-event-post",
                                  G_CALLBACK(+[](GObject *, GstClockTime, GstPad *, gboolean) {
                                      if (std::exchange(flushPassing, false) && lingering
                                          && std::this_thread::get_id() != lingerUi)
                                          std::this_thread::sleep_for(
                                              std::chrono::milliseconds(20));
                                  }));
        // The hooks live as long as the process.
        gst_object_ref(tracer);
    });
}

LingeringFlushes::~LingeringFlushes()
{
    lingering = false;
    if (tracer)
        gst_object_unref(tracer);
}

// One camera feeds the self view and every connection's sender through a tee. Senders that
// come, switch off and on, and go while the camera runs fast must leave the camera running: a
// sender's branch that answered the tee with a flush while still fed would stop the camera for
// the self view and for every friend.
TEST(GstStack, ACameraRunsOnWhileItsSendersComeSwitchAndGo)
{
    LingeringFlushes lingeringFlushes;
    MediaDevices devices = MediaDevices::testSources(440);
    // Small pictures at a high rate: the tee is nearly always in the middle of a push.
    devices.camera = QStringLiteral(
        "videotestsrc is-live=true ! video/x-raw,width=64,height=48,framerate=400/1");
    auto stack = makeWebRtcStack(devices);
    UserMediaRequest request;
    request.video = CameraCapture {};
    const auto camera = await(stack->userMedia(request));
    const auto track = camera->tracks().value(0);
    ASSERT_TRUE(track);
    auto self = stack->createRenderer();
    await(self->initialize());
    self->setStream(camera);
    const auto camRuns = [&] {
        const qint64 before = framesIn(self);
        return waitUntil([&] { return framesIn(self) > before + 10; }, kPatienceMs);
    };
    ASSERT_TRUE(camRuns());

    const auto sending = [&] {
        auto pc = await(stack->createPeerConnection({}, {}));
        await(pc->addTransceiver(MediaKind::video, { TransceiverDirection::sendRecv, {}, track }));
        return pc;
    };
    auto staying = sending();
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        auto passing = sending();
        quietFor(50); // the new branch fills
        const auto sender = staying->transceivers().value(0)->sender();
        await(sender->replaceTrack(nullptr));
        await(sender->replaceTrack(track));
        await(passing->close());
    }
    EXPECT_TRUE(camRuns()) << "the camera stopped while senders came and went";
    await(staying->close());
    self->dispose();
    track->stop();
}

// GStreamer objects alive, by type, from the first census on: what calls leave behind shows as
// a type whose count grows from one call to the next.
std::mutex censusLock;
std::map<GstObject *, QString> *censusAlive = nullptr;

std::map<QString, int> census()
{
    gst_init(nullptr, nullptr);
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        censusAlive = new std::map<GstObject *, QString>;
        GstTracer *tracer
            = GST_TRACER(g_object_ref_sink(g_object_new(hook_tracer_get_type(), nullptr)));
        gst_tracing_register_hook(
            tracer, "object-created", G_CALLBACK(+[](GObject *, GstClockTime, GstObject *object) {
                std::lock_guard guard(censusLock);
                (*censusAlive)[object] = QString::fromUtf8(G_OBJECT_TYPE_NAME(object));
            }));
        gst_tracing_register_hook(
            tracer, "object-destroyed", G_CALLBACK(+[](GObject *, GstClockTime, GstObject *object) {
                std::lock_guard guard(censusLock);
                censusAlive->erase(object);
            }));
    });
    std::map<QString, int> counts;
    std::lock_guard guard(censusLock);
    for (const auto &[object, type] : *censusAlive)
        ++counts[type];
    return counts;
}

// A program keeps one stack for all its rooms: each room's connections, captures and received
// streams must go with the room, and the memory they took back to the system, or every room adds
// to what the program holds.
TEST(GstStack, CallsThatComeAndGoOnOneStackLeaveNoObjectBehind)
{
    census();
    Side a(440, 0);
    Side b(660, 18);
    const auto call = [&] {
        a.candidates.clear();
        b.candidates.clear();
        a.states.clear();
        b.states.clear();
        a.tracks.clear();
        b.tracks.clear();
        a.forward = {};
        b.forward = {};
        negotiate(a, b);
        ASSERT_TRUE(bothConnected(a, b));
        ASSERT_TRUE(waitUntil([&] { return b.heard().value_or(0) > 0.04; }, kPatienceMs));
        const auto renderer = b.showArrived();
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(waitUntil([&] { return framesIn(renderer) > 5; }, kPatienceMs));
        renderer->dispose();
        await(a.pc->close());
        await(b.pc->close());
        a.pc.reset();
        b.pc.reset();
        a.tracks.clear();
        b.tracks.clear();
        for (auto *track : { &a.mic, &a.cam, &b.mic }) {
            (*track)->stop();
            track->reset();
        }
        // What the closes handed to the stacks' own threads has finished.
        quietFor(1500);
    };
    ASSERT_NO_FATAL_FAILURE(call());
    const auto afterOne = census();
    const size_t heldAfterOne = mallinfo2().arena;
    for (int more = 0; more < 3; ++more)
        ASSERT_NO_FATAL_FAILURE(call());
    const auto afterFour = census();
    // What the calls freed goes back: a heap that kept it grew by some 12 MiB a call.
    constexpr size_t kMiB = 1024 * 1024;
    EXPECT_LT(mallinfo2().arena, heldAfterOne + 12 * kMiB)
        << "the heap grew by " << (mallinfo2().arena - heldAfterOne) / kMiB << " MiB";
    QStringList grown;
    for (const auto &[type, count] : afterFour) {
        const int before = afterOne.contains(type) ? afterOne.at(type) : 0;
        if (count > before)
            grown.append(QStringLiteral("%1 %2 -> %3").arg(type).arg(before).arg(count));
    }
    EXPECT_EQ(grown, QStringList());
}

TEST(GstStack, RefusesWhatItCannotUse)
{
    MediaDevices devices = MediaDevices::testSources(440);
    devices.camera = QStringLiteral("v4l2src device=/dev/no-such-camera");
    auto stack = makeWebRtcStack(devices);
    EXPECT_THROW(await(stack->userMedia({ std::nullopt, CameraCapture {} })), WebRtcError);

    auto pc = await(stack->createPeerConnection({}, {}));
    await(pc->addTransceiver(MediaKind::audio, {}));
    EXPECT_THROW(
        await(pc->setRemoteDescription({ QStringLiteral("offer"), QStringLiteral("nonsense") })),
        WebRtcError);
    EXPECT_THROW(await(pc->setRemoteDescription({ QStringLiteral("pranswer"), QString() })),
                 WebRtcError);
    EXPECT_THROW(
        await(pc->addIceCandidate({ QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"),
                                    std::nullopt,
                                    std::nullopt })),
        WebRtcError);
    await(pc->close());
    EXPECT_THROW(await(pc->createOffer()), WebRtcError);
}

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const QString &prefix)
{
    int count = 0;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).startsWith(prefix))
            ++count;
    }
    return count;
}

TEST(GstStack, AMicrophoneWithNoSoundServerIsRefusedWithoutLeavingAThreadBehind)
{
    QTemporaryDir nowhere;
    ASSERT_TRUE(nowhere.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("XDG_RUNTIME_DIR", nowhere.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", nowhere.path().toUtf8());
    qunsetenv("PULSE_SERVER");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("XDG_CONFIG_HOME", config);
        if (!server.isNull())
            qputenv("PULSE_SERVER", server);
    });

    MediaDevices devices = MediaDevices::testSources(440);
    devices.microphone = QStringLiteral("pulsesrc");
    devices.processMicrophone = false;
    auto stack = makeWebRtcStack(devices);
    gst_init(nullptr, nullptr);
    GstElementFactory *pulse = gst_element_factory_find("pulsesrc");
    if (!pulse)
        GTEST_SKIP() << "the PulseAudio plugin of GStreamer is not installed";
    gst_object_unref(pulse);
    const int before = threadsNamed(QStringLiteral("threaded-ml"));
    for (int room = 0; room < 3; ++room)
        EXPECT_THROW(await(stack->userMedia({ AudioCapture {}, std::nullopt })), WebRtcError);
    // A camera alone is still given.
    EXPECT_EQ(await(stack->userMedia({ std::nullopt, CameraCapture {} }))->tracks().size(), 1);
    EXPECT_EQ(threadsNamed(QStringLiteral("threaded-ml")), before);
}

TEST(GstStack, ListsTheScreenAndTheManagedWindowsUnderX11)
{
    TestDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private X server with a window manager";
    // Managed in the order they map, so once the later ones are listed the first two would be.
    const xcb_window_t dock = desktop.openWindow("panel", { "DOCK" });
    const xcb_window_t ours = desktop.openWindow("Our own", { {}, true });
    const QString title = QStringLiteral("Film notes — ü");
    const xcb_window_t titled = desktop.openWindow(title.toUtf8());
    const xcb_window_t untitled = desktop.openWindow({});
    const xcb_window_t typedNormal = desktop.openWindow("Typed normal", { "NORMAL" });

    auto stack = makeWebRtcStack(MediaDevices::testSources(440));
    const QList<CaptureSourceKind> kinds { CaptureSourceKind::screen, CaptureSourceKind::window };
    QList<CaptureSource> sources;
    const auto listed = [&](xcb_window_t window) {
        return std::any_of(sources.begin(), sources.end(), [&](const CaptureSource &source) {
            return source.id == QStringLiteral("window:%1").arg(window);
        });
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            sources = await(stack->captureSources(kinds, 320, 180));
            return listed(titled) && listed(untitled) && listed(typedNormal);
        },
        kPatienceMs))
        << "the window manager did not list the windows";
    // Listed by the window manager beside the others, yet no window to share.
    EXPECT_FALSE(listed(dock)) << "a dock";
    EXPECT_FALSE(listed(ours)) << "this program's own window";

    EXPECT_EQ(sources.first().kind, CaptureSourceKind::screen);
    ASSERT_TRUE(sources.first().thumbnail.has_value());
    const QImage picture = QImage::fromData(*sources.first().thumbnail, "PNG");
    EXPECT_EQ(picture.size(), QSize(320, 180));
    for (const auto &source : sources) {
        if (source.id == QStringLiteral("window:%1").arg(titled)) {
            EXPECT_EQ(source.name, title);
        }
        if (source.id == QStringLiteral("window:%1").arg(untitled)) {
            EXPECT_TRUE(source.name.isEmpty());
        }
    }

    // Only a source the desktop offers now is captured.
    const auto shared = await(stack->displayMedia({ QStringLiteral("window:%1").arg(titled) }));
    ASSERT_EQ(shared->tracks().size(), 1);
    EXPECT_EQ(shared->tracks().first()->kind(), MediaKind::video);
    shared->tracks().first()->stop();
    for (const QString &id : { QStringLiteral("window:1"),
                               QStringLiteral("screen:1"),
                               QStringLiteral("window:x"),
                               QString() }) {
        EXPECT_TRUE(await(stack->displayMedia({ id }))->tracks().isEmpty()) << id.toStdString();
    }
}

} // namespace
