// df_float_probe: the app's window floated and brought back on a real X display, for the test
// that reads what the window manager made of it. The window starts as the program's does, its
// frame at (10, 10). A dock that reserves the bottom 40 pixels stands
// at the screen's foot, another window of the probe holds the focus, and commands on standard
// input move the app's window:
//   float | back | narrow (a 700-wide window) | where
// After each it prints "window ID" (the X id of the app's window) and "frame X Y W H" as Qt sees
// the frame.

#include "desktop/widget_window_host.h"
#include "watch/room/tools/command_input.h"
#include "watch/watch_float.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <df_core/async.h>
#include <df_window_manager/frame_placement.h>
#include <xcb/xcb.h>

namespace {

using df::tools::printLine;
using namespace Qt::Literals::StringLiterals;

xcb_atom_t atomNamed(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// A dock across the screen's foot that asks the window manager to keep `height` pixels free.
void makeDock(int width, int screenHeight, int height)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *x = x11->connection();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t dock = xcb_generate_id(x);
    const uint32_t background[] = { screen->black_pixel };
    xcb_create_window(x,
                      XCB_COPY_FROM_PARENT,
                      dock,
                      screen->root,
                      0,
                      int16_t(screenHeight - height),
                      uint16_t(width),
                      uint16_t(height),
                      0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL,
                      background);
    const xcb_atom_t type = atomNamed(x, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dockType = atomNamed(x, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, dock, type, XCB_ATOM_ATOM, 32, 1, &dockType);
    const uint32_t strut[12]
        = { 0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 0, uint32_t(width - 1) };
    xcb_change_property(x,
                        XCB_PROP_MODE_REPLACE,
                        dock,
                        atomNamed(x, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL,
                        32,
                        12,
                        strut);
    const uint32_t shortStrut[4] = { 0, 0, 0, uint32_t(height) };
    xcb_change_property(x,
                        XCB_PROP_MODE_REPLACE,
                        dock,
                        atomNamed(x, "_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL,
                        32,
                        4,
                        shortStrut);
    xcb_map_window(x, dock);
    xcb_flush(x);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    makeDock(screen.width(), screen.height(), 40);

    QWidget window;
    window.setWindowTitle(u"Dovel Fennet"_s);
    // Placed as the program places its window at start: the frame at the origin.
    df::plugins::FramePlacement::of(&window)->place(QPoint(10, 10), QSize(1200, 800));
    QWidget other;
    other.setWindowTitle(u"Another program"_s);
    other.setGeometry(40, 40, 400, 300);
    window.show();
    other.show();
    other.activateWindow();
    other.raise();
    // Asked before the window manager has mapped it, the activation can be lost under load, and
    // the focus stays with the app's window: asked again until the other window holds it.
    QTimer focusing;
    QObject::connect(&focusing, &QTimer::timeout, &other, [&] {
        if (other.isActiveWindow()) {
            focusing.stop();
            return;
        }
        other.activateWindow();
        other.raise();
    });
    focusing.start(200);

    df::WidgetWindowHost host(&window);
    df::WatchFloat floater(host, &window);
    const auto where = [&] {
        const QRect frame = window.frameGeometry();
        printLine(u"window "_s + QString::number(window.winId()));
        printLine(u"frame %1 %2 %3 %4"_s.arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height()));
        printLine(
            u"area %1 %2 %3 %4"_s.arg(QGuiApplication::primaryScreen()->availableGeometry().x())
                .arg(QGuiApplication::primaryScreen()->availableGeometry().y())
                .arg(QGuiApplication::primaryScreen()->availableGeometry().width())
                .arg(QGuiApplication::primaryScreen()->availableGeometry().height()));
    };
    df::tools::CommandInput input(
        &window,
        [&](const QString &line) {
            if (line == u"float")
                df::detach(floater.set(true), u"probe"_s);
            else if (line == u"back")
                df::detach(floater.set(false), u"probe"_s);
            else if (line == u"narrow") {
                window.setMinimumSize(0, 0);
                window.setGeometry(60, 60, 700, 600);
            }
            where();
        },
        [] { QCoreApplication::quit(); });
    where();
    return app.exec();
}
