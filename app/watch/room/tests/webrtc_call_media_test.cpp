// The mesh's own media on a scripted stack: the start and its devices, the microphone, camera and
// shared screen on every peer's sender with the encoder's limits, the views, the friends'
// loudness and the list of things to share.

#include "call_rig.h"

#include <df_testkit/testkit.h>

using namespace df;
using namespace df::testing;

namespace {

// startWithDevices answers true when every device asked for opened, and false as soon as one is
// missing. The result and the microphone are separate: with the camera refused the result is false
// while micOn stays true, and B is still offered to in every row.
TEST(CallStart, ReportsMissingDevicesAndGoesOnWithout)
{
    struct Row
    {
        const char *what;
        bool failMic;
        bool micWithoutTrack;
        bool camera;
        bool failCam;
        bool result;
        bool micOn;
        bool hasCam;
    };
    const QList<Row> rows {
        { "microphone only", false, false, false, false, true, true, false },
        { "microphone refused", true, false, false, false, false, false, false },
        { "microphone without a track", false, true, false, false, false, false, false },
        { "camera too", false, false, true, false, true, true, true },
        { "camera refused", false, false, true, true, false, true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CallRig a("A");
        // The failures are set before the start because the devices are opened during it; set
        // later they would change nothing in this row.
        a.stack->failMic = row.failMic;
        a.stack->micWithoutTrack = row.micWithoutTrack;
        a.stack->failCam = row.failCam;
        EXPECT_EQ(await(a.call->startWithDevices(row.camera, {})), row.result);
        EXPECT_EQ(a.call->micOn(), row.micOn);
        // hasMic equals micOn here because nobody has muted. A muted microphone splits them:
        // hasMic stays true while micOn is false.
        EXPECT_EQ(a.call->hasMic(), row.micOn);
        EXPECT_EQ(a.call->hasCam(), row.hasCam);
        EXPECT_GE(a.changes, 1);
        // The call goes on: a peer is still met and offered to.
        a.call->meet("B");
        a.settle("B");
        EXPECT_EQ(a.sentTo("B"), QStringList { "offer" });
    }

    CallRig a("A");
    a.start(true);
    // Microphone and camera are asked for in separate requests, the microphone first, so after a
    // start with a camera the last request is the camera's and carries no audio.
    ASSERT_TRUE(a.stack->lastUserMedia);
    const UserMediaRequest camera = *a.stack->lastUserMedia;
    EXPECT_FALSE(camera.audio);
    ASSERT_TRUE(camera.video);
    EXPECT_EQ(camera.video->width, 640);
    EXPECT_EQ(camera.video->height, 360);
    EXPECT_EQ(camera.video->frameRate, 24);
    EXPECT_EQ(camera.video->facingMode, "user");
    CallRig b("B");
    b.start();
    // B starts without a camera, so its last request is the microphone's.
    const UserMediaRequest mic = *b.stack->lastUserMedia;
    ASSERT_TRUE(mic.audio);
    EXPECT_FALSE(mic.video);
    EXPECT_TRUE(mic.audio->echoCancellation && mic.audio->noiseSuppression
                && mic.audio->autoGainControl);
}

TEST(CallStart, ARendererThatCannotStartFailsTheStartAndAMissingTagIsNoHarm)
{
    CallRig broken("A");
    broken.stack->failRenderer = true;
    // A renderer that cannot start makes the start throw, unlike a refused device, which only
    // turns the result of startWithDevices to false.
    EXPECT_THROW(await(broken.call->start(false, {})), WebRtcError);

    CallRig untagged("A");
    untagged.stack->failLocalStream = true;
    EXPECT_TRUE(await(untagged.call->startWithDevices(false, {})));
    untagged.call->meet("B");
    untagged.settle("B");
    // Without the local stream the microphone track is still added, with an empty stream list
    // where "df-A" would stand, and the offer goes out as usual.
    EXPECT_EQ(untagged.recorded("pc1 add audio track=mic streams="), 1);
    EXPECT_EQ(untagged.sentTo("B"), QStringList { "offer" });
}

TEST(CallStart, WhatACloseDuringTheStartFindsLaterIsLetGo)
{
    CallRig a("A");
    // The held capture keeps the start waiting for its microphone. settle() runs it up to that
    // point, so the close falls in the middle of the start and has to finish while the capture is
    // still pending.
    a.stack->holdCapture = std::make_shared<SharedResult<>>();
    auto starting = start(a.call->startWithDevices(true, {}));
    settle();
    await(a.call->close());
    a.stack->holdCapture->succeed();
    finish(starting);

    ASSERT_EQ(a.stack->captures.size(), 1) << "no camera asked for after the close";
    // The microphone arrived after the close had run, so the resumed start has to stop its track
    // and release its stream itself; otherwise the device would stay open with no call to own it.
    EXPECT_TRUE(a.stack->track("mic")->stopped);
    EXPECT_TRUE(a.stack->stream("mic")->released);
    EXPECT_TRUE(a.stack->stream("df-A")->released);
    EXPECT_TRUE(a.stack->renderers.first()->disposed);
    EXPECT_FALSE(a.call->hasMic());
}

TEST(CallMedia, TwoSwitchesOnOpenOneCamera)
{
    CallRig a("A");
    a.start();
    // The hold is set after the start, so the microphone is already open and just the two camera
    // captures wait. Both switches therefore ask for a camera before either has one.
    a.stack->holdCapture = std::make_shared<SharedResult<>>();
    auto first = start(a.call->setCam(true));
    auto second = start(a.call->setCam(true));
    settle();
    a.stack->holdCapture->succeed();
    finish(first);
    finish(second);

    ASSERT_EQ(a.stack->captures.size(), 3); // the microphone and two cameras
    // Captures are listed in the order they were asked for: 0 is the microphone, 1 the first
    // camera, 2 the second. The first camera is kept and shown; the second is stopped and its
    // stream released, or it would keep running unseen.
    const auto kept = a.stack->captures[1]->tracks().first();
    const auto spare = std::static_pointer_cast<FakeTrack>(a.stack->captures[2]->tracks().first());
    EXPECT_TRUE(a.call->hasCam());
    EXPECT_FALSE(std::static_pointer_cast<FakeTrack>(kept)->stopped);
    EXPECT_TRUE(spare->stopped);
    EXPECT_TRUE(a.stack->captures[2]->released);
    EXPECT_EQ(a.stack->renderers.first()->stream(), a.stack->captures[1]);
}

TEST(CallStart, TakesTheRelaysIceServersAsTheyCome)
{
    CallRig a("A");
    // Of the five entries two survive. A single string becomes a list of one, the number 5 among
    // the second entry's urls is skipped, and entries with empty urls, no urls or no object at all
    // are dropped. A missing username or credential reads as empty.
    await(a.call->start(false,
                        { Json { { "urls", "stun:one" } },
                          Json { { "urls", { "turn:two", 5, "turns:three" } },
                                 { "username", "u" },
                                 { "credential", "p" } },
                          Json { { "urls", Json::array() } },
                          Json { { "username", "nobody" } },
                          Json(5) }));
    a.call->meet("B");
    a.settle("B");
    ASSERT_EQ(a.stack->connections.size(), 1);
    const QList<IceServer> want { { { "stun:one" }, "", "" },
                                  { { "turn:two", "turns:three" }, "u", "p" } };
    EXPECT_EQ(a.stack->last()->configuration.iceServers, want);
}

TEST(CallMedia, TheMicrophoneSwitchesWithoutANewOffer)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    // The answer completes the first negotiation before the counts are taken, so anything recorded
    // afterwards could come only from the switch.
    a.call->handle("B", answerJson("an"));
    a.settle("B");
    const auto mic = a.stack->track("mic");
    // The stack records what is done to its connections. An unchanged length after muting shows
    // that no track was replaced and no offer made.
    const qsizetype recorded = a.stack->record->size();
    const int changes = a.changes;

    await(a.call->setMic(false));
    a.settle("B");
    EXPECT_FALSE(mic->enabled());
    EXPECT_FALSE(a.call->micOn());
    EXPECT_TRUE(a.call->hasMic());
    EXPECT_EQ(a.changes, changes + 1);
    EXPECT_EQ(a.stack->last()->transceiverOf(MediaKind::audio)->fakeSender->track(), mic)
        << "the track stays on the connection";
    EXPECT_EQ(a.stack->record->size(), recorded) << "nothing renegotiated";
    EXPECT_EQ(a.sentTo("B"), QStringList { "offer" });

    await(a.call->setMic(true));
    EXPECT_TRUE(mic->enabled());
    EXPECT_TRUE(a.call->micOn());
}

// A friend who mutes while the microphone is still opening stays muted once it opens, and their
// first connection carries the muted track.
TEST(CallMedia, AMuteBeforeTheMicrophoneOpensHolds)
{
    CallRig a("A");
    a.stack->holdCapture = std::make_shared<SharedResult<>>();
    auto starting = start(a.call->startWithDevices(false, {}));
    settle();
    // There is no track to disable yet, so the call has to remember the wish and apply it when the
    // capture arrives.
    await(a.call->setMic(false));
    a.stack->holdCapture->succeed();
    finish(starting);

    const auto mic = a.stack->track("mic");
    ASSERT_TRUE(mic);
    EXPECT_FALSE(mic->enabled());
    EXPECT_FALSE(a.call->micOn());
    EXPECT_TRUE(a.call->hasMic());
    a.call->meet("B");
    a.settle("B");
    // The muted track is attached from the first connection on, so unmuting later just enables it
    // and needs no new track on the sender.
    EXPECT_EQ(a.stack->last()->transceiverOf(MediaKind::audio)->fakeSender->track(), mic);

    await(a.call->setMic(true));
    EXPECT_TRUE(mic->enabled());
    EXPECT_TRUE(a.call->micOn());
}

// The rest of the newest recorded line that begins with `prefix`.
QString lastLine(const CallRig &rig, const QString &prefix)
{
    for (auto it = rig.stack->record->crbegin(); it != rig.stack->record->crend(); ++it) {
        if (it->startsWith(prefix))
            return it->mid(prefix.size());
    }
    // Empty means that no such line was recorded. That differs from the word "nothing", which the
    // stack records when a sender's track is taken away.
    return {};
}

// A offers to C and answers 0; every step shows what both video senders carry and how the self
// view shows it.
TEST(CallMedia, CameraAndScreenTakeTurnsOnEverySender)
{
    CallRig a("A");
    a.start();
    // Ids compare as text: "A" sorts before "C", so A offers to C, while "0" sorts before "A", so
    // A waits for its offer. This covers both ways a video sender comes about, by adding a
    // transceiver and by answering one.
    a.call->meet("C");
    a.call->meet("0");
    a.call->handle("0", offerJson("from-zero"));
    a.settle("C");
    a.settle("0");
    ASSERT_EQ(a.stack->connections.size(), 2);

    struct Step
    {
        const char *what;
        std::function<void()> act;
        QString sends; // on both connections
        QString limits; // the last limits written
        std::optional<CallView> self;
        QString shows; // what the self renderer shows
    };
    const auto renderer = [&] { return a.stack->renderers.first(); };
    // The self view fills its frame for the camera and fits whole for a screen, on the same
    // renderer. The views are built along with the table, which works because the start has
    // already made that renderer.
    const auto cover = [&] { return CallView { renderer(), VideoFit::cover, true }; };
    const auto contain = [&] { return CallView { renderer(), VideoFit::contain, false }; };
    // The number after the slash matches the frame rate asked of the capture: 24 for the camera,
    // 20 for a shared screen.
    const QString camLimits = "600000/24 balanced";
    const QString screenLimits = "2500000/20 maintain-framerate";
    const QList<Step> steps {
        { "camera on", [&] { await(a.call->setCam(true)); }, "cam", camLimits, cover(), "cam" },
        { "share a screen",
          [&] { EXPECT_EQ(await(a.call->shareScreen("s1")), std::nullopt); },
          "screen:s1",
          screenLimits,
          contain(),
          "screen:s1" },
        { "camera off while sharing",
          [&] { await(a.call->setCam(false)); },
          "screen:s1",
          screenLimits,
          contain(),
          "screen:s1" },
        { "camera on while sharing",
          [&] { await(a.call->setCam(true)); },
          "screen:s1",
          screenLimits,
          contain(),
          "screen:s1" },
        { "stop sharing with the camera on",
          [&] { await(a.call->stopSharing()); },
          "cam",
          camLimits,
          cover(),
          "cam" },
        { "share another screen",
          [&] { EXPECT_EQ(await(a.call->shareScreen("s2")), std::nullopt); },
          "screen:s2",
          screenLimits,
          contain(),
          "screen:s2" },
        { "camera off, then stop sharing",
          [&] {
              // With the camera already off there is nothing to fall back to when the share ends:
              // the senders carry nothing and the self view goes, yet the last limits written are
              // the camera's again.
              await(a.call->setCam(false));
              await(a.call->stopSharing());
          },
          "nothing",
          camLimits,
          std::nullopt,
          "nothing" },
    };
    // The steps share one call and each starts from the state the last one left, so their order
    // matters. While a screen is shared it wins over the camera: switching the camera off and on
    // changes neither senders nor self view.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        for (const auto &pc : a.stack->connections) {
            EXPECT_EQ(lastLine(a, pc->name() + " video sends "), step.sends);
            // This reads the newest limits written, so a step that writes none passes as long as
            // the earlier ones still apply.
            EXPECT_EQ(lastLine(a, pc->name() + " video limits "), step.limits);
        }
        EXPECT_EQ(a.call->selfView(), step.self);
        EXPECT_EQ(renderer()->stream() ? renderer()->stream()->id() : "nothing", step.shows);
    }
    EXPECT_TRUE(a.stack->track("screen:s1")->stopped);
    EXPECT_TRUE(a.stack->track("screen:s2")->stopped);
    EXPECT_EQ(a.sentTo("C"), QStringList { "offer" }) << "switching tracks renegotiates nothing";
    EXPECT_EQ(a.sentTo("0"), QStringList { "answer" });
    ASSERT_TRUE(a.stack->lastDisplayMedia);
    EXPECT_EQ(a.stack->lastDisplayMedia->sourceId, "s2");
    EXPECT_EQ(a.stack->lastDisplayMedia->frameRate, 20);
    EXPECT_EQ(a.stack->lastDisplayMedia->maxWidth, 1920);
    EXPECT_EQ(a.stack->lastDisplayMedia->maxHeight, 1080);

    // A connection made while sharing sends the screen from its first offer.
    EXPECT_EQ(await(a.call->shareScreen("s3")), std::nullopt);
    // D sorts after A and is offered to, as pc3; 1 sorts before A and is answered, as pc4. The
    // offerer adds its transceiver with the screen already on it, while the answerer puts the
    // screen on the sender that the offer brought.
    a.call->meet("D");
    a.call->meet("1");
    a.call->handle("1", offerJson("from-one"));
    a.settle("D");
    a.settle("1");
    EXPECT_EQ(a.recorded("pc3 add video track=screen:s3 streams=df-A"), 1);
    EXPECT_EQ(a.recorded("pc3 video limits 2500000/20 maintain-framerate"), 1);
    EXPECT_EQ(a.recorded("pc4 video sends screen:s3"), 1);
    EXPECT_EQ(a.recorded("pc4 video limits 2500000/20 maintain-framerate"), 1);
}

