#pragma once
// Opaque linear gradients written straight into an image canvas's pixels: a lake or a sky
// slanting across much of a window, fetched pixel by pixel through Qt, cost a tenth of a frame.

#include <QBrush>
#include <QPainter>
#include <QRectF>

namespace df::kit {

// Fills `area` (in the canvas's coordinates) with `brush`, a padded linear gradient whose colours
// are all opaque, as QPainter::fillRect would: partly covered edge pixels are blended by how much
// of them the area covers (by their centres without antialiasing). Draws only on a canvas that
// paints straight into an image, unclipped, laying over at full opacity, whose transform keeps
// rectangles upright; answers false, having drawn nothing, for any other canvas or brush, and the
// caller fills through Qt.
bool fillLinearGradient(QPainter &canvas, const QRectF &area, const QBrush &brush);

} // namespace df::kit
