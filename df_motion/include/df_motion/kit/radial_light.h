#pragma once
// Round lights and shades written straight into an image canvas's pixels: a halo or a vignette
// covers much of a window several times a frame, and Qt's radial gradient, blended pixel by
// pixel, cost more than the rest of such a frame.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <initializer_list>
#include <span>

namespace df::kit {

// The light's opacity at `at`, a share of the radius (0 at the centre, 1 at the rim).
struct LightStop
{
    double at = 0;
    double opacity = 0;
};

// Fills `area` (in the canvas's coordinates) with `colour` at the opacities `stops` give by the
// distance from `centre` over `radius`: linear between stops, the first stop's opacity before
// it and the last one's beyond it, as a padded radial gradient has. `mode` is
// CompositionMode_Plus, CompositionMode_SourceOver or CompositionMode_SourceAtop. Draws only on a
// canvas that paints straight into an image, unclipped, whose transform keeps circles round and
// upright (a shift and the same scale both ways); answers false, having drawn nothing, for any
// other, and the caller fills through Qt.
bool fillRadialLight(QPainter &canvas,
                     const QRectF &area,
                     QPointF centre,
                     double radius,
                     const QColor &colour,
                     std::initializer_list<LightStop> stops,
                     QPainter::CompositionMode mode);

// The same, also on a canvas scaled unevenly and not turned, where the light is an upright
// ellipse (a wobbling bubble).
bool fillEllipticLight(QPainter &canvas,
                       const QRectF &area,
                       QPointF centre,
                       double radius,
                       const QColor &colour,
                       std::span<const LightStop> stops,
                       QPainter::CompositionMode mode);

// Lays `colour` on every pixel of the canvas's image alike, as filling the whole image through Qt
// would, whatever the transform, in the modes and on the canvases fillRadialLight takes; answers
// false, having drawn nothing, for any other. A tint atop a layer's own pixels is one.
bool fillWholeImage(QPainter &canvas, const QColor &colour, QPainter::CompositionMode mode);

} // namespace df::kit
