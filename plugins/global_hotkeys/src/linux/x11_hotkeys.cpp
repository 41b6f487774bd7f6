// Global hotkeys on X11: passive key grabs on the root window through Qt's own connection, and
// the grabbed presses read back from that connection by a native event filter.

#include "df_global_hotkeys/global_hotkeys_plugin.h"
#include "hotkey_text.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace df::plugins {
namespace {

constexpr xcb_keysym_t kNumLockSym = 0xff7f;
constexpr uint8_t kBadAccess = 10;
// The modifier bits a key event's state carries; the pointer buttons above them do not count.
constexpr uint16_t kModifierBits = 0xff;

// The X keysym of a letter or digit key: the lower-case letter or the digit itself.
std::optional<xcb_keysym_t> keysymOf(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return xcb_keysym_t('0' + (key - Qt::Key_0));
    return std::nullopt;
}

uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

struct KeySymbols
{
    explicit KeySymbols(xcb_connection_t *connection)
        : symbols(xcb_key_symbols_alloc(connection))
    { }
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    KeySymbols(const KeySymbols &) = delete;
    KeySymbols &operator=(const KeySymbols &) = delete;

    // Every keycode that gives `sym` in some level of the keyboard map.
    QList<xcb_keycode_t> keycodes(xcb_keysym_t sym) const
    {
        QList<xcb_keycode_t> out;
        if (!symbols)
            return out;
        std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(
            xcb_key_symbols_get_keycode(symbols, sym), &free);
        for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
            if (!out.contains(*code))
                out.append(*code);
        }
        return out;
    }

    xcb_key_symbols_t *symbols;
};

class X11Hotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter
{
public:
    X11Hotkeys(xcb_connection_t *connection, xcb_window_t root)
        : _connection(connection)
        , _root(root)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11Hotkeys() override
    {
        // After the application the connection is gone, and the server dropped the grabs.
        if (!QCoreApplication::instance())
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        unregisterAll();
    }

    void unregisterAll() override
    {
        for (const Grab &grab : std::as_const(_grabs))
            ungrab(grab);
        _grabs.clear();
        awaitServer();
    }

    void registerHotkey(const Hotkey &hotkey, std::function<void()> onKeyDown) override
    {
        const std::optional<xcb_keysym_t> sym = keysymOf(hotkey.key);
        if (!sym)
            throw HotkeyError("only letters and digits can make a global shortcut");
        const KeySymbols symbols(_connection);
        Grab grab { symbols.keycodes(*sym), modifierMask(hotkey.modifiers), std::move(onKeyDown) };
        if (grab.keycodes.isEmpty())
            throw HotkeyError("no key of this keyboard types " + hotkeyText(hotkey).toStdString());
        _lockMasks = lockMasks(symbols);

        QList<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t keycode : std::as_const(grab.keycodes)) {
            for (const uint16_t locks : std::as_const(_lockMasks)) {
                // Events go to the root window even when one of our windows has the focus, so
                // the filter below always sees them and Qt never takes them for typing.
                cookies.append(xcb_grab_key_checked(_connection,
                                                    0,
                                                    _root,
                                                    grab.modifiers | locks,
                                                    keycode,
                                                    XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC));
            }
        }
        // Every answer is read, so no error is left to arrive later as an event.
        std::optional<uint8_t> refused;
        for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
            if (xcb_generic_error_t *error = xcb_request_check(_connection, cookie)) {
                if (!refused || error->error_code == kBadAccess)
                    refused = error->error_code;
                free(error);
            }
        }
        if (refused) {
            // Ungrabbing touches only this client's grabs, so another program's stays.
            ungrab(grab);
            awaitServer();
            if (*refused == kBadAccess)
                throw HotkeyError("another program already uses "
                                  + hotkeyText(hotkey).toStdString());
            throw HotkeyError("the X server refused the key grab (error " + std::to_string(*refused)
                              + ")");
        }
        _grabs.append(std::move(grab));
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || _grabs.isEmpty())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & ~0x80;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        if (key->event != _root)
            return false;
        for (Grab &grab : _grabs) {
            if (!grab.keycodes.contains(key->detail))
                continue;
            if (type == XCB_KEY_RELEASE) {
                // The modifiers may already be up when the key comes up.
                if (!grab.held)
                    return false;
                grab.held = false;
                grab.releasedAt = key->time;
                return true;
            }
            if (withoutLocks(key->state) != grab.modifiers)
                continue;
            // Auto-repeat sends more presses while the key is down: a press without a release
            // (detectable repeat), or a release and a press with the same time stamp.
            const bool repeat = grab.held || (grab.releasedAt && key->time == *grab.releasedAt);
            grab.held = true;
            if (!repeat && grab.onKeyDown) {
                // The handler may unregister, which frees this grab.
                const std::function<void()> onKeyDown = grab.onKeyDown;
                onKeyDown();
            }
            return true;
        }
        return false;
    }

private:
    struct Grab
    {
        QList<xcb_keycode_t> keycodes;
        uint16_t modifiers = 0;
        std::function<void()> onKeyDown;
        bool held = false;
        std::optional<xcb_timestamp_t> releasedAt;
    };

    // The lock states a press may come with: none, Caps Lock, Num Lock, both.
    QList<uint16_t> lockMasks(const KeySymbols &symbols) const
    {
        const uint16_t numLock = numLockMask(symbols);
        return { 0, uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock) };
    }

    // The modifier that Num Lock sets on this server; Mod2 on nearly every one.
    uint16_t numLockMask(const KeySymbols &symbols) const
    {
        const QList<xcb_keycode_t> numLockKeys = symbols.keycodes(kNumLockSym);
        std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&free)> mapping(
            xcb_get_modifier_mapping_reply(
                _connection, xcb_get_modifier_mapping(_connection), nullptr),
            &free);
        if (mapping && !numLockKeys.isEmpty()) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
            const int perModifier = mapping->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    if (numLockKeys.contains(codes[modifier * perModifier + i]))
                        return uint16_t(1u << modifier);
                }
            }
        }
        return XCB_MOD_MASK_2;
    }

    uint16_t withoutLocks(uint16_t state) const
    {
        uint16_t locks = 0;
        for (const uint16_t mask : _lockMasks)
            locks |= mask;
        return state & kModifierBits & ~locks;
    }

    // Returns once the server has handled every request sent before, so a key let go of here
    // can be taken by another program at once.
    void awaitServer()
    {
        free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    }

    void ungrab(const Grab &grab)
    {
        for (const xcb_keycode_t keycode : grab.keycodes) {
            for (const uint16_t locks : std::as_const(_lockMasks))
                xcb_ungrab_key(_connection, keycode, _root, grab.modifiers | locks);
        }
    }

    xcb_connection_t *_connection;
    xcb_window_t _root;
    QList<uint16_t> _lockMasks { 0 };
    QList<Grab> _grabs;
};

// Where the window system has no global keys (Wayland, offscreen), every registration says so.
class NoGlobalHotkeys final : public GlobalHotkeys
{
public:
    void unregisterAll() override { }

    void registerHotkey(const Hotkey &, std::function<void()>) override
    {
        throw HotkeyError("global shortcuts need X11, and this session runs on "
                          + QGuiApplication::platformName().toStdString());
    }
};

} // namespace

std::shared_ptr<GlobalHotkeys> makeGlobalHotkeys()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::make_shared<NoGlobalHotkeys>();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::make_shared<NoGlobalHotkeys>();
    return std::make_shared<X11Hotkeys>(connection, screen->root);
}

} // namespace df::plugins
