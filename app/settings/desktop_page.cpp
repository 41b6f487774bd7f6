#include "desktop_page.h"

namespace df {

QString hideWhenSharingSubtitle(bool captureExclusion)
{
    // Where the system cannot keep a window out of captures, promising it would mislead.
    if (!captureExclusion)
        return QStringLiteral("This desktop cannot keep windows out of screen shares and "
                              "recordings, so friends may show in them.");
    return QStringLiteral("Friends stay on your screen but are left out of screen shares and "
                          "recordings. Some newer Mac sharing tools may still show them.");
}

} // namespace df
