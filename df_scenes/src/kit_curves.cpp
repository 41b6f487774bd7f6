// Timing curves, colours and the scene's randomness: plain functions of doubles.

#include <algorithm>
#include <cmath>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

namespace {

// Limits progress to 0 to 1, so the easing curves built on it hold their end values outside the
// window instead of running on.
double unit(double x)
{
    // NaN counts as the start of the window.
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

} // namespace

// With t = 3, a = 2 and b = 4 this gives 0.5; a NaN bound also lands in the step branch.
double span(double t, double a, double b)
{
    // A window that ends where it starts (or before) is a step at a.
    if (!(b > a))
        return t >= a ? 1.0 : 0.0;
    return unit((t - a) / (b - a));
}

double inOut(double x)
{
    const double u = unit(x);
    // Both halves give 0.5 at u = 0.5, so the curve has no jump there.
    return u < 0.5 ? 4 * u * u * u : 1 - std::pow(2 - 2 * u, 3) / 2;
}

double outCubic(double x)
{
    return 1 - std::pow(1 - unit(x), 3);
}

double inCubic(double x)
{
    return std::pow(unit(x), 3);
}

double outBack(double x)
{
    const double u = unit(x) - 1;
    // u runs from -1 to 0: the result starts at 1 - 2.7 + 1.7 = 0, peaks near 1.1 around x = 0.58,
    // then settles at 1.
    return 1 + 2.7 * u * u * u + 1.7 * u * u;
}

double outBounce(double x)
{
    constexpr double n = 7.5625;
    // n equals d * d, so the first arc reaches exactly 1 at u = 1 / d; each later arc is
    // re-centred on its own low point.
    constexpr double d = 2.75;
    double u = unit(x);
    if (u < 1 / d)
        return n * u * u;
    if (u < 2 / d) {
        u -= 1.5 / d;
        return n * u * u + 0.75;
    }
    if (u < 2.5 / d) {
        u -= 2.25 / d;
        return n * u * u + 0.9375;
    }
    u -= 2.625 / d;
    return n * u * u + 0.984375;
}

double lerp(double a, double b, double t)
{
    // t is not limited, so values outside 0 to 1 extrapolate.
    return a + (b - a) * t;
}

QColor rgb(quint32 hex, double opacity)
{
    return QColor::fromRgbF(float(((hex >> 16) & 255) / 255.0),
                            float(((hex >> 8) & 255) / 255.0),
                            float((hex & 255) / 255.0),
                            float(unit(opacity)));
}

QColor mix(const QColor &a, const QColor &b, double x)
{
    const double u = unit(x);
    const auto at = [u](float from, float to) { return float(from + (to - from) * u); };
    return QColor::fromRgbF(at(a.redF(), b.redF()),
                            at(a.greenF(), b.greenF()),
                            at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

double sceneRandom(double i, double k)
{
    const double v = std::sin(127.1 * i + 311.7 * k) * 43758.5453;
    // floor keeps negative values in range: -0.25 becomes 0.75. No state is kept, so the same i
    // and k repeat their value.
    return v - std::floor(v);
}

} // namespace df::scenes
