#include "register_plugins.h"

#include <df_engine/plugin_registry.h>

#ifdef DF_RUNNER_PLUGIN_MODULES
#include "../plugin_modules.h"
#endif

void registerPlugins(df::engine::PluginRegistry &registry)
{
#ifdef DF_RUNNER_PLUGIN_MODULES
    // The modules that exist, in their places of the order. The window manager works on the
    // program's Qt window, which this Win32 host does not have; it waits for the engine to hand
    // one out.
    registerSharedPluginModules(registry);
#else
    // Every module is built on Qt; a build without Qt (the MinGW cross build) has none.
    (void)registry;
#endif
}
