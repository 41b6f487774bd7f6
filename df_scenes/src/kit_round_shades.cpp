// Sweeping gradients over tall shapes: each pixel's share of the sweep from where its centre lies
// in the gradient's coordinates, as Qt's raster fill works it out.

#include "kit_round_shades.h"

#include "kit_tall_shapes.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/pixel_path.h>
#include <numbers>
#include <optional>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_SWEEPS 1
#endif

namespace df::scenes {
namespace {

// std::atan2 within about 1e-7 of a radian, a fifth of its cost: a step of a sweep's colours is
// 1/1023 of a turn, so a pixel picks another step only where it lies that close to a step's edge.
[[gnu::always_inline]] inline double turnOf(double y, double x)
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

// The step of the sweep a point takes, turned by `start` radians.
[[gnu::always_inline]] inline int sweepStep(QPointF at, double start)
{
    const double turn = 1 - (turnOf(at.y(), at.x()) + start) / (2 * std::numbers::pi);
    // The remainder taken upwards, as `% kGradientSteps` then adding kGradientSteps below zero.
    return int(turn * (kGradientSteps - 1) + 0.5) & (kGradientSteps - 1);
}

#ifdef DF_WIDE_SWEEPS
// A sweep has 1023 steps to the turn, so most pixels lie far from a step's edge. There a rough
// turn, eight points at a time in single precision (within about 1e-6 of a radian, a
// six-thousandth of a step), picks the step turnOf picks; a point closer than this share of a
// step to an edge, near the centre or by the seam where the turn goes round is worked out as
// turnOf works it out.
constexpr float kCloseToAnEdge = 0.01f;

// turnOf's arc tangent in single precision, eight points at a time.
__attribute__((target("avx2"))) __m256 roughTurns(__m256 y, __m256 x)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(sign, x);
    const __m256 ay = _mm256_andnot_ps(sign, y);
    const __m256 low = _mm256_min_ps(ax, ay);
    const __m256 high = _mm256_max_ps(ax, ay);
    const __m256 least = _mm256_div_ps(low, high);
    // (least - 1) / (least + 1), divided alongside least rather than after it.
    const __m256 fromEighth = _mm256_div_ps(_mm256_sub_ps(low, high), _mm256_add_ps(low, high));
    const __m256 above = _mm256_cmp_ps(least, _mm256_set1_ps(0.41421356f), _CMP_GT_OQ);
    const __m256 a = _mm256_blendv_ps(least, fromEighth, above);
    const __m256 z = _mm256_mul_ps(a, a);
    __m256 series = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(8.05374449538e-2f), z),
                                  _mm256_set1_ps(1.38776856032e-1f));
    series = _mm256_add_ps(_mm256_mul_ps(series, z), _mm256_set1_ps(1.99777106478e-1f));
    series = _mm256_sub_ps(_mm256_mul_ps(series, z), _mm256_set1_ps(3.33329491539e-1f));
    series = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(series, z), a), a);
    __m256 angle = _mm256_add_ps(_mm256_and_ps(above, _mm256_set1_ps(kPi / 4)), series);
    angle = _mm256_blendv_ps(
        angle, _mm256_sub_ps(_mm256_set1_ps(kPi / 2), angle), _mm256_cmp_ps(ay, ax, _CMP_GT_OQ));
    const __m256 zero = _mm256_setzero_ps();
    angle = _mm256_blendv_ps(
        angle, _mm256_sub_ps(_mm256_set1_ps(kPi), angle), _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
    return _mm256_blendv_ps(angle, _mm256_xor_ps(angle, sign), _mm256_cmp_ps(y, zero, _CMP_LT_OQ));
}

// Eight points' coordinates, `low` (the first four's) and `high` (the last four's) steps from
// `from`.
__attribute__((target("avx2"))) __m256 eightAt(double from, double step, __m256d low, __m256d high)
{
    const __m256d start = _mm256_set1_pd(from);
    const __m256d apart = _mm256_set1_pd(step);
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_add_pd(start, _mm256_mul_pd(high, apart))),
                           _mm256_cvtpd_ps(_mm256_add_pd(start, _mm256_mul_pd(low, apart))));
}

// Steps of a sweep to the radian.
constexpr float kPerRadian = float((kGradientSteps - 1) / (2 * std::numbers::pi));

// Where a sweep's steps start: a point's step is its turn's share, counted from `first`,
// truncated, as sweepStep has it. Unusable where the sweep's start is too far round for single
// precision.
struct RoughShares
{
    float first = 0;
    bool usable = false;

    explicit RoughShares(double start)
    {
        const double from = (1 - start / (2 * std::numbers::pi)) * (kGradientSteps - 1) + 0.5;
        usable = std::abs(from) < 4 * kGradientSteps;
        first = usable ? float(from) : 0;
    }
};

