#pragma once
// Window-wide fades that are clear round a centre, as a vignette or dusk at the edges is.

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

namespace df::scenes {

// Fills `window` with `brush`, known to be fully transparent within `clear` of `centre`, leaving
// that disc out: working out and blending a clear brush there changes no pixel and took most of
// the fill's time.
inline void fillAroundClearCentre(
    QPainter &canvas, const QRectF &window, QPointF centre, double clear, const QBrush &brush)
{
    // A little inside, so the disc's smoothed edge falls where the brush is clear too.
    const double hole = clear - 2;
    if (!(hole > 0)) {
        canvas.fillRect(window, brush);
        return;
    }
    QPainterPath around;
    around.addRect(window);
    around.addEllipse(centre, hole, hole);
    canvas.fillPath(around, brush);
}

} // namespace df::scenes
