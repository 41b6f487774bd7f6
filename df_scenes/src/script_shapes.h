#pragma once
// Small shapes the scene scripts draw directly, as paths for the kit's fill, and the stage's
// bleed worked out from a window size as the stage does, for the scripts' frame values.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace df::scenes {

inline QPainterPath circlePath(double x, double y, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(x, y), r, r);
    return path;
}

inline QPainterPath ovalPath(const QRectF &box)
{
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

inline QPainterPath rectPath(const QRectF &box)
{
    QPainterPath path;
    path.addRect(box);
    return path;
}

inline QPainterPath roundedPath(const QRectF &box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// A closed polygon through the points.
inline QPainterPath polygonPath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// Floored modulo: never negative for a positive b.
inline double floorMod(double a, double b)
{
    return a - b * std::floor(a / b);
}

struct Bleed
{
    double x = 60;
    double y = 60;
};

// The margin beyond the design space that a stage over a window of this size reaches.
inline Bleed bleedOf(QSizeF size)
{
    const auto side = [](double v) { return std::isfinite(v) ? std::max(1.0, v) : 1.0; };
    const double w = side(size.width());
    const double h = side(size.height());
    const double scale = std::min(w / 1440, h / 900);
    return { (w / scale - 1440) / 2 + 60, (h / scale - 900) / 2 + 60 };
}

} // namespace df::scenes
