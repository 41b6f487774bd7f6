/*
 * Drives a plain QWidget as the companion's window by changing its flags, attributes and geometry,
 * and turns its events into the host's signals through an event filter. Going to the overlay saves
 * the ordinary geometry in _ordinary, and coming back restores the style and that geometry.
 * Closing is held back from init() until allowClose(), by a flag the filter reads. The widget is
 * not owned and may be destroyed first, so the methods check the guarded pointer before using it.
 * The coroutines never suspend: their work is done within the call.
 */
#include "widget_window_host.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace df {
namespace {

// Null when the application has no screen; callers test for that.
QScreen *primaryScreenOfHost()
{
    return QGuiApplication::primaryScreen();
}

Box boxOfRect(const QRect &rect)
{
    return { double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height()) };
}

// Rounds each field by itself to whole pixels: x 10.6 with width 99.5 gives 11 and 100.
QRect rectOfBox(const Box &box)
{
    return QRect(qRound(box.x), qRound(box.y), qRound(box.width), qRound(box.height));
}

} // namespace

WidgetWindowHost::WidgetWindowHost(QWidget *window, QObject *parent)
    : WindowHost(parent)
    , _window(window)
{
    if (_window)
        _window->installEventFilter(this);
}

// The filter is removed only if the widget still exists; the QPointer reads null once it is gone.
WidgetWindowHost::~WidgetWindowHost()
{
    if (_window)
        _window->removeEventFilter(this);
}

QCoro::Task<> WidgetWindowHost::init()
{
    ready();
    co_return;
}

void WidgetWindowHost::ready()
{
    _preventClose = true;
    if (!_window)
        return;
    // Read before the minimum is set: setting it grows a smaller window to the minimum.
    const QSize size = _window->size();
    _window->setWindowTitle(QStringLiteral("Dovel Fennet"));
    _window->setMinimumSize(kMinimumSize);
    // Tests the size read earlier. A 640 x 480 window has by now grown to 720 x 520, which would
    // pass as large enough and never get the first size.
    if (belowMinimum(size)) {
        _window->resize(kFirstSize);
        // Prefers the screen the window is on, then the primary one. With neither, the window is
        // resized but not moved.
        if (QScreen *screen = _window->screen() ? _window->screen() : primaryScreenOfHost()) {
            QRect frame(QPoint(), kFirstSize);
            frame.moveCenter(screen->availableGeometry().center());
            _window->move(frame.topLeft());
        }
    }
}

// Reports the size at the origin whatever the screen's own position; without a screen the box is
// empty.
QCoro::Task<Box> WidgetWindowHost::screenFrame()
{
    QScreen *screen = primaryScreenOfHost();
    co_return screen ? Box { 0, 0, double(screen->size().width()), double(screen->size().height()) }
                     : Box {};
}

QCoro::Task<Box> WidgetWindowHost::screenArea()
{
    QScreen *screen = primaryScreenOfHost();
    co_return screen ? boxOfRect(screen->availableGeometry()) : Box {};
}

QCoro::Task<Box> WidgetWindowHost::showOverlay(Box box)
{
    if (!_window)
        co_return box;
    // Must come before the style changes, while the geometry is still the ordinary one. On a
    // repeated call leave() does nothing, so overlay bounds never replace the saved ones.
    _ordinary.leave(_window->geometry());
    // Qt keeps the minimum on every resize: an overlay cut down to one character needs none.
    _window->setMinimumSize(0, 0);
    // Changing the flags hides a visible widget, so the show() at the end is needed even when the
    // window was already on screen.
    _window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::Tool);
    _window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    _window->setGeometry(rectOfBox(box));
    // Clears only the minimised bit and keeps the other window states.
    if (_window->isMinimized())
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    // Reads the geometry back, since it can differ from the box asked for, if only by rounding.
    co_return boxOfRect(_window->geometry());
}

QCoro::Task<> WidgetWindowHost::showNormal()
{
    if (!_window)
        co_return;
    if (_ordinary.back()) {
        _window->setWindowFlags(Qt::Window);
        _window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        _window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        _window->setMinimumSize(kMinimumSize);
    }
    // Nothing is saved before the first overlay, so until then the window stays where it is. The
    // minimum is back in force by this point.
    if (_ordinary.saved())
        _window->setGeometry(*_ordinary.saved());
    bringForward();
}

// Does not check _window; callers must. Showing comes first, as a hidden window cannot be
// activated.
void WidgetWindowHost::bringForward()
{
    if (_window->isMinimized())
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

QCoro::Task<> WidgetWindowHost::hide()
{
    if (_window)
        _window->hide();
    co_return;
}

QCoro::Task<> WidgetWindowHost::setOverlayBounds(Box box)
{
    if (_window)
        _window->setGeometry(rectOfBox(box));
    co_return;
}

QCoro::Task<> WidgetWindowHost::setClickThrough(bool through)
{
    if (_window)
        _window->setAttribute(Qt::WA_TransparentForMouseEvents, through);
    co_return;
}

QCoro::Task<> WidgetWindowHost::focus()
{
    if (_window)
        bringForward();
    co_return;
}

QCoro::Task<std::optional<QPointF>> WidgetWindowHost::cursor()
{
    co_return QPointF(QCursor::pos());
}

QCoro::Task<std::optional<Box>> WidgetWindowHost::currentBounds()
{
    if (!_window)
        co_return std::nullopt;
    co_return boxOfRect(_window->geometry());
}

QCoro::Task<bool> WidgetWindowHost::rescue(bool)
{
    co_return false;
}

QCoro::Task<bool> WidgetWindowHost::excludeFromCapture(bool)
{
    co_return false;
}

QCoro::Task<bool> WidgetWindowHost::sharingNow()
{
    co_return false;
}

void WidgetWindowHost::allowClose()
{
    _preventClose = false;
}

// Returning true stops an event here, false lets the widget handle it as usual. Only a refused
// close is stopped; the other events are just reported.
bool WidgetWindowHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        if (!_preventClose)
            return false;
        // The window stays; the application decides whether it floats or the program ends.
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    case QEvent::WindowStateChange: {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Reports only the step into the minimised state: the old state lacks the bit and the
        // window now has it. Restoring or maximising gives no signal.
        if (_window->isMinimized() && !(change->oldState() & Qt::WindowMinimized))
            Q_EMIT minimised();
        return false;
    }
    case QEvent::WindowActivate:
        Q_EMIT focused();
        return false;
    default:
        return false;
    }
}

} // namespace df