// The steps of eight points, `low` and `high` steps along from `at` (as eightAt), from rough
// turns, into `indices`; answers those too close to call, a bit each, to be worked out as turnOf
// does.
__attribute__((target("avx2"))) int
roughStepsAt(QPointF at, QPointF step, __m256d low, __m256d high, float firstShare, int *indices)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 x = eightAt(at.x(), step.x(), low, high);
    const __m256 y = eightAt(at.y(), step.y(), low, high);
    const __m256 ax = _mm256_andnot_ps(sign, x);
    const __m256 ay = _mm256_andnot_ps(sign, y);
    const __m256 share = _mm256_sub_ps(_mm256_set1_ps(firstShare),
                                       _mm256_mul_ps(roughTurns(y, x), _mm256_set1_ps(kPerRadian)));
    const __m256 off = _mm256_andnot_ps(
        sign, _mm256_sub_ps(share, _mm256_round_ps(share, _MM_FROUND_TO_NEAREST_INT)));
    // Not-a-number answers true to each of these, and is worked out as turnOf does.
    const __m256 doubtful = _mm256_or_ps(
        _mm256_or_ps(_mm256_cmp_ps(off, _mm256_set1_ps(kCloseToAnEdge), _CMP_NGE_UQ),
                     _mm256_cmp_ps(_mm256_max_ps(ax, ay), _mm256_set1_ps(1.0f), _CMP_NGE_UQ)),
        _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ),
                      _mm256_cmp_ps(ay, _mm256_mul_ps(ax, _mm256_set1_ps(1e-3f)), _CMP_NGE_UQ)));
    _mm256_store_si256(
        reinterpret_cast<__m256i *>(indices),
        _mm256_and_si256(_mm256_cvttps_epi32(share), _mm256_set1_epi32(kGradientSteps - 1)));
    const int close = _mm256_movemask_ps(doubtful);
    // Clean upper halves for the SSE code that follows.
    _mm256_zeroupper();
    return close;
}

// The same for the eight points `first` to `first + 7` steps along from `at`.
__attribute__((target("avx2"))) int
roughSteps(QPointF at, QPointF step, int first, float firstShare, int *indices)
{
    const __m256d low = _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(0, 1, 2, 3));
    return roughStepsAt(at, step, low, _mm256_add_pd(low, _mm256_set1_pd(4)), firstShare, indices);
}

// sweepRun eight points at a time where the processor has AVX2, the last few with points past
// the run worked out and left unused.
__attribute__((target("avx2"))) void sweepRunWide(const QRgb *steps,
                                                  QPointF at,
                                                  QPointF step,
                                                  double start,
                                                  const RoughShares &shares,
                                                  int count,
                                                  QRgb *out)
{
    // The points one after another as sweepRun steps them, for those worked out as turnOf does.
    QPointF exact = at;
    int exactIndex = 0;
    for (int i = 0; i < count; i += 8) {
        alignas(32) int indices[8];
        const int used = std::min(8, count - i);
        int check = roughSteps(at, step, i, shares.first, indices) & ((1 << used) - 1);
        if (used == 8 && !check) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                                _mm256_i32gather_epi32(
                                    reinterpret_cast<const int *>(steps),
                                    _mm256_load_si256(reinterpret_cast<const __m256i *>(indices)),
                                    4));
            continue;
        }
        for (int k = 0; k < used; ++k, check >>= 1) {
            if (!(check & 1)) {
                out[i + k] = steps[indices[k]];
                continue;
            }
            for (; exactIndex < i + k; ++exactIndex)
                exact += step;
            out[i + k] = steps[sweepStep(exact, start)];
        }
    }
    _mm256_zeroupper();
}

// The colours of `count` pixels of a row, at `columns` from the point of column 0 `at` on, from
// rough turns eight at a time, those too close to call from `stepped(i)`. The eights wait on none
// of each other, so the processor works on several at once. `columns` reaches seven past
// `count`: the points past it are worked out and left unused.
template<typename Stepped>
__attribute__((target("avx2"))) void roughRow(const QRgb *steps,
                                              QPointF at,
                                              QPointF step,
                                              float firstShare,
                                              const int *columns,
                                              int count,
                                              QRgb *out,
                                              const Stepped &stepped)
{
    for (int i = 0; i < count; i += 8) {
        alignas(32) int indices[8];
        const int used = std::min(8, count - i);
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columns + i));
        int close = roughStepsAt(at,
                                 step,
                                 _mm256_cvtepi32_pd(_mm256_castsi256_si128(eight)),
                                 _mm256_cvtepi32_pd(_mm256_extracti128_si256(eight, 1)),
                                 firstShare,
                                 indices)
            & ((1 << used) - 1);
        for (int k = 0; k < used; ++k, close >>= 1)
            out[i + k] = (close & 1) ? stepped(i + k) : steps[indices[k]];
    }
    _mm256_zeroupper();
}
#endif

