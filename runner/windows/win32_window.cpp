/*
 * Ties one native window to one C++ object and routes the window's messages to it. createScaled
 * passes the object to CreateWindowExW, WM_NCCREATE stores it in the window's user data, and later
 * messages find it there and go to the virtual handleMessage. Destruction may start from teardown
 * or from the system; both ways meet in WM_DESTROY, which runs teardown again, so its steps have
 * to bear repeating. The window class is shared: it is registered on the first creation and
 * unregistered once no window object is left.
 */
#include "win32_window.h"

#include "resource.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace {

constexpr UINT kLogicalDpi = 96;
// Not named by every SDK we build with.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// Only the UI thread creates and destroys windows, so plain counters do.
int liveWindowCount = 0;
// Guards against a second registration, which would fail while the class exists.
bool classRegistered = false;

// Negative origins, as on a monitor left of the primary one, also go toward zero: -5 at 2.5 gives
// -12, not -13.
constexpr int scaled(int logical, double scale)
{
    // Toward zero: 12.5 pixels are 12.
    return static_cast<int>(logical * scale);
}
static_assert(scaled(1280, 144 / 96.0) == 1920 && scaled(10, 144 / 96.0) == 15);
static_assert(scaled(10, 120 / 96.0) == 12 && scaled(720, 120 / 96.0) == 900);

// GetProcAddress hands back a generic function pointer; going through void(*)() keeps GCC's
// function-cast warning quiet for a cast that is correct by construction.
template<typename Function> Function lookUp(HMODULE module, const char *name)
{
    // A missing export stays null through both casts, so callers test the result before calling
    // it.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up at run time, as Windows before 8.1 lacks it.
UINT monitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, MONITOR_DPI_TYPE, UINT *, UINT *);
    // Stays the answer when the library, the function or the query fails, which makes the scale
    // 1.0.
    UINT dpi = kLogicalDpi;
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        if (auto getDpi = lookUp<GetDpiForMonitorFunction>(shcore, "GetDpiForMonitor")) {
            UINT dpiX = 0;
            UINT dpiY = 0;
            if (SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
                dpi = dpiX;
        }
        FreeLibrary(shcore);
    }
    return dpi;
}

// Looked up at run time, as Windows 10 only has it since version 1607.
void enableFrameDpiScaling(HWND window)
{
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    if (HMODULE user32 = LoadLibraryW(L"User32.dll")) {
        if (auto enable
            = lookUp<EnableNonClientDpiScalingFunction>(user32, "EnableNonClientDpiScaling"))
            enable(window);
        // Balances LoadLibraryW, and comes after the call because the looked-up pointer is only
        // good while the library is loaded.
        FreeLibrary(user32);
    }
}

// The program's own module: the class is registered, used and unregistered under it.
HINSTANCE programModule()
{
    return GetModuleHandleW(nullptr);
}

