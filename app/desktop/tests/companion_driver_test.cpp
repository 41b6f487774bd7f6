// The companion's driver over a central state on the fake network, a controller on a recording
// window host and the fake clock: which window it asks for as the phase, the settings, the feed,
// the shows, the reminders and the assistant change, and the panel once per sign-in.

#include "desktop/companion_controller.h"
#include "desktop/companion_driver.h"
#include "desktop/companion_feed.h"
#include "desktop/device_prefs.h"
#include "desktop/tests/recording_host.h"
#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "state/tests/fake_state.h"

#include <QTemporaryDir>
#include <df_motion/character/motion_budget.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::run;

// Wires a real driver, reminder centre, feed and controller to a recording host, so a test sees
// both the window the controller wants and the calls that reach the host. The driver and the
// reminder centre are made in begin() and not in the constructor, which leaves a test room to
// change the tray, the store or the logger before the first decision.
class Driver : public testing::FakeState
{
protected:
    Driver()
    {
        answerWithWorld(QStringLiteral("POST v2/moments"));
        controller.setTrayAvailable(true);
    }

    // The driver goes before everything it was given, whatever the order of the fields. Its two
    // callbacks read fields declared after it, which would otherwise end first.
    ~Driver() override { driver.reset(); }

    // Signed in (or not), with the driver made and its first decision taken.
    void begin(bool signedIn = true)
    {
        // With false the state only starts and signs in if the store holds a session, so a test
        // that wants to be signed out empties the store first.
        if (signedIn)
            startReady();
        else
            run(state->start());
        // Both are made once the state has started, so the driver's first decision already sees
        // the phase the test asked for. The driver takes a reference to the reminder centre, which
        // therefore comes first.
        reminders = std::make_unique<ReminderCenter>(prefs, *state);
        driver = std::make_unique<CompanionDriver>(
            CompanionDriver::Inputs { *reminders,
                                      controller,
                                      *state,
                                      device,
                                      feed,
                                      [this] { return fennetOn; },
                                      [this] { return callFloats; } });
        settle();
    }

    // Lets the driver's window operations run to their end.
    void settle()
    {
        // Handling the posted Qt events can start further work, so a single drain would not be
        // enough.
        drain();
        QCoreApplication::processEvents();
        drain();
    }

    void change(DeviceSettings::Changes changes)
    {
        // Builds on the settings in effect, so calls add up: after a change that turns sparks off,
        // a later one has to turn them on again by name.
        device.update(device.settings().copyWith(changes));
        settle();
    }

    DesiredWindow desired() const { return controller.desired(); }
    // A full overlay is the wide one a show needs; without the flag it is the cropped one.
    static DesiredWindow overlay(bool full = false) { return DesiredOverlay { full }; }

    // The order of these fields matters: the initialisers use the fields above them, and the
    // preferences file lives in the directory, which has to outlast it.
    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    DevicePrefs device { prefs };
    CompanionFeed feed { clock };
    testing::RecordingHost host;
    MotionBudget budget { clock };
    CompanionController controller { host, clock, budget };
    std::unique_ptr<ReminderCenter> reminders;
    std::unique_ptr<CompanionDriver> driver;
    // The driver reads these two through callbacks. Setting one tells nobody, so it counts from
    // the next decision on, which another change or a call of apply() brings about.
    bool fennetOn = true;
    bool callFloats = false;
};

TEST_F(Driver, SigningOutWhileFloatingBringsBackTheOrdinaryWindow)
{
    begin();
    // begin() leaves the app as the open panel, so this close puts the panel away and the app goes
    // on floating.
    run(controller.closeRequested());
    settle();
    ASSERT_EQ(controller.mode(), CompanionMode::floating);
    EXPECT_EQ(desired(), overlay()) << "Bea is always on screen";

    run(state->signOut());
    settle();
    EXPECT_EQ(controller.mode(), CompanionMode::normal);
    EXPECT_EQ(desired(), DesiredWindow(DesiredNormal {}));
    // Signing out clears the mark, so the next sign-in may open the panel again.
    EXPECT_FALSE(driver->autoPanelDone());
}

TEST_F(Driver, FloatingOnStartPutsTheNewPanelAwayAndTheLogSaysSo)
{
    QStringList log;
    // Set before begin(), or the lines about the panel opening would be lost.
    controller.setLogger([&log](const QString &line) { log << line; });
    // A restart while signed in: the sign-in opens the panel, then the start floats the app.
    begin();
    ASSERT_TRUE(controller.panelOpen());
    run(controller.closeRequested());
    settle();
    EXPECT_EQ(controller.mode(), CompanionMode::floating);
    EXPECT_FALSE(controller.panelOpen());
    EXPECT_EQ(desired(), overlay()) << "Bea is always on screen";
    // There is one window line only: the overlay lay under the open panel and stays wanted after
    // it, so putting the panel away changes no window.
    EXPECT_EQ(log,
              (QStringList { QStringLiteral("panel: open"),
                             QStringLiteral("window: DesiredNormal -> DesiredOverlay"),
                             QStringLiteral("panel: put away") }));

    // Closing the floating app again has nothing more to put away.
    log.clear();
    run(controller.closeRequested());
    settle();
    EXPECT_EQ(log, QStringList());
}

