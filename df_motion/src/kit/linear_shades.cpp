/*
 * Reduces a padded linear gradient to a table of 256 colours and three numbers, so a fill can step
 * along the gradient by addition. The device-to-brush transform gives the share at the centre of
 * pixel (0, 0) and its change per pixel, and the stops are then sampled at each 255th. A brush or
 * transform that does not fit gives nullopt.
 */
#include "kit/linear_shades.h"

#include <QLinearGradient>
#include <cmath>

namespace df::kit {

std::optional<LinearShades> LinearShades::of(const QBrush &brush, const QTransform &device)
{
    const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
    bool invertible = false;
    const QTransform toBrush = (brush.transform() * device).inverted(&invertible);
    if (brush.style() != Qt::LinearGradientPattern || !gradient || !invertible
        || gradient->spread() != QGradient::PadSpread
        || gradient->coordinateMode() != QGradient::LogicalMode
        || gradient->interpolationMode() != QGradient::ColorInterpolation
        || gradient->stops().isEmpty())
        return std::nullopt;
    const QPointF start = gradient->start();
    const QPointF span = gradient->finalStop() - start;
    const double length = QPointF::dotProduct(span, span);
    // Written negated so that a NaN length is turned away along with a zero one, before the
    // divisions below.
    if (!(length > 0))
        return std::nullopt;
    LinearShades shades;
    const QPointF centre = toBrush.map(QPointF(0.5, 0.5)) - start;
    shades.first = QPointF::dotProduct(centre, span) / length;
    // One pixel across moves the brush point by (m11, m12), projected here onto the span.
    // Untransformed, with a gradient from (0, 0) to (100, 0), across is 100 / 10000 = 0.01, down
    // is 0 and first is 0.005.
    shades.across = (toBrush.m11() * span.x() + toBrush.m12() * span.y()) / length;
    shades.down = (toBrush.m21() * span.x() + toBrush.m22() * span.y()) / length;
    if (!std::isfinite(shades.first) || !std::isfinite(shades.across)
        || !std::isfinite(shades.down))
        return std::nullopt;
    const QGradientStops stops = gradient->stops();
    for (int i = 0; i < 256; ++i) {
        const double share = i / 255.0;
        qsizetype next = 0;
        // Stops at the first one at or past the share, so shares before the first stop or past the
        // last take that stop's colour.
        while (next < stops.size() && stops[next].first < share)
            ++next;
        QColor colour;
        if (next == 0) {
            colour = stops.front().second;
        } else if (next == stops.size()) {
            colour = stops.back().second;
        } else {
            const auto &[from, fromColour] = stops[next - 1];
            const auto &[to, toColour] = stops[next];
            const double w = to > from ? (share - from) / (to - from) : 1;
            colour = QColor::fromRgbF(
                float(fromColour.redF() + (toColour.redF() - fromColour.redF()) * w),
                float(fromColour.greenF() + (toColour.greenF() - fromColour.greenF()) * w),
                float(fromColour.blueF() + (toColour.blueF() - fromColour.blueF()) * w),
                float(fromColour.alphaF() + (toColour.alphaF() - fromColour.alphaF()) * w));
        }
        shades.colours[size_t(i)] = qPremultiply(colour.rgba());
    }
    return shades;
}

} // namespace df::kit
