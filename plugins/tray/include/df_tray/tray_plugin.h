#pragma once

#include <df_plugins/tray.h>
#include <memory>

class QMenu;

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// The tray icon over QSystemTrayIcon: a StatusNotifierItem with its menu over dbusmenu when a
// host watches for one, else an icon embedded in an X11 tray. Needs the widgets application.
std::shared_ptr<TrayIcon> makeTrayIcon();

// Fills `menu` with `entries`; a click on an item calls `clicked` with its key. Labels show as
// given: an ampersand in a name stays an ampersand, not a mnemonic.
void fillTrayMenu(QMenu &menu,
                  const QList<TrayMenuEntry> &entries,
                  const std::function<void(const QString &key)> &clicked);

// Publishes makeTrayIcon() as the TrayIcon service.
void registerTray(engine::PluginRegistrar &registrar);

} // namespace df::plugins
