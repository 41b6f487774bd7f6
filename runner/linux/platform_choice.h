#pragma once
// Which Qt platform the program asks for, from the session's environment alone. The overlay's
// click-through, the quick-hug keys, the window list and the floating call need X11: on a Wayland
// session with XWayland the program runs on Qt's X11 platform, unless the user set the platform.

#include <QString>

struct SessionEnvironment
{
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString display; // DISPLAY
    QString sessionType; // XDG_SESSION_TYPE
    QString qpaPlatform; // QT_QPA_PLATFORM, as the user set it

    // Read from this process's environment.
    static SessionEnvironment current();
};

struct PlatformChoice
{
    // The platform to hand Qt; empty leaves Qt its own choice.
    QString platform;
    // The log line that says why; empty on a plain X11 session, where there is nothing to say.
    QString logLine;

    bool operator==(const PlatformChoice &) const = default;
};

PlatformChoice choosePlatform(const SessionEnvironment &environment);