TEST(CallMedia, AFailedShareKeepsTheEarlierOne)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    // A blank source opens a stream that holds nothing to share; a failing one does not open.
    // shareScreen answers each with its own sentence for the user, and with nullopt when it
    // worked.
    a.stack->blankSources.insert("empty");
    a.stack->failingSources.insert("broken");
    EXPECT_EQ(await(a.call->shareScreen("empty")), "Nothing to share was found.");
    EXPECT_FALSE(a.call->hasScreen());

    EXPECT_EQ(await(a.call->shareScreen("s1")), std::nullopt);
    // The same failure again, now with s1 running: the new stream is released and s1 keeps its
    // track, unstopped, on the sender. The earlier share may be let go only after the new one has
    // proved usable.
    EXPECT_EQ(await(a.call->shareScreen("empty")), "Nothing to share was found.");
    EXPECT_TRUE(a.stack->stream("screen:empty")->released);
    EXPECT_EQ(await(a.call->shareScreen("broken")),
              "Your screen could not be shared. Please try again.");
    EXPECT_TRUE(a.call->hasScreen());
    EXPECT_FALSE(a.stack->track("screen:s1")->stopped);
    EXPECT_EQ(a.stack->last()->videoSender()->track(), a.stack->track("screen:s1"));
}

TEST(CallMedia, LimitsAreWrittenOnlyWhereTheSenderHasAnEncoding)
{
    CallRig b("B");
    b.start();
    b.call->meet("A");
    b.call->handle("A", offerJson("o"));
    b.settle("A");
    const auto sender = b.stack->last()->videoSender();
    // The one write so far comes from answering A's offer.
    ASSERT_EQ(sender->parameterWrites, 1);
    EXPECT_EQ(sender->current.degradationPreference, DegradationPreference::balanced);
    // Without an encoding there is nothing to put limits on. The camera track still goes onto the
    // sender, but the write count stays at 1.
    sender->current.encodings.clear();
    await(b.call->setCam(true));
    EXPECT_EQ(sender->track(), b.stack->track("cam"));
    EXPECT_EQ(sender->parameterWrites, 1);
}

