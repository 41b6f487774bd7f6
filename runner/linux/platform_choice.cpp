/*
 * Decides whether Qt should be asked for its X11 platform. current() takes a snapshot of the
 * environment and choosePlatform() judges only that snapshot, so equal values give equal choices.
 * A platform set by the user is settled first and is never overridden.
 */
#include "platform_choice.h"

#include <QtGlobal>

SessionEnvironment SessionEnvironment::current()
{
    return { qEnvironmentVariable("WAYLAND_DISPLAY"),
             qEnvironmentVariable("DISPLAY"),
             qEnvironmentVariable("XDG_SESSION_TYPE"),
             qEnvironmentVariable("QT_QPA_PLATFORM") };
}

PlatformChoice choosePlatform(const SessionEnvironment &environment)
{
    const QString set = environment.qpaPlatform.trimmed();
    // Either sign is enough: a Wayland display name, or a session type of "wayland" in any letter
    // case.
    const bool wayland = !environment.waylandDisplay.trimmed().isEmpty()
        || environment.sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive)
            == 0;
    if (!set.isEmpty()) {
        if (!wayland)
            return {};
        return { {}, QStringLiteral("platform: %1, as QT_QPA_PLATFORM asks").arg(set) };
    }
    if (!wayland)
        return {};
    // Without DISPLAY there is no X server to reach, so Qt keeps its own choice.
    if (environment.display.trimmed().isEmpty())
        return { {},
                 QStringLiteral("platform: a Wayland session without XWayland; the overlay's "
                                "click-through, the quick hug, the window list and the floating "
                                "call need X11") };
    return { QStringLiteral("xcb"),
             QStringLiteral("platform: xcb through XWayland on a Wayland session") };
}
