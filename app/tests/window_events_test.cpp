/*
 * Checks what closing, minimising, focusing and reopening the window do to the app and its
 * floating companion. The WindowHost tests use a bare window and host. The WindowEvents tests
 * build a Desktop, which wires window, host, controller and event rules together; they act on the
 * window, on the rules or through the message channel, call settle() so that the effects arrive,
 * and then read the quit count, the companion's mode, the panel and the log.
 */
#include "app_test_support.h"
#include "desktop/companion_controller.h"
#include "desktop/widget_window_host.h"
#include "shell/window_events.h"
#include "tests/loopback_messenger.h"

#include <QCoreApplication>
#include <QMap>
#include <QTimer>
#include <QWidget>
#include <df_engine/binary_messenger.h>
#include <df_engine/method_channel.h>
#include <df_motion/character/motion_budget.h>
#include <df_testkit/fake_clock.h>

using df::CompanionMode;
using df::Phase;

namespace {

// One window with its host, controller and event rules, wired as main wires them.
struct Desktop
{
    // The order matters: the window shows and settles before the host is initialised, and the
    // close listener is attached last, so nothing from the set-up counts as a request to close.
    explicit Desktop(Phase phase, bool tray)
        : phase(phase)
    {
        window.resize(1280, 720);
        window.show();
        settle(); // the window's first activation is not the user's
        df::testing::await(host.init());
        controller.setTrayAvailable(tray);
        controller.setLogger([this](const QString &line) { log << line; });
        df::listenForClose(host, messenger, events, &owner);
    }

    // Goes straight to the controller, which is never given the phase. Both tests that use it have
    // a tray, without which a close does not float the companion.
    void floatCompanion() { df::testing::await(controller.closeRequested()); }
    // Sends the message over the loopback channel, so it reaches the rules by way of the handler
    // and not by a direct call.
    void reopen() { runner.invokeMethod("reopen"); }
    // Delivers everything pending, window-system events included, and what that posts in turn;
    // a wait on the real clock could end before a loaded machine got to them.
    void settle()
    {
        // Handling one event may post others, so the queue is worked through several times rather
        // than once.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
        df::testing::settle();
    }

    // The rules read this through a lambda each time they need it, so it stands for the current
    // phase of the app. The members after it are declared in order of dependence: window before
    // host, and host, clock and budget before controller, which the rules then refer to.
    Phase phase;
    int quits = 0;
    QStringList log;
    QWidget window;
    df::WidgetWindowHost host { &window };
    df::testing::FakeClock clock;
    df::MotionBudget budget { clock };
    df::CompanionController controller { host, clock, budget };
    df::WindowEvents events { [this] { return phase; },
                              controller,
                              [this]() -> QCoro::Task<> {
                                  // Stands in for ending the program: a test can count the quits
                                  // and go on running.
                                  ++quits;
                                  co_return;
                              } };
    df::testing::LoopbackMessenger messenger;
    QObject owner;
    df::engine::MethodChannel runner { messenger, "dovelfennet/app" };
};

} // namespace

// After init() the host turns each close into a signal and refuses it; after allowClose() the
// close goes through and no signal is sent.
TEST(WindowHost, CloseRequestsReachTheAppOnlyOnceItIsReady)
{
    QWidget window;
    window.resize(1280, 720);
    window.show();
    df::WidgetWindowHost host(&window);
    int requests = 0;
    QObject::connect(&host, &df::WindowHost::closeRequested, [&] { ++requests; });

    df::testing::await(host.init());
    // QWidget::close() returns false when the close event was refused, which is how the host keeps
    // the window open.
    EXPECT_FALSE(window.close()) << "the window stays";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(requests, 1);

    host.allowClose(); // the end of the run
    EXPECT_TRUE(window.close());
    EXPECT_EQ(requests, 1);
}

