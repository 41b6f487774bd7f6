#pragma once

#include <df_plugins/url_opener.h>
#include <memory>

namespace df::engine {
class PluginRegistrar;
}

namespace df::plugins {

// Addresses opened by the desktop's default handler for their scheme (xdg-open on Linux,
// ShellExecute on Windows). Needs the application object; used on the UI thread.
std::shared_ptr<UrlOpener> makeUrlOpener();

// Publishes makeUrlOpener() as the UrlOpener service.
void registerUrlOpener(engine::PluginRegistrar &registrar);

} // namespace df::plugins
