#pragma once
// The engine and its view, as the program sees them. No Qt types here: the Windows runner
// compiles against this header alone.

#include "df_engine/binary_messenger.h"
#include "df_engine/engine_project.h"
#include "df_engine/plugin_registry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace df::engine {

class Engine
{
public:
    virtual ~Engine() = default;
    virtual BinaryMessenger &messenger() = 0;
    virtual PluginRegistry &pluginRegistry() = 0;
    // Runs `callback` once, after the next frame has been produced.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void reloadSystemFonts() = 0;
    // Windows: offered every message of the top-level window before the program handles it. A
    // result claims the message; nullopt leaves it to the program. HWND, UINT, WPARAM and LPARAM
    // in standard types, so this header stays free of Windows and Qt.
    virtual std::optional<std::intptr_t> handleTopLevelWindowMessage(void * /*window*/,
                                                                     unsigned /*message*/,
                                                                     std::uintptr_t /*wparam*/,
                                                                     std::intptr_t /*lparam*/)
    {
        return std::nullopt;
    }
};

class View
{
public:
    virtual ~View() = default;
    virtual std::uintptr_t nativeWindow() = 0;
    // Produces a frame even when nothing changed (and even while the view is not shown yet).
    virtual void forceRedraw() = 0;
};

class ViewController
{
public:
    // Starts the engine on `project`, whose application library is loaded and entered.
    // Creation can fail: engine() or view() is then null.
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine();
    View *view();
    // Why the engine could not start, empty when it did.
    const std::string &failure() const;

    struct Private;
    Private *d() { return _d.get(); }

private:
    std::unique_ptr<Private> _d;
};

} // namespace df::engine
