#pragma once
// Fills through a normal (both sides) blur, the soft shadows and hazes of drawings.

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <span>

namespace df::kit {

// Fills `path` with `brush` blurred by a Gaussian of `sigma` in the canvas's current units (the
// blur scales with the transform, as the shape does). A sigma of 0 or less is a plain fill.
void fillBlurred(QPainter &canvas, const QPainterPath &path, const QBrush &brush, double sigma);

// The same, where opaque paint laid right after covers `coveredAfter` (device pixels) whole: the
// blur may leave those pixels out, as nothing laid there would show.
void fillBlurred(QPainter &canvas,
                 const QPainterPath &path,
                 const QBrush &brush,
                 double sigma,
                 const QRect &coveredAfter);

// One of several blurred fills laid in turn.
struct BlurredFill
{
    QPainterPath path;
    QBrush brush;
    double sigma = 0;
};

// Lays `fills` in turn, the same pixels as fillBlurred on each one after the other. Wide blurs
// of plain colours over an image are laid together, row by row, each row taking them all while
// it is in the cache.
void fillBlurred(QPainter &canvas, std::span<const BlurredFill> fills);

} // namespace df::kit
