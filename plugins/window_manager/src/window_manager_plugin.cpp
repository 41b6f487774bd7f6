/*
 * Steers one top-level widget for the application and reports back what happens to it. Setters act
 * on the widget directly or through setFlag, while show, showInactive and focus share showWindow.
 * The on-top and taskbar wishes are also remembered: a visible window has them asked for at once,
 * a hidden one gets them written just before it is shown. In the other direction an event filter
 * turns closing, minimising and activation into calls of the one handler. The widget is held by a
 * weak pointer, so calls that come after its destruction find null and do nothing.
 */
#include "df_window_manager/window_manager_plugin.h"

#include "net_wm_state.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <df_engine/plugin_registry.h>

namespace df::plugins {
namespace {

class WidgetWindowManager final : public QObject, public WindowManager
{
public:
    explicit WidgetWindowManager(QWidget *window)
        : _window(window)
    {
        if (_window)
            _window->installEventFilter(this);
    }

    void setPreventClose(bool prevent) override { _preventClose = prevent; }
    void setEventHandler(std::function<void(WindowEvent)> handler) override
    {
        _handler = std::move(handler);
    }

    void setTitle(const QString &title) override
    {
        if (_window)
            _window->setWindowTitle(title);
    }
    void setMinimumSize(QSizeF size) override
    {
        if (_window)
            _window->setMinimumSize(size.toSize());
    }
    // The rectangle is the client area without title bar and borders, the same one setBounds
    // takes, so a value read here can be passed back. A window that is gone gives an empty
    // rectangle.
    QRectF bounds() const override { return _window ? QRectF(_window->geometry()) : QRectF(); }
    void setBounds(QRectF bounds) override
    {
        if (_window)
            _window->setGeometry(bounds.toRect());
    }
    void center() override
    {
        if (!_window)
            return;
        // A widget that reports no screen is centred on the primary one; with no screen at all it
        // stays where it is.
        QScreen *screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = _window->geometry();
        // The work area leaves out panels and docks. An 800 by 600 window on a work area of 1920
        // by 1040 at the origin moves to (560, 220).
        frame.moveCenter(screen->availableGeometry().center());
        _window->move(frame.topLeft());
    }

    void setFramed(bool framed) override { setFlag(Qt::FramelessWindowHint, !framed); }
    void setBackgroundColor(quint32 argb) override
    {
        if (!_window)
            return;
        // The window has an alpha channel from its creation and paints its palette's window
        // colour as it is; where nothing paints over it, the alpha decides how much of the
        // desktop shows through.
        QPalette palette = _window->palette();
        // The top byte is the alpha, so 0x80FF0000 is a half-transparent red. Building the QColor
        // from the number directly would drop the alpha and make it opaque.
        palette.setColor(QPalette::Window, QColor::fromRgba(argb));
        _window->setPalette(palette);
        _window->update();
    }
    // A compositing manager draws shadows on X11; nothing to ask of the window.
    void setHasShadow(bool) override { }
    void setAlwaysOnTop(bool onTop) override
    {
        // Remembered even while the window is hidden, because showWindow writes it into the
        // property before the next mapping.
        _onTop = onTop;
        setFlag(Qt::WindowStaysOnTopHint, onTop);
        if (_window && _window->isVisible())
            setNetWmState(_window->windowHandle(), NetWmState::above, onTop, true);
    }
    void setSkipTaskbar(bool skip) override
    {
        _skipTaskbar = skip;
        if (_window && _window->isVisible())
            setNetWmState(_window->windowHandle(), NetWmState::skipTaskbar, skip, true);
    }
    void setResizable(bool resizable) override
    {
        if (!_window)
            return;
        // Without a maximise button the window manager offers no other size.
        setFlag(Qt::WindowMaximizeButtonHint, resizable);
    }
    void setMinimizable(bool minimizable) override
    {
        setFlag(Qt::WindowMinimizeButtonHint, minimizable);
    }
    void setIgnoreMouseEvents(bool ignore, bool) override
    {
        // Pointer moves are polled by the application; X11 has no forwarding to ask for.
        if (_window)
            _window->setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
        // The attribute above concerns Qt's own delivery to the widget; this flag makes the native
        // window let input through to whatever lies below it. It needs a native window to exist
        // already.
        if (_window && _window->windowHandle())
            _window->windowHandle()->setFlag(Qt::WindowTransparentForInput, ignore);
    }

