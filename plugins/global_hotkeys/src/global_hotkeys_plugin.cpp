/*
 * Publishes whichever implementation the platform's makeGlobalHotkeys() builds, so this code stays
 * platform-neutral.
 */
#include "df_global_hotkeys/global_hotkeys_plugin.h"

#include <df_engine/plugin_registry.h>

namespace df::plugins {

void registerGlobalHotkeys(engine::PluginRegistrar &registrar)
{
    registrar.publish<GlobalHotkeys>(makeGlobalHotkeys());
}

} // namespace df::plugins
