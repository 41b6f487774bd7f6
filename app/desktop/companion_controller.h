#pragma once
// The companion's one window state machine. The application's window is either the ordinary
// framed window (normal mode) or, while the companion floats, a frameless see-through overlay on
// the primary screen in which friends' characters rest on the screen edges and the app can show
// as a panel. The controller keeps the mode and the panel and assistant flags, turns a desired
// window state into window operations, keeps the overlay window cropped to what it shows,
// switches click-through as the cursor moves, keeps the overlay out of captures when asked, and
// once a second puts a lost or drifted window back.
//
// Coordinates: Box values are screen pixels as the window host reports them; QRectF and QPointF
// values are overlay coordinates, relative to the top-left corner of overlayBox().

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <df_core/clock.h>
#include <df_core/dock.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace df::motion {
class MotionBudget;
} // namespace df::motion

namespace df {

class WindowHost;
using motion::MotionBudget;

enum class CompanionMode { normal, floating };

// The ordinary app window.
struct DesiredNormal
{
    bool operator==(const DesiredNormal &) const = default;
};
// The overlay; full: it covers the whole overlay area and is never cropped.
struct DesiredOverlay
{
    bool full = false;
    bool operator==(const DesiredOverlay &) const = default;
};
// The window is hidden.
struct DesiredHidden
{
    bool operator==(const DesiredHidden &) const = default;
};
using DesiredWindow = std::variant<DesiredNormal, DesiredOverlay, DesiredHidden>;

// "DesiredNormal", "DesiredOverlay" or "DesiredHidden", as the log shows them.
QString desiredName(const DesiredWindow &desired);

// The window the companion wants, first match wins: the ordinary window in normal mode; the
// overlay while the panel is open (full when a spark plays); hidden while a capture would show
// it; the full overlay for a spark; the cropped overlay when characters (`shownCount`) or other
// content show; else hidden.
DesiredWindow desiredWindow(bool panelOpen,
                            int shownCount,
                            bool captureHides,
                            CompanionMode mode,
                            bool otherContent,
                            bool spark);

// The screen edge the taskbar sits on, from the screen's frame and its work area: the widest gap
// (ties: bottom, left, right, top); bottom when there is no gap.
DockEdge taskbarEdgeOf(const Box &frame, const Box &area);

class CompanionController : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &)>;

    static constexpr Millis kKeepEvery { 1000 };
    static constexpr Millis kShrinkAfter { 1500 };
    static constexpr Millis kPollNear { 50 };
    static constexpr Millis kPollFar { 250 };
    static constexpr Millis kSharingEvery { 2000 };
    static constexpr double kNearPixels = 120;
    static constexpr double kGrid = 32;

    // `host`, `clock` and `budget` must outlive the controller. Nothing runs until init().
    CompanionController(WindowHost &host,
                        Clock &clock,
                        MotionBudget &budget,
                        QObject *parent = nullptr);
    ~CompanionController() override;

    using HitTest = std::function<bool(QPointF)>;

    // Whether a tray icon exists: main sets it from the tray's start result.
    void setTrayAvailable(bool available) { _trayAvailable = available; }
    bool trayAvailable() const { return _trayAvailable; }
    // Where every log line of the controller goes; none while empty.
    void setLogger(Logger logger) { _logger = std::move(logger); }
    // One line to the log, when there is one.
    void log(const QString &line) const;
    // Copied from the device settings by whoever decides the desired window.
    void setKeepFriendsWithApp(bool keep) { _keepFriendsWithApp = keep; }
    bool keepFriendsWithApp() const { return _keepFriendsWithApp; }
    // The overlay's answer to whether a point lies on something that takes clicks; none while
    // no overlay answers.
    void setHitTest(HitTest hitTest) { _hitTest = std::move(hitTest); }
    bool hasHitTest() const { return bool(_hitTest); }
    bool takesClicksAt(QPointF point) const { return _hitTest && _hitTest(point); }
    // Set by the overlay while a drag or its quick menu runs.
    void setInteracting(bool interacting) { _interacting = interacting; }
    bool interacting() const { return _interacting; }

    WindowHost &host() const { return _host; }
    CompanionMode mode() const { return _mode; }
    bool panelOpen() const { return _panelOpen; }
    bool fennetOpen() const { return _fennetOpen; }
    const DesiredWindow &desired() const { return _desired; }
    // The last click-through value sent to the window; none before the first.
    std::optional<bool> clickThrough() const { return _clickThrough; }
    DockEdge taskbarEdge() const { return _taskbarEdge; }
    // The overlay's whole area in screen pixels, and its size.
    Box overlayBox() const { return _overlayBox; }
    std::optional<QSizeF> overlaySize() const { return _overlaySize; }
    // The part of the overlay the window covers; none: all of it. Told by viewChanged().
    std::optional<QRectF> view() const { return _view; }
    // The primary screen's work area. Told by workAreaChanged().
    std::optional<QRectF> workArea() const { return _workArea; }
    // The cursor; none without a position or while no overlay shows. Told by pointerChanged().
    std::optional<QPointF> pointer() const { return _pointer; }
    // Where the app panel lies; set by the panel. Told by panelRectChanged().
    std::optional<QRectF> panelRect() const { return _panelRect; }
    void setPanelRect(std::optional<QRectF> rect);
    // The screen is being shared or recorded (polled only while exclusion fails).
    bool sharing() const { return _sharing; }
    bool hideFromCaptures() const { return _hideFromCaptures; }
    // The overlay must hide because a capture would show it.
    bool captureHides() const;

    QCoro::Task<> init();
    // Shows the app: the floating panel when friends stay with the app and a tray exists,
    // otherwise the ordinary window.
    QCoro::Task<> openApp();
    // The user closed the window: true when the companion floats instead, false when the caller
    // is to quit (no tray).
    QCoro::Task<bool> closeRequested();
    // Back to the ordinary window when floating.
    QCoro::Task<> toWindow();
    void closePanel();
    void setFennetOpen(bool open);
    // The ordinary window was minimised and left so: the keep timer no longer restores it until
    // the app shows it again (a window off every screen is still brought back).
    void leftMinimised();

    // Turns a desired state into window operations; the state applied last does nothing.
    QCoro::Task<> apply(DesiredWindow next);
    // The part of the overlay that must be visible; none: all of it. Growth shows at once, a
    // shrink 1500 ms later unless it grows again meanwhile.
    void setView(std::optional<QRectF> requested);
    // One pointer check: the pointer, waking idle characters under it, click-through.
    QCoro::Task<> check();
    // One run of the keep timer: a lost window is put back, a drifted overlay moved back.
    QCoro::Task<> keepWindow();
    QCoro::Task<> keepOutOfCapturesNow(bool want);
    QCoro::Task<> checkSharing();
    // Whether the cursor lies outside the work area (true when either is unknown).
    QCoro::Task<bool> pointerOffWorkArea();
    // Stops every timer; the controller does nothing by itself afterwards.
    void dispose();

