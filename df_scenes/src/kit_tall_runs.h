#pragma once
// Runs of pixels laid by the tall shapes' fills, each as Qt's raster fill lays it: in one colour at
// one coverage, at each pixel's own coverage, added, or in colours of their own.

#include <QRgb>
#include <QtGlobal>
#include <df_motion/kit/wide_pixels.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace df::scenes::tall {

// `count` pixels under `laid` (the colour at its coverage), keeping `keep` 255ths of each, as
// Qt's solid source-over lays it.
void blendLongRun(QRgb *pixels, int count, QRgb laid, uint keep);

// Inline: an outline's edge comes a pixel or two at a time, with no setting up the wide ways for
// them. (Over 255ths this leaves a pixel as it was where nothing is laid, and lays an opaque
// colour whole, as the long way does.)
[[gnu::always_inline]] inline void blendRun(QRgb *pixels, int count, QRgb colour, uint coverage)
{
    const QRgb laid = coverage == 255 ? colour : kit::byteMul(colour, coverage);
    const uint keep = 255 - qAlpha(laid);
    if (count >= 4) {
        blendLongRun(pixels, count, laid, keep);
        return;
    }
    for (int i = 0; i < count; ++i)
        pixels[i] = laid + kit::byteMul(pixels[i], keep);
}

#if defined(__SSE2__)
// Four pixels at a time of blendEach's, with the same rounding as one at a time: in `colours[0]`,
// or each in its own of `colours` where `eachItsOwn`. Answers how many it laid, a multiple of
// four.
template<bool eachItsOwn>
int blendEachByFours(QRgb *pixels, int count, const QRgb *colours, const quint16 *coverages)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i one = _mm_set1_epi32(int(colours[0]));
    // Two pixels under their colours' channels at the coverages in each half of `cover`.
    const auto over = [&](__m128i under, __m128i source, __m128i cover) {
        const __m128i laid = kit::divide255(_mm_mullo_epi16(source, cover));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(laid, 0xFF), 0xFF);
        return _mm_add_epi16(kit::divide255(_mm_mullo_epi16(under, _mm_sub_epi16(full, alpha))),
                             laid);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i each = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coverages + i));
        const __m128i pairs = _mm_unpacklo_epi16(each, each);
        const __m128i source
            = eachItsOwn ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours + i)) : one;
        auto *four = reinterpret_cast<__m128i *>(pixels + i);
        const __m128i under = _mm_loadu_si128(four);
        _mm_storeu_si128(four,
                         _mm_packus_epi16(over(_mm_unpacklo_epi8(under, zero),
                                               _mm_unpacklo_epi8(source, zero),
                                               _mm_unpacklo_epi32(pairs, pairs)),
                                          over(_mm_unpackhi_epi8(under, zero),
                                               _mm_unpackhi_epi8(source, zero),
                                               _mm_unpackhi_epi32(pairs, pairs))));
    }
    return i;
}
#endif

// `count` pixels under `colour`, each at its own coverage (0..255), as blendRun lays one.
// Inline: along an outline's edge these come one or two at a time.
[[gnu::always_inline]] inline void
blendEach(QRgb *pixels, int count, QRgb colour, const quint16 *coverages)
{
    int i = 0;
#if defined(__SSE2__)
    if (count >= 4)
        i = blendEachByFours<false>(pixels, count, &colour, coverages);
#endif
    for (; i < count; ++i) {
        const QRgb laid = kit::byteMul(colour, coverages[i]);
        pixels[i] = laid + kit::byteMul(pixels[i], 255 - qAlpha(laid));
    }
}

// `count` pixels with the colour added at a coverage of 0..255, as Qt's solid plus lays it:
// each channel added up to 255, then mixed with what was there by the coverage.
void addRun(QRgb *pixels, int count, QRgb colour, uint coverage);

// `count` pixels under their own colours at a coverage of 0..255, laid over or added as Qt lays
// a gradient's pixels.
void shadedRun(QRgb *pixels, int count, const QRgb *colours, uint coverage, bool adding);

// `count` pixels under their own colours, each at its own coverage (0..255; where 0 the pixel is
// as it was), as shadedRun lays one.
void shadedEach(
    QRgb *pixels, int count, const QRgb *colours, const quint16 *coverages, bool adding);

} // namespace df::scenes::tall
