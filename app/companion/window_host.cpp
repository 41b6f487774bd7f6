/*
 * Watches one QWidget through an event filter and passes on its close, minimise and activation
 * events as signals. Before init() sets the flag, and again after allowClose(), a close goes
 * through to the widget; in between it is swallowed and only signalled. The widget is held by a
 * QPointer, which turns null when the widget is destroyed, so the window operations then do
 * nothing.
 */
#include "window_host.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace df {

WindowHost::WindowHost(QWidget *window, QObject *parent)
    : QObject(parent)
    , _window(window)
{
    if (_window)
        _window->installEventFilter(this);
}

WindowHost::~WindowHost()
{
    if (_window)
        _window->removeEventFilter(this);
}

void WindowHost::init()
{
    _preventClose = true;
    if (!_window)
        return;
    // Read before the minimum is set: setting it grows a smaller window to the minimum.
    const QSize size = _window->size();
    _window->setWindowTitle(QStringLiteral("Dovel Fennet"));
    _window->setMinimumSize(kMinimumSize);
    // One short side is enough: 800x500 fails on its height and becomes 1100x760, while 720x520 is
    // kept.
    if (size.width() < kMinimumSize.width() || size.height() < kMinimumSize.height()) {
        _window->resize(kFirstSize);
        if (QScreen *screen
            = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), kFirstSize);
            frame.moveCenter(screen->availableGeometry().center());
            _window->move(frame.topLeft());
        }
    }
}

void WindowHost::showNormal()
{
    if (!_window)
        return;
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    if (_window->isMinimized())
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void WindowHost::hide()
{
    if (_window)
        _window->hide();
}

void WindowHost::focus()
{
    showNormal();
}

void WindowHost::allowClose()
{
    _preventClose = false;
}

bool WindowHost::eventFilter(QObject *watched, QEvent *event)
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
        // State changes also come from maximising or restoring, so only the step from not
        // minimised to minimised is signalled.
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