    bool composited() const override { return compositingManagerRuns(); }
    bool isMinimized() const override { return _window && _window->isMinimized(); }
    void restore() override
    {
        // Only the minimised bit is cleared, so a window that was maximised before it was
        // minimised comes back maximised.
        if (_window && _window->isMinimized())
            _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    }
    void show() override { showWindow(false); }
    void showInactive() override { showWindow(true); }
    void hide() override
    {
        if (_window)
            _window->hide();
    }
    void focus() override
    {
        if (!_window)
            return;
        // Showing comes first, since a hidden or minimised window cannot take the focus. Passing
        // false also clears the show-without-activating attribute an earlier showInactive may have
        // left.
        showWindow(false);
        _window->raise();
        _window->activateWindow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _window)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            if (!_preventClose)
                return false;
            // An ignored close event leaves the window open, and returning true keeps the event
            // from the widget's own handler. The application is told and decides what to do; a
            // close that is not prevented is not reported.
            event->ignore();
            tell(WindowEvent::close);
            return true;
        case QEvent::WindowStateChange: {
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            // The old state is compared so that only the step into the minimised state is told,
            // not a further state change while the window stays minimised.
            if (_window->isMinimized() && !(change->oldState() & Qt::WindowMinimized))
                tell(WindowEvent::minimize);
            return false;
        }
        case QEvent::WindowActivate:
            tell(WindowEvent::focus);
            return false;
        default:
            return false;
        }
    }

private:
    void tell(WindowEvent event)
    {
        if (_handler)
            _handler(event);
    }

    // Changes one hint in both places that hold it, the widget and its native window. Before the
    // native window exists the widget's copy is enough, as the window is created from it. A hint
    // that already has the wanted value is left alone.
    void setFlag(Qt::WindowType flag, bool on)
    {
        if (!_window || _window->windowFlags().testFlag(flag) == on)
            return;
        // Not QWidget::setWindowFlags, which makes a new native window (its id, input shape and
        // place gone): the flags go to the window as it is, and the window manager follows the
        // hints they change.
        Qt::WindowFlags flags = _window->windowFlags();
        flags.setFlag(flag, on);
        _window->overrideWindowFlags(flags);
        if (QWindow *native = _window->windowHandle())
            native->setFlags(flags);
    }

    void showWindow(bool inactive)
    {
        if (!_window)
            return;
        // Set on each call, in both directions, because the attribute stays on the widget: a plain
        // show after showInactive must clear it.
        _window->setAttribute(Qt::WA_ShowWithoutActivating, inactive);
        if (!_window->windowHandle())
            _window->winId(); // the native window, to write its hints into
        const bool mapped = _window->isVisible();
        if (!mapped) {
            // Window managers remove _NET_WM_STATE from a window that is withdrawn, so both wishes
            // are written anew before each mapping. A minimised window still counts as visible in
            // Qt and skips this.
            setNetWmState(_window->windowHandle(), NetWmState::above, _onTop, false);
            setNetWmState(_window->windowHandle(), NetWmState::skipTaskbar, _skipTaskbar, false);
        }
        if (_window->isMinimized())
            _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
        _window->show();
    }

    // Not owned; becomes null by itself when the widget is destroyed.
    QPointer<QWidget> _window;
    std::function<void(WindowEvent)> _handler;
    bool _preventClose = false;
    bool _onTop = false;
    bool _skipTaskbar = false;
};

} // namespace

std::shared_ptr<WindowManager> makeWindowManager(QWidget *window)
{
    return std::make_shared<WidgetWindowManager>(window);
}

void registerWindowManager(engine::PluginRegistrar &registrar, QWidget *window)
{
    registrar.publish<WindowManager>(makeWindowManager(window));
}

} // namespace df::plugins