// Device pixels to the gradient's coordinates, for a transform with no perspective and finite
// numbers throughout.
std::optional<QTransform> backFrom(const QTransform &toDevice, QPointF centre)
{
    if (toDevice.type() > QTransform::TxShear)
        return std::nullopt;
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    if (!invertible || !std::isfinite(back.m11()) || !std::isfinite(back.m12())
        || !std::isfinite(back.m21()) || !std::isfinite(back.m22()) || !std::isfinite(back.dx())
        || !std::isfinite(back.dy()) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return std::nullopt;
    return back;
}

} // namespace

void sweepRun(
    const QRgb *steps, QPointF at, QPointF step, double start, int count, QRgb *out, bool wide)
{
#ifdef DF_WIDE_SWEEPS
    const RoughShares shares(start);
    if (wide && kit::pixelPath() >= kit::PixelPath::avx2 && shares.usable) {
        sweepRunWide(steps, at, step, start, shares, count, out);
        return;
    }
#else
    Q_UNUSED(wide);
#endif
    for (int i = 0; i < count; ++i, at += step)
        out[i] = steps[sweepStep(at, start)];
}

SweepShades::SweepShades(
    const QRgb *steps, const QTransform &back, QPointF centre, double start, bool wide)
    : _steps(steps)
    , _back(back)
    , _centre(centre)
    , _type(back.type())
    , _start(start)
{
#ifdef DF_WIDE_SWEEPS
    const RoughShares shares(start);
    _wide = wide && kit::pixelPath() >= kit::PixelPath::avx2 && shares.usable;
    _roughFirst = shares.first;
#else
    Q_UNUSED(wide);
#endif
}

QPointF SweepShades::at(int y, int x) const
{
    // As QTransform::map works it out, by the transform's type, without a call for every run.
    const double fx = x + 0.5;
    const double fy = y + 0.5;
    switch (_type) {
    case QTransform::TxNone:
        return QPointF(fx, fy) - _centre;
    case QTransform::TxTranslate:
        return QPointF(fx + _back.dx(), fy + _back.dy()) - _centre;
    case QTransform::TxScale:
        return QPointF(_back.m11() * fx + _back.dx(), _back.m22() * fy + _back.dy()) - _centre;
    default:
        return QPointF(_back.m11() * fx + _back.m21() * fy + _back.dx(),
                       _back.m12() * fx + _back.m22() * fy + _back.dy())
            - _centre;
    }
}

void SweepShades::operator()(int y, int x, int count, QRgb *out)
{
    const QPointF step(_back.m11(), _back.m12());
    if (count >= 8 || !_wide) {
        sweepRun(_steps, at(y, x), step, _start, count, out, _wide);
        return;
    }
#ifdef DF_WIDE_SWEEPS
    // A few pixels of an outline's edge: their steps come from the eight kept, worked out from
    // the first pixel not among them on.
    for (int i = 0; i < count; ++i) {
        const int pixel = x + i;
        if (y != _keptRow || pixel < _keptFrom || pixel >= _keptFrom + 8) {
            _keptRow = y;
            _keptFrom = pixel;
            _keptClose = roughSteps(at(y, pixel), step, 0, _roughFirst, _kept);
        }
        const int k = pixel - _keptFrom;
        if ((_keptClose >> k) & 1) {
            // As this run steps to it, one pixel after another.
            QPointF exact = at(y, x);
            for (int j = 0; j < i; ++j)
                exact += step;
            out[i] = _steps[sweepStep(exact, _start)];
        } else {
            out[i] = _steps[_kept[k]];
        }
    }
#endif
}

void SweepShades::row(int y, int count, const int *columns, const int *intoRun, QRgb *out)
{
    const QPointF step(_back.m11(), _back.m12());
    // The last pixel worked out as its run steps to it, and its point: the next one of the same
    // run steps on from there.
    int steppedTo = -1;
    QPointF point;
    const auto stepped = [&](int i) {
        const int first = i - intoRun[i];
        if (steppedTo < first || steppedTo > i || steppedTo - intoRun[steppedTo] != first) {
            steppedTo = first;
            point = at(y, columns[first]);
        }
        for (; steppedTo < i; ++steppedTo)
            point += step;
        return _steps[sweepStep(point, _start)];
    };
#ifdef DF_WIDE_SWEEPS
    if (_wide) {
        roughRow(_steps, at(y, 0), step, _roughFirst, columns, count, out, stepped);
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        out[i] = stepped(i);
}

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
    const std::optional<QTransform> back = backFrom(toDevice, gradient.center());
    if (!back)
        return false;
    const auto table = gradientSteps(gradient.stops());
    SweepShades sweep(table->data(), *back, gradient.center(), start);
    const RunShades shades
        = [&sweep](int y, int x, int count, QRgb *out) { sweep(y, x, count, out); };
    const RowShades row
        = [&sweep](int y, int count, const int *columns, const int *intoRun, QRgb *out) {
              sweep.row(y, count, columns, intoRun, out);
          };
    return shadeTallShapeBy(canvas, path, shades, fewestRows, &row);
}

} // namespace df::scenes
