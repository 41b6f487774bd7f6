/*
 * Runs the companion's window through the window manager and display query, and sends what only
 * the runner can do over the capture channel. Window events come in through a callback set in the
 * constructor and leave as signals. _ordinary remembers whether the window has its ordinary style
 * and the bounds to return to, which showOverlay() and showNormal() use in turn. Calls to the
 * runner wait on the given clock up to a limit, and each method decides what silence, a missing
 * handler or an error means. Only those calls can suspend; the rest finish at once.
 */
#include "window_manager_host.h"

#include "platform/capture_exclusion.h"
#include "widgets/theme_colors.h"

#include <df_engine/method_channel.h>
#include <df_plugins/display_query.h>
#include <df_plugins/window_manager.h>
#include <stdexcept>
#include <variant>

namespace df {
namespace {

Box boxOfRectF(const QRectF &rect)
{
    return { rect.x(), rect.y(), rect.width(), rect.height() };
}

QRectF rectFOfBox(const Box &box)
{
    return QRectF(box.x, box.y, box.width, box.height);
}

} // namespace

// The window and display must not be null, as they are used unchecked. The clock is kept by
// reference and has to outlive the host; the logger may be empty.
WindowManagerHost::WindowManagerHost(std::shared_ptr<WindowManager> window,
                                     std::shared_ptr<DisplayQuery> display,
                                     engine::BinaryMessenger &messenger,
                                     Logger log,
                                     Clock &clock,
                                     QObject *parent)
    : WindowHost(parent)
    , _window(std::move(window))
    , _display(std::move(display))
    , _capture(std::make_unique<engine::MethodChannel>(messenger, capture::kChannel))
    , _log(std::move(log))
    , _clock(clock)
{
    _window->setEventHandler([this](WindowEvent event) {
        switch (event) {
        case WindowEvent::close:
            Q_EMIT closeRequested();
            break;
        case WindowEvent::focus:
            Q_EMIT focused();
            break;
        case WindowEvent::minimize:
            Q_EMIT minimised();
            break;
        }
    });
}

// The window manager is shared and may outlive the host, so the callback that captured this is
// taken out.
WindowManagerHost::~WindowManagerHost()
{
    _window->setEventHandler({});
}

void WindowManagerHost::log(const QString &line) const
{
    if (_log)
        _log(line);
}

QCoro::Task<> WindowManagerHost::init()
{
    _window->setPreventClose(true);
    _window->setTitle(QStringLiteral("Dovel Fennet"));
    // Read before the minimum is set, since setting it may grow a small window and hide that it
    // came up too small.
    const QRectF bounds = _window->bounds();
    _window->setMinimumSize(kMinimumSize);
    if (belowMinimum(bounds.size())) {
        // The size goes first because centring depends on it: 640 x 480 becomes 1100 x 760, then
        // moves.
        _window->setBounds(QRectF(bounds.topLeft(), QSizeF(kFirstSize)));
        _window->center();
    }
    co_return;
}

QCoro::Task<Box> WindowManagerHost::screenFrame()
{
    const std::optional<PrimaryDisplay> display = _display->primaryDisplay();
    if (!display)
        co_return Box {};
    co_return Box { 0, 0, display->size.width(), display->size.height() };
}

QCoro::Task<Box> WindowManagerHost::screenArea()
{
    const std::optional<PrimaryDisplay> display = _display->primaryDisplay();
    if (!display)
        co_return Box {};
    // The work area's position and size may each be missing, and fall back separately to the
    // origin and the full screen size.
    const QPointF at = display->visiblePosition.value_or(QPointF(0, 0));
    const QSizeF size = display->visibleSize.value_or(display->size);
    co_return Box { at.x(), at.y(), size.width(), size.height() };
}

QCoro::Task<Box> WindowManagerHost::showOverlay(Box box)
{
    // Only the step out of the ordinary style saves the bounds and drops the minimum and the
    // frame. A further showOverlay() just applies the rest again, so overlay bounds are never
    // saved as the ordinary ones.
    if (_ordinary.leave(_window->bounds())) {
        // Qt holds a window to its minimum on every resize: an overlay cut down to one
        // character has to be smaller than the ordinary window may be.
        _window->setMinimumSize(QSizeF(0, 0));
        _window->setFramed(false);
    }
    // The flag is set on the first notice and never cleared, so a host logs this at most once,
    // however often the overlay is shown.
    if (!_toldNoCompositor && !_window->composited()) {
        _toldNoCompositor = true;
        log(QStringLiteral("overlay: no compositing manager"));
    }
    // Fully transparent, 0x00000000, so that a compositing manager lets the screen show through.
    _window->setBackgroundColor(QColor(Qt::transparent).rgba());
    _window->setHasShadow(false);
    _window->setAlwaysOnTop(true);
    _window->setSkipTaskbar(true);
    _window->setResizable(false);
    _window->setMinimizable(false);
    // Comes after the minimum is dropped; otherwise a 128 x 64 box would be held at 720 x 520.
    _window->setBounds(rectFOfBox(box));
    if (_window->isMinimized())
        _window->restore();
    _window->showInactive();
    co_return boxOfRectF(_window->bounds());
}

QCoro::Task<> WindowManagerHost::showNormal()
{
    if (_ordinary.back()) {
        // Takes back the pass-through that setClickThrough() may have set on the window manager,
        // so the ordinary window gets the mouse again.
        _window->setIgnoreMouseEvents(false, false);
        _window->setAlwaysOnTop(false);
        _window->setSkipTaskbar(false);
        _window->setBackgroundColor(ThemeColors {}.cream.rgba());
        _window->setFramed(true);
        _window->setHasShadow(true);
        _window->setResizable(true);
        _window->setMinimizable(true);
        _window->setMinimumSize(kMinimumSize);
    }
    // Empty until the first overlay, and then the window keeps its present bounds. Otherwise they
    // are put back on every call, even if the style was already ordinary.
    if (_ordinary.saved())
        _window->setBounds(*_ordinary.saved());
    _window->show();
    _window->focus();
    co_return;
}

QCoro::Task<> WindowManagerHost::hide()
{
    _window->hide();
    co_return;
}

QCoro::Task<> WindowManagerHost::setOverlayBounds(Box box)
{
    _window->setBounds(rectFOfBox(box));
    co_return;
}

// Has three ways out. No reply within the limit or an error reply throws, a missing handler falls
// back to the window manager, and success leaves the window manager alone because the runner has
// done the work.
QCoro::Task<> WindowManagerHost::setClickThrough(bool through)
{
    const std::optional<engine::MethodReply> reply = co_await askRunner(
        *_capture, capture::kSetClickThrough, through, _clock, kWindowAnswerLimit);
    if (!reply)
        throw std::runtime_error("click-through: the runner did not answer");
    if (std::holds_alternative<engine::MethodNotImplemented>(*reply)) {
        // The second argument asks for mouse moves to be forwarded, and it goes on and off
        // together with the pass-through.
        _window->setIgnoreMouseEvents(through, through);
        co_return;
    }
    if (const auto *failed = std::get_if<engine::MethodError>(&*reply))
        throw std::runtime_error("click-through refused: " + failed->code);
}

QCoro::Task<> WindowManagerHost::focus()
{
    _window->show();
    _window->focus();
    co_return;
}

QCoro::Task<std::optional<QPointF>> WindowManagerHost::cursor()
{
    co_return _display->cursorScreenPoint();
}

QCoro::Task<std::optional<Box>> WindowManagerHost::currentBounds()
{
    const QRectF bounds = _window->bounds();
    // A width or height of zero or less counts as no bounds.
    if (bounds.isEmpty())
        co_return std::nullopt;
    co_return boxOfRectF(bounds);
}

QCoro::Task<bool> WindowManagerHost::rescue(bool restoreMinimised)
{
    // A minimise the app let happen stays; the runner would restore it.
    if (!restoreMinimised && _window->isMinimized())
        co_return false;
    const std::optional<engine::MethodReply> reply
        = co_await askRunner(*_capture, capture::kRescue, std::nullopt, _clock, kWindowAnswerLimit);
    // True only when the runner answered true; silence, an error or a missing handler all give
    // false.
    co_return answeredTrue(reply);
}

QCoro::Task<bool> WindowManagerHost::excludeFromCapture(bool exclude)
{
    const std::optional<engine::MethodReply> reply
        = co_await askRunner(*_capture, capture::kSetExcluded, exclude, _clock, kWindowAnswerLimit);
    // Without a success reply the state is unknown, so _excluded keeps its last value: a request
    // to lift the exclusion that times out leaves excluded() true.
    if (!reply || !std::holds_alternative<engine::MethodSuccess>(*reply))
        co_return false;
    const bool answer = answeredTrue(reply);
    // The answer says the wish was carried out, not that the window is excluded. Lifting the
    // exclusion with answer true returns true but leaves _excluded false.
    _excluded = exclude && answer;
    co_return answer;
}

// False also covers a runner that cannot tell or does not reply in time, so it is no proof that
// nobody is sharing.
QCoro::Task<bool> WindowManagerHost::sharingNow()
{
    const std::optional<engine::MethodReply> reply = co_await askRunner(
        *_capture, capture::kCapturing, std::nullopt, _clock, kWindowAnswerLimit);
    co_return answeredTrue(reply);
}

// Undoes the guard set in init(); from here on a close request may end the window.
void WindowManagerHost::allowClose()
{
    _window->setPreventClose(false);
}

} // namespace df
