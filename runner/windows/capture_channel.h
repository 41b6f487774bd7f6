#pragma once
// The program's side of "dovelfennet/capture": what the application may ask of its window.

#include <df_engine/capture_methods.h>
#include <df_engine/method_channel.h>
#include <windows.h>

// Answers one call about `window` (the top-level window), exactly once.
void handleCaptureCall(HWND window,
                       const df::engine::MethodCall &call,
                       std::unique_ptr<df::engine::MethodResult> result);
