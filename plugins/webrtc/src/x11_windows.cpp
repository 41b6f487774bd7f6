/*
 * Answers each query over an X connection of its own, opened from DISPLAY and closed on return, so
 * no state lasts between calls and a window may vanish between listing and picturing.
 * desktopWindows() reads the client list from the root window, then asks each window for its type,
 * owner and name. thumbnail() checks a window's geometry, fetches its pixels and scales them into
 * a PNG. Failed requests come back as null replies and end as an empty optional or a skipped
 * value.
 */
#include "x11_windows.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace df::plugins::gst {
namespace {

// Owns one connection for the length of a query. Check usable() before touching screen, which
// stays null when connecting failed.
struct Connection
{
    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;

    Connection()
    {
        int number = 0;
        // xcb_connect returns an object even on failure, so the destructor can disconnect in
        // either case. It also fills in the screen number that DISPLAY names, 1 for ":0.1".
        connection = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(connection))
            return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < number && screens.rem; ++i)
            xcb_screen_next(&screens);
        // Null if the server has fewer screens than the number asked for.
        screen = screens.rem ? screens.data : nullptr;
    }
    ~Connection() { xcb_disconnect(connection); }
    bool usable() const { return screen != nullptr; }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 lets the server create a name it doesn't know yet, so XCB_ATOM_NONE here means the
        // request itself failed.
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property's raw bytes, none when absent.
    std::optional<QByteArray>
    property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, int unit) const
    {
        // A title or list longer than this is cut, never read without bound.
        constexpr uint32_t kLongs = 64 * 1024;
        const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, kLongs);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &free);
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        // Trailing bytes that don't fill a whole unit are dropped: 10 bytes with unit 4 give 8, so
        // callers may read the result as an array of 32-bit values.
        const int length = xcb_get_property_value_length(reply.get());
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          length - length % unit);
    }
};

} // namespace

std::optional<QList<DesktopWindow>> desktopWindows()
{
    Connection x;
    if (!x.usable())
        return std::nullopt;
    const auto list = x.property(x.screen->root, x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4);
    QList<DesktopWindow> windows;
    // A display without a client list gives an empty list, unlike the nullopt for no display at
    // all.
    if (!list)
        return windows;
    const xcb_atom_t netName = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const xcb_atom_t type = x.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t pid = x.atom("_NET_WM_PID");
    // Docks, desktops and other parts of the desktop are no program's window; nor are ours worth
    // sharing: the call would show itself.
    const auto desktopPart = [&](xcb_window_t id) {
        const auto types = x.property(id, type, XCB_ATOM_ATOM, 4);
        // A window that states no type counts as an ordinary one. A property of another type than
        // asked for comes back present but empty, hence both checks.
        if (!types || types->isEmpty())
            return false;
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(types->constData());
        // One NORMAL anywhere among the types is enough to keep the window; one that names only
        // DOCK is left out.
        return std::find(atoms, atoms + types->size() / 4, normal) == atoms + types->size() / 4;
    };
    const auto ours = [&](xcb_window_t id) {
        const auto owner = x.property(id, pid, XCB_ATOM_CARDINAL, 4);
        return owner && owner->size() >= 4
            && *reinterpret_cast<const uint32_t *>(owner->constData()) == uint32_t(getpid());
    };
    const auto *ids = reinterpret_cast<const xcb_window_t *>(list->constData());
    for (qsizetype i = 0; i < list->size() / 4; ++i) {
        if (desktopPart(ids[i]) || ours(ids[i]))
            continue;
        DesktopWindow window { ids[i], {} };
        // The UTF-8 name wins; the older WM_NAME, read as Latin-1, serves only when the first is
        // absent. With neither, the window is still listed, with an empty title.
        if (const auto name = x.property(ids[i], netName, utf8, 1))
            window.title = QString::fromUtf8(*name);
        else if (const auto old = x.property(ids[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1))
            window.title = QString::fromLatin1(*old);
        windows.append(window);
    }
    return windows;
}

std::optional<quint32> rootWindow()
{
    Connection x;
    if (!x.usable())
        return std::nullopt;
    return x.screen->root;
}

std::optional<QByteArray> thumbnail(quint32 window, int width, int height)
{
    Connection x;
    if (!x.usable() || width <= 0 || height <= 0)
        return std::nullopt;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr),
        &free);
    // The pixels are read below as four bytes each, so other depths are refused. A window that is
    // gone gives no geometry.
    if (!geometry || geometry->width == 0 || geometry->height == 0
        || (geometry->depth != 24 && geometry->depth != 32))
        return std::nullopt;
    const auto cookie = xcb_get_image(x.connection,
                                      XCB_IMAGE_FORMAT_Z_PIXMAP,
                                      window,
                                      0,
                                      0,
                                      geometry->width,
                                      geometry->height,
                                      ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(x.connection, cookie, nullptr), &free);
    if (!image)
        return std::nullopt;
    const qsizetype bytes = xcb_get_image_data_length(image.get());
    const qsizetype stride = qsizetype(geometry->width) * 4;
    // The reply must hold every row before QImage reads it: 1280 × 720 needs 5120 × 720 = 3686400
    // bytes.
    if (bytes < stride * geometry->height)
        return std::nullopt;
    // QImage wraps the reply's memory without copying it, so image must outlive whole. RGB32
    // ignores the fourth byte, which makes depth 32 windows opaque.
    const QImage whole(xcb_get_image_data(image.get()),
                       geometry->width,
                       geometry->height,
                       stride,
                       QImage::Format_RGB32);
    // The result fits inside the box and may be smaller on one side: a 300 × 200 window asked for
    // at 320 × 180 becomes 270 × 180.
    const QImage small = whole.scaled(width, height, Qt::KeepAspectRatio, Qt::FastTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace df::plugins::gst
