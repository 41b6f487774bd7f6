#include "register_plugins.h"

#include "../plugin_modules.h"

#include <df_window_manager/window_manager_plugin.h>

void registerPlugins(df::engine::PluginRegistry &registry, QWidget *window)
{
    // In the order of the header; modules not built yet have no line.
    registerSharedPluginModules(registry);
    df::plugins::registerWindowManager(registry.registrarForPlugin("window_manager"), window);
}
