#include "register_plugins.h"

#include <df_engine/plugin_registry.h>

#ifdef DF_RUNNER_PLUGIN_MODULES
#include <df_display_query/display_query_plugin.h>
#include <df_global_hotkeys/global_hotkeys_plugin.h>
#include <df_secure_storage/secure_storage_plugin.h>
#include <df_sound_effects/sound_effects_plugin.h>
#include <df_tray/tray_plugin.h>
#include <df_url_opener/url_opener_plugin.h>
#include <df_webrtc/webrtc_plugin.h>
#endif

void registerPlugins(df::engine::PluginRegistry &registry)
{
#ifdef DF_RUNNER_PLUGIN_MODULES
    // The modules that exist, in their places of the order; the file chooser and the media
    // player's libraries and video output come between them as they arrive. The window manager
    // works on the program's Qt window, which this Win32 host does not have; it waits for the
    // engine to hand one out.
    df::plugins::registerSoundEffects(registry.registrarForPlugin("sound_effects"));
    df::plugins::registerSecureStorage(registry.registrarForPlugin("secure_storage"));
    df::plugins::registerWebRtc(registry.registrarForPlugin("webrtc"));
    df::plugins::registerGlobalHotkeys(registry.registrarForPlugin("global_hotkeys"));
    df::plugins::registerDisplayQuery(registry.registrarForPlugin("display_query"));
    df::plugins::registerTray(registry.registrarForPlugin("tray"));
    df::plugins::registerUrlOpener(registry.registrarForPlugin("url_opener"));
#else
    // Every module is built on Qt; a build without Qt (the MinGW cross build) has none.
    (void)registry;
#endif
}
