// The companion's window state machine against a host that records every window call, on the
// fake clock: modes, the overlay's layout and cropping, click-through and the pointer polls,
// putting a lost or drifted window back, and hiding from captures.

#include "desktop/companion_controller.h"
#include "desktop/tests/recording_host.h"

#include <df_motion/character/motion_budget.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

using namespace std::chrono_literals;

namespace df {
namespace {

using testing::RecordingHost;

// Gives each test its own controller on a fake clock and a recording host. The controller is built
// from the host, clock and budget, so it must stay declared after them. Time moves only through
// clock.advance(), which makes poll counts and waits exact.
class Companion : public ::testing::Test
{
protected:
    Companion()
    {
        // With a tray present openApp() and closeRequested() can float; tests of the other case
        // switch it off themselves.
        controller.setTrayAvailable(true);
        controller.setLogger([this](const QString &line) { log << line; });
    }

    void apply(DesiredWindow desired) { testing::await(controller.apply(desired)); }
    // The cropped overlay, laid out afresh; the window calls so far are forgotten.
    void floatCropped()
    {
        // Starts with the whole screen covered; the window is cropped only once a test calls
        // setView().
        apply(DesiredOverlay { false });
        host.calls.clear();
        log.clear();
    }
    int countOf(const QString &call) const { return int(host.calls.count(call)); }

    testing::FakeClock clock;
    RecordingHost host;
    MotionBudget budget { clock };
    CompanionController controller { host, clock, budget };
    QStringList log;
};

// Walks openApp() through both outcomes and then asks to close without a tray, each part starting
// from the state the last one left.
TEST_F(Companion, OpeningTheAppFloatsThePanelOnlyWithATrayAndFriendsKeptWithTheApp)
{
    testing::await(controller.openApp());
    EXPECT_EQ(controller.mode(), CompanionMode::floating);
    EXPECT_TRUE(controller.panelOpen());
    EXPECT_EQ(log, QStringList { QStringLiteral("panel: open") });
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("focus") }) << "focused, nothing applied";
    // Opening the panel changes the mode but not the desired window; the overlay comes with a
    // later apply(), which the driver makes when it hears changed().
    EXPECT_EQ(controller.desired(), DesiredWindow(DesiredNormal {}));

    controller.setKeepFriendsWithApp(false);
    testing::await(controller.openApp());
    EXPECT_EQ(controller.mode(), CompanionMode::normal);
    EXPECT_FALSE(controller.panelOpen());
    EXPECT_EQ(host.calls.last(), QStringLiteral("showNormal"));

    controller.setTrayAvailable(false);
    const auto floats = testing::start(controller.closeRequested());
    ASSERT_TRUE(floats->done);
    // False tells the caller that the app did not go floating. The check of done above must come
    // first, as value is read through without a test.
    EXPECT_FALSE(*floats->value);
    EXPECT_EQ(controller.mode(), CompanionMode::normal);
}

// Runs one controller through a chain of steps and counts the signals after each, so a missing
// signal and a doubled one both fail.
TEST_F(Companion, ListenersHearOnlyARealChangeOfTheModeThePanelOrTheAssistant)
{
    QStringList heard;
    QObject::connect(&controller, &CompanionController::changed, [&] {
        heard << QStringLiteral("%1 panel %2 assistant %3")
                     .arg(controller.mode() == CompanionMode::floating ? QStringLiteral("floating")
                                                                       : QStringLiteral("normal"))
                     .arg(int(controller.panelOpen()))
                     .arg(int(controller.fennetOpen()));
    });
    struct Step
    {
        const char *what;
        std::function<void()> run;
        bool told;
    };
    // Each row relies on the state left by the rows before it: closing again is silent only
    // because the window already floats. Moving or adding a row changes what the later ones should
    // expect.
    const std::vector<Step> steps = {
        { "the panel opens", [&] { testing::await(controller.openApp()); }, true },
        { "the panel opened again", [&] { testing::await(controller.openApp()); }, false },
        { "the assistant opens", [&] { controller.setFennetOpen(true); }, true },
        { "opening the app closes the assistant",
          [&] { testing::await(controller.openApp()); },
          true },
        { "the window closes: floating",
          [&] { testing::await(controller.closeRequested()); },
          true },
        { "closed again", [&] { testing::await(controller.closeRequested()); }, false },
        { "the panel put away while none shows", [&] { controller.closePanel(); }, false },
        { "back to the window", [&] { testing::await(controller.toWindow()); }, true },
        { "the window opened while it shows",
          [&] {
              // Without friends kept with the app, openApp() takes the way to the ordinary window.
              // Mode, panel and assistant are already as it wants them, so nothing is told.
              controller.setKeepFriendsWithApp(false);
              testing::await(controller.openApp());
          },
          false },
    };
    for (const Step &step : steps) {
        const qsizetype before = heard.size();
        step.run();
        EXPECT_EQ(heard.size() - before, step.told ? 1 : 0) << step.what;
    }
    // One line for each of the five rows marked true, with the state already in place when the
    // signal came.
    EXPECT_EQ(heard,
              (QStringList { QStringLiteral("floating panel 1 assistant 0"),
                             QStringLiteral("floating panel 1 assistant 1"),
                             QStringLiteral("floating panel 1 assistant 0"),
                             QStringLiteral("floating panel 0 assistant 0"),
                             QStringLiteral("normal panel 0 assistant 0") }));
}

