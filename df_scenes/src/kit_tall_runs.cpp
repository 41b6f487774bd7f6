// Runs of pixels laid by the tall shapes' fills, the long ones several pixels at a time where the
// processor has wide registers, with the same rounding as one at a time.

#include "kit_tall_runs.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_RUNS 1
#endif

namespace df::scenes::tall {

using kit::addSaturated;
using kit::byteMul;
using kit::divide255;
using kit::divide255Wide;
using kit::mixed255;
using kit::PixelPath;
using kit::pixelPath;

namespace {

#ifdef DF_WIDE_RUNS
// Eight pixels at a time where the processor has AVX2, with the same rounding as one at a
// time: a sun's rays lay long translucent runs. Answers how many it laid, a multiple of eight.
__attribute__((target("avx2"))) int layWide(QRgb *pixels, int count, QRgb laid, uint keep)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(short(keep));
    const __m256i add = _mm256_set1_epi32(int(laid));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *target = reinterpret_cast<__m256i *>(pixels + i);
        const __m256i eight = _mm256_loadu_si256(target);
        const __m256i kept = _mm256_packus_epi16(
            divide255Wide(_mm256_mullo_epi16(_mm256_unpacklo_epi8(eight, zero), factor)),
            divide255Wide(_mm256_mullo_epi16(_mm256_unpackhi_epi8(eight, zero), factor)));
        _mm256_storeu_si256(target, _mm256_add_epi8(kept, add));
    }
    // Clean upper halves for the SSE code that follows.
    _mm256_zeroupper();
    return i;
}

// divide255Wide's of each 16-bit channel times `factor`, 32 channels at a time.
[[gnu::always_inline]] inline __attribute__((target("avx512f,avx512bw"))) __m512i
scaledWider(__m512i channels, __m512i factor)
{
    const __m512i product = _mm512_mullo_epi16(channels, factor);
    return _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_add_epi16(product, _mm512_srli_epi16(product, 8)),
                         _mm512_set1_epi16(0x80)),
        8);
}

// Sixteen pixels at a time where the processor has AVX-512, as layWide lays them. Beams and
// veils lay long translucent runs over a sky, whose rows are each of one colour: sixteen pixels
// of the colour under the last sixteen take their laid colour from there, not worked out again.
__attribute__((target("avx512f,avx512bw"))) int
layWider(QRgb *pixels, int count, QRgb laid, uint keep)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i factor = _mm512_set1_epi16(short(keep));
    const __m512i add = _mm512_set1_epi32(int(laid));
    // Sixteen pixels of one colour seen last, and what they became.
    __m512i under = _mm512_set1_epi32(int(pixels[0]));
    __m512i over = _mm512_set1_epi32(int(laid + byteMul(pixels[0], keep)));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        QRgb *target = pixels + i;
        const __m512i sixteen = _mm512_loadu_si512(target);
        if (_mm512_cmpeq_epi32_mask(sixteen, under) == 0xFFFF) {
            _mm512_storeu_si512(target, over);
            continue;
        }
        const __m512i kept
            = _mm512_packus_epi16(scaledWider(_mm512_unpacklo_epi8(sixteen, zero), factor),
                                  scaledWider(_mm512_unpackhi_epi8(sixteen, zero), factor));
        const __m512i laidOver = _mm512_add_epi8(kept, add);
        _mm512_storeu_si512(target, laidOver);
        const __m512i first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(sixteen));
        if (_mm512_cmpeq_epi32_mask(sixteen, first) == 0xFFFF) {
            under = first;
            over = laidOver;
        }
    }
    _mm256_zeroupper();
    return i;
}

// Eight opaque pixels at a time: a hill or a meadow lays whole rows of them.
__attribute__((target("avx2"))) int fillWide(QRgb *pixels, int count, QRgb laid)
{
    const __m256i eight = _mm256_set1_epi32(int(laid));
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + i), eight);
    _mm256_zeroupper();
    return i;
}
#endif

} // namespace

// `count` pixels under `laid` (the colour at its coverage), keeping `keep` 255ths of each, as
// Qt's solid source-over lays it.
void blendLongRun(QRgb *pixels, int count, QRgb laid, uint keep)
{
    if (laid == 0)
        return;
    int i = 0;
    if (keep == 0) {
#ifdef DF_WIDE_RUNS
        if (pixelPath() >= PixelPath::avx2 && count >= 8)
            i = fillWide(pixels, count, laid);
#endif
#if defined(__SSE2__)
        // Four at a time: a hill or a meadow lays whole rows of these.
        const __m128i four = _mm_set1_epi32(int(laid));
        for (; i + 4 <= count; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), four);
#endif
        std::fill(pixels + i, pixels + count, laid);
        return;
    }
#ifdef DF_WIDE_RUNS
    const PixelPath path = pixelPath();
    if (path == PixelPath::avx512 && count >= 16)
        i = layWider(pixels, count, laid, keep);
    if (path >= PixelPath::avx2 && count - i >= 8)
        i += layWide(pixels + i, count - i, laid, keep);
