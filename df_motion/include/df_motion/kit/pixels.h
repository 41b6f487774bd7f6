#pragma once
// What the drawings' fills that write straight into an image's pixels share: the image a canvas
// paints into, Qt's rounded arithmetic on premultiplied pixels, and which of the processor's
// vector widths the pixel loops take. Included only where pixels are written.

#include <QRgb>
#include <df_motion/kit/pixel_path.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

class QImage;
class QPainter;

namespace df::kit {

// The premultiplied image a canvas paints straight into with Qt's raster engine, or none. Its
// clip is the caller's.
QImage *rasterImage(const QPainter &canvas);
// The same, only where the canvas is unclipped.
QImage *paintedImage(const QPainter &canvas);

// Premultiplied pixels times an 8-bit alpha / 255, rounded as Qt's blends round.
inline QRgb byteMul(QRgb x, uint a)
{
    uint low = (x & 0xff00ff) * a;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return low | high;
}

// Each byte of `a` plus the same byte of `b`, held at 255, as Qt's plus adds.
inline QRgb addSaturated(QRgb a, QRgb b)
{
    uint low = (a & 0xff00ff) + (b & 0xff00ff);
    uint high = ((a >> 8) & 0xff00ff) + ((b >> 8) & 0xff00ff);
    low = (low | (((low >> 8) & 0x10001) * 0xff)) & 0xff00ff;
    high = (high | (((high >> 8) & 0x10001) * 0xff)) & 0xff00ff;
    return low | (high << 8);
}

// (x * a + y * b) / 255 a channel, rounded once as byteMul rounds; no channel may pass 255 * 255.
inline QRgb mixed255(QRgb x, uint a, QRgb y, uint b)
{
    uint low = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return low | high;
}

#if defined(__SSE2__) || defined(_M_X64)
// byteMul's division, eight 16-bit channels at a time: each x / 255, rounded as byteMul rounds.
inline __m128i divide255(__m128i x)
{
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(0x80)), 8);
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// The same, sixteen at a time, for the AVX2 path.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i divide255Wide(__m256i x)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Premultiplied pixels laid over others, both as 16-bit channels, as Qt's source-over lays them.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i laidOverWide(__m256i under,
                                                                                   __m256i over)
{
    const __m256i keep = _mm256_sub_epi16(
        _mm256_set1_epi16(255), _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(over, 0xFF), 0xFF));
    return _mm256_add_epi16(divide255Wide(_mm256_mullo_epi16(under, keep)), over);
}
#endif

} // namespace df::kit
