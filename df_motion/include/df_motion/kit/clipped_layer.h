#pragma once
// A group of drawing operations on a layer of its own, clipped to a rectangle: inside it the
// blend modes plus, destination-out and source-atop act on the layer's pixels alone, and the
// finished layer is laid onto the canvas at an opacity.

#include <QPainter>
#include <QRectF>
#include <functional>

namespace df::kit {

// Runs `draw` on a painter over a transparent layer with the canvas's transform, hints and font;
// nothing outside `rect` (in the canvas's current coordinates) is drawn. The layer is then
// composited onto the canvas at `opacity` (clamped to 0..1); at 0 `draw` is not called.
void paintClippedLayer(QPainter &canvas,
                       const QRectF &rect,
                       double opacity,
                       const std::function<void(QPainter &)> &draw);

// As paintClippedLayer, for a drawing that keeps `inset` (the canvas's units) inside `rect` by
// itself: where that is a few pixels, a turned layer is not cleared along the rectangle's sides,
// which nothing drawn reaches. The same pixels, without the clearing's cost.
void paintInsetLayer(QPainter &canvas,
                     const QRectF &rect,
                     double inset,
                     double opacity,
                     const std::function<void(QPainter &)> &draw);

} // namespace df::kit