#endif
#if defined(__SSE2__)
    // Four at a time, with the same rounding as one at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(short(keep));
    const __m128i add = _mm_set1_epi32(int(laid));
    const auto scale
        = [&](__m128i channels) { return divide255(_mm_mullo_epi16(channels, factor)); };
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
        const __m128i kept = _mm_packus_epi16(scale(_mm_unpacklo_epi8(four, zero)),
                                              scale(_mm_unpackhi_epi8(four, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), _mm_add_epi8(kept, add));
    }
#endif
    for (; i < count; ++i)
        pixels[i] = laid + byteMul(pixels[i], keep);
}

// `count` pixels with the colour added at a coverage of 0..255, as Qt's solid plus lays it:
// each channel added up to 255, then mixed with what was there by the coverage.
void addRun(QRgb *pixels, int count, QRgb colour, uint coverage)
{
    if (colour == 0)
        return;
    int i = 0;
#if defined(__SSE2__)
    // Four at a time, with the same rounding as one at a time.
    const __m128i add = _mm_set1_epi32(int(colour));
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi16(short(coverage));
    const __m128i b = _mm_set1_epi16(short(255 - coverage));
    const auto mix = [&](__m128i x, __m128i y) {
        return divide255(_mm_add_epi16(_mm_mullo_epi16(x, a), _mm_mullo_epi16(y, b)));
    };
    for (; i + 4 <= count; i += 4) {
        auto *four = reinterpret_cast<__m128i *>(pixels + i);
        const __m128i was = _mm_loadu_si128(four);
        const __m128i sum = _mm_adds_epu8(was, add);
        if (coverage == 255) {
            _mm_storeu_si128(four, sum);
            continue;
        }
        _mm_storeu_si128(
            four,
            _mm_packus_epi16(mix(_mm_unpacklo_epi8(sum, zero), _mm_unpacklo_epi8(was, zero)),
                             mix(_mm_unpackhi_epi8(sum, zero), _mm_unpackhi_epi8(was, zero))));
    }
#endif
    for (; i < count; ++i) {
        const QRgb sum = addSaturated(pixels[i], colour);
        pixels[i] = coverage == 255 ? sum : mixed255(sum, coverage, pixels[i], 255 - coverage);
    }
}

// `count` pixels under their own colours at a coverage of 0..255, laid over or added as Qt lays
// a gradient's pixels.
void shadedRun(QRgb *pixels, int count, const QRgb *colours, uint coverage, bool adding)
{
    int i = 0;
    if (!adding) {
#if defined(__SSE2__)
        // Four at a time, with the same rounding as one at a time.
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(255);
        const __m128i cover = _mm_set1_epi16(short(coverage));
        const auto over = [&](__m128i under, __m128i colour) {
            const __m128i laid
                = coverage == 255 ? colour : divide255(_mm_mullo_epi16(colour, cover));
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(laid, 0xFF), 0xFF);
            return _mm_add_epi16(divide255(_mm_mullo_epi16(under, _mm_sub_epi16(full, alpha))),
                                 laid);
        };
        for (; i + 4 <= count; i += 4) {
            auto *four = reinterpret_cast<__m128i *>(pixels + i);
            const __m128i under = _mm_loadu_si128(four);
            const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours + i));
            _mm_storeu_si128(
                four,
                _mm_packus_epi16(
                    over(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi8(colour, zero)),
                    over(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi8(colour, zero))));
        }
#endif
        for (; i < count; ++i) {
            const QRgb laid = coverage == 255 ? colours[i] : byteMul(colours[i], coverage);
            pixels[i] = laid + byteMul(pixels[i], 255 - qAlpha(laid));
        }
        return;
    }
    for (; i < count; ++i) {
        const QRgb sum = addSaturated(pixels[i], colours[i]);
        pixels[i] = coverage == 255 ? sum : mixed255(sum, coverage, pixels[i], 255 - coverage);
    }
}

// `count` pixels under their own colours, each at its own coverage (0..255; where 0 the pixel is
// as it was), as shadedRun lays one.
void shadedEach(QRgb *pixels, int count, const QRgb *colours, const quint16 *coverages, bool adding)
{
    int i = 0;
    if (!adding) {
#if defined(__SSE2__)
        if (count >= 4)
            i = blendEachByFours<true>(pixels, count, colours, coverages);
#endif
        for (; i < count; ++i) {
            const QRgb laid = byteMul(colours[i], coverages[i]);
            pixels[i] = laid + byteMul(pixels[i], 255 - qAlpha(laid));
        }
        return;
    }
    for (; i < count; ++i) {
        const uint coverage = coverages[i];
        const QRgb sum = addSaturated(pixels[i], colours[i]);
        pixels[i] = coverage == 255 ? sum : mixed255(sum, coverage, pixels[i], 255 - coverage);
    }
}

} // namespace df::scenes::tall
