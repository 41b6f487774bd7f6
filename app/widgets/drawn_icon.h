#pragma once
// Icons drawn in code rather than taken from a font that may lack the glyph.

#include <QColor>
#include <QIcon>
#include <functional>

class QPainter;

namespace df {

// An icon of `side` pixels drawn by `draw` on a 24-unit grid, its pen set to `colour` at `stroke`
// units with round ends and no brush; drawn at one and two times the size for high-density screens.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw,
                const QColor &colour,
                int side,
                double stroke);

} // namespace df
