// The window host over the window modules, with a window manager that keeps what it is told and
// the runner's capture channel present or absent: the first start's size, the overlay style and
// back, the channel's answers and the fallbacks without it.

#include "desktop/window_manager_host.h"
#include "platform/capture_exclusion.h"
#include "tests/loopback_messenger.h"

#include <df_engine/method_channel.h>
#include <df_plugins/display_query.h>
#include <df_plugins/window_manager.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

namespace df {
namespace {

// Stands in for the window manager: each setter stores its value in a plain field that the tests
// read back, and nothing reaches a real window. The tests also write fields such as at, minimized
// and compositor directly, to put the window in a state before the host acts on it.
class KeptWindow final : public WindowManager
{
public:
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    // Keeps the callback the host installs in its constructor, so a test can call it to play a
    // window event. The parameter hides the field of the same name, hence this->.
    void setEventHandler(std::function<void(WindowEvent)> handler) override
    {
        this->handler = std::move(handler);
    }
    void setTitle(const QString &title) override { this->title = title; }
    void setMinimumSize(QSizeF size) override { minimum = size; }
    QRectF bounds() const override { return at; }
    void setBounds(QRectF bounds) override { at = bounds; }
    // The centre of the 1920 x 1080 screen FixedDisplay reports. A 1100 x 760 window moved there
    // has its corner at 960 - 550 = 410 and 540 - 380 = 160. The size is left alone, so the host
    // must set the size before it centres.
    void center() override { at.moveCenter(QPointF(960, 540)); }
    void setFramed(bool on) override { framed = on; }
    void setBackgroundColor(quint32 argb) override { background = argb; }
    void setHasShadow(bool on) override { shadow = on; }
    void setAlwaysOnTop(bool on) override { onTop = on; }
    void setSkipTaskbar(bool on) override { skipTaskbar = on; }
    void setResizable(bool on) override { resizable = on; }
    void setMinimizable(bool on) override { minimizable = on; }
    void setIgnoreMouseEvents(bool on, bool forward) override
    {
        ignoreMouse = on;
        forwardMoves = forward;
    }
    bool composited() const override { return compositor; }
    bool isMinimized() const override { return minimized; }
    void restore() override { minimized = false; }
    // The three visibility calls write a different text into one field, so a test can tell a show
    // that takes the focus from one that does not; the last call wins.
    void show() override { shown = QStringLiteral("shown"); }
    void showInactive() override { shown = QStringLiteral("shown inactive"); }
    void hide() override { shown = QStringLiteral("hidden"); }
    void focus() override { focused = true; }

    bool preventClose = false;
    std::function<void(WindowEvent)> handler;
    QString title;
    QSizeF minimum;
    // Above the 720 x 520 minimum, so init() leaves these bounds alone unless a test sets smaller
    // ones first.
    QRectF at { 10, 10, 1280, 720 };
    bool framed = true;
    quint32 background = 0xFFFAF7F1;
    bool shadow = true, onTop = false, skipTaskbar = false, resizable = true, minimizable = true;
    bool ignoreMouse = false, forwardMoves = false, compositor = true, minimized = false;
    bool focused = false;
    QString shown;
};

// A display whose work area differs from its full size: it starts 48 pixels in and is 1920 - 48 =
// 1872 wide, so mixing up screenFrame() and screenArea() shows in the result. The cursor is absent
// until a test sets it.
class FixedDisplay final : public DisplayQuery
{
public:
    std::optional<PrimaryDisplay> primaryDisplay() const override { return display; }
    std::optional<QPointF> cursorScreenPoint() const override { return cursor; }
    std::optional<PrimaryDisplay> display
        = PrimaryDisplay { QSizeF(1920, 1080), QPointF(48, 0), QSizeF(1872, 1080) };
    std::optional<QPointF> cursor;
};

// One host with its fakes and a runner's side of the capture channel, both ends on the same
// loopback messenger. The member order matters: the messenger comes before the channel that uses
// it, and the host comes last, so it is built after all it refers to and destroyed first.
struct HostWorld
{
    // With runner false no handler is installed, so the host's calls come back as not implemented,
    // which is what the fallbacks are chosen on.
    explicit HostWorld(bool runner = true)
    {
        if (!runner)
            return;
        capture.setMethodCallHandler(
            [this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
                // Records each call before answering, so a test can prove that the host asked the
                // runner, or that it did not.
                asked << QString::fromStdString(call.method);
                // Exclusion is answered true whether it is being switched on or off, which lets a
                // test tell the answer from the resulting state. A method not named here, such as
                // the sharing query, gets false.
                if (call.method == "setClickThrough")
                    result->success(engine::EncodableValue(true));
                else if (call.method == "rescue")
                    result->success(engine::EncodableValue(rescues));
                else if (call.method == "setExcluded")
                    result->success(engine::EncodableValue(true));
                else
                    result->success(engine::EncodableValue(false));
            });
    }