TEST_F(Driver, TheAppBecomesThePanelOncePerSignInWhileFriendsStayWithIt)
{
    begin();
    EXPECT_TRUE(driver->autoPanelDone());
    EXPECT_EQ(controller.mode(), CompanionMode::floating);
    EXPECT_TRUE(controller.panelOpen());
    EXPECT_EQ(desired(), overlay()) << "the overlay under the panel";
    EXPECT_TRUE(controller.keepFriendsWithApp());

    // The panel is open here, so the app goes back to being a window. The mark of this sign-in
    // stays set, which is why turning the setting on again below floats nothing.
    change({ .keepFriendsWithApp = false });
    EXPECT_FALSE(controller.keepFriendsWithApp());
    EXPECT_EQ(controller.mode(), CompanionMode::normal) << "the panel became the window";
    EXPECT_EQ(desired(), DesiredWindow(DesiredNormal {}));

    change({ .keepFriendsWithApp = true });
    EXPECT_EQ(controller.mode(), CompanionMode::normal) << "not again in this sign-in";

    run(state->signOut());
    settle();
    EXPECT_FALSE(driver->autoPanelDone());
    // The store gets a session again, so that starting the same state signs in a second time.
    store->stored = testing::sessionFor(testing::kMe, QStringLiteral("me@example.com"), clock);
    run(state->start());
    settle();
    EXPECT_EQ(controller.mode(), CompanionMode::floating) << "the next sign-in floats it again";
    EXPECT_TRUE(controller.panelOpen());
}

TEST_F(Driver, WithoutATrayTheAppNeverFloatsByItself)
{
    // Takes back what the constructor set, before the driver decides for the first time. The mark
    // stays clear because no panel was opened.
    controller.setTrayAvailable(false);
    begin();
    EXPECT_FALSE(driver->autoPanelDone());
    EXPECT_EQ(controller.mode(), CompanionMode::normal);
    EXPECT_EQ(desired(), DesiredWindow(DesiredNormal {}));
}

TEST_F(Driver, AShowWidensTheOverlayOnlyWhileSparksMayPlay)
{
    begin();
    controller.closePanel();
    settle();
    state->sparksAllowed = [] { return true; };
    state->preview(*state->catalogue().spark(QStringLiteral("stars")),
                   *state->personById(QStringLiteral("B1")),
                   QString());
    settle();
    // Without a running show the cropped overlay expected further down would prove nothing about
    // the settings.
    ASSERT_FALSE(state->shows().isEmpty());
    EXPECT_EQ(desired(), overlay(true));

    change({ .sparksEnabled = false });
    EXPECT_EQ(desired(), overlay(false)) << "sparks off";
    change({ .workMode = true, .sparksEnabled = true });
    // Work mode shows no characters either, so the window may be hidden and not just cropped; the
    // test rules out the full overlay alone.
    EXPECT_NE(desired(), overlay(true)) << "work mode";
}

TEST_F(Driver, AFloatingCallKeepsTheWindowUntilItLands)
{
    begin();
    controller.closePanel();
    settle();
    const DesiredWindow before = desired();
    callFloats = true;
    // Drops the calls made while signing in, so the list holds just what happens during the call.
    host.calls.clear();
    state->sparksAllowed = [] { return true; };
    state->preview(*state->catalogue().spark(QStringLiteral("stars")),
                   *state->personById(QStringLiteral("B1")),
                   QString());
    settle();
    ASSERT_FALSE(state->shows().isEmpty());
    EXPECT_EQ(desired(), before) << "the show waits while the call floats";
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(',').toStdString();

    callFloats = false;
    // Clearing the flag emits nothing, so the driver has to be asked. The show is still running,
    // and the overlay it had to wait for comes now.
    driver->apply();
    settle();
    EXPECT_EQ(desired(), overlay(true));
}

