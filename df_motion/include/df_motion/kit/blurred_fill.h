#pragma once
// Fills through a normal (both sides) blur, the soft shadows and hazes of drawings.

#include <QBrush>
#include <QPainter>
#include <QPainterPath>

namespace df::kit {

// Fills `path` with `brush` blurred by a Gaussian of `sigma` in the canvas's current units (the
// blur scales with the transform, as the shape does). A sigma of 0 or less is a plain fill.
void fillBlurred(QPainter &canvas, const QPainterPath &path, const QBrush &brush, double sigma);

} // namespace df::kit
