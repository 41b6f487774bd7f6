#pragma once
// Drawing through an offscreen layer laid onto the canvas pixel for pixel: a group of operations
// composited as one at an opacity, and a drawing made in one piece on a thread of Qt's pool.

#include <QPainter>
#include <functional>

namespace df::kit {

// Runs `draw` on a painter over an offscreen layer with the canvas's transform, render hints and
// font, then composites the layer onto the canvas at `opacity` (clamped to 0..1). The layer
// covers the canvas's clip, or the whole device without one. At opacity 0 nothing is drawn and
// `draw` is not called. Shapes inside the group cover each other fully, and only the finished
// group is see-through, unlike lowering each shape's opacity.
void paintGroup(QPainter &canvas, double opacity, const std::function<void(QPainter &)> &draw);

// As paintGroup, for a group that draws only inside `bounds` (in the canvas's coordinates): only
// there is the layer cleared and laid on, so a small group over a large canvas costs what its
// area costs, and nothing it draws beyond shows. Inside, its pixels are those paintGroup gives.
void paintGroup(QPainter &canvas,
                double opacity,
                const QRectF &bounds,
                const std::function<void(QPainter &)> &draw);

// The device pixels the canvas can reach: its clip's bounds, or the whole device's.
QRect reachablePixels(const QPainter &canvas);

// Runs `draw` on the canvas without Qt splitting it up. Qt's raster engine hands each fill or
// image draw of more than a few dozen scanline pieces to its global thread pool in parts and
// waits for them, dozens of times in one character frame; waking those threads costs more than
// the drawing, and more still on a busy machine. On a thread of that pool it draws inline. So a
// raster canvas drawn on from outside the pool gets the drawing made on one pool thread while
// the caller waits once; that thread stays for the next frame and draws on the caller's core,
// and the caller keeps to that core until the frame is drawn. The thread takes a slot of its own
// in the pool, so work queued there never stands before a frame.
// On an image without a clip it draws in place, on anything else (a widget) into a layer as in
// paintGroup, laid on at full opacity. Any other canvas, and one with an opacity or a
// composition mode other than source-over (where a layer would look different), gets the
// drawing itself.
void paintInOnePiece(QPainter &canvas, const std::function<void(QPainter &)> &draw);

} // namespace df::kit