TEST(CallViews, APeersVideoShowsOnceItArrives)
{
    CallRig b("D"); // after A and C, so it answers both
    b.start();
    EXPECT_EQ(b.call->selfView(), std::nullopt) << "no camera, no share";
    b.call->meet("A");
    b.call->meet("C");
    b.call->handle("A", offerJson("a"));
    b.call->handle("C", offerJson("c"));
    b.settle("A");
    b.settle("C");
    const auto fromA = b.stack->connections[0];
    const auto fromC = b.stack->connections[1];
    // Renderer 0 is the self view's; the peers' follow in the order their connections were made, A
    // then C.
    const auto rendererA = b.stack->renderers[1];
    const auto rendererC = b.stack->renderers[2];

    EXPECT_EQ(b.call->viewOf("A"), std::nullopt);
    fromA->emitTrack(MediaKind::audio, true);
    b.settle();
    EXPECT_EQ(b.call->viewOf("A"), std::nullopt) << "sound plays without a view";

    const int changes = b.changes;
    fromA->emitTrack(MediaKind::video, true);
    b.settle();
    EXPECT_EQ(b.call->viewOf("A"), (CallView { rendererA, VideoFit::cover, false }));
    // The camera view and the screen view of a peer share one renderer and differ in fit: cover
    // for the first, contain for the second.
    EXPECT_EQ(b.call->screenOf("A"), (CallView { rendererA, VideoFit::contain, false }));
    EXPECT_EQ(rendererA->stream()->id(), "pc1-remote");
    EXPECT_GT(b.changes, changes);

    // Without a stream the track goes into one local stream per peer, made once.
    fromC->emitTrack(MediaKind::video, false);
    // The second track must join the stream made for the first: "df-in-C" is recorded once and
    // ends with two tracks.
    fromC->emitTrack(MediaKind::video, false);
    b.settle();
    EXPECT_EQ(b.recorded("stream df-in-C"), 1);
    EXPECT_EQ(rendererC->stream(), b.stack->stream("df-in-C"));
    EXPECT_EQ(b.stack->stream("df-in-C")->tracks().size(), 2);
    EXPECT_EQ(b.call->viewOf("Z"), std::nullopt);

    // Forgetting C must free everything made for C, including the local stream that the call
    // itself created, and leave A's connection alone.
    b.call->forget("C");
    b.settle();
    EXPECT_EQ(b.call->viewOf("C"), std::nullopt);
    EXPECT_TRUE(rendererC->disposed);
    EXPECT_EQ(rendererC->stream(), nullptr);
    EXPECT_TRUE(b.stack->stream("df-in-C")->released);
    EXPECT_TRUE(fromC->closed);
    EXPECT_EQ(b.call->peers(), QStringList { "A" });
}

