#pragma once

namespace df::engine {
class PluginRegistry;
}

// Registers the native plugin modules with the engine, in a fixed order: sound effects, file
// chooser, secure storage, WebRTC, global hotkeys, media player libraries, video output, display
// query, tray, URL opener, window manager. Each module is added here as it comes to exist.
void registerPlugins(df::engine::PluginRegistry &registry);
