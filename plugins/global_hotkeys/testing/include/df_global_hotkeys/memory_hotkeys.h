#pragma once
// Global hotkeys in memory, for tests: registrations are kept in order, a test presses them, and
// a refused combination fails the way a combination held by another program does.

#include <QList>
#include <df_plugins/global_hotkeys.h>

namespace df::testing {

class MemoryHotkeys final : public GlobalHotkeys
{
public:
    struct Registration
    {
        Hotkey hotkey;
        std::function<void()> onKeyDown;
    };

    void unregisterAll() override
    {
        ++unregisterCalls;
        registrations.clear();
    }

    void registerHotkey(const Hotkey &hotkey, std::function<void()> onKeyDown) override
    {
        if (refuse)
            throw HotkeyError("another program already uses it");
        registrations.append({ hotkey, std::move(onKeyDown) });
    }

    // One press of every registration of `key` with `modifiers`.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        const QList<Registration> now = registrations;
        for (const Registration &registration : now) {
            if (registration.hotkey.key == key && registration.hotkey.modifiers == modifiers)
                registration.onKeyDown();
        }
    }

    QList<Registration> registrations;
    int unregisterCalls = 0;
    bool refuse = false;
};

} // namespace df::testing