// Takes the window from normal over both overlays to hidden and back, checking the host calls at
// each change.
TEST_F(Companion, TheOverlayIsLaidOutOnceAndLeavingItStopsThePolls)
{
    int changes = 0;
    QObject::connect(&controller, &CompanionController::changed, [&] { ++changes; });
    apply(DesiredOverlay { false });
    // The same window again must cost nothing, as the driver applies on every change: one log line
    // and one showOverlay are expected for both calls.
    apply(DesiredOverlay { false });
    EXPECT_EQ(log, QStringList { QStringLiteral("window: DesiredNormal -> DesiredOverlay") });
    EXPECT_EQ(host.calls,
              (QStringList { QStringLiteral("showOverlay 0,0 1920x1080"),
                             QStringLiteral("clickThrough on") }));
    EXPECT_EQ(controller.overlayBox(), (Box { 0, 0, 1920, 1080 }));
    EXPECT_EQ(controller.overlaySize(), QSizeF(1920, 1080));
    // The work area is 1040 high in a screen of 1080, and the 40 pixels left over lie below it,
    // hence the bottom edge.
    EXPECT_EQ(controller.workArea(), QRectF(0, 0, 1920, 1040));
    EXPECT_EQ(controller.taskbarEdge(), DockEdge::bottom);

    // The full overlay takes clicks; it is not laid out again.
    apply(DesiredOverlay { true });
    EXPECT_EQ(host.calls.last(), QStringLiteral("clickThrough off"));
    EXPECT_EQ(countOf(QStringLiteral("showOverlay 0,0 1920x1080")), 1);

    host.cursorAt = QPointF(700, 300);
    clock.advance(250ms); // no position so far: the slow poll
    EXPECT_EQ(controller.pointer(), QPointF(700, 300));
    apply(DesiredHidden {});
    EXPECT_EQ(host.calls.last(), QStringLiteral("hide"));
    EXPECT_FALSE(controller.pointer());
    const int reads = host.cursorReads;
    // At the slow pace of 250 ms these five seconds would have brought 20 reads.
    clock.advance(5s);
    EXPECT_EQ(host.cursorReads, reads) << "no polls while no overlay shows";

    apply(DesiredNormal {});
    // The order counts: the window takes clicks again before it is shown as the ordinary one.
    EXPECT_EQ(host.calls.mid(host.calls.size() - 2),
              (QStringList { QStringLiteral("clickThrough off"), QStringLiteral("showNormal") }));
    EXPECT_EQ(log.last(), QStringLiteral("window: DesiredHidden -> DesiredNormal"));
    // The driver applies whenever the controller tells a change, so a signal from apply() would
    // lead straight back into it.
    EXPECT_EQ(changes, 0) << "applying never tells the controller's own listeners";
}

