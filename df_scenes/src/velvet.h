#pragma once
// A velvet curtain: the stage scenes (window, movie, awards) hang it over openings.

#include <QColor>
#include <QRectF>

class QPainter;

namespace df::scenes {

// Fills rect with colour and lays folds over it: stripes rect.width / folds wide, each dark at
// both edges with a light band at 60 % of its width. A fractional count cuts the last stripe at
// the right edge; sway moves even stripes right and odd ones left. Folds <= 0 paint the plain
// colour. Leaves the painter as it found it.
void velvet(
    QPainter &canvas, const QRectF &rect, const QColor &colour, double folds, double sway = 0);

} // namespace df::scenes
