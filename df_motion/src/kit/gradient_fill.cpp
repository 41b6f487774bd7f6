#include "df_motion/kit/gradient_fill.h"

#include "df_motion/kit/pixels.h"
#include "kit/linear_shades.h"

#include <QImage>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_FILLS 1
#endif

namespace df::kit {
namespace {

// How much of each pixel along one axis the area covers, 0..1: by area with antialiasing, else
// whole pixels whose centres lie inside.
struct Extent
{
    double from = 0;
    double to = 0;
    bool smooth = true;

    double coverage(int pixel) const
    {
        if (!smooth) {
            const double centre = pixel + 0.5;
            return centre >= from && centre < to ? 1 : 0;
        }
        return std::clamp(std::min(pixel + 1.0, to) - std::max(double(pixel), from), 0.0, 1.0);
    }
    // In doubles: an area far off the canvas would not fit an integer.
    double first() const { return smooth ? std::floor(from) : std::ceil(from - 0.5); }
    double last() const { return smooth ? std::ceil(to) - 1 : std::ceil(to - 0.5) - 1; }
};

// The colours of pixels `from`..`to` of a row whose first pixel's share is `share`.
void writeSpan(QRgb *line, int from, int to, double share, const LinearShades &shades)
{
    for (int x = from; x <= to; ++x)
        line[x] = shades.at(share + shades.across * (x - from));
}

#ifdef DF_WIDE_FILLS
__attribute__((target("avx2"))) void
writeWideSpan(QRgb *line, int from, int to, double share, const LinearShades &shades)
{
    // The share in 255ths, plus a half, so truncating rounds as LinearShades::at does.
    const float start = float(share * 255 + 0.5);
    const float step = float(shades.across * 255);
    const __m256 steps
        = _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(step));
    const __m256 lowest = _mm256_setzero_ps();
    const __m256 highest = _mm256_set1_ps(255);
    const auto *colours = reinterpret_cast<const int *>(shades.colours.data());
    int x = from;
    for (; x + 7 <= to; x += 8) {
        const __m256 at = _mm256_add_ps(_mm256_set1_ps(start + step * float(x - from)), steps);
        // Clamped first: a share far outside 0..1 would not fit an integer.
        const __m256i index
            = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(at, lowest), highest));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + x),
                            _mm256_i32gather_epi32(colours, index, 4));
    }
    // Clean upper halves before the narrow tail: left dirty, every SSE instruction after it
    // (here and in whatever the caller draws next) waits on them.
    _mm256_zeroupper();
    writeSpan(line, x, to, share + shades.across * (x - from), shades);
}
#endif

using Write = void (*)(QRgb *, int, int, double, const LinearShades &);

Write writeFor()
{
#ifdef DF_WIDE_FILLS
    const bool wide = pixelPath() >= PixelPath::avx2;
    if (wide)
        return writeWideSpan;
#endif
    return writeSpan;
}

} // namespace

bool fillLinearGradient(QPainter &canvas, const QRectF &area, const QBrush &brush)
{
    if (!canvas.isActive() || brush.style() != Qt::LinearGradientPattern)
        return false;
    QImage *image = paintedImage(canvas);
    const QTransform transform = canvas.deviceTransform();
    if (!image || canvas.opacity() < 1
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver
        || transform.type() > QTransform::TxScale)
        return false;
    const std::optional<LinearShades> shades = LinearShades::of(brush, transform);
    if (!shades || !std::all_of(shades->colours.begin(), shades->colours.end(), [](QRgb colour) {
            return qAlpha(colour) == 255;
        }))
        return false;
    const QRectF pixelsArea = transform.mapRect(area.normalized());
    if (!std::isfinite(pixelsArea.left()) || !std::isfinite(pixelsArea.right())
        || !std::isfinite(pixelsArea.top()) || !std::isfinite(pixelsArea.bottom()))
        return false;

    const bool smooth = canvas.testRenderHint(QPainter::Antialiasing);
    const Extent across { pixelsArea.left(), pixelsArea.right(), smooth };
    const Extent down { pixelsArea.top(), pixelsArea.bottom(), smooth };
    // Clamped in doubles first: an area far off the canvas would not fit an integer.
    const auto within
        = [](double pixel, int size) { return int(std::clamp(pixel, -1.0, double(size))); };
    const int left = within(across.first(), image->width());
    const int right = within(across.last(), image->width());
    const int top = within(down.first(), image->height());
    const int bottom = within(down.last(), image->height());
    const int firstColumn = std::max(left, 0);
    const int lastColumn = std::min(right, image->width() - 1);
    if (firstColumn > lastColumn)
        return true;
    // The columns every row covers whole; the ones at either end are partly covered.
    const int wholeFrom = across.coverage(firstColumn) < 1 ? firstColumn + 1 : firstColumn;
    const int wholeTo = across.coverage(lastColumn) < 1 ? lastColumn - 1 : lastColumn;

    const Write write = writeFor();
    const auto blend = [&](QRgb *line, int x, double share, double coverage) {
        const uint a = uint(std::lround(coverage * 255));
        if (a > 0)
            line[x] = byteMul(shades->at(share), a) + byteMul(line[x], 255 - a);
    };
    for (int y = std::max(top, 0); y <= std::min(bottom, image->height() - 1); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image->scanLine(y));
        const double rowShare = shades->first + shades->down * y;
        const double rowCoverage = down.coverage(y);
        if (rowCoverage < 1) {
            for (int x = firstColumn; x <= lastColumn; ++x)
                blend(line, x, rowShare + shades->across * x, rowCoverage * across.coverage(x));
            continue;
        }
        if (wholeFrom > firstColumn)
            blend(line,
                  firstColumn,
                  rowShare + shades->across * firstColumn,
                  across.coverage(firstColumn));
        if (wholeFrom <= wholeTo)
            write(line, wholeFrom, wholeTo, rowShare + shades->across * wholeFrom, *shades);
        if (wholeTo < lastColumn && lastColumn > firstColumn)
            blend(line,
                  lastColumn,
                  rowShare + shades->across * lastColumn,
                  across.coverage(lastColumn));
    }
    return true;
}

} // namespace df::kit