// The call took the ordinary window from the panel; whatever happens while it floats moves no
// window, and the decision after it starts from the ordinary window.
TEST_F(Driver, WhileACallFloatsNothingMovesTheWindowAndTheNextDecisionStartsFromTheWindow)
{
    // Here mode and after describe the state once the call has landed, not while it floats.
    struct Case
    {
        const char *name;
        std::function<void()> meanwhile;
        CompanionMode mode;
        DesiredWindow after;
    };
    // A spark leaves the ordinary window as it is, since it widens only an overlay, and the panel
    // has already come in this sign-in. Opening from the tray and closing to the tray do change
    // the mode during the call, but their overlay has to wait for the end of it.
    const QList<Case> cases {
        { "nothing", [] {}, CompanionMode::normal, DesiredNormal {} },
        { "a spark",
          [this] {
              state->sparksAllowed = [] { return true; };
              state->preview(*state->catalogue().spark(QStringLiteral("stars")),
                             *state->personById(QStringLiteral("B1")),
                             QString());
          },
          CompanionMode::normal,
          DesiredNormal {} },
        { "the tray opens the app",
          [this] { run(controller.openApp()); },
          CompanionMode::floating,
          DesiredOverlay {} },
        { "the window is closed to the tray",
          [this] { EXPECT_TRUE(run(controller.closeRequested())); },
          CompanionMode::floating,
          DesiredOverlay {} },
        { "sign-out", [this] { run(state->signOut()); }, CompanionMode::normal, DesiredNormal {} },
    };
    // Leaves out capture exclusion and focus, which neither place, show nor hide the window.
    const auto moves = [this] {
        QStringList kept;
        for (const QString &call : std::as_const(host.calls))
            if (!call.startsWith(QStringLiteral("exclude")) && call != QStringLiteral("focus"))
                kept << call;
        return kept;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sign-in each time, on the ordinary window.
        driver.reset();
        // Taken down in the reverse order of making: the driver uses the reminder centre, and both
        // use the state.
        reminders.reset();
        state.reset();
        // The controller is shared by all the cases, and an earlier one may have left it floating.
        run(controller.toWindow());
        store->stored = testing::sessionFor(testing::kMe, QStringLiteral("me@example.com"), clock);
        state = makeState();
        begin();
        ASSERT_TRUE(controller.panelOpen());
        // The flag goes up before the window changes hands, so the driver's answer to that change
        // already finds the call floating. It was down during begin(), or the panel could not have
        // opened.
        callFloats = true;
        run(controller.toWindow());
        settle();
        // The move to the window above is part of the setup and must not count as a move during
        // the call.
        host.calls.clear();

        c.meanwhile();
        settle();
        EXPECT_TRUE(moves().isEmpty()) << moves().join(',').toStdString();

        callFloats = false;
        driver->apply();
        settle();
        EXPECT_EQ(controller.mode(), c.mode);
        EXPECT_EQ(desired(), c.after);
        // The panel came in begin(), so the mark is set in every case but the sign-out, where the
        // phase is no longer ready.
        EXPECT_EQ(driver->autoPanelDone(), state->phase() == Phase::ready)
            << "the panel comes by itself once per sign-in";
    }
}

TEST_F(Driver, AReminderOrItsNoticeKeepsTheOverlayWithNobodyShown)
{
    begin();
    controller.closePanel();
    change({ .visibility = AvatarVisibility().copyWith({ .display = AvatarDisplay::hidden }) });
    EXPECT_EQ(desired(), DesiredWindow(DesiredHidden {})) << "nobody shown, nothing else";

    run(reminders->command(QStringLiteral("/remind in 10 minutes stretch")));
    settle();
    // The fake clock has not moved, so the reminder itself is not due: it is the notice about it
    // that brings the overlay back.
    ASSERT_TRUE(reminders->notice());
    EXPECT_EQ(desired(), overlay()) << "the notice shows by the edge";
}

TEST_F(Driver, TheAssistantsCardCountsOnlyWhileTheAssistantIsOn)
{
    begin();
    controller.closePanel();
    change({ .visibility = AvatarVisibility().copyWith({ .display = AvatarDisplay::hidden }) });
    fennetOn = false;
    // The card is open while the assistant is off, so it does not count and the window stays
    // hidden. Once the flag is up again, the same open card is enough for the overlay.
    controller.setFennetOpen(true);
    settle();
    EXPECT_EQ(desired(), DesiredWindow(DesiredHidden {}));
    fennetOn = true;
    driver->apply();
    settle();
    EXPECT_EQ(desired(), overlay());
}

TEST_F(Driver, CaptureHidingFollowsTheSettingExceptWhileThePanelIsOpen)
{
    begin();
    ASSERT_TRUE(controller.panelOpen());
    EXPECT_FALSE(controller.hideFromCaptures()) << "the open panel shows in shares";
    controller.closePanel();
    settle();
    // No setting was changed up to here, so hiding from captures is the default.
    EXPECT_TRUE(controller.hideFromCaptures());
    change({ .hideWhenSharing = false });
    EXPECT_FALSE(controller.hideFromCaptures());
}

TEST_F(Driver, SignedOutInTheOrdinaryWindowItStaysThere)
{
    // Without a stored session the start ends signed out.
    store->stored.reset();
    begin(false);
    ASSERT_EQ(state->phase(), Phase::signedOut);
    EXPECT_EQ(controller.mode(), CompanionMode::normal);
    EXPECT_EQ(desired(), DesiredWindow(DesiredNormal {}));
    EXPECT_TRUE(host.calls.isEmpty() || !host.calls.contains(QStringLiteral("hide")));
}

} // namespace
} // namespace df
