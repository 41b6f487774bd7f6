#pragma once
// What the engine hands the application library at its entry.

#include "df_engine/asset_bundle.h"
#include "df_engine/binary_messenger.h"
#include "df_engine/plugin_registry.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace df::engine {

class AppHost
{
public:
    virtual ~AppHost() = default;
    virtual BinaryMessenger &messenger() = 0;
    virtual PluginRegistry &plugins() = 0;
    virtual const AssetBundle &assets() = 0;
    virtual const std::vector<std::string> &entryArguments() = 0;
    // The view the application fills; it fills the program's window.
    virtual QWidget *rootView() = 0;
    // Runs `callback` once, after the next frame has been produced.
    virtual void addPostFrameCallback(std::function<void()> callback) = 0;
};

// The entry every application library exports. It must return at once; the application's own
// main runs from the event loop.
using AppEntry = void (*)(AppHost *host);
inline constexpr const char *kAppEntrySymbol = "df_app_entry";

} // namespace df::engine

#if defined(_WIN32)
#define DF_APP_EXPORT extern "C" __declspec(dllexport)
#else
#define DF_APP_EXPORT extern "C" __attribute__((visibility("default")))
#endif
