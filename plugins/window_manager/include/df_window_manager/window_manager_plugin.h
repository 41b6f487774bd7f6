#pragma once

#include <df_plugins/window_manager.h>
#include <memory>

class QWidget;

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// The window manager of `window`, the program's top-level window, which must outlive it. On X11
// the states the window system keeps apart from Qt's flags (above others, off the taskbar) are
// written as the desktop's window-state hints.
std::shared_ptr<WindowManager> makeWindowManager(QWidget *window);

// Publishes makeWindowManager(window) as the WindowManager service.
void registerWindowManager(engine::PluginRegistrar &registrar, QWidget *window);

} // namespace df::plugins
