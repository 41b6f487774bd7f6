/*
 * Runs a caller's drawing function twice, at pixel ratios one and two, so one drawing in 24-unit
 * coordinates serves both densities.
 */
#include "drawn_icon.h"

#include <QPainter>
#include <QPixmap>

namespace df {

QIcon drawnIcon(const std::function<void(QPainter &)> &draw,
                const QColor &colour,
                int side,
                double stroke)
{
    QIcon icon;
    for (const int scale : { 1, 2 }) {
        QPixmap pixmap(side * scale, side * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // With `side` 48 this factor is 2; the pixmap's own ratio adds the doubling for dense
        // screens.
        p.scale(side / 24.0, side / 24.0);
        p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace df