// Covers how a requested view becomes window bounds: rounded outwards to a grid, cropped only
// while that is well below the whole overlay, and ignored when it lies outside.
TEST_F(Companion, TheViewIsSnappedToTheGridAndNotCroppedPastFourFifths)
{
    floatCropped();
    controller.setView(QRectF(10, 10, 100, 50));
    clock.advance(1499ms);
    EXPECT_TRUE(host.calls.isEmpty()) << "a shrink waits";
    clock.advance(1ms);
    // The view spans 10 to 110 across and 10 to 60 down. Rounded outwards to multiples of 32 that
    // is 0 to 128 and 0 to 64.
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("bounds 0,0 128x64") });
    EXPECT_EQ(controller.view(), QRectF(0, 0, 128, 64));

    // Just under four fifths of the overlay is still cropped; growth shows at once.
    controller.setView(QRectF(0, 0, 1600, 1000));
    // The share is one of area, not of width: 1600x1024 is about 79 percent of 1920x1080, although
    // 1600 alone is more than four fifths of 1920.
    EXPECT_EQ(host.calls.last(), QStringLiteral("bounds 0,0 1600x1024"));
    // At four fifths or more the whole overlay shows.
    controller.setView(QRectF(0, 0, 1800, 1000));
    EXPECT_EQ(host.calls.last(), QStringLiteral("bounds 0,0 1920x1080"));
    EXPECT_FALSE(controller.view());
    // Nothing to crop to.
    controller.setView(QRectF(3000, 10, 100, 50));
    clock.advance(5s);
    EXPECT_EQ(host.calls.last(), QStringLiteral("bounds 0,0 1920x1080"));
    EXPECT_FALSE(controller.view());
}

// Follows the 1500 ms wait before a shrink through a repeated request and through growth that
// arrives in the middle of it.
TEST_F(Companion, GrowthShowsAtOnceAShrinkWaitsAndNewGrowthCancelsIt)
{
    floatCropped();
    // Settles the window at 128x64 first, so that the next request counts as growth.
    controller.setView(QRectF(10, 10, 100, 50));
    clock.advance(1500ms);
    host.calls.clear();

    controller.setView(QRectF(0, 0, 300, 60));
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("bounds 0,0 320x64") });

    // The same shrink asked again does not restart its wait.
    controller.setView(QRectF(0, 0, 100, 50));
    clock.advance(1000ms);
    // Comes 1000 ms into the wait. The crop still lands 500 ms later, at 1500 ms from the first
    // request; a restarted wait would need until 2500.
    controller.setView(QRectF(0, 0, 100, 50));
    clock.advance(500ms);
    EXPECT_EQ(host.calls.last(), QStringLiteral("bounds 0,0 128x64"));

    // Growth during a waiting shrink: shown at once as the union, then cut to what was asked.
    controller.setView(QRectF(0, 0, 300, 60));
    host.calls.clear();
    controller.setView(QRectF(0, 0, 100, 50));
    clock.advance(1000ms);
    // Snapped, this is 192 to 512 across and 0 to 128 down. Joined with the 320x64 now showing it
    // gives 0,0 512x128, so nothing visible is cut off while the window grows.
    controller.setView(QRectF(200, 0, 300, 100));
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("bounds 0,0 512x128") });
    // The dropped shrink would have fired 500 ms into this stretch. The new cut has its own 1500
    // ms, counted from the growth.
    clock.advance(1499ms);
    EXPECT_EQ(host.calls.size(), 1) << "the earlier shrink was dropped";
    clock.advance(1ms);
    EXPECT_EQ(host.calls.last(), QStringLiteral("bounds 192,0 320x128"));
    clock.advance(10s);
    // Two calls in all, the union and the final cut; once the bounds match the request nothing
    // more is sent.
    EXPECT_EQ(host.calls.size(), 2);
    EXPECT_EQ(controller.view(), QRectF(192, 0, 320, 128));
}

