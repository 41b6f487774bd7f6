#pragma once
// The one fill every tall shape goes through, for the shadings written apart from it.

#include "kit_tall_shapes.h"

#include <QRgb>
#include <functional>

namespace df::scenes::tall {

// The colour of a device row (by its centre's y), premultiplied, with the canvas's opacity.
using RowColour = std::function<QRgb(double)>;

// Fills `path` on the canvas as fillTallShape does, each pixel in its row's colour, or in the
// colour `shadesAt` (or `rowAt`) gives it; answers false, having drawn nothing, for a fill left to
// Qt. With `clear` it only answers.
bool fillShape(QPainter &canvas,
               const QPainterPath &path,
               int fewestRows,
               bool clear,
               const RowColour &colourAt,
               const RunShades *shadesAt = nullptr,
               const RowShades *rowAt = nullptr);

} // namespace df::scenes::tall
