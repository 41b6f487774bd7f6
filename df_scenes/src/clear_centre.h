#pragma once
// Window-wide fades that are clear round a centre, as a vignette or dusk at the edges is.

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/radial_light.h>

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

// Shades `window` with `colour`: clear within `clear` (a share of `radius`) of `centre`, then
// deepening to `opacity` at `radius` and beyond.
inline void shadeEdges(QPainter &canvas,
                       const QRectF &window,
                       QPointF centre,
                       double radius,
                       double clear,
                       QColor colour,
                       double opacity)
{
    colour.setAlphaF(float(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0)));
    QColor none = colour;
    none.setAlpha(0);
    if (kit::fillRadialLight(canvas,
                             window,
                             centre,
                             radius,
                             colour,
                             { { 0, 0 }, { clear, 0 }, { 1, 1 } },
                             QPainter::CompositionMode_SourceOver))
        return;
    QRadialGradient shade(centre, radius);
    shade.setColorAt(0, none);
    shade.setColorAt(clear, none);
    shade.setColorAt(1, colour);
    fillAroundClearCentre(canvas, window, centre, clear * radius, shade);
}

} // namespace df::scenes
