#pragma once
// A top-level Win32 window scaled to its monitor, with a dark or light title bar after the user's
// theme and one child window as its content. Subclasses handle the messages.

#include <string>
#include <windows.h>

inline constexpr wchar_t kWindowClassName[] = L"RUNNER_WIN32_WINDOW";

class Win32Window
{
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden, at `origin` with `size` in logical units (96 dots per inch)
    // scaled to the DPI of the monitor nearest `origin`. True when the window exists and
    // handleCreate succeeded.
    bool createScaled(const std::wstring &title, POINT origin, SIZE size);
    // Destroys the window; the last window object to go unregisters the class.
    void teardown();
    // Makes `content` a child that fills the client area and has the keyboard focus.
    void embedContent(HWND content);
    // Destroying the window then ends the thread's message loop.
    void setExitOnClose(bool exitOnClose);
    void reveal();
    HWND nativeHandle() const { return _window; }

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // After the window exists; false fails createScaled.
    virtual bool handleCreate();
    // Before the window goes; may run more than once.
    virtual void handleDestroy();

private:
    static LRESULT CALLBACK runnerWindowProc(HWND window,
                                             UINT message,
                                             WPARAM wparam,
                                             LPARAM lparam);
    static void applyTitleBarTheme(HWND window);

    bool _exitOnClose = false;
    HWND _window = nullptr;
    HWND _content = nullptr;
};
