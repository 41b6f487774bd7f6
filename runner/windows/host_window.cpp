#include "host_window.h"

#include "capture_channel.h"
#include "register_plugins.h"

#include <df_engine/method_channel.h>
#include <df_engine/view_controller.h>

using df::engine::MethodCall;
using df::engine::MethodChannel;
using df::engine::MethodResult;

namespace {

UINT wakeUpMessage()
{
    static const UINT message = RegisterWindowMessageW(kWakeUpMessageName);
    return message;
}

} // namespace

HostWindow::HostWindow(df::engine::EngineProject project)
    : _project(std::move(project))
{ }

HostWindow::~HostWindow() = default;

bool HostWindow::handleCreate()
{
    if (!Win32Window::handleCreate())
        return false;

    RECT area {};
    GetClientRect(nativeHandle(), &area);
    _controller = std::make_unique<df::engine::ViewController>(
        area.right - area.left, area.bottom - area.top, _project);
    df::engine::Engine *engine = _controller->engine();
    df::engine::View *view = _controller->view();
    if (!engine || !view)
        return false;

    registerPlugins(engine->pluginRegistry());

    // The channels live no longer than this window (handleDestroy drops them), so `this` holds.
    _captureChannel = std::make_unique<MethodChannel>(engine->messenger(), df::capture::kChannel);
    _captureChannel->setMethodCallHandler(
        [this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            handleCaptureCall(nativeHandle(), call, std::move(result));
        });
    _appChannel = std::make_unique<MethodChannel>(engine->messenger(), "dovelfennet/app");

    embedContent(reinterpret_cast<HWND>(view->nativeWindow()));

    // Shown only once there is something to show: no empty window flashes at start. The engine
    // that holds the callback is owned by this window.
    engine->setNextFrameCallback([this] { reveal(); });
    // The first frame may already be out; make sure another one comes.
    view->forceRedraw();
    return true;
}

void HostWindow::handleDestroy()
{
    _captureChannel.reset();
    _appChannel.reset();
    _controller.reset();
    Win32Window::handleDestroy();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    df::engine::Engine *engine = _controller ? _controller->engine() : nullptr;
    if (engine) {
        if (const auto claimed
            = engine->handleTopLevelWindowMessage(window, message, wparam, lparam))
            return *claimed;
    }

    if (message == wakeUpMessage() && _appChannel) {
        _appChannel->invokeMethod("reopen");
        return 0;
    }
    switch (message) {
    case WM_ACTIVATEAPP:
        // wParam 0: a window of another application is being activated.
        if (wparam == 0 && _appChannel)
            _appChannel->invokeMethod("deactivated");
        break;
    case WM_FONTCHANGE:
        if (engine)
            engine->reloadSystemFonts();
        break;
    }
    return Win32Window::handleMessage(window, message, wparam, lparam);
}