StatsReport report(const QString &type, const QString &kind, QVariant level)
{
    // The level is a QVariant so that a report can also carry text or no value at all, as a real
    // one might.
    return { type + kind, type, { { "kind", kind }, { "audioLevel", level } } };
}

TEST(CallLoudness, IsTheLoudestFriendsInboundAudio)
{
    CallRig b("E"); // after those who call it, so it answers them
    b.start();
    EXPECT_EQ(await(b.call->friendsLoudness()), 0.0) << "nobody to hear";
    for (const QString from : { "A", "C", "D" }) {
        b.call->meet(from);
        b.call->handle(from, offerJson(from));
        b.settle(from);
    }
    // Of A's reports just the 0.2 counts. The video, outbound, text and empty ones must be
    // skipped, or A would read as 0.9, 0.8 or 0.7.
    b.stack->connections[0]->reports = {
        report("inbound-rtp", "audio", 0.2),        report("inbound-rtp", "video", 0.9),
        report("outbound-rtp", "audio", 0.8),       report("inbound-rtp", "audio", QString("0.7")),
        report("inbound-rtp", "audio", QVariant()),
    };
    b.stack->connections[1]->reports = { report("inbound-rtp", "audio", 0.35) };
    b.stack->connections[2]->reports = { report("inbound-rtp", "audio", 0.95) };
    b.stack->connections[2]->failStats = true; // counts as silent
    // A gives 0.2, C 0.35 and D nothing, since D's statistics fail despite the 0.95 set on them;
    // the loudest of these is 0.35.
    EXPECT_DOUBLE_EQ(await(b.call->friendsLoudness()), 0.35);
}

