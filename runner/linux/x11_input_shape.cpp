/*
 * Changes which part of an X11 window takes pointer input, through the XFixes extension on Qt's
 * own connection. Without X11 or the extension nothing is sent and the caller gets false.
 */
#include "x11_input_shape.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

bool setInputPassThrough(QWindow *window, bool passThrough)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();

    // Worked out once, on the first call that gets this far, and kept for the life of the process.
    static const bool hasXFixes = [connection] {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!ext || !ext->present)
            return false;
        // XFixes expects a client to state its version before other requests; the reply's content
        // is not used, only freed.
        auto cookie = xcb_xfixes_query_version(
            connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
        free(xcb_xfixes_query_version_reply(connection, cookie, nullptr));
        return true;
    }();
    if (!hasXFixes)
        return false;

    const auto id = xcb_window_t(window->winId());
    if (passThrough) {
        const xcb_xfixes_region_t region = xcb_generate_id(connection);
        xcb_xfixes_create_region(connection, region, 0, nullptr);
        xcb_xfixes_set_window_shape_region(connection, id, XCB_SHAPE_SK_INPUT, 0, 0, region);
        // The server has already applied the shape, so the region is no longer needed.
        xcb_xfixes_destroy_region(connection, region);
    } else {
        // No region restores the default input shape: the whole window.
        xcb_xfixes_set_window_shape_region(connection, id, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
    }
    // xcb buffers requests, so without this the change could wait until something else is sent.
    xcb_flush(connection);
    return true;
}
