#include "df_motion/kit/clipped_layer.h"

#include "df_motion/kit/group_layer.h"
#include "kit/group_within.h"

#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

namespace df::kit {
namespace {

// One side of a turned rectangle, as the signed distance of a point from its line, in pixels:
// negative inside. A pixel whose centre lies within `reach` of the line is partly inside: half
// the pixel's extent across the line.
struct Side
{
    double a = 0;
    double b = 0;
    double c = 0;
    double reach = 0;

    double distance(double x, double y) const { return a * x + b * y + c; }

    // The share of the pixel centred at (x, y) on the inner side: the area of the square
    // within `depth` of its outermost corner, measured along the side's normal. Along the
    // normal the square spans the sum of its two edges' spans, |a| and |b| wide.
    double share(double x, double y) const
    {
        const double d = distance(x, y);
        if (!(reach > 0))
            return d > 0 ? 0.0 : 1.0;
        const double depth = reach - d;
        if (depth <= 0)
            return 0;
        if (depth >= 2 * reach)
            return 1;
        const double narrow = std::min(std::abs(a), std::abs(b));
        const double wide = std::max(std::abs(a), std::abs(b));
        if (depth < narrow)
            return depth * depth / (2 * narrow * wide);
        if (depth <= wide)
            return (depth - narrow / 2) / wide;
        const double beyond = 2 * reach - depth;
        return 1 - beyond * beyond / (2 * narrow * wide);
    }
};

// The sides of a convex quadrilateral given corner by corner, facing outwards.
std::array<Side, 4> sidesOf(const QPolygonF &corners, bool smooth)
{
    // The corners' turn: the same way round for every side.
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF p = corners[i];
        const QPointF q = corners[(i + 1) % 4];
        area += p.x() * q.y() - q.x() * p.y();
    }
    const double turn = area > 0 ? 1 : -1;
    std::array<Side, 4> sides;
    for (int i = 0; i < 4; ++i) {
        const QPointF p = corners[i];
        const QPointF q = corners[(i + 1) % 4];
        const double length = std::hypot(q.x() - p.x(), q.y() - p.y());
        Side &side = sides[size_t(i)];
        if (!(length > 0))
            continue; // a side of no length bounds nothing
        side.a = turn * (q.y() - p.y()) / length;
        side.b = -turn * (q.x() - p.x()) / length;
        side.c = -(side.a * p.x() + side.b * p.y());
        side.reach = smooth ? (std::abs(side.a) + std::abs(side.b)) / 2 : 0;
    }
    return sides;
}

// Each premultiplied channel times `share` in 0..256.
QRgb scaled(QRgb pixel, uint share)
{
    const uint low = ((pixel & 0xff00ff) * share >> 8) & 0xff00ff;
    const uint high = (((pixel >> 8) & 0xff00ff) * share) & 0xff00ff00;
    return low | high;
}

// Clears the layer outside the quadrilateral `corners` (in the layer's pixels), each pixel on
// its edge kept in proportion to its share inside.
void keepInside(QImage &layer, const QPolygonF &corners, bool smooth)
{
    const std::array<Side, 4> sides = sidesOf(corners, smooth);
    auto *bits = const_cast<uchar *>(layer.constBits());
    for (int y = 0; y < layer.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(bits + qsizetype(y) * layer.bytesPerLine());
        const double yc = y + 0.5;
        // Within [touchFrom, touchTo] a pixel is at least partly inside; within
        // [fullFrom, fullTo] wholly.
        double touchFrom = 0;
        double touchTo = layer.width();
        double fullFrom = 0;
        double fullTo = layer.width();
        for (const Side &side : sides) {
            const double rest = side.b * yc + side.c;
            const double soft = side.reach;
            if (side.a == 0) {
                if (rest >= soft && (soft > 0 || rest > 0))
                    touchTo = -1;
                if (rest > -soft)
                    fullTo = -1;
                continue;
            }
            // a * x + rest against +-soft, x being the pixel's centre.
            const double touch = (soft - rest) / side.a - 0.5;
            const double full = (-soft - rest) / side.a - 0.5;
            if (side.a > 0) {
                touchTo = std::min(touchTo, touch);
                fullTo = std::min(fullTo, full);
            } else {
                touchFrom = std::max(touchFrom, touch);
                fullFrom = std::max(fullFrom, full);
            }
        }
        const int width = layer.width();
        // Clamped in doubles: a side all but level puts these far beyond any integer.
        const auto column = [width](double x, double lowest) {
            return int(std::clamp(x, lowest, double(width)));
        };
        const int from = column(std::floor(touchFrom), 0);
        const int to = std::min(column(std::ceil(touchTo), -1), width - 1);
        if (from > to) {
            std::fill(line, line + width, 0);
            continue;
        }
        std::fill(line, line + from, 0);
        std::fill(line + to + 1, line + width, 0);
        const int wholeFrom = std::clamp(column(std::ceil(fullFrom), -1), from, to + 1);
        const int wholeTo = std::clamp(column(std::floor(fullTo), -1), wholeFrom - 1, to);
        const auto edge = [&](int x) {
            double share = 1;
            for (const Side &side : sides)
                share *= side.share(x + 0.5, yc);
            line[x] = scaled(line[x], uint(std::lround(share * 256)));
        };
        for (int x = from; x < wholeFrom; ++x)
            edge(x);
        for (int x = std::max(wholeTo + 1, wholeFrom); x <= to; ++x)
            edge(x);
    }
}

} // namespace

