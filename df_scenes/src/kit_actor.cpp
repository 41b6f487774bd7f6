// The sender's picture as the actor of a scene, and the jump it makes.

#include "kit_numbers.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/clipped_layer.h>
#include <df_motion/kit/radial_light.h>
#include <df_motion/kit/wide_pixels.h>
#include <df_scenes/cinema_kit.h>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_TINT 1
#endif

namespace df::scenes {

namespace {

// Qt's solid source-atop over one pixel at full coverage: the colour by the pixel's alpha, the
// pixel by what the colour leaves.
QRgb tintedAtop(QRgb pixel, QRgb colour, uint keep)
{
    return kit::mixed255(colour, qAlpha(pixel), pixel, keep);
}

#ifdef DF_WIDE_TINT
// tintedAtop eight pixels at a time where the processor has AVX2, with the same rounding; eight
// clear pixels stay clear and are passed over (the picture's margin, a round picture's corners).
// Answers how many it laid, a multiple of eight.
// Four pixels' 16-bit channels under the tint's, as tintedAtop lays one.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i
tintedAtopWide(__m256i four, __m256i tint, __m256i kept)
{
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(four, 0xFF), 0xFF);
    return kit::divide255Wide(
        _mm256_add_epi16(_mm256_mullo_epi16(tint, alpha), _mm256_mullo_epi16(four, kept)));
}

__attribute__((target("avx2"))) int tintWide(QRgb *line, int width, QRgb colour, uint keep)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tint = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(colour)), zero);
    const __m256i kept = _mm256_set1_epi16(short(keep));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        auto *eight = reinterpret_cast<__m256i *>(line + x);
        const __m256i pixels = _mm256_loadu_si256(eight);
        if (_mm256_testz_si256(pixels, pixels))
            continue;
        _mm256_storeu_si256(
            eight,
            _mm256_packus_epi16(tintedAtopWide(_mm256_unpacklo_epi8(pixels, zero), tint, kept),
                                tintedAtopWide(_mm256_unpackhi_epi8(pixels, zero), tint, kept)));
    }
    _mm256_zeroupper();
    return x;
}
#endif

// The tint laid over the actor's layer as Qt's source-atop fill of the grown square lays it,
// pixel for pixel: the layer holds only the picture, well inside that square, and the fill
// leaves a clear pixel clear, so the whole layer is the same. Qt's fill of a turned square costs
// several times this. False, with nothing done, where the layer is not a plain image.
bool tintPicture(QPainter &layer, const QColor &tint)
{
    QImage *image = kit::paintedImage(layer);
    if (!image || layer.opacity() != 1)
        return false;
    // The colour as Qt's fill premultiplies it.
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter source(&one);
        source.setCompositionMode(QPainter::CompositionMode_Source);
        source.fillRect(QRect(0, 0, 1, 1), tint);
    }
    const QRgb colour = reinterpret_cast<const QRgb *>(one.constScanLine(0))[0];
    const uint keep = 255 - qAlpha(colour);
    const int width = image->width();
    const int height = image->height();
    for (int y = 0; y < height; ++y) {
        // Straight into the pixels the layer's painter paints: no copy of them.
        auto *line = reinterpret_cast<QRgb *>(const_cast<uchar *>(image->constScanLine(y)));
        int x = 0;
#ifdef DF_WIDE_TINT
        if (kit::pixelPath() >= kit::PixelPath::avx2)
            x = tintWide(line, width, colour, keep);
#endif
#if defined(__SSE2__)
        // Four at a time, with the same rounding (a clear pixel stays clear here too).
        const __m128i zero = _mm_setzero_si128();
        const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero);
        const __m128i kept = _mm_set1_epi16(short(keep));
        const auto atop = [&](__m128i two) {
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(two, 0xFF), 0xFF);
            return kit::divide255(
                _mm_add_epi16(_mm_mullo_epi16(tint, alpha), _mm_mullo_epi16(two, kept)));
        };
        for (; x + 4 <= width; x += 4) {
            auto *four = reinterpret_cast<__m128i *>(line + x);
            const __m128i pixels = _mm_loadu_si128(four);
            _mm_storeu_si128(four,
                             _mm_packus_epi16(atop(_mm_unpacklo_epi8(pixels, zero)),
                                              atop(_mm_unpackhi_epi8(pixels, zero))));
        }
