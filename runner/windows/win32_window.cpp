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
bool classRegistered = false;

constexpr int Scale(int logical, double scale)
{
    // Toward zero: 12.5 pixels are 12.
    return static_cast<int>(logical * scale);
}
static_assert(Scale(1280, 144 / 96.0) == 1920 && Scale(10, 144 / 96.0) == 15);
static_assert(Scale(10, 120 / 96.0) == 12 && Scale(720, 120 / 96.0) == 900);

// GetProcAddress hands back a generic function pointer; going through void(*)() keeps GCC's
// function-cast warning quiet for a cast that is correct by construction.
template<typename Function> Function LookUp(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looked up at run time, as Windows before 8.1 lacks it.
UINT MonitorDpi(HMONITOR monitor)
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, MONITOR_DPI_TYPE, UINT *, UINT *);
    UINT dpi = kLogicalDpi;
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        if (auto getDpi = LookUp<GetDpiForMonitorFunction>(shcore, "GetDpiForMonitor")) {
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
void EnableFrameDpiScaling(HWND window)
{
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    if (HMODULE user32 = LoadLibraryW(L"User32.dll")) {
        if (auto enable
            = LookUp<EnableNonClientDpiScalingFunction>(user32, "EnableNonClientDpiScaling"))
            enable(window);
        FreeLibrary(user32);
    }
}

// The program's own module: the class is registered, used and unregistered under it.
HINSTANCE ProgramModule()
{
    return GetModuleHandleW(nullptr);
}

void RegisterWindowClass(WNDPROC procedure)
{
    if (classRegistered)
        return;
    const HINSTANCE module = ProgramModule();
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

void UnregisterWindowClassWhenUnused()
{
    if (liveWindowCount > 0)
        return;
    UnregisterClassW(kWindowClassName, ProgramModule());
    classRegistered = false;
}

RECT ClientArea(HWND window)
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
    --liveWindowCount;
    Teardown();
}

bool Win32Window::CreateScaled(const std::wstring &title, POINT origin, SIZE size)
{
    Teardown();
    RegisterWindowClass(RunnerWindowProc);

    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const double scale = MonitorDpi(monitor) / double(kLogicalDpi);

    // Starts hidden: Reveal shows it once it has content.
    const HWND window = CreateWindowExW(0,
                                        kWindowClassName,
                                        title.c_str(),
                                        WS_OVERLAPPEDWINDOW,
                                        Scale(origin.x, scale),
                                        Scale(origin.y, scale),
                                        Scale(size.cx, scale),
                                        Scale(size.cy, scale),
                                        nullptr,
                                        nullptr,
                                        ProgramModule(),
                                        this);
    if (!window)
        return false;

    ApplyTitleBarTheme(window);
    return HandleCreate();
}

void Win32Window::Teardown()
{
    HandleDestroy();
    if (_window) {
        DestroyWindow(_window);
        _window = nullptr;
    }
    UnregisterWindowClassWhenUnused();
}

void Win32Window::EmbedContent(HWND content)
{
    _content = content;
    SetParent(content, _window);
    const RECT area = ClientArea(_window);
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

void Win32Window::SetExitOnClose(bool exitOnClose)
{
    _exitOnClose = exitOnClose;
}

void Win32Window::Reveal()
{
    ShowWindow(_window, SW_SHOWNORMAL);
}

LRESULT CALLBACK Win32Window::RunnerWindowProc(HWND window,
                                               UINT message,
                                               WPARAM wparam,
                                               LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *that = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableFrameDpiScaling(window);
        that->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages before WM_NCCREATE find no object yet.
    if (auto *that = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return that->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        _window = nullptr;
        Teardown();
        if (_exitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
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
        if (_content) {
            const RECT area = ClientArea(window);
            MoveWindow(_content,
                       area.left,
                       area.top,
                       area.right - area.left,
                       area.bottom - area.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_content)
            SetFocus(_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    }
    // The window's own handle: after WM_DESTROY the recorded one is already gone, and the
    // messages that still follow (WM_NCDESTROY) need the default handling of this window.
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::HandleCreate()
{
    return true;
}

void Win32Window::HandleDestroy() { }

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof(light);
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
