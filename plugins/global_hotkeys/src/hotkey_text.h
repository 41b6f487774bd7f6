#pragma once
// How a combination is named in the messages of a refused registration.

#include <QKeySequence>
#include <df_plugins/global_hotkeys.h>

namespace df::plugins {

inline QString hotkeyText(const Hotkey &hotkey)
{
    return QKeySequence(hotkey.modifiers | hotkey.key).toString(QKeySequence::PortableText);
}

} // namespace df::plugins