#endif
        for (; x < width; ++x) {
            if (line[x] != 0)
                line[x] = tintedAtop(line[x], colour, keep);
        }
    }
    return true;
}

} // namespace

void actor(QPainter &canvas,
           const QImage &image,
           double x,
           double y,
           double size,
           const ActorOptions &options)
{
    if (image.isNull() || !(size > 0)
        || !allFinite({ x,
                        y,
                        size,
                        options.lift,
                        options.lightAmt,
                        options.rot,
                        options.shadow,
                        options.sx,
                        options.sy }))
        return;
    const QPointF lightAt = options.lightAt.value_or(QPointF(0.34 * size, -0.46 * size));
    if (!allFinite({ lightAt.x(), lightAt.y() }))
        return;

    if (options.shadow > 0) {
        // The shadow stays on the ground and shrinks and fades as the actor rises.
        const double e = std::clamp(-options.lift / 260, 0.0, 0.6);
        const double width = 0.56 * size * (1 - e) * std::abs(options.sx);
        const double height = 0.075 * size;
        QPainterPath ground;
        ground.addEllipse(QPointF(x, y + 5), width / 2, height / 2);
        if (width > 0)
            soft(canvas, ground, rgb(0x140C22, 0.3 * options.shadow * (1 - e)), 7);
    }
    // A squash to nothing leaves nothing to draw (and no transform to invert).
    if (options.sx == 0 || options.sy == 0)
        return;

    canvas.save();
    canvas.translate(x, y + options.lift);
    canvas.rotate(degrees(options.rot));
    canvas.scale(options.sx, options.sy);
    // The feet stand a little below the standing point, sunk into the ground.
    const QRectF square(-size / 2, -0.92 * size, size, size);
    const auto picture = [&image, &square](QPainter &painter) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, image);
    };
    const bool lit = options.lightAmt > 0;
    if (!options.tint && !lit) {
        picture(canvas);
    } else {
        constexpr double kGrowth = 8;
        const QRectF grown = square.adjusted(-kGrowth, -kGrowth, kGrowth, kGrowth);
        // The picture and the passes atop it stay on the square, well inside the layer.
        kit::paintInsetLayer(canvas, grown, kGrowth, 1, [&](QPainter &layer) {
            picture(layer);
            // Colour passes land only on the picture's own pixels.
            layer.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            if (options.tint && !tintPicture(layer, *options.tint))
                layer.fillRect(grown, *options.tint);
            if (lit) {
                QColor from = options.light;
                from.setAlphaF(float(std::min(1.0, options.lightAmt)));
                if (kit::fillRadialLight(layer,
                                         grown,
                                         lightAt,
                                         0.95 * size,
                                         from,
                                         { { 0, 1 }, { 1, 0 } },
                                         QPainter::CompositionMode_SourceAtop))
                    return;
                QRadialGradient light(lightAt, 0.95 * size);
                QColor to = options.light;
                to.setAlphaF(0);
                light.setColorAt(0, from);
                light.setColorAt(1, to);
                layer.fillRect(grown, light);
            }
        });
    }
    canvas.restore();
}

Jump jump(double t, double at, const JumpOptions &options)
{
    const double air = options.air;
    const double anticipation
        = t < at ? std::sin(span(t, at - 0.22, at) * std::numbers::pi / 2) : 0.0;
    const double flight
        = at <= t && t < at + air ? std::sin(std::numbers::pi * span(t, at, at + air)) : 0.0;
    const double landed = span(t, at + air, at + air + 0.22);
    // Exactly still once landed, rather than a sine's last rounding.
    const double landing = landed < 1 ? std::sin(std::numbers::pi * landed) : 0.0;
    const double k = 0.09 * anticipation + 0.07 * landing;
    Jump result;
    result.lift = -options.height * flight;
    result.sx = 1 + 0.6 * k - 0.04 * flight;
    result.sy = 1 - k + 0.06 * flight;
    if (!allFinite({ result.lift, result.sx, result.sy }))
        return {};
    return result;
}

} // namespace df::scenes
