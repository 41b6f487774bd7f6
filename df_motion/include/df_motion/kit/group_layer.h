#pragma once
// A group of drawing operations composited as one: the group is painted into an offscreen image
// that is then laid onto the canvas at an opacity. Shapes inside the group cover each other
// fully, and only the finished group is see-through, unlike lowering each shape's opacity.

#include <QPainter>
#include <functional>

namespace df::kit {

// Runs `draw` on a painter over an offscreen layer with the canvas's transform, render hints and
// font, then composites the layer onto the canvas at `opacity` (clamped to 0..1). The layer
// covers the canvas's clip, or the whole device without one. At opacity 0 nothing is drawn and
// `draw` is not called.
void paintGroup(QPainter &canvas, double opacity, const std::function<void(QPainter &)> &draw);

} // namespace df::kit
