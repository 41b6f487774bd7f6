// Global hotkeys on Windows: RegisterHotKey for the UI thread, whose WM_HOTKEY messages a native
// event filter picks up. MOD_NOREPEAT makes a held combination one press.

#include "df_global_hotkeys/global_hotkeys_plugin.h"
#include "hotkey_text.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMap>
#include <optional>
#include <string>
#include <windows.h>

namespace df::plugins {
namespace {

// Application hotkey ids lie below 0xC000.
constexpr int kFirstId = 1;

std::optional<UINT> virtualKeyOf(Qt::Key key)
{
    // Letters and digits have their upper-case character as virtual-key code.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return UINT(key);
    return std::nullopt;
}

UINT modifierFlags(Qt::KeyboardModifiers modifiers)
{
    UINT flags = MOD_NOREPEAT;
    if (modifiers & Qt::ShiftModifier)
        flags |= MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MOD_CONTROL;
    if (modifiers & Qt::AltModifier)
        flags |= MOD_ALT;
    if (modifiers & Qt::MetaModifier)
        flags |= MOD_WIN;
    return flags;
}

class WindowsHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter
{
public:
    WindowsHotkeys() { QCoreApplication::instance()->installNativeEventFilter(this); }

    ~WindowsHotkeys() override
    {
        if (!QCoreApplication::instance())
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        unregisterAll();
    }

    void unregisterAll() override
    {
        for (auto it = _handlers.cbegin(); it != _handlers.cend(); ++it)
            UnregisterHotKey(nullptr, it.key());
        _handlers.clear();
    }

    void registerHotkey(const Hotkey &hotkey, std::function<void()> onKeyDown) override
    {
        const std::optional<UINT> key = virtualKeyOf(hotkey.key);
        if (!key)
            throw HotkeyError("only letters and digits can make a global shortcut");
        const int id = _nextId++;
        if (!RegisterHotKey(nullptr, id, modifierFlags(hotkey.modifiers), *key)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
                throw HotkeyError("another program already uses "
                                  + hotkeyText(hotkey).toStdString());
            throw HotkeyError("Windows refused the shortcut (error " + std::to_string(error) + ")");
        }
        _handlers.insert(id, std::move(onKeyDown));
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // A hotkey of the thread comes without a window, through the event dispatcher.
        if (eventType != "windows_dispatcher_MSG" && eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY)
            return false;
        const auto handler = _handlers.constFind(int(msg->wParam));
        if (handler == _handlers.cend())
            return false;
        // The handler may unregister, which frees the stored one.
        const std::function<void()> onKeyDown = handler.value();
        if (onKeyDown)
            onKeyDown();
        return true;
    }

private:
    QMap<int, std::function<void()>> _handlers;
    int _nextId = kFirstId;
};

} // namespace

std::shared_ptr<GlobalHotkeys> makeGlobalHotkeys()
{
    return std::make_shared<WindowsHotkeys>();
}

} // namespace df::plugins
