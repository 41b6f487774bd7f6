#pragma once

#include <df_plugins/global_hotkeys.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// The platform's global hotkeys: key grabs on the X11 root window, RegisterHotKey on Windows.
// Without a window system that has global keys (Wayland, offscreen) every registration fails
// with a HotkeyError that says so. Needs the application object; made on the UI thread.
std::shared_ptr<GlobalHotkeys> makeGlobalHotkeys();

// Publishes makeGlobalHotkeys() as the GlobalHotkeys service.
void registerGlobalHotkeys(engine::PluginRegistrar &registrar);

} // namespace df::plugins
