#pragma once
// The desktop's screens and windows on X11: the window manager's client list (EWMH) with the
// windows' titles, and small pictures of them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace df::plugins::gst {

struct DesktopWindow
{
    quint32 id = 0;
    QString title;
};

// The managed windows in the window manager's order, without docks and the like and without this
// program's own; none without an X display.
std::optional<QList<DesktopWindow>> desktopWindows();
// The root window's id (the entire screen); none without an X display.
std::optional<quint32> rootWindow();
// A PNG of `window` fitted inside width × height, or none when it cannot be read.
std::optional<QByteArray> thumbnail(quint32 window, int width, int height);

} // namespace df::plugins::gst
