/*
 * Starts the X server, points DISPLAY at it, then starts openbox and opens a connection of its
 * own, in that order because each step needs the one before. Code under test that connects through
 * DISPLAY then sees the same desktop. Call openWindow() only once ready() is true. Windows live as
 * long as this object's connection.
 */
#pragma once
// A private X server with a window manager, for tests of screen and window sharing: it becomes
// the process's display while it lives, and opens plain windows, titled or not.

#include <QByteArray>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace df::testing {

// What else a test window may say of itself: its EWMH type (a name such as "DOCK"), or that this
// process owns it.
struct WindowMarks
{
    QByteArray type;
    bool ownPid = false;
};

class TestDesktop
{
public:
    TestDesktop()
        : _xvfb(QSize(1280, 720))
        , _oldDisplay(qgetenv("DISPLAY"))
    {
        if (!_xvfb.running())
            return;
        qputenv("DISPLAY", _xvfb.display().toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), _xvfb.display());
        _wm.setProcessEnvironment(environment);
        _wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        // This waits only for the process to start, not for it to manage windows, so tests must
        // poll until a window is listed.
        if (!_wm.waitForStarted(kPatienceMs))
            return;
        // A null name means DISPLAY, which by now names the private server.
        _x = xcb_connect(nullptr, nullptr);
        _ready = !xcb_connection_has_error(_x);
    }
    ~TestDesktop()
    {
        // Still null when the constructor returned early.
        if (_x)
            xcb_disconnect(_x);
        _wm.kill();
        _wm.waitForFinished(kPatienceMs);
        qputenv("DISPLAY", _oldDisplay);
    }
    bool ready() const { return _ready; }

    // A mapped top-level window; without a title it has no name property at all.
    xcb_window_t openWindow(const QByteArray &title, const WindowMarks &marks = {})
    {
        // Reads through _x unchecked, which is why ready() has to hold first.
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(_x)).data;
        const xcb_window_t window = xcb_generate_id(_x);
        const uint32_t values[] = { screen->white_pixel };
        xcb_create_window(_x,
                          XCB_COPY_FROM_PARENT,
                          window,
                          screen->root,
                          10,
                          10,
                          300,
                          200,
                          0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL,
                          values);
        // The properties are set before the window is mapped, so the window manager finds them
        // when it takes the window on.
        if (!title.isEmpty()) {
            xcb_change_property(_x,
                                XCB_PROP_MODE_REPLACE,
                                window,
                                atom("_NET_WM_NAME"),
                                atom("UTF8_STRING"),
                                8,
                                uint32_t(title.size()),
                                title.constData());
        }
        if (!marks.type.isEmpty()) {
            // "DOCK" becomes _NET_WM_WINDOW_TYPE_DOCK.
            const xcb_atom_t type = atom(("_NET_WM_WINDOW_TYPE_" + marks.type).constData());
            xcb_change_property(_x,
                                XCB_PROP_MODE_REPLACE,
                                window,
                                atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM,
                                32,
                                1,
                                &type);
        }
        // desktopWindows() compares this property with its own getpid() to leave out the program's
        // windows.
        if (marks.ownPid) {
            const uint32_t pid = uint32_t(getpid());
            xcb_change_property(_x,
                                XCB_PROP_MODE_REPLACE,
                                window,
                                atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL,
                                32,
                                1,
                                &pid);
        }
        xcb_map_window(_x, window);
        // Requests wait in a local buffer until flushed. The id returns at once, perhaps before
        // the window manager has listed the window.
        xcb_flush(_x);
        return window;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        // Waits for the server's answer; the reply belongs to the caller and is freed below.
        auto *reply = xcb_intern_atom_reply(
            _x, xcb_intern_atom(_x, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    // Declared first, so it is built before the others and destroyed last, after the window
    // manager and the connection are gone.
    Xvfb _xvfb;
    QByteArray _oldDisplay;
    QProcess _wm;
    xcb_connection_t *_x = nullptr;
    bool _ready = false;
};

} // namespace df::testing