// Moves the cursor from far away to near, onto the character, off it and finally to no position,
// checking poll pace, click-through and wakefulness at each place.
TEST_F(Companion, TheCursorOnACharacterWakesItAndTakesClicksSentOnlyOnChange)
{
    QObject listener;
    budget.addListener(&listener, [] {});
    controller.setHitTest([](QPointF point) { return QRectF(100, 900, 150, 150).contains(point); });
    host.cursorAt = QPointF(1000, 500);
    floatCropped();
    controller.setView(QRectF(100, 900, 150, 150)); // snapped to 96,896 160x160
    clock.advance(1500ms);
    ASSERT_EQ(controller.view(), QRectF(96, 896, 160, 160));

    // Far from the view: polled every 250 ms.
    clock.advance(250ms); // the next poll sees the new view
    int reads = host.cursorReads;
    clock.advance(1000ms);
    // 1000 ms at 250 ms a poll makes 4 reads.
    EXPECT_EQ(host.cursorReads - reads, 4);

    // Within 120 pixels of the view: every 50 ms, still passing clicks through.
    host.cursorAt = QPointF(360, 870);
    // The change of pace is noticed only at the next slow poll, so one full slow interval passes
    // before counting.
    clock.advance(250ms);
    reads = host.cursorReads;
    clock.advance(1000ms);
    EXPECT_EQ(host.cursorReads - reads, 20);
    host.calls.clear();

    // On the character: clickable, sent once; it stays awake for as long as the cursor rests.
    host.cursorAt = QPointF(150, 950);
    clock.advance(50ms);
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("clickThrough off") });
    // The cursor rests for some 800 quick polls. Each hit keeps the budget awake, but the host
    // hears of click-through only when it changes.
    clock.advance(40s);
    EXPECT_TRUE(budget.awake());
    EXPECT_EQ(host.calls.size(), 1);

    // Just 44 pixels right of the view, so the quick poll goes on and notices within 50 ms, while
    // the hit test, which ends at 250, no longer matches.
    host.cursorAt = QPointF(300, 950);
    clock.advance(50ms);
    EXPECT_EQ(host.calls.last(), QStringLiteral("clickThrough on"));
    clock.advance(30s);
    EXPECT_EQ(host.calls.size(), 2);
    EXPECT_FALSE(budget.awake()) << "off the character nothing wakes it";

    // No cursor position: click-through and the slow poll.
    host.cursorAt.reset();
    clock.advance(250ms);
    reads = host.cursorReads;
    clock.advance(1000ms);
    EXPECT_EQ(host.cursorReads - reads, 4);
    EXPECT_FALSE(controller.pointer());
}

// The cursor stays at one spot and no hit test is set, so only the drag and the panel can make the
// overlay take clicks.
TEST_F(Companion, OverThePanelOrDuringADragTheOverlayTakesClicks)
{
    host.cursorAt = QPointF(800, 400);
    floatCropped();
    EXPECT_EQ(controller.clickThrough(), true);
    controller.setInteracting(true);
    // Calling check() directly applies the new state at once instead of waiting for the next poll.
    testing::await(controller.check());
    EXPECT_EQ(controller.clickThrough(), false);
    controller.setInteracting(false);
    testing::await(controller.openApp()); // the panel opens over the overlay
    // Spans 600 to 1000 across and 200 to 700 down, so the cursor at 800,400 lies inside.
    controller.setPanelRect(QRectF(600, 200, 400, 500));
    testing::await(controller.check());
    EXPECT_EQ(controller.clickThrough(), false);
    // The rectangle is not reset here: a closed panel must stop counting even though its last
    // place is still known.
    controller.closePanel();
    testing::await(controller.check());
    EXPECT_EQ(controller.clickThrough(), true);
}

// Checks the tolerance, the limit on repeated corrections and what lifts that limit.
TEST_F(Companion, ADriftedOverlayIsMovedBackAtMostThriceInARow)
{
    testing::await(controller.init());
    floatCropped();

    // Off by two pixels in x and in height, the most that is still accepted.
    host.boundsAt = Box { 2, 0, 1920, 1078 };
    clock.advance(1s);
    EXPECT_TRUE(log.isEmpty()) << "two pixels are left alone";

    for (int run = 0; run < 5; ++run) {
        // Set anew in each run, so the window is adrift again whatever the last correction did.
        // Five runs then give only three corrections.
        host.boundsAt = Box { -2.5, 40.5, 1919.5, 1000.4 };
        clock.advance(1s);
    }
    // The log shows whole pixels: -2.5 becomes -3, 40.5 becomes 41, 1919.5 becomes 1920 and 1000.4
    // becomes 1000.
    const QString line
        = QStringLiteral("window drifted: wanted 0,0 1920x1080, found -3,41 1920x1000");
    EXPECT_EQ(log, (QStringList { line, line, line }));
    EXPECT_EQ(countOf(QStringLiteral("bounds 0,0 1920x1080")), 3);

    // Found in place once, the fixes start again.
    host.boundsAt = Box { 0, 0, 1920, 1080 };
    clock.advance(1s);
    // Three pixels in y is one more than the tolerance. The single check in place before it reset
    // the count, so this is corrected as the fourth in all.
    host.boundsAt = Box { 0, 3, 1920, 1080 };
    clock.advance(1s);
    EXPECT_EQ(log.size(), 4);
    EXPECT_EQ(countOf(QStringLiteral("bounds 0,0 1920x1080")), 4);
}

