#pragma once
// The small line icons of the settings and the encryption screens, drawn at any size so they stay
// sharp on every screen.

#include <QColor>
#include <QIcon>
#include <QString>

namespace df {

enum class Glyph {
    lock,
    openLock,
    devices,
    key,
    copy,
    monitor,
    laptop,
    person,
    personWithGear,
    help, // a question mark in a circle
    playCircle,
    chevronDown,
    chevronUp,
    chevronLeft,
    chevronRight,
};

// The icon of `glyph` in `color`, `size` logical pixels square.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size);

// The icon a device row shows for a platform name: a monitor for desktop systems that run on
// stand-alone screens, a laptop for the rest.
Glyph deviceGlyph(const QString &platform);

} // namespace df
