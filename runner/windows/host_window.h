#pragma once
// The program's window: hosts the engine's view, registers the plugin modules, answers
// "dovelfennet/capture" and sends on "dovelfennet/app".

#include "win32_window.h"

#include <df_engine/engine_project.h>
#include <memory>

namespace df::engine {
class MethodChannel;
class ViewController;
} // namespace df::engine

// Posted by a second start of the program to the running one's window.
inline constexpr wchar_t kWakeUpMessageName[] = L"DovelFennet.Open";

class HostWindow : public Win32Window
{
public:
    explicit HostWindow(df::engine::EngineProject project);
    ~HostWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // Starts the engine in the client area; false when the engine or its view could not start.
    bool handleCreate() override;
    void handleDestroy() override;

private:
    // Declared in this order so that they are released in the reverse one: channels first, then
    // the engine they run on.
    df::engine::EngineProject _project;
    std::unique_ptr<df::engine::ViewController> _controller;
    std::unique_ptr<df::engine::MethodChannel> _captureChannel;
    std::unique_ptr<df::engine::MethodChannel> _appChannel;
};
