#pragma once
// Shapes that more than one figure draws: the creatures and the animals share their head, nose,
// pointed ears, whiskers, tails and scarf. Each is one constant path in design units, built once.

#include <QPainterPath>

namespace df::motion::shapes {

// The round head, from the top (200, 99) round to the chin (200, 252).
const QPainterPath &head();
// The small rounded triangle of the nose, its point at (200, 208).
const QPainterPath &nose();
// A pointed ear in the frame of the right ear (origin (200, 0)); mirror x for the left one.
const QPainterPath &pointyEar();
const QPainterPath &pointyEarInner();
// The three whiskers on one side: s = -1 left, +1 right.
const QPainterPath &whiskers(int side);
// The thin curled tail's line (for a body stroke), without its tip.
const QPainterPath &thinTail();
const QPainterPath &thinTailTip();
// The bushy crescent tail and its zig-zag tip.
const QPainterPath &bushyTail();
const QPainterPath &bushyTailTip();
// The straight line from a to b, for a stroke.
QPainterPath segment(QPointF a, QPointF b);
// The scarf's band round the neck and the ridge along it.
const QPainterPath &scarfBand();
const QPainterPath &scarfRidge();

} // namespace df::motion::shapes
