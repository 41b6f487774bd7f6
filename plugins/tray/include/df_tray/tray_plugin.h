#pragma once

#include <df_plugins/tray.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// The tray icon over QSystemTrayIcon: a StatusNotifierItem with its menu over dbusmenu when a
// host watches for one, else an icon embedded in an X11 tray. Needs the widgets application.
std::shared_ptr<TrayIcon> makeTrayIcon();

// Publishes makeTrayIcon() as the TrayIcon service.
void registerTray(engine::PluginRegistrar &registrar);

} // namespace df::plugins