    // Drives a host coroutine to its end and hands back its result, so the tests read as
    // straight-line code.
    template<typename T> T run(QCoro::Task<T> task) { return testing::await(std::move(task)); }

    std::shared_ptr<KeptWindow> window = std::make_shared<KeptWindow>();
    std::shared_ptr<FixedDisplay> display = std::make_shared<FixedDisplay>();
    testing::LoopbackMessenger messenger;
    engine::MethodChannel capture { messenger, "dovelfennet/capture" };
    QStringList asked;
    bool rescues = true;
    QStringList logged;
    WindowManagerHost host { window, display, messenger, [this](const QString &line) {
                                logged << line;
                            } };
};

// Covers init() on both sides of the minimum. 640 x 480 is below 720 x 520, so the window becomes
// 1100 x 760 at (410, 160); 1280 x 720 passes and keeps both its place and its size. The title,
// the minimum and the close guard are set either way.
TEST(WindowManagerHost, AFirstStartBelowTheMinimumGetsTheFirstSizeCentred)
{
    struct Case
    {
        QRectF before;
        QRectF after;
    };
    for (const Case &c : { Case { { 10, 10, 640, 480 }, { 410, 160, 1100, 760 } },
                           Case { { 10, 10, 1280, 720 }, { 10, 10, 1280, 720 } } }) {
        HostWorld w;
        // Set before init(), which is where the host reads the bounds; the constructor does not
        // look at them.
        w.window->at = c.before;
        w.run(w.host.init());
        EXPECT_EQ(w.window->at, c.after);
        EXPECT_TRUE(w.window->preventClose);
        EXPECT_EQ(w.window->title, QStringLiteral("Dovel Fennet"));
        EXPECT_EQ(w.window->minimum, QSizeF(720, 520));
    }
}

// Takes one host through the whole cycle, so later steps rely on the state left by earlier ones:
// init, overlay, moved overlay, ordinary window, then overlay again without a compositor.
TEST(WindowManagerHost, TheOverlayAndBackToTheOrdinaryWindowAtItsBounds)
{
    HostWorld w;
    w.run(w.host.init());
    EXPECT_EQ(w.run(w.host.screenFrame()), (Box { 0, 0, 1920, 1080 }));
    EXPECT_EQ(w.run(w.host.screenArea()), (Box { 48, 0, 1872, 1080 }));

    // A minimised window makes showOverlay() take its restore branch, checked below by minimized
    // being false again.
    w.window->minimized = true;
    const Box shown = w.run(w.host.showOverlay(Box { 0, 0, 128, 64 }));
    EXPECT_EQ(shown, (Box { 0, 0, 128, 64 }));
    EXPECT_EQ(w.window->minimum, QSizeF(0, 0)) << "the minimum would keep it 720 x 520";
    EXPECT_FALSE(w.window->framed);
    EXPECT_EQ(w.window->background, 0x00000000u);
    EXPECT_TRUE(w.window->onTop);
    EXPECT_TRUE(w.window->skipTaskbar);
    EXPECT_FALSE(w.window->resizable);
    EXPECT_FALSE(w.window->minimizable);
    EXPECT_FALSE(w.window->minimized);
    EXPECT_EQ(w.window->shown, QStringLiteral("shown inactive"));
    EXPECT_FALSE(w.host.normalStyle());
    EXPECT_TRUE(w.logged.isEmpty()) << "a compositing manager runs";

    // Moves the overlay away from where it was first shown. showNormal() must still return to (10,
    // 10, 1280, 720), because the bounds were saved on leaving the ordinary style and moving the
    // overlay does not touch them.
    w.run(w.host.setOverlayBounds(Box { 0, 900, 256, 180 }));
    w.run(w.host.showNormal());
    EXPECT_EQ(w.window->at, QRectF(10, 10, 1280, 720));
    EXPECT_TRUE(w.window->framed);
    EXPECT_EQ(w.window->background, 0xFFFAF7F1u);
    EXPECT_FALSE(w.window->onTop);
    EXPECT_FALSE(w.window->skipTaskbar);
    EXPECT_TRUE(w.window->shadow);
    EXPECT_EQ(w.window->minimum, QSizeF(720, 520));
    EXPECT_EQ(w.window->shown, QStringLiteral("shown"));
    EXPECT_TRUE(w.window->focused);

    // Without a compositing manager the overlay still shows; the log says why it is not clear,
    // once.
    w.window->compositor = false;
    w.run(w.host.showOverlay(Box { 0, 0, 1920, 1080 }));
    // The second call finds the window already in overlay style and the notice already given, so
    // the log keeps a single line.
    w.run(w.host.showOverlay(Box { 0, 0, 1920, 1080 }));
    EXPECT_EQ(w.logged, QStringList { QStringLiteral("overlay: no compositing manager") });
}

// Compares a runner that answers with a channel that has no handler. Click-through is the one call
// that falls back to the window manager; the others simply answer false.
TEST(WindowManagerHost, TheRunnersAnswersAndWithoutItsHandlerTheFallbacks)
{
    {
        HostWorld w;
        w.run(w.host.setClickThrough(true));
        EXPECT_FALSE(w.window->ignoreMouse) << "the runner's input shape does it";
        EXPECT_TRUE(w.run(w.host.rescue(true)));
        EXPECT_TRUE(w.run(w.host.excludeFromCapture(true)));
        EXPECT_TRUE(w.host.excluded());
        EXPECT_TRUE(w.run(w.host.excludeFromCapture(false)));
        EXPECT_FALSE(w.host.excluded()) << "answered true, yet nothing is excluded";
        EXPECT_FALSE(w.run(w.host.sharingNow()));

        // A minimise the app let happen is not the runner's to undo.
        w.asked.clear();
        // rescue(false) on a minimised window must return before it asks the runner, so asked
        // stays empty; rescue(true) in the same state does ask.
        w.window->minimized = true;
        EXPECT_FALSE(w.run(w.host.rescue(false)));
        EXPECT_TRUE(w.asked.isEmpty());
        EXPECT_TRUE(w.run(w.host.rescue(true)));
        EXPECT_EQ(w.asked, QStringList { QStringLiteral("rescue") });
    }
    HostWorld bare(false);
    bare.run(bare.host.setClickThrough(true));
    EXPECT_TRUE(bare.window->ignoreMouse);
    EXPECT_TRUE(bare.window->forwardMoves);
    EXPECT_FALSE(bare.run(bare.host.rescue(true)));
    EXPECT_FALSE(bare.run(bare.host.excludeFromCapture(true)));
    EXPECT_FALSE(bare.host.excluded());
    EXPECT_FALSE(bare.run(bare.host.sharingNow()));
}

// Checks the time limit with a runner that takes the request and holds on to it. Three calls turn
// silence into false, while click-through throws.
TEST(WindowManagerHost, ARunnerThatNeverAnswersIsWaitedForUpToTheLimitOnly)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char *what;
        std::function<QCoro::Task<bool>(WindowManagerHost &)> ask;
        bool fails; // else it answers false
    };
    const std::vector<Case> cases = {
        { "rescue", [](WindowManagerHost &h) { return h.rescue(true); }, false },
        { "exclusion", [](WindowManagerHost &h) { return h.excludeFromCapture(true); }, false },
        { "sharing", [](WindowManagerHost &h) { return h.sharingNow(); }, false },
        { "click-through",
          [](WindowManagerHost &h) -> QCoro::Task<bool> {
              // setClickThrough() returns no value, so this wrapper supplies one to fit the common
              // signature. On a timeout the exception leaves at the co_await and the true below it
              // is never reached.
              co_await h.setClickThrough(true);
              co_return true;
          },
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeClock clock;
        auto window = std::make_shared<KeptWindow>();
        testing::LoopbackMessenger messenger;
        engine::MethodChannel runner { messenger, capture::kChannel };
        // Holding the result object keeps the call open: the handler returns without answering,
        // and the test can still answer later.
        std::unique_ptr<engine::MethodResult> kept; // never answered in time
        runner.setMethodCallHandler(
            [&](const engine::MethodCall &, std::unique_ptr<engine::MethodResult> result) {
                kept = std::move(result);
            });
        // The empty logger is allowed, as the host checks it before use. The fake clock makes the
        // limit pass without real waiting.
        WindowManagerHost host { window, std::make_shared<FixedDisplay>(), messenger, {}, clock };

        const auto asking = testing::start(c.ask(host));
        // The request has to arrive before the clock is moved, so that the time passes while an
        // answer is outstanding. It is an ASSERT because kept is dereferenced further down.
        ASSERT_TRUE(testing::waitUntil([&] { return kept != nullptr; }, testing::kPatienceMs));
        // One millisecond short of the limit the call must still be pending; the next single
        // millisecond must end it.
        clock.advance(kWindowAnswerLimit - 1ms);
        testing::settle();
        EXPECT_FALSE(asking->done);
        clock.advance(1ms);
        testing::finish(asking);
        EXPECT_EQ(bool(asking->error), c.fails);
        if (!c.fails) {
            EXPECT_EQ(asking->value, false);
        }
        EXPECT_FALSE(host.excluded());
        // Falling back to the window manager is reserved for a runner that says it has no such
        // method. A timeout must not trigger it.
        EXPECT_FALSE(window->ignoreMouse) << "silence is no missing handler";
        // For the exclusion case this is a late yes: the host has already given false, and
        // excluded() must not flip afterwards.
        kept->success(engine::EncodableValue(true)); // too late to count
        testing::settle();
        EXPECT_FALSE(host.excluded());
    }
}

// Plays window events through the stored callback and checks that each becomes its own signal, in
// the order played.
TEST(WindowManagerHost, TheWindowsEventsReachTheApplication)
{
    HostWorld w;
    QStringList events;
    QObject::connect(
        &w.host, &WindowHost::closeRequested, [&] { events << QStringLiteral("close"); });
    QObject::connect(&w.host, &WindowHost::focused, [&] { events << QStringLiteral("focus"); });
    QObject::connect(
        &w.host, &WindowHost::minimised, [&] { events << QStringLiteral("minimise"); });
    // Calls the callback the host's constructor installed, so no init() is needed for events to
    // arrive. The connected lambdas run within the call, which is why events can be checked
    // straight after.
    w.window->handler(WindowEvent::close);
    w.window->handler(WindowEvent::minimize);
    w.window->handler(WindowEvent::focus);
    EXPECT_EQ(events,
              (QStringList {
                  QStringLiteral("close"), QStringLiteral("minimise"), QStringLiteral("focus") }));
    // An empty rectangle stands for bounds that could not be had, and currentBounds() must turn it
    // into no value.
    w.window->at = QRectF();
    EXPECT_FALSE(w.run(w.host.currentBounds()));
    w.display->cursor = QPointF(5, 6);
    EXPECT_EQ(w.run(w.host.cursor()), QPointF(5, 6));
    w.host.allowClose();
    EXPECT_FALSE(w.window->preventClose);
}

} // namespace
} // namespace df
