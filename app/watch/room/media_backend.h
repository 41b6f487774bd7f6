#pragma once
// Qt Multimedia picks its backend once per process, on first use. The in-app player is built and
// tested on the GStreamer one, so the program pins it before anything plays a sound or a film;
// QT_MEDIA_BACKEND set from outside still wins.

#include <QtGlobal>

namespace df {

inline void pinMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

} // namespace df
