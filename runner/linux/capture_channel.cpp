/*
 * Answers the application's requests about its window and brings a lost window back into view.
 * handleCaptureCall chooses by method name and completes the result once on each path. For a
 * rescue the answer is rescueWindow's return value; that function needs a real window, so the
 * handler answers false itself when there is none.
 */
#include "capture_channel.h"

#include "x11_input_shape.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <df_window_manager/frame_placement.h>

using df::engine::MethodCall;
using df::engine::MethodResult;

bool rescueWindow(QWidget *window)
{
    const bool minimised = window->isMinimized();
    // The normal size, not the iconic one of a minimised window.
    const QRect normal = minimised && window->normalGeometry().isValid() ? window->normalGeometry()
                                                                         : window->geometry();
    // Overlapping a screen by a single pixel, even with just the title bar or a border, counts as
    // being on it.
    bool onScreen = false;
    for (QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->geometry().intersects(window->frameGeometry());
    if (!minimised && onScreen)
        return false;

    // The normal size was read above, before this call changes the window's state and geometry.
    if (minimised)
        window->showNormal();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        // Each side falls back on its own: a normal size of 0 by 600 becomes 1280 by 600.
        const int width = normal.width() < 1 ? 1280 : normal.width();
        const int height = normal.height() < 1 ? 720 : normal.height();
        df::plugins::FramePlacement::of(window)->place(area.topLeft(), QSize(width, height), area);
    }
    return true;
}

void handleCaptureCall(QWidget *window,
                       const MethodCall &call,
                       std::unique_ptr<MethodResult> result)
{
    const std::string &method = call.method;
    if (method == df::capture::kSetExcluded) {
        // X11 has no way to keep a window out of screen captures; say so rather than pretend.
        result->success(false);
    } else if (method == df::capture::kSetClickThrough) {
        if (window)
            setInputPassThrough(window->windowHandle(), call.arguments.isTrue());
        result->success(true);
    } else if (method == df::capture::kRescue) {
        result->success(window ? rescueWindow(window) : false);
    } else if (method == df::capture::kCapturing) {
        result->success(false);
    } else {
        result->notImplemented();
    }
}
