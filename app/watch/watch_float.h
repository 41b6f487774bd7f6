#pragma once
// The app's window in its two forms while a room is open: the ordinary window, and a small
// always-on-top window in the screen's bottom-right corner that shows the call's mini controls.
// Floating keeps the bounds the window had, for coming back.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace df {

class Clock;
class CompanionController;
class Timer;
class WindowHost;

class WatchFloat
{
public:
    static constexpr QSize kFloatSize { 400, 220 };
    static constexpr int kFloatMargin = 20; // from the area's right and bottom edges
    static constexpr QSize kFloatMinimum { 300, 170 };
    // Floating, the window stays small: kept on top, a whole screen of it would hide the rest.
    static constexpr QSize kFloatMaximum { 800, 440 };
    static constexpr QSize kNormalMinimum { 720, 520 };
    static constexpr QSize kNormalSize { 1100, 760 };
    // How long after placing, and how often, the frame is looked at again.
    static constexpr int kFrameWatchMs = 3000;
    static constexpr int kFrameLookMs = 50;

    // The primary screen's visible area (without panels and docks), or none when not reported.
    using Area = std::function<std::optional<QRect>()>;
    // The window manager's frame around the window as it reports it now.
    using Margins = std::function<QMargins(QWidget *)>;

    // `host`, `window` (the host's window) and `companion` outlive this. Without `area`, the
    // host's screen area is taken. The host has no calls for bounds, minimum size or staying on
    // top, so those go to the window itself. `companion`, when given, is the controller that
    // also shapes this window. Without `margins`, the window's own frame margins are read;
    // without `clock`, the system's.
    WatchFloat(WindowHost &host,
               QWidget *window,
               Area area = {},
               CompanionController *companion = nullptr,
               Margins margins = {},
               Clock *clock = nullptr);
    ~WatchFloat();

    // Floating (true) or the ordinary window (false). While the companion shows the app as its
    // panel or overlay, floating first turns it back into the ordinary window, so the small
    // window is the program's own and the bounds kept are the ordinary ones; ending the float
    // leaves the ordinary window.
    QCoro::Task<> set(bool floating);

    // The window's frame bounds when floating started; none before.
    const std::optional<QRect> &saved() const { return _saved; }
    // Where a floating window goes in `area`.
    static QRect floatingBounds(const QRect &area);

private:
    void setFrame(QWidget *window, const QRect &frame);
    // Looked at for a while after placing: a frame the window manager added after the window
    // was placed (it was frameless a moment ago) puts it back inside the corner.
    void frameMayHaveChanged();
    void setOnTop(QWidget *window, bool onTop);
    // Floating, the window offers no maximise or full screen and grows no bigger than
    // kFloatMaximum; back in the ordinary form it has what it had.
    void keepSmall(QWidget *window, bool small);
    // A window manager may maximise the floating window all the same (a double click on its
    // title, a key): floating, it goes back to its corner at once.
    void watchState(QWidget *window, bool floating);
    static void unmaximise(QWidget *window);

    WindowHost &_host;
    QWidget *const _window;
    Area _area;
    CompanionController *const _companion;
    Margins _margins;
    Clock &_clock;
    std::unique_ptr<Timer> _frameWatch;
    int _frameLooks = 0;
    std::optional<QRect> _floatingFrame;
    QMargins _placedWith;
    std::optional<QRect> _saved;
    std::optional<QRect> _savedClient;
    std::optional<Qt::WindowFlags> _ordinaryFlags;
    QMetaObject::Connection _stateWatch;
};

} // namespace df
