#pragma once
// Qt's rounded arithmetic on premultiplied pixels, several channels at a time: byteMul's division
// as the vector loops of the fills that write straight into an image do it.

#include <df_motion/kit/pixels.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace df::kit {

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
