// The tall shapes shaded by linear gradients, in the steps Qt's raster fill shades them in.

#include "kept_recent.h"
#include "kit_tall_fill.h"
#include "kit_tall_shapes.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/pixel_path.h>
#include <memory>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_RUNS 1
#endif

namespace df::scenes {

using kit::PixelPath;
using kit::pixelPath;
using tall::fillShape;

bool gradientShadesAsQt(const QPainter &canvas, const QGradient &gradient)
{
    return canvas.deviceTransform().type() <= QTransform::TxShear && canvas.opacity() >= 1
        && gradient.coordinateMode() == QGradient::LogicalMode
        && gradient.interpolationMode() == QGradient::ColorInterpolation
        && !gradient.stops().isEmpty();
}

namespace {

// Only what Qt's fill and these steps agree on: padded, in the gradient's own coordinates,
// mixing colours, at full opacity on a canvas with no perspective.
bool shadesAsQt(const QPainter &canvas, const QLinearGradient &gradient)
{
    return gradientShadesAsQt(canvas, gradient) && gradient.spread() == QGradient::PadSpread
        && gradient.start() != gradient.finalStop();
}

} // namespace

namespace {

std::vector<QRgb> stepsOf(const QGradientStops &stops)
{
    // Each stop's colour premultiplied once, not again for every step next to it: a frame's
    // fading bubbles each bring a table of their own.
    std::vector<QRgb> premultiplied(size_t(stops.size()));
    for (qsizetype s = 0; s < stops.size(); ++s)
        premultiplied[size_t(s)] = qPremultiply(stops[s].second.rgba());
    std::vector<QRgb> steps(kGradientSteps);
    qsizetype next = 1;
    for (int i = 0; i < kGradientSteps; ++i) {
        const double step = double(i) / (kGradientSteps - 1);
        if (step <= stops.front().first) {
            steps[size_t(i)] = premultiplied.front();
            continue;
        }
        if (step >= stops.back().first) {
            steps[size_t(i)] = premultiplied.back();
            continue;
        }
        while (stops[next].first < step)
            ++next;
        const double a = stops[next - 1].first;
        const double b = stops[next].first;
        const uint dist = uint(std::clamp(256 * (step - a) / (b - a), 0.0, 256.0));
        const QRgb left = premultiplied[size_t(next - 1)];
        const QRgb right = premultiplied[size_t(next)];
        const uint keep = 256 - dist;
        const uint low = ((left & 0xff00ff) * keep + (right & 0xff00ff) * dist) >> 8;
        const uint high = (((left >> 8) & 0xff00ff) * keep + ((right >> 8) & 0xff00ff) * dist) >> 8;
        steps[size_t(i)] = QRgb((low & 0xff00ff) | ((high & 0xff00ff) << 8));
    }
    return steps;
}

} // namespace

std::shared_ptr<const std::vector<QRgb>> gradientSteps(const QGradientStops &stops)
{
    // A frame shades many shapes alike (a field of bubbles): the last few tables are kept, each
    // depending on nothing but its stops.
    thread_local KeptRecent<QGradientStops, std::shared_ptr<const std::vector<QRgb>>, 16> kept;
    return kept.get(stops,
                    [&] { return std::make_shared<const std::vector<QRgb>>(stepsOf(stops)); });
}

namespace {

int stepOf(double share)
{
    return int(std::clamp(share, 0.0, 1.0) * (kGradientSteps - 1) + 0.5);
}

#ifdef DF_WIDE_RUNS
// The steps of `count` pixels from the share `row`, `across` apart, four at a time where the
// processor has AVX2: the same products and sums as stepOf's, so the same steps. Answers how
// many it laid, a multiple of four. A beam's long slanted runs spend most of their time here.
__attribute__((target("avx2"))) int
stepsAlongWide(const QRgb *steps, double row, double across, int count, QRgb *out)
{
    const __m256d start = _mm256_set1_pd(row);
    const __m256d apart = _mm256_set1_pd(across);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d last = _mm256_set1_pd(kGradientSteps - 1);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d index = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d share = _mm256_add_pd(start, _mm256_mul_pd(apart, index));
        const __m256d clamped = _mm256_min_pd(_mm256_max_pd(share, zero), one);
        const __m128i at = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(clamped, last), half));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_i32gather_epi32(reinterpret_cast<const int *>(steps), at, 4));
        index = _mm256_add_pd(index, four);
    }
    _mm256_zeroupper();
    return i;
}
#endif

} // namespace

bool shadeTallShapeDown(QPainter &canvas,
                        const QPainterPath &path,
                        const QLinearGradient &gradient,
                        int fewestRows)
{
    const QTransform transform = canvas.deviceTransform();
    if (!shadesAsQt(canvas, gradient) || transform.type() > QTransform::TxScale
        || !(transform.m22() > 0) || gradient.start().x() != gradient.finalStop().x())
        return false;
    const auto table = gradientSteps(gradient.stops());
    const std::vector<QRgb> &steps = *table;
    const double from = transform.map(gradient.start()).y();
    const double to = transform.map(gradient.finalStop()).y();
    return fillShape(canvas, path, fewestRows, false, [&](double y) {
        return steps[size_t(stepOf((y - from) / (to - from)))];
    });
}

bool shadeTallShapeAlong(QPainter &canvas,
                         const QPainterPath &path,
                         const QLinearGradient &gradient,
                         int fewestRows)
{
    if (!shadesAsQt(canvas, gradient))
        return false;
    bool invertible = false;
    const QTransform back = canvas.deviceTransform().inverted(&invertible);
    if (!invertible)
        return false;
    // The share along the gradient steps by a fixed amount per device pixel across and down.
    const QPointF start = gradient.start();
    const QPointF along = gradient.finalStop() - start;
    const double length2 = QPointF::dotProduct(along, along);
    const double across = (back.m11() * along.x() + back.m12() * along.y()) / length2;
    const double down = (back.m21() * along.x() + back.m22() * along.y()) / length2;
    const double first
        = ((back.dx() - start.x()) * along.x() + (back.dy() - start.y()) * along.y()) / length2;
    if (!std::isfinite(across) || !std::isfinite(down) || !std::isfinite(first))
        return false;
    const auto table = gradientSteps(gradient.stops());
    const std::vector<QRgb> &steps = *table;
    const RunShades shades = [&](int y, int x, int count, QRgb *out) {
        const double row = first + down * (y + 0.5) + across * (x + 0.5);
        int i = 0;
#ifdef DF_WIDE_RUNS
        if (pixelPath() >= PixelPath::avx2)
            i = stepsAlongWide(steps.data(), row, across, count, out);
#endif
        for (; i < count; ++i)
            out[i] = steps[size_t(stepOf(row + across * i))];
    };
    return shadeTallShapeBy(canvas, path, shades, fewestRows);
}

} // namespace df::scenes
