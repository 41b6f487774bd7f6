#pragma once
// Tall straight-edged shapes filled straight into an image canvas's pixels: Qt's antialiased
// fill costs about a microsecond a scanline whatever the shape's width, so a fan of rays or beams
// across the window cost more than the rest of the frame.

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace df::scenes {

// Fills `path` (only straight lines, in the canvas's coordinates) with `colour`, antialiased by
// each pixel's covered area, as Qt's fill does within a level or two at the edges. Draws only on
// an antialiased canvas that paints straight into an unclipped premultiplied image, laying over
// (source-over), for a path that reaches at least `fewestRows` rows of pixels; answers false,
// having drawn nothing, otherwise, and the caller fills through Qt.
bool fillStraightShape(QPainter &canvas,
                       const QPainterPath &path,
                       const QColor &colour,
                       int fewestRows = 48);

} // namespace df::scenes