TEST(CallScreens, ListsScreensAndTitledWindowsInTheCapturersOrder)
{
    CallRig a("A");
    a.start();
    a.stack->sources = {
        { "w1", "Editor", CaptureSourceKind::window, QByteArray("png") },
        { "s0", "Screen 0", CaptureSourceKind::screen, std::nullopt },
        { "w2", "", CaptureSourceKind::window, std::nullopt },
        { "w3", "  \t", CaptureSourceKind::window, std::nullopt },
        { "w4", "Terminal", CaptureSourceKind::window, std::nullopt },
    };
    // Windows whose title is empty or just white space are left out, so w2 and w3 go. The screen
    // keeps its place between the windows but is listed as "Entire screen" instead of its own
    // name.
    const QList<ScreenChoice> want {
        { "w1", "Editor", false, QByteArray("png") },
        { "s0", "Entire screen", true, std::nullopt },
        { "w4", "Terminal", false, std::nullopt },
    };
    EXPECT_EQ(await(a.call->screens()), want);
    EXPECT_EQ(a.stack->sourceRequest, "screen,window 320x180");

    a.stack->failSources = true;
    // A capturer that fails gives an empty list rather than an exception, and the list from the
    // earlier success is not handed out again.
    EXPECT_TRUE(await(a.call->screens()).isEmpty());
}

} // namespace
