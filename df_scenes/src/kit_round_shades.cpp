// Sweeping gradients over tall shapes: each pixel's share of the sweep from where its centre lies
// in the gradient's coordinates, as Qt's raster fill works it out.

#include "kit_round_shades.h"

#include "kit_tall_shapes.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace df::scenes {
namespace {

// Where device pixels lie in the gradient's coordinates: the first pixel of a run and the step
// from one pixel to the next along a row, relative to the gradient's centre.
struct GradientWalk
{
    QTransform back;
    QPointF centre;

    QPointF at(int y, int x) const
    {
        return back.map(QPointF(x + 0.5, y + 0.5)) - centre;
    }
    QPointF step() const { return { back.m11(), back.m12() }; }
};

// std::atan2 within about 1e-7 of a radian, a fifth of its cost: a step of a sweep's colours is
// 1/1023 of a turn, so a pixel picks another step only where it lies that close to a step's edge.
double turnOf(double y, double x)
{
    constexpr double kPi = std::numbers::pi;
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double most = std::max(ax, ay);
    if (!(most > 0))
        return std::atan2(y, x);
    double a = std::min(ax, ay) / most;
    double offset = 0;
    // Within tan(pi/8) of zero the polynomial holds; above it, the turn from pi/4.
    if (a > 0.4142135623730950) {
        a = (a - 1) / (a + 1);
        offset = kPi / 4;
    }
    const double z = a * a;
    double angle = offset
        + ((((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z
            - 3.33329491539e-1)
               * z * a
           + a);
    if (ay > ax)
        angle = kPi / 2 - angle;
    if (x < 0)
        angle = kPi - angle;
    return y < 0 ? -angle : angle;
}

std::optional<GradientWalk> walkFrom(const QTransform &toDevice, QPointF centre)
{
    if (toDevice.type() > QTransform::TxShear)
        return std::nullopt;
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    if (!invertible || !std::isfinite(back.m11()) || !std::isfinite(back.m12())
        || !std::isfinite(back.m21()) || !std::isfinite(back.m22()) || !std::isfinite(back.dx())
        || !std::isfinite(back.dy()) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return std::nullopt;
    return GradientWalk { back, centre };
}

} // namespace

bool shadeTallShapeSweep(QPainter &canvas,
                         const QPainterPath &path,
                         const QConicalGradient &gradient,
                         int fewestRows)
{
    return shadeTallShapeSweep(canvas, path, gradient, canvas.deviceTransform(), fewestRows);
}

bool shadeTallShapeSweep(QPainter &canvas,
                         const QPainterPath &path,
                         const QConicalGradient &gradient,
                         const QTransform &toDevice,
                         int fewestRows)
{
    // Qt repeats a sweep whatever its spread.
    const double start = qDegreesToRadians(gradient.angle());
    if (!gradientShadesAsQt(canvas, gradient) || !std::isfinite(start))
        return false;
    const std::optional<GradientWalk> walk = walkFrom(toDevice, gradient.center());
    if (!walk)
        return false;
    const auto table = gradientSteps(gradient.stops());
    const std::vector<QRgb> &steps = *table;
    const RunShades shades = [&](int y, int x, int count, QRgb *out) {
        QPointF at = walk->at(y, x);
        const QPointF step = walk->step();
        for (int i = 0; i < count; ++i, at += step) {
            const double turn = 1 - (turnOf(at.y(), at.x()) + start) / (2 * std::numbers::pi);
            int index = int(turn * (kGradientSteps - 1) + 0.5) % kGradientSteps;
            if (index < 0)
                index += kGradientSteps;
            out[i] = steps[size_t(index)];
        }
    };
    return shadeTallShapeBy(canvas, path, shades, fewestRows);
}

} // namespace df::scenes
