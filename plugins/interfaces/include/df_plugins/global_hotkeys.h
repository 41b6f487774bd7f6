#pragma once
// System-wide key combinations: a key-down handler runs on the UI thread whenever the user
// presses the combination, whichever program has the focus. The global-hotkeys plugin publishes
// an implementation for the platform's window system.

#include <QString>
#include <Qt>
#include <functional>
#include <stdexcept>

namespace df {

// A combination could not be taken (another program holds it, or the platform has no global
// keys). The text says why, for the log.
class HotkeyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Hotkey
{
    QString id; // the caller's name for the registration
    Qt::Key key = Qt::Key_unknown; // a letter or a digit
    Qt::KeyboardModifiers modifiers; // of Control, Alt, Shift and Meta
};

class GlobalHotkeys
{
public:
    static constexpr const char *kServiceKey = "df.global_hotkeys";

    virtual ~GlobalHotkeys() = default;

    // Lets go of every combination registered here.
    virtual void unregisterAll() = 0;
    // Takes the combination and calls `onKeyDown` once per press; holding the keys down is one
    // press. Throws HotkeyError, holding nothing of the combination, when it cannot be taken.
    virtual void registerHotkey(const Hotkey &hotkey, std::function<void()> onKeyDown) = 0;
};

} // namespace df