// The host notes the flag of each rescue request: true asks for minimised windows too, false only
// for one off every screen.
TEST_F(Companion, ALostWindowIsPutBackButAMinimiseTheAppLetHappenStays)
{
    testing::await(controller.init());
    host.rescues = true;
    clock.advance(1s);
    EXPECT_EQ(
        log,
        QStringList { QStringLiteral(
            "window was lost (minimized or off-screen) while DesiredNormal; putting it back") });
    EXPECT_EQ(host.calls.last(), QStringLiteral("showNormal"));
    EXPECT_EQ(host.rescueAsked, QList<bool> { true });

    // Minimised without a tray: the runner is asked to bring back only a window off every
    // screen, so the minimised one stays iconic.
    controller.leftMinimised();
    host.rescues = false;
    host.calls.clear();
    clock.advance(5s);
    // One request a second for five seconds, all with false; mid(1) leaves out the request made
    // before the minimise.
    EXPECT_EQ(host.rescueAsked.mid(1), QList<bool>(5, false));
    EXPECT_TRUE(host.calls.isEmpty());

    // Shown again by the app, it is kept as before.
    controller.setTrayAvailable(false);
    testing::await(controller.openApp());
    EXPECT_EQ(host.calls, QStringList { QStringLiteral("showNormal") });
    clock.advance(1s);
    EXPECT_EQ(host.rescueAsked.last(), true);

    // A hidden window is nobody's to rescue.
    apply(DesiredHidden {});
    const qsizetype asked = host.rescueAsked.size();
    clock.advance(3s);
    EXPECT_EQ(host.rescueAsked.size(), asked);
}

// A 48 pixel strip on the left must move the work area but not the overlay, which still covers the
// whole screen.
TEST_F(Companion, ATaskbarOnTheLeftShapesTheWorkAreaAndTheCursorOverIt)
{
    host.area = Box { 48, 0, 1872, 1080 };
    floatCropped();
    EXPECT_EQ(controller.taskbarEdge(), DockEdge::left);
    EXPECT_EQ(controller.overlayBox(), (Box { 0, 0, 1920, 1080 }));
    EXPECT_EQ(controller.workArea(), QRectF(48, 0, 1872, 1080));

    struct Case
    {
        std::optional<QPointF> cursor;
        bool off;
    };
    // The boundary belongs to the work area: x 48 is inside and x 20 is over the taskbar. An
    // unknown cursor counts as off it.
    for (const Case &c : { Case { QPointF(20, 500), true },
                           Case { QPointF(48, 500), false },
                           Case { QPointF(900, 500), false },
                           Case { std::nullopt, true } }) {
        host.cursorAt = c.cursor;
        const auto off = testing::start(controller.pointerOffWorkArea());
        ASSERT_TRUE(off->done);
        EXPECT_EQ(*off->value, c.off) << (c.cursor ? c.cursor->x() : -1);
    }
}

