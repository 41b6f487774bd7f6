#pragma once

class QWindow;

// Lets pointer input pass through `window` (an empty X11 input shape) or restores the normal
// input shape. False when the window is not on X11 or the server lacks XFixes.
bool setInputPassThrough(QWindow *window, bool passThrough);