Q_SIGNALS:
    // The mode, the panel, the assistant flag or the sharing state changed.
    void changed();
    void viewChanged();
    void workAreaChanged();
    void pointerChanged();
    void panelRectChanged();

private:
    // Tells the listeners when the mode, the panel or the assistant flag differ from `before`.
    struct Flags
    {
        CompanionMode mode;
        bool panelOpen;
        bool fennetOpen;
        bool operator==(const Flags &) const = default;
    };
    Flags flags() const { return { _mode, _panelOpen, _fennetOpen }; }
    void toldIfChanged(const Flags &before);
    bool overlayDesired() const;
    bool fullOverlayDesired() const;
    QRectF whole() const;
    void setViewValue(std::optional<QRectF> view);
    void setPointer(std::optional<QPointF> pointer);
    void dropWaitingShrink();
    void startShrink();
    QCoro::Task<> applyView(std::optional<QRectF> rect);
    QCoro::Task<> layOutOverlay();
    void watchPointer();
    void stopPolling();
    QCoro::Task<> pollOnce();
    QCoro::Task<> keepOnce();
    QCoro::Task<> showNormalWindow();

    WindowHost &_host;
    Clock &_clock;
    MotionBudget &_budget;
    bool _trayAvailable = false;
    Logger _logger;
    bool _keepFriendsWithApp = true;
    HitTest _hitTest;
    bool _interacting = false;
    CompanionMode _mode = CompanionMode::normal;
    bool _panelOpen = false;
    bool _fennetOpen = false;
    DesiredWindow _desired = DesiredNormal {};
    std::optional<bool> _clickThrough;
    DockEdge _taskbarEdge = DockEdge::bottom;
    Box _overlayBox;
    std::optional<QSizeF> _overlaySize;
    std::optional<QRectF> _view;
    std::optional<QRectF> _workArea;
    std::optional<QPointF> _pointer;
    std::optional<QRectF> _panelRect;
    bool _sharing = false;
    bool _hideFromCaptures = false;
    bool _excludeKnown = false;
    std::optional<std::optional<QRectF>> _pendingView; // set while a shrink waits
    std::unique_ptr<Timer> _viewTimer;
    std::unique_ptr<Timer> _pollTimer;
    std::unique_ptr<Timer> _keepTimer;
    std::unique_ptr<Timer> _sharingTimer;
    bool _keeping = false;
    bool _checking = false;
    int _fixes = 0;
    bool _pointerNear = true;
    bool _leftMinimised = false;
};

} // namespace df
