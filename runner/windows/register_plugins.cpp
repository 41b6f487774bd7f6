#include "register_plugins.h"

#include <df_engine/plugin_registry.h>

void RegisterPlugins(df::engine::PluginRegistry &registry)
{
    // No plugin module is built yet; the order above is the one they take as they arrive.
    (void)registry;
}
