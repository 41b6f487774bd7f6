#include "capture_channel.h"

using df::engine::MethodCall;
using df::engine::MethodResult;

namespace {

// Used when the window reported no size at all.
constexpr int kFallbackWidth = 1280;
constexpr int kFallbackHeight = 720;

void setClickThrough(HWND window, bool clickThrough)
{
    LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // The window stays layered once made so; only transparency to the mouse comes and goes.
    style |= WS_EX_LAYERED;
    if (clickThrough)
        style |= WS_EX_TRANSPARENT;
    else
        style &= ~LONG_PTR(WS_EX_TRANSPARENT);
    SetWindowLongPtrW(window, GWL_EXSTYLE, style);
    // A layered window without attributes is not drawn; keep it fully opaque.
    SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
}

// Brings a minimised window, or one that lies on no monitor, back to the primary monitor's work
// area. True when it had to act.
bool rescueWindow(HWND window)
{
    RECT frame {};
    GetWindowRect(window, &frame);
    if (!IsIconic(window) && MonitorFromRect(&frame, MONITOR_DEFAULTTONULL))
        return false;

    ShowWindow(window, SW_RESTORE);
    MONITORINFO primary {};
    primary.cbSize = sizeof(primary);
    if (GetMonitorInfoW(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY), &primary)) {
        // The size read before restoring; the application sets its own bounds after the reply.
        const LONG width = frame.right - frame.left;
        const LONG height = frame.bottom - frame.top;
        SetWindowPos(window,
                     nullptr,
                     primary.rcWork.left,
                     primary.rcWork.top,
                     width < 1 ? kFallbackWidth : width,
                     height < 1 ? kFallbackHeight : height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

} // namespace

void handleCaptureCall(HWND window, const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    const std::string &method = call.method;
    if (method == df::capture::kSetExcluded) {
        const DWORD affinity = call.arguments.isTrue() ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE;
        result->success(SetWindowDisplayAffinity(window, affinity) != FALSE);
    } else if (method == df::capture::kSetClickThrough) {
        setClickThrough(window, call.arguments.isTrue());
        result->success(true);
    } else if (method == df::capture::kRescue) {
        result->success(rescueWindow(window));
    } else if (method == df::capture::kCapturing) {
        // Screen sharing is not detected on Windows.
        result->success(false);
    } else {
        result->notImplemented();
    }
}
