/*
 * Changes _NET_WM_STATE hints on an X11 window through xcb, and tells whether a compositing
 * manager holds its selection on the display. A mapped window's change goes out as a client
 * message to the root window, while an unmapped window's property is read, edited and written
 * back. Both routes use the same atom lookups, each of which waits for the X server's answer.
 * Without an X11 connection the setter does nothing and the compositing query answers true.
 */
#include "../net_wm_state.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace df::plugins {
namespace {

xcb_atom_t internedAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails.
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

QList<xcb_atom_t> atomsOfState(xcb_connection_t *connection, NetWmState state)
{
    switch (state) {
    case NetWmState::above:
        return { internedAtom(connection, "_NET_WM_STATE_ABOVE") };
    case NetWmState::skipTaskbar:
        return { internedAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                 internedAtom(connection, "_NET_WM_STATE_SKIP_PAGER") };
    }
    return {};
}

} // namespace

void setNetWmState(QWindow *window, NetWmState state, bool on, bool mapped)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    // winId() creates the native window if there is none yet, so a state can be written before the
    // first show.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t property = internedAtom(connection, "_NET_WM_STATE");
    const QList<xcb_atom_t> atoms = atomsOfState(connection, state);

    if (mapped) {
        // A mapped window's state belongs to the window manager: ask it.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = property;
        event.data.data32[0] = on ? 1 : 0; // add or remove
        // One message carries up to two atoms: skipTaskbar fills both slots, above leaves the
        // second at XCB_ATOM_NONE.
        event.data.data32[1] = atoms.value(0);
        event.data.data32[2] = atoms.value(1, xcb_atom_t(XCB_ATOM_NONE));
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection,
                       0,
                       screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
        return;
    }

    // Unmapped: the property itself, which Qt keeps and the window manager reads on mapping.
    QList<xcb_atom_t> current;
    // The length counts 32-bit units, so up to 1024 atoms are read. A property not set yet comes
    // back with format 0 and leaves the list empty.
    const auto cookie = xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes: 8 bytes make 2 atoms.
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i)
                current << values[i];
        }
        std::free(reply);
    }
    // The write below replaces the whole property, so the other states read above must stay in the
    // list. Removing before appending keeps an atom from appearing twice when it is already on.
    for (const xcb_atom_t atom : atoms) {
        current.removeAll(atom);
        if (on)
            current << atom;
    }
    xcb_change_property(connection,
                        XCB_PROP_MODE_REPLACE,
                        id,
                        property,
                        XCB_ATOM_ATOM,
                        32,
                        uint32_t(current.size()),
                        current.constData());
    // No reply is awaited here, so without the flush the change could sit in xcb's output buffer.
    xcb_flush(connection);
}

bool compositingManagerRuns()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t *connection = x11->connection();
    // The program runs on the display's first screen, as Qt opens it.
    const xcb_atom_t selection = internedAtom(connection, "_NET_WM_CM_S0");
    const auto cookie = xcb_get_selection_owner(connection, selection);
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(connection, cookie, nullptr);
    // A failed request counts as no owner.
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace df::plugins
