#pragma once
// A path's outline for the tall shapes' fills: its curves flattened in the device's pixels.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <vector>

namespace df::scenes::tall {

// A path's outline in device pixels, its curves flattened there: each contour's points, in
// memory one thread's fills reuse.
struct Outline
{
    std::vector<QPointF> points;
    std::vector<int> starts; // where each contour begins in `points`

    static Outline &forThisThread()
    {
        thread_local Outline outline;
        return outline;
    }
};

// The path in device pixels, or false when it has curves in more than one contour and fills by
// odd and even (its overlaps would be holes). Under the winding rule parts overlapping once or
// twice are inside alike, as the coverage counts them (a cloud's puffs).
bool flatInDevice(const QPainterPath &path, const QTransform &transform, Outline &outline);

// The outline's bounds, or an empty rectangle when a point is not finite.
QRectF outlineBounds(const Outline &outline);

} // namespace df::scenes::tall