// Compares a host that can exclude the window from captures with one that cannot; only the second
// needs to ask whether the screen is shared.
TEST_F(Companion, SharingIsPolledOnlyWhileTheWindowCannotBeKeptOutOfCaptures)
{
    int changes = 0;
    QObject::connect(&controller, &CompanionController::changed, [&] { ++changes; });
    host.exclusionWorks = true;
    testing::await(controller.keepOutOfCapturesNow(true));
    testing::await(controller.keepOutOfCapturesNow(true));
    clock.advance(10s);
    EXPECT_EQ(host.sharingReads, 0);
    EXPECT_EQ(countOf(QStringLiteral("exclude on")), 1) << "the same wish is not sent again";
    EXPECT_FALSE(controller.captureHides());

    // The wish is withdrawn first, because an unchanged one is not sent again and the failing host
    // would never be tried.
    testing::await(controller.keepOutOfCapturesNow(false));
    host.exclusionWorks = false;
    testing::await(controller.keepOutOfCapturesNow(true));
    EXPECT_EQ(host.sharingReads, 1) << "asked at once";
    clock.advance(4s);
    // One read at once and one every two seconds after it: 1 + 2 = 3 after four seconds.
    EXPECT_EQ(host.sharingReads, 3);
    EXPECT_FALSE(controller.sharing());

    host.sharingNowAnswer = true;
    clock.advance(2s);
    EXPECT_TRUE(controller.sharing());
    EXPECT_TRUE(controller.captureHides());
    // A further poll with the same answer must stay silent, so the count below is still 1.
    clock.advance(2s);
    EXPECT_EQ(changes, 1);

    // Withdrawing the wish clears the sharing state without waiting for a poll, tells it once and
    // ends the polling.
    testing::await(controller.keepOutOfCapturesNow(false));
    EXPECT_FALSE(controller.sharing());
    EXPECT_FALSE(controller.captureHides());
    EXPECT_EQ(changes, 2);
    const int reads = host.sharingReads;
    clock.advance(10s);
    EXPECT_EQ(host.sharingReads, reads);
}

// Each row sets facts that speak for different windows, so the result shows which rule comes
// first.
TEST(DesiredWindow, FirstMatchingRuleWins)
{
    using M = CompanionMode;
    struct Case
    {
        bool panel;
        int shown;
        bool captureHides;
        M mode;
        bool other;
        bool spark;
        DesiredWindow expected;
    };
    // Normal mode beats everything, and an open panel beats capture hiding, which in turn beats
    // people, other content and a spark. Of the rest a spark gives the full overlay, people or
    // other content the cropped one, and nothing at all hides the window.
    const std::vector<Case> cases = {
        { true, 3, true, M::normal, true, true, DesiredNormal {} },
        { true, 0, true, M::floating, false, false, DesiredOverlay { false } },
        { true, 0, true, M::floating, false, true, DesiredOverlay { true } },
        { false, 3, true, M::floating, true, true, DesiredHidden {} },
        { false, 0, false, M::floating, false, true, DesiredOverlay { true } },
        { false, 2, false, M::floating, false, false, DesiredOverlay { false } },
        { false, 0, false, M::floating, true, false, DesiredOverlay { false } },
        { false, 0, false, M::floating, false, false, DesiredHidden {} },
    };
    for (const Case &c : cases) {
        const DesiredWindow got
            = desiredWindow(c.panel, c.shown, c.captureHides, c.mode, c.other, c.spark);
        EXPECT_EQ(got, c.expected)
            << desiredName(got).toStdString() << " for panel " << c.panel << " shown " << c.shown
            << " capture " << c.captureHides << " other " << c.other << " spark " << c.spark;
    }
    // Guards the table itself: if overlays compared equal whatever their flag, the rows could not
    // tell the full one from the cropped one.
    EXPECT_NE(DesiredWindow(DesiredOverlay { true }), DesiredWindow(DesiredOverlay { false }));
}

// The strip between screen and work area gives the edge. With frame width 1920, an area from 40 to
// 1880 leaves 40 on both sides, and left wins over right.
TEST(TaskbarEdge, TheWidestGapWithTiesInTheirOrder)
{
    const Box frame { 0, 0, 1920, 1080 };
    struct Case
    {
        Box area;
        DockEdge expected;
    };
    // In the last row the area is larger than the frame, leaving gaps of 0 left and top, -80 right
    // and -20 below. No gap is positive, so the answer falls back to bottom, as it does for an
    // area equal to the frame.
    const std::vector<Case> cases = {
        { { 48, 0, 1872, 1080 }, DockEdge::left },
        { { 0, 0, 1920, 1080 }, DockEdge::bottom },
        { { 0, 0, 1920, 1040 }, DockEdge::bottom },
        { { 0, 40, 1920, 1040 }, DockEdge::top },
        { { 0, 0, 1872, 1080 }, DockEdge::right },
        { { 40, 0, 1840, 1080 }, DockEdge::left }, // left and right alike
        { { 40, 0, 1880, 1040 }, DockEdge::bottom }, // bottom and left alike
        { { 0, 0, 2000, 1100 }, DockEdge::bottom }, // no strip at all
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskbarEdgeOf(frame, c.area), c.expected)
            << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height;
}

} // namespace
} // namespace df
