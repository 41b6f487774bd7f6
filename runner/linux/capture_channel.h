#pragma once
// The program's side of "dovelfennet/capture": what the application may ask of its window.

#include <df_engine/capture_methods.h>
#include <df_engine/method_channel.h>

class QWidget;

void handleCaptureCall(QWidget *window,
                       const df::engine::MethodCall &call,
                       std::unique_ptr<df::engine::MethodResult> result);

// Brings a minimised window, or one that lies on no screen, back onto the primary screen's
// available area with its normal size, its frame at the area's top-left corner. True when it had
// to act.
bool rescueWindow(QWidget *window);