TEST(WindowHost, ReadyWindowHasItsTitleMinimumAndASensibleSize)
{
    struct Case
    {
        QSize before;
        QSize after;
    };
    // A size is kept only if both sides reach the minimum of 720 by 520; otherwise both are
    // replaced. 640 by 480 fails on both and 1280 by 600 passes. 1280 by 500 fails on height
    // alone, yet its width also drops to 1100.
    for (const Case c : { Case { { 640, 480 }, { 1100, 760 } },
                          Case { { 1280, 600 }, { 1280, 600 } },
                          Case { { 1280, 500 }, { 1100, 760 } } }) {
        QWidget window;
        window.resize(c.before);
        df::WidgetWindowHost host(&window);
        df::testing::await(host.init());
        EXPECT_EQ(window.size(), c.after) << c.before.width() << "x" << c.before.height();
        EXPECT_EQ(window.minimumSize(), QSize(720, 520));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Dovel Fennet"));
    }
}

// A close quits unless the phase is ready and there is a tray, in which case the companion floats.
// Minimising never quits: without those two conditions it leaves the mode as it was.
TEST(WindowEvents, CloseAndMinimiseFloatTheCompanionOnlyWhenSignedInWithATray)
{
    struct Case
    {
        const char *event;
        Phase phase;
        bool tray;
        int quits;
        CompanionMode mode;
    };
    const std::vector<Case> cases = {
        { "close", Phase::signedOut, true, 1, CompanionMode::normal },
        { "close", Phase::starting, true, 1, CompanionMode::normal },
        { "close", Phase::ready, false, 1, CompanionMode::normal },
        { "close", Phase::ready, true, 0, CompanionMode::floating },
        { "minimise", Phase::ready, true, 0, CompanionMode::floating },
        { "minimise", Phase::ready, false, 0, CompanionMode::normal },
        { "minimise", Phase::signedOut, true, 0, CompanionMode::normal },
    };
    for (const Case &c : cases) {
        // A new Desktop for each case keeps the mode, quit count and log of one case out of the
        // next.
        Desktop d(c.phase, c.tray);
        // Made a std::string so that the comparison below looks at the text and not at the address
        // of a literal.
        const std::string event = c.event;
        if (event == "close")
            d.window.close();
        else
            d.window.showMinimized();
        d.settle();
        const std::string name = event + " in " + std::to_string(int(c.phase))
            + (c.tray ? " with a tray" : " without a tray");
        EXPECT_EQ(d.quits, c.quits) << name;
        EXPECT_EQ(d.controller.mode(), c.mode) << name;
        EXPECT_FALSE(d.controller.panelOpen()) << name;
    }
}

// Covers both ways in, the channel message and a direct call, each with and without a floating
// companion. In the plain window neither may open the panel or write a log line.
TEST(WindowEvents, FocusAndReopenOpenTheAppOnlyWhileTheCompanionFloats)
{
    struct Case
    {
        bool floating;
        bool viaReopen;
        bool opens;
    };
    for (const Case c : { Case { false, true, false },
                          Case { false, false, false },
                          Case { true, true, true },
                          Case { true, false, true } }) {
        Desktop d(Phase::ready, true);
        if (c.floating)
            d.floatCompanion();
        // Drops whatever floating may have logged, so the exact comparison below sees only the
        // lines of the event under test.
        d.log.clear();
        if (c.viaReopen)
            d.reopen();
        else
            df::testing::await(d.events.focusOrReopen(true));
        d.settle();
        const std::string name = std::string(c.viaReopen ? "reopen" : "focus")
            + (c.floating ? " while floating" : " in the window");
        EXPECT_EQ(d.controller.panelOpen(), c.opens) << name;
        EXPECT_EQ(d.log, c.opens ? QStringList { QStringLiteral("panel: open") } : QStringList())
            << name;
    }
}

// The log is not cleared here, so the full comparison at the end also fixes the order: the panel
// opens, the other app is noted, and only then is the panel put away.
TEST(WindowEvents, AnotherAppInFrontIsLoggedAndPutsThePanelAway)
{
    Desktop d(Phase::ready, true);
    d.floatCompanion();
    df::testing::await(d.controller.openApp());
    ASSERT_TRUE(d.controller.panelOpen());

    d.runner.invokeMethod("deactivated");
    d.settle();
    EXPECT_FALSE(d.controller.panelOpen());
    EXPECT_EQ(d.log,
              (QStringList { QStringLiteral("panel: open"),
                             QStringLiteral("another app came to the front"),
                             QStringLiteral("panel: put away") }));
}
