// The program: one instance per Windows session, a host window for the engine, and the
// application library from the data folder beside the program.
#include "host_window.h"
#include "utils.h"

#include <df_engine/engine_project.h>
#include <objbase.h>
#include <windows.h>

namespace {

constexpr wchar_t kTitle[] = L"Dovel Fennet";
// "Local\": one instance per Windows session, not per machine.
constexpr wchar_t kSingleInstanceMutex[] = L"Local\\DovelFennet.SingleInstance";

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // A console when started from one, or under a debugger; none otherwise.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole();

    // Never released or closed: the system drops it when the process ends.
    CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // The first instance may still be starting and have no window yet; then nothing is sent.
        if (HWND first = FindWindowW(kWindowClassName, kTitle)) {
            PostMessageW(first, RegisterWindowMessageW(kWakeUpMessageName), 0, 0);
            AllowSetForegroundWindow(ASFW_ANY);
        }
        return 0;
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    df::engine::EngineProject project("data");
    project.entryArguments = entryArguments();
    HostWindow window(project);
    if (!window.createScaled(kTitle, POINT { 10, 10 }, SIZE { 1280, 720 }))
        return 1;
    window.setExitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return 0;
}
