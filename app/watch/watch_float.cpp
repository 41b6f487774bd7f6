#include "watch/watch_float.h"

#include "desktop/companion_controller.h"
#include "desktop/window_host.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <df_core/clock.h>
#include <stdexcept>

namespace df {

namespace {

QMargins frameMarginsOf(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

} // namespace

WatchFloat::WatchFloat(WindowHost &host,
                       QWidget *window,
                       Area area,
                       CompanionController *companion,
                       Margins margins,
                       Clock *clock)
    : _host(host)
    , _window(window)
    , _area(std::move(area))
    , _companion(companion)
    , _margins(margins ? std::move(margins) : Margins(frameMarginsOf))
    , _clock(clock ? *clock : Clock::system())
    , _frameWatch(_clock.createTimer())
{
    _frameWatch->setRepeating(true);
    QObject::connect(_frameWatch.get(), &Timer::timeout, [this] { frameMayHaveChanged(); });
}

WatchFloat::~WatchFloat()
{
    QObject::disconnect(_stateWatch);
}

void WatchFloat::frameMayHaveChanged()
{
    if (!_floatingFrame || ++_frameLooks * kFrameLookMs >= kFrameWatchMs)
        _frameWatch->stop();
    if (_floatingFrame && _margins(_window) != _placedWith)
        setFrame(_window, *_floatingFrame);
}

QRect WatchFloat::floatingBounds(const QRect &area)
{
    return QRect(area.x() + area.width() - kFloatSize.width() - kFloatMargin,
                 area.y() + area.height() - kFloatSize.height() - kFloatMargin,
                 kFloatSize.width(),
                 kFloatSize.height());
}

void WatchFloat::setFrame(QWidget *window, const QRect &frame)
{
    // The bounds are the frame's: the window manager's decorations are inside them. The client
    // is placed, not the frame: Qt's own frame-inclusive move lands a frame's height off while
    // the window manager is still framing a window that was frameless a moment ago.
    const QMargins margins = _margins(window);
    _placedWith = margins;
    window->setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()),
                              frame.size().shrunkBy(margins)));
}

void WatchFloat::setOnTop(QWidget *window, bool onTop)
{
    // On the native window: QWidget::setWindowFlags would make it anew, hidden.
    window->winId();
    QWindow *handle = window->windowHandle();
    if (!handle)
        throw std::runtime_error("the window has no native window");
    handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void WatchFloat::keepSmall(QWidget *window, bool small)
{
    window->winId();
    QWindow *handle = window->windowHandle();
    if (!handle)
        throw std::runtime_error("the window has no native window");
    if (small) {
        if (!_ordinaryFlags)
            _ordinaryFlags = handle->flags();
        // Named hints, so the window manager offers only these: a small window kept on top of
        // everything must not become a whole screen kept on top of everything.
        handle->setFlags((handle->flags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
                         & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint));
        window->setMaximumSize(kFloatMaximum);
        return;
    }
    if (_ordinaryFlags) {
        const bool onTop = handle->flags() & Qt::WindowStaysOnTopHint;
        Qt::WindowFlags flags = *_ordinaryFlags;
        flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
        handle->setFlags(flags);
        _ordinaryFlags.reset();
    }
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WatchFloat::unmaximise(QWidget *window)
{
    const Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (window->windowState() & large)
        window->setWindowState(window->windowState() & ~large);
}

void WatchFloat::watchState(QWidget *window, bool floating)
{
    QObject::disconnect(_stateWatch);
    _stateWatch = {};
    if (!floating)
        return;
    window->winId();
    QWindow *handle = window->windowHandle();
    if (!handle)
        throw std::runtime_error("the window has no native window");
    _stateWatch = QObject::connect(
        handle, &QWindow::windowStateChanged, handle, [this, handle](Qt::WindowState state) {
            if (state != Qt::WindowMaximized && state != Qt::WindowFullScreen)
                return;
            // Once the window manager is done with its change, not in the middle of it.
            QMetaObject::invokeMethod(
                handle,
                [this] {
                    if (!_floatingFrame)
                        return;
                    unmaximise(_window);
                    // The frame the window manager gives it back comes a moment later: looked
                    // at for a while, as after floating.
                    setFrame(_window, *_floatingFrame);
                    _frameLooks = 0;
                    _frameWatch->start(Millis(kFrameLookMs));
                },
                Qt::QueuedConnection);
        });
}

QCoro::Task<> WatchFloat::set(bool floating)
{
    QWidget *window = _window;
    if (!window)
        throw std::runtime_error("no window to float");
    if (floating) {
        if (_companion && _companion->mode() == CompanionMode::floating) {
            QCoro::Task<> leaving = _companion->toWindow();
            co_await std::move(leaving);
        }
        // A maximised or full-screen window first becomes an ordinary one: the corner's bounds
        // are for that. What it was is not put back, as with any other form it had.
        unmaximise(window);
        _saved = window->frameGeometry();
        // A window the companion framed a moment ago may not know its frame yet (the frame then
        // reads as the client): coming back, the client's own bounds are put back.
        _savedClient = window->geometry();
        window->setMinimumSize(kFloatMinimum);
        keepSmall(window, true);
        std::optional<QRect> area = _area ? _area() : std::nullopt;
        if (!_area) {
            QCoro::Task<Box> reading = _host.screenArea();
            const Box box = co_await std::move(reading);
            area = QRect(int(box.x), int(box.y), int(box.width), int(box.height));
        }
        const QRect where = area ? *area : QRect();
        _floatingFrame = floatingBounds(where);
        setFrame(window, *_floatingFrame);
        _frameLooks = 0;
        _frameWatch->start(Millis(kFrameLookMs));
        setOnTop(window, true);
        watchState(window, true);
        // The program in front keeps the focus.
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        co_return;
    }
    _floatingFrame.reset();
    _frameWatch->stop();
    watchState(window, false);
    // Maximised while it floated: the ordinary window comes back as it was, not maximised.
    unmaximise(window);
    setOnTop(window, false);
    keepSmall(window, false);
    window->setMinimumSize(kNormalMinimum);
    if (_saved && _saved->width() >= kNormalMinimum.width()
        && _saved->height() >= kNormalMinimum.height()) {
        window->setGeometry(*_savedClient);
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // The frame's size from the margins: the window manager tells the new one only later.
        QRect frame(QPoint(), kNormalSize.grownBy(_margins(window)));
        frame.moveCenter(screen ? screen->availableGeometry().center()
                                : window->geometry().center());
        setFrame(window, frame);
    }
    // Not the host's showNormal: that puts back the bounds from before the companion's overlay.
    QCoro::Task<> focusing = _host.focus();
    co_await std::move(focusing);
}

} // namespace df
