#include "kit_tall_outline.h"

#include <algorithm>
#include <cmath>

namespace df::scenes::tall {
namespace {

// Qt flattens to within half a unit; a quarter of that keeps edges where Qt's own fill puts
// them.
constexpr double kFlatness = 0.125;

// The cubic from `a` through `b` and `c` to `d` as lines, none further from the curve than the
// flatness (the second differences bound how far a line strays), `a` itself left out.
void flattenCubic(std::vector<QPointF> &points, QPointF a, QPointF b, QPointF c, QPointF d)
{
    const QPointF dd1 = a - 2 * b + c;
    const QPointF dd2 = b - 2 * c + d;
    const double bend
        = std::sqrt(std::max(QPointF::dotProduct(dd1, dd1), QPointF::dotProduct(dd2, dd2)));
    const double wanted = std::ceil(std::sqrt(0.75 * bend / kFlatness));
    const int steps = std::isfinite(wanted) ? std::clamp(int(wanted), 1, 1024) : 1;
    for (int i = 1; i < steps; ++i) {
        const double t = double(i) / steps;
        const double u = 1 - t;
        points.push_back(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d);
    }
    points.push_back(d);
}

} // namespace

// The path in device pixels, or false when it has curves in more than one contour and fills by
// odd and even (its overlaps would be holes). Under the winding rule parts overlapping once or
// twice are inside alike, as the coverage counts them (a cloud's puffs).
bool flatInDevice(const QPainterPath &path, const QTransform &transform, Outline &outline)
{
    outline.points.clear();
    outline.starts.clear();
    bool curved = false;
    int contours = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        curved = curved || element.isCurveTo();
        contours += element.isMoveTo();
    }
    if (curved && contours > 1 && path.fillRule() != Qt::WindingFill)
        return false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point = transform.map(QPointF(element.x, element.y));
        if (element.isMoveTo()) {
            outline.starts.push_back(int(outline.points.size()));
            outline.points.push_back(point);
        } else if (element.isLineTo()) {
            outline.points.push_back(point);
        } else if (element.isCurveTo() && i + 2 < path.elementCount() && !outline.points.empty()) {
            flattenCubic(outline.points,
                         outline.points.back(),
                         point,
                         transform.map(QPointF(path.elementAt(i + 1))),
                         transform.map(QPointF(path.elementAt(i + 2))));
            i += 2;
        }
    }
    return true;
}

// The outline's bounds, or an empty rectangle when a point is not finite.
QRectF outlineBounds(const Outline &outline)
{
    double left = outline.points.front().x();
    double right = left;
    double top = outline.points.front().y();
    double bottom = top;
    for (const QPointF &point : outline.points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top)
        || !std::isfinite(bottom))
        return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace df::scenes::tall
