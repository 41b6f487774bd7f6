#pragma once
// The plugin modules both programs register, Linux's and Windows', in their places of the order.
// Only the register_plugins.cpp of each includes this.

#include <df_display_query/display_query_plugin.h>
#include <df_engine/plugin_registry.h>
#include <df_global_hotkeys/global_hotkeys_plugin.h>
#include <df_secure_storage/secure_storage_plugin.h>
#include <df_sound_effects/sound_effects_plugin.h>
#include <df_tray/tray_plugin.h>
#include <df_url_opener/url_opener_plugin.h>
#include <df_webrtc/webrtc_plugin.h>

// Sound effects, secure storage, WebRTC, global hotkeys, display query, tray and URL opener; the
// file chooser and the media player's libraries and video output come between them as they
// arrive.
inline void registerSharedPluginModules(df::engine::PluginRegistry &registry)
{
    df::plugins::registerSoundEffects(registry.registrarForPlugin("sound_effects"));
    df::plugins::registerSecureStorage(registry.registrarForPlugin("secure_storage"));
    df::plugins::registerWebRtc(registry.registrarForPlugin("webrtc"));
    df::plugins::registerGlobalHotkeys(registry.registrarForPlugin("global_hotkeys"));
    df::plugins::registerDisplayQuery(registry.registrarForPlugin("display_query"));
    df::plugins::registerTray(registry.registrarForPlugin("tray"));
    df::plugins::registerUrlOpener(registry.registrarForPlugin("url_opener"));
}
