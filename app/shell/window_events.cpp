/*
 * Decides whether a window event hands the app over to the companion, quits it or leaves the
 * window as it is. listenForClose() brings the host's signals and the runner's calls to
 * WindowEvents, whose coroutines run detached, so no sender waits for the controller. WindowEvents
 * keeps no state of its own: it asks for the phase and the controller's state when an event comes.
 */
#include "window_events.h"

#include "desktop/window_host.h"

#include <df_core/async.h>
#include <df_engine/method_channel.h>

namespace df {
namespace {

// Keeps a channel for as long as its owner lives.
class ChannelHolder : public QObject
{
public:
    ChannelHolder(engine::BinaryMessenger &messenger, const char *name, QObject *owner)
        : QObject(owner)
        , channel(messenger, name)
    { }
    engine::MethodChannel channel;
};

} // namespace

WindowEvents::WindowEvents(std::function<Phase()> phase,
                           CompanionController &controller,
                           std::function<QCoro::Task<>()> quit)
    : _phase(std::move(phase))
    , _controller(controller)
    , _quit(std::move(quit))
{ }

QCoro::Task<> WindowEvents::close()
{
    // In any phase but ready the controller is not asked and closing quits at once.
    if (_phase() == Phase::ready) {
        // False means that the companion has not taken over, and the close goes on to quit.
        const bool floats = co_await _controller.closeRequested();
        if (floats)
            co_return;
    }
    co_await _quit();
}

QCoro::Task<> WindowEvents::minimise()
{
    if (_phase() == Phase::ready && _controller.mode() == CompanionMode::normal
        && _controller.trayAvailable()) {
        // The answer is ignored, unlike in close(): minimising must never quit the app.
        co_await _controller.closeRequested();
        co_return;
    }
    // The window simply minimises, and stays so until the app is shown again.
    if (_controller.mode() == CompanionMode::normal)
        _controller.leftMinimised();
}

QCoro::Task<> WindowEvents::focusOrReopen(bool focus)
{
    if (_controller.mode() != CompanionMode::floating)
        co_return;
    if (!focus) {
        co_await _controller.openApp();
        co_return;
    }
    // While the overlay takes clicks the user is working in it; a focus then means nothing.
    if (_controller.clickThrough() == false)
        co_return;
    // The work area leaves out system bars such as a taskbar. A focus with the pointer there opens
    // the app; one with the pointer inside the area changes nothing.
    const bool offWorkArea = co_await _controller.pointerOffWorkArea();
    if (offWorkArea)
        co_await _controller.openApp();
}

void WindowEvents::deactivated()
{
    _controller.log(QStringLiteral("another app came to the front"));
    _controller.closePanel();
}

void listenForClose(WindowHost &host,
                    engine::BinaryMessenger &messenger,
                    WindowEvents &events,
                    QObject *owner)
{
    // `owner` as context ends the connection with it. The lambdas hold `events` by reference, so
    // `events` must live at least as long as `owner`, and until the tasks started here are done.
    QObject::connect(&host, &WindowHost::closeRequested, owner, [&events] {
        detach(events.close(), QStringLiteral("Closing the window"));
    });
    QObject::connect(&host, &WindowHost::minimised, owner, [&events] {
        detach(events.minimise(), QStringLiteral("Minimising the window"));
    });
    QObject::connect(&host, &WindowHost::focused, owner, [&events] {
        detach(events.focusOrReopen(true), QStringLiteral("Focusing the window"));
    });

    auto *app = new ChannelHolder(messenger, "dovelfennet/app", owner);
    app->channel.setMethodCallHandler(
        [&events](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == "reopen") {
                detach(events.focusOrReopen(false), QStringLiteral("Reopening the app"));
                // Answered at once; the runner does not learn when the reopening has finished or
                // how it went.
                result->success();
            } else if (call.method == "deactivated") {
                events.deactivated();
                result->success();
            } else {
                result->notImplemented();
            }
        });
}

} // namespace df