void registerWindowClass(WNDPROC procedure)
{
    if (classRegistered)
        return;
    const HINSTANCE module = programModule();
    WNDCLASSW windowClass {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassW(&windowClass);
    classRegistered = true;
}

void unregisterWindowClassWhenUnused()
{
    // Counts objects, not native windows: an object whose window is closed still keeps the class
    // for its next createScaled.
    if (liveWindowCount > 0)
        return;
    UnregisterClassW(kWindowClassName, programModule());
    classRegistered = false;
}

RECT clientArea(HWND window)
{
    RECT area {};
    GetClientRect(window, &area);
    return area;
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Before teardown, which unregisters the class only at zero: the last object takes the count
    // from 1 to 0 here. The subclass part is already gone, so the virtual calls made from teardown
    // reach this class's own versions.
    --liveWindowCount;
    teardown();
}

bool Win32Window::createScaled(const std::wstring &title, POINT origin, SIZE size)
{
    // An object owns at most one window, so an earlier one goes first. This object is still
    // counted, so the class survives that.
    teardown();
    registerWindowClass(runnerWindowProc);

    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5: a 1280 by 720 window at (10, 10) becomes 1920 by 1080 at (15,
    // 15).
    const double scale = monitorDpi(monitor) / double(kLogicalDpi);

    // Starts hidden: reveal() shows it once it has content.
    const HWND window = CreateWindowExW(0,
                                        kWindowClassName,
                                        title.c_str(),
                                        WS_OVERLAPPEDWINDOW,
                                        scaled(origin.x, scale),
                                        scaled(origin.y, scale),
                                        scaled(size.cx, scale),
                                        scaled(size.cy, scale),
                                        nullptr,
                                        nullptr,
                                        programModule(),
                                        this);
    if (!window)
        return false;

    applyTitleBarTheme(window);
    // When this is false the window still exists, until teardown or the destructor destroys it.
    return handleCreate();
}

void Win32Window::teardown()
{
    handleDestroy();
    if (_window) {
        // Sends WM_DESTROY before it returns, so handleMessage clears _window and enters teardown
        // a second time, where this branch is skipped.
        DestroyWindow(_window);
        _window = nullptr;
    }
    // Has to follow DestroyWindow, because Windows refuses to unregister a class that still has a
    // window.
    unregisterWindowClassWhenUnused();
}

void Win32Window::embedContent(HWND content)
{
    _content = content;
    // Call this only after createScaled has made the window: a null parent would mean the desktop.
    SetParent(content, _window);
    const RECT area = clientArea(_window);
    // Sized here because embedding alone brings no WM_SIZE; later size changes are followed in
    // handleMessage.
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

void Win32Window::setExitOnClose(bool exitOnClose)
{
    _exitOnClose = exitOnClose;
}

void Win32Window::reveal()
{
    ShowWindow(_window, SW_SHOWNORMAL);
}

LRESULT CALLBACK Win32Window::runnerWindowProc(HWND window,
                                               UINT message,
                                               WPARAM wparam,
                                               LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *that = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        enableFrameDpiScaling(window);
        // Recorded here and not from CreateWindowExW's result, because messages such as WM_CREATE
        // reach handleMessage before that call returns.
        that->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages before WM_NCCREATE find no object yet.
    if (auto *that = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return that->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that teardown does not call DestroyWindow on a window already being
        // destroyed. When the user closes the window, this is the path that runs handleDestroy.
        _window = nullptr;
        teardown();
        // Applies to every destruction, including one begun by teardown.
        if (_exitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows proposes a rectangle already scaled for the new DPI. Taking it over changes the
        // size, and the WM_SIZE that follows refits the content.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window,
                     nullptr,
                     suggested->left,
                     suggested->top,
                     suggested->right - suggested->left,
                     suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // Sizes also arrive during creation, before there is any content.
        if (_content) {
            const RECT area = clientArea(window);
            MoveWindow(_content,
                       area.left,
                       area.top,
                       area.right - area.left,
                       area.bottom - area.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // The default handling would focus the top-level window itself, and key presses would miss
        // the content.
        if (_content)
            SetFocus(_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        // Reads the setting again, so an open window can follow a changed theme.
        applyTitleBarTheme(window);
        return 0;
    }
    // The window's own handle: after WM_DESTROY the recorded one is already gone, and the
    // messages that still follow (WM_NCDESTROY) need the default handling of this window.
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::handleCreate()
{
    return true;
}

void Win32Window::handleDestroy() { }

void Win32Window::applyTitleBarTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    // A value of another type than DWORD counts as unreadable too. Otherwise 0 gives a dark title
    // bar and any other number a light one.
    const LSTATUS status
        = RegGetValueW(HKEY_CURRENT_USER,
                       L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme",
                       RRF_RT_REG_DWORD,
                       nullptr,
                       &light,
                       &size);
    // Unreadable: the system's default title bar stays.
    if (status != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}