namespace {

// The fewest device pixels a canvas unit spans in any direction: the transform's smaller
// singular value.
double leastDeviceScale(const QTransform &device)
{
    const double sum = device.m11() * device.m11() + device.m12() * device.m12()
        + device.m21() * device.m21() + device.m22() * device.m22();
    const double det = device.m11() * device.m22() - device.m12() * device.m21();
    return std::sqrt(
        std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
}

// Nothing drawn lies within this many device pixels of a side: its edge pixels, which the
// clearing scales, and their neighbours a smooth image or shape bleeds into, are all clear.
constexpr double kUntouchedPixels = 3;

void paintTrimmedLayer(QPainter &canvas,
                       const QRectF &rect,
                       double inset,
                       double opacity,
                       const std::function<void(QPainter &)> &draw)
{
    if (!canvas.isActive() || !rect.isValid() || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()) || !canvas.worldTransform().isInvertible())
        return;
    const QTransform device = canvas.deviceTransform();
    QPolygonF corners = device.map(QPolygonF(rect));
    corners.resize(4); // the polygon repeats its first corner at its end
    const bool finite = std::all_of(corners.begin(), corners.end(), [](QPointF p) {
        return std::isfinite(p.x()) && std::isfinite(p.y());
    });
    if (device.type() <= QTransform::TxScale || !finite) {
        // With the canvas clipped to the upright rectangle (or to one whose corners no number
        // holds, left to Qt), a group layer covers only the rectangle's device bounds, and the
        // finished layer reaches the canvas only inside it. The layer's own pixels outside it are
        // never laid on, so the blend modes inside may touch them freely.
        canvas.save();
        canvas.setClipRect(rect, Qt::IntersectClip);
        paintGroup(canvas, opacity, draw);
        canvas.restore();
        return;
    }
    // A turned rectangle would clip the canvas through a path, which Qt rasterises and then
    // applies span by span, at a cost above the layer's own. Instead the layer covers the
    // rectangle's device bounds and is cleared outside the rectangle before it is laid on.
    const bool smooth = canvas.testRenderHint(QPainter::Antialiasing);
    if (inset * leastDeviceScale(device) >= kUntouchedPixels) {
        paintGroupWithin(
            canvas, opacity, corners.boundingRect().toAlignedRect(), draw, [](QImage &, QPoint) {});
        return;
    }
    paintGroupWithin(canvas,
                     opacity,
                     corners.boundingRect().toAlignedRect(),
                     draw,
                     [&corners, smooth](QImage &layer, QPoint at) {
                         keepInside(layer, corners.translated(-at), smooth);
                     });
}

} // namespace

void paintClippedLayer(QPainter &canvas,
                       const QRectF &rect,
                       double opacity,
                       const std::function<void(QPainter &)> &draw)
{
    paintTrimmedLayer(canvas, rect, 0, opacity, draw);
}

void paintInsetLayer(QPainter &canvas,
                     const QRectF &rect,
                     double inset,
                     double opacity,
                     const std::function<void(QPainter &)> &draw)
{
    paintTrimmedLayer(canvas, rect, std::isfinite(inset) ? inset : 0, opacity, draw);
}

} // namespace df::kit
