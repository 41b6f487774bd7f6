#include "register_plugins.h"

#include <df_display_query/display_query_plugin.h>
#include <df_engine/plugin_registry.h>
#include <df_global_hotkeys/global_hotkeys_plugin.h>
#include <df_secure_storage/secure_storage_plugin.h>
#include <df_sound_effects/sound_effects_plugin.h>
#include <df_tray/tray_plugin.h>
#include <df_url_opener/url_opener_plugin.h>
#include <df_webrtc/webrtc_plugin.h>
#include <df_window_manager/window_manager_plugin.h>

void registerPlugins(df::engine::PluginRegistry &registry, QWidget *window)
{
    // In the order of the header; modules not built yet have no line.
    df::plugins::registerSoundEffects(registry.registrarForPlugin("sound_effects"));
    df::plugins::registerSecureStorage(registry.registrarForPlugin("secure_storage"));
    df::plugins::registerWebRtc(registry.registrarForPlugin("webrtc"));
    df::plugins::registerGlobalHotkeys(registry.registrarForPlugin("global_hotkeys"));
    df::plugins::registerDisplayQuery(registry.registrarForPlugin("display_query"));
    df::plugins::registerTray(registry.registrarForPlugin("tray"));
    df::plugins::registerUrlOpener(registry.registrarForPlugin("url_opener"));
    df::plugins::registerWindowManager(registry.registrarForPlugin("window_manager"), window);
}
