#pragma once
// The desktop's window-state hints (_NET_WM_STATE) of one window: asked of the window manager
// while the window is mapped, written into the property before it is. Nothing off X11.

class QWindow;

namespace df::plugins {

enum class NetWmState { above, skipTaskbar };

void setNetWmState(QWindow *window, NetWmState state, bool on, bool mapped);

// Whether a compositing manager owns the screen's _NET_WM_CM_S selection; true off X11, where
// the system composes every window.
bool compositingManagerRuns();

} // namespace df::plugins
