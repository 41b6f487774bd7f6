#include "kit/blurred_rows.h"

#include "df_motion/kit/wide_pixels.h"

#ifdef DF_WIDE_ROWS
#include <immintrin.h>
#endif

namespace df::kit::blurred {
namespace {

// The coverage in one colour, looked up by alpha in `shades`.
void colourSpan(QRgb *out, int from, int to, const Row &row, const QRgb *shades)
{
    for (int x = from; x < to; ++x)
        out[x] = shades[alphaOf(row.at(x))];
}

// The coverage coloured by a linear gradient whose share at the row's first pixel is `start`.
void shadeSpan(
    QRgb *out, int from, int to, const Row &row, const LinearShades &shades, double start)
{
    for (int x = from; x < to; ++x)
        out[x] = byteMul(shades.at(start + shades.across * x), alphaOf(row.at(x)));
}

#ifdef DF_WIDE_ROWS
// Eight pixels a step where the processor has AVX2, with the same arithmetic as one at a time
// (no fused multiply-add is enabled here), so the same pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i alphasWide(const Row &row, int x)
{
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row.from + x));
    // Scaled up by eight or so, eight pixels sample one or two source pixels and their right
    // neighbours: those are picked from broadcasts, the same numbers a gather would fetch at a
    // fraction of its cost. Finer steps gather.
    const int first = row.from[x];
    __m256 p;
    __m256 q;
    if (row.from[x + 7] - first <= 1) {
        const __m256 later
            = _mm256_castsi256_ps(_mm256_cmpgt_epi32(from, _mm256_set1_epi32(first)));
        const float here = row.values[first];
        const float next = row.values[first + 1];
        const float after = row.from[x + 7] > first ? row.values[first + 2] : next;
        p = _mm256_blendv_ps(_mm256_set1_ps(here), _mm256_set1_ps(next), later);
        q = _mm256_blendv_ps(_mm256_set1_ps(next), _mm256_set1_ps(after), later);
    } else {
        p = _mm256_i32gather_ps(row.values, from, 4);
        q = _mm256_i32gather_ps(row.values + 1, from, 4);
    }
    const __m256 value
        = _mm256_add_ps(p, _mm256_mul_ps(_mm256_sub_ps(q, p), _mm256_loadu_ps(row.towards + x)));
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(value, _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) void
colourWideRow(QRgb *out, int width, const Row &row, const QRgb *shades)
{
    int x = 0;
    for (; x + 8 <= width; x += 8)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + x),
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(shades), alphasWide(row, x), 4));
    // Clean upper halves before the narrow code that finishes the row: left dirty, every SSE
    // instruction after it (here and in whatever the caller draws next) waits on them.
    _mm256_zeroupper();
    colourSpan(out, x, width, row, shades);
}

// Four shares in 255ths, clamped and truncated as LinearShades::at does.
__attribute__((target("avx2"))) __m128i shadeIndices(double start, double across, int x)
{
    const __m256d at = _mm256_add_pd(
        _mm256_set1_pd(start),
        _mm256_mul_pd(_mm256_set1_pd(across), _mm256_setr_pd(x, x + 1, x + 2, x + 3)));
    const __m256d index
        = _mm256_add_pd(_mm256_mul_pd(at, _mm256_set1_pd(255)), _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(index, _mm256_setzero_pd()), _mm256_set1_pd(255)));
}

__attribute__((target("avx2"))) void
shadeWideRow(QRgb *out, int width, const Row &row, const LinearShades &shades, double start)
{
    const auto *colours = reinterpret_cast<const int *>(shades.colours.data());
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i index = _mm256_set_m128i(shadeIndices(start, shades.across, x + 4),
                                               shadeIndices(start, shades.across, x));
        const __m256i colour = _mm256_i32gather_epi32(colours, index, 4);
        // Each pixel's alpha in all four of its channels.
        const __m256i alpha = _mm256_mullo_epi32(alphasWide(row, x), _mm256_set1_epi32(0x01010101));
        const __m256i low = divide255Wide(_mm256_mullo_epi16(_mm256_unpacklo_epi8(colour, zero),
                                                             _mm256_unpacklo_epi8(alpha, zero)));
        const __m256i high = divide255Wide(_mm256_mullo_epi16(_mm256_unpackhi_epi8(colour, zero),
                                                              _mm256_unpackhi_epi8(alpha, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi16(low, high));
    }
    _mm256_zeroupper();
    shadeSpan(out, x, width, row, shades, start);
}
#endif

// Premultiplied pixels laid over a line, or added to it, as Qt's blends compute them.
void laySpan(QRgb *line, const QRgb *pixels, int from, int to, bool add)
{
    for (int x = from; x < to; ++x) {
        const QRgb p = pixels[x];
        line[x] = add ? addSaturated(line[x], p) : p + byteMul(line[x], 255 - qAlpha(p));
    }
}

#ifdef DF_WIDE_ROWS
__attribute__((target("avx2"))) void layWideRow(QRgb *line, const QRgb *pixels, int width, bool add)
{
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i over = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + x));
        // The faint reaches are mostly clear: nothing to lay there.
        if (_mm256_testz_si256(over, over))
            continue;
        auto *target = reinterpret_cast<__m256i *>(line + x);
        const __m256i under = _mm256_loadu_si256(target);
        if (add) {
            _mm256_storeu_si256(target, _mm256_adds_epu8(under, over));
            continue;
        }
        const __m256i low
            = laidOverWide(_mm256_unpacklo_epi8(under, zero), _mm256_unpacklo_epi8(over, zero));
        const __m256i high
            = laidOverWide(_mm256_unpackhi_epi8(under, zero), _mm256_unpackhi_epi8(over, zero));
        _mm256_storeu_si256(target, _mm256_packus_epi16(low, high));
    }
    _mm256_zeroupper();
    laySpan(line, pixels, x, width, add);
}
#endif

#ifdef DF_WIDE_ROWS

// Eight alphas of eight columns from `base`: their two source values are picked from two loads
// of the row, the numbers alphasWide fetches, with the same arithmetic after.
__attribute__((target("avx2"), always_inline)) inline __m256i
nearAlphas(const float *values, const int *offset, const float *towards)
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offset));
    const __m256 p = _mm256_permutevar8x32_ps(_mm256_loadu_ps(values), index);
    const __m256 q = _mm256_permutevar8x32_ps(_mm256_loadu_ps(values + 1), index);
    const __m256 value
        = _mm256_add_ps(p, _mm256_mul_ps(_mm256_sub_ps(q, p), _mm256_loadu_ps(towards)));
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(value, _mm256_set1_ps(0.5f)));
    return _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

// Sixteen alphas of the row from column `x`, as alphasWide works them out.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
alphasWider(const JoinedRow &layer, int x)
{
    const int first = layer.from[x];
    const int last = layer.from[x + 15];
    __m512 p;
    __m512 q;
    if (last == first) {
        // Scaled up far, most sixteen sample one source column and its right neighbour.
        p = _mm512_set1_ps(layer.values[first]);
        q = _mm512_set1_ps(layer.values[first + 1]);
    } else if (last - first < 16) {
        const __m512i from = _mm512_loadu_si512(layer.from + x);
        // They sample within sixteen neighbouring source columns: picked from two loads.
        const __m512i offset = _mm512_sub_epi32(from, _mm512_set1_epi32(first));
        p = _mm512_permutexvar_ps(offset, _mm512_loadu_ps(layer.values + first));
        q = _mm512_permutexvar_ps(offset, _mm512_loadu_ps(layer.values + first + 1));
    } else {
        const __m512i from = _mm512_loadu_si512(layer.from + x);
        p = _mm512_i32gather_ps(from, layer.values, 4);
        q = _mm512_i32gather_ps(from, layer.values + 1, 4);
    }
    // Each step rounded alone, as the narrower code does: the compiler would fuse a plain
    // multiply and add here, and round once.
    constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
    const __m512 step = _mm512_mul_round_ps(
        _mm512_sub_round_ps(q, p, kRound), _mm512_loadu_ps(layer.towards + x), kRound);
    const __m512 value = _mm512_add_round_ps(p, step, kRound);
    const __m512i rounded
        = _mm512_cvttps_epi32(_mm512_add_round_ps(value, _mm512_set1_ps(0.5f), kRound));
    return _mm512_min_epi32(_mm512_max_epi32(rounded, _mm512_setzero_si512()),
                            _mm512_set1_epi32(255));
}

// The shades of the levels 0 to 63 in four registers of sixteen, looked up sixteen at a time.
struct LowShades
{
    __m512i first;
    __m512i second;
    __m512i third;
    __m512i fourth;
};

__attribute__((target("avx512f,avx512bw"))) LowShades lowShades(const QRgb *shades)
{
    return { _mm512_loadu_si512(shades),
             _mm512_loadu_si512(shades + 16),
             _mm512_loadu_si512(shades + 32),
             _mm512_loadu_si512(shades + 48) };
}

// The shade of each level below 64: a two-register permute takes the index's low five bits.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
shadeOf(const LowShades &shades, __m512i level)
{
    const __m512i low = _mm512_permutex2var_epi32(shades.first, level, shades.second);
    const __m512i high = _mm512_permutex2var_epi32(shades.third, level, shades.fourth);
    return _mm512_mask_mov_epi32(low, _mm512_test_epi32_mask(level, _mm512_set1_epi32(32)), high);
}

// Each 16-bit lane's high byte into its low one: a shift right by eight.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i highToLow(__m512i x)
{
    return _mm512_shuffle_epi8(
        x, _mm512_set4_epi32(int(0x800f800d), int(0x800b8009), int(0x80078005), int(0x80038001)));
}

// Channels in 16-bit lanes times `keep`, then x + (x >> 8) + 0x80 of divide255Wide: the high
// bytes are the channels kept.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
keptTimes(__m512i channels, __m512i keep)
{
    const __m512i product = _mm512_mullo_epi16(channels, keep);
    return _mm512_add_epi16(_mm512_add_epi16(product, _mm512_set1_epi16(0x80)), highToLow(product));
}

// What stays of each pixel under a shade of its level `alpha`: the channels go apart in 16-bit
// lanes (red and blue, green and alpha), each times 255 less the level, divided as divide255Wide
// divides, and back together.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i keptUnder(__m512i below,
                                                                                    __m512i alpha)
{
    const __m512i evenBytes = _mm512_set1_epi32(0x00ff00ff);
    // Each pixel's low byte into the low bytes of both its 16-bit lanes.
    const __m512i lowToBoth
        = _mm512_set4_epi32(int(0x800c800c), int(0x80088008), int(0x80048004), int(0x80008000));
    const __m512i keep
        = _mm512_shuffle_epi8(_mm512_sub_epi32(_mm512_set1_epi32(255), alpha), lowToBoth);
    const __m512i redBlue = keptTimes(_mm512_and_si512(below, evenBytes), keep);
    const __m512i greenAlpha = keptTimes(highToLow(below), keep);
    return _mm512_or_si512(highToLow(redBlue),
                           _mm512_and_si512(greenAlpha, _mm512_set1_epi32(int(0xff00ff00))));
}

// Sixteen shades from level `first` laid over `ground`. No channel carries: what is kept and the
// shade add up to 255 at most.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
shadesOver(__m512i ground, __m512i shades, int first)
{
    const __m512i levels
        = _mm512_add_epi32(_mm512_set1_epi32(first),
                           _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return _mm512_add_epi32(keptUnder(ground, levels), shades);
}

// Over a stretch of one colour (a sky's row), each pixel is that colour's at its level: the
// sixty-four are laid out once, then looked up. Stops at the first sixteen pixels not all of
// the colour at `x`, and answers where.
__attribute__((target("avx512f,avx512bw"))) int
layOverGround(QRgb *line, JoinedRow layer, const LowShades &shades, int x, int end)
{
    if (x + 16 > end)
        return x;
    const __m512i ground = _mm512_set1_epi32(int(line[x]));
    if (_mm512_cmpneq_epi32_mask(_mm512_loadu_si512(line + x), ground) != 0)
        return x;
    const LowShades laid { shadesOver(ground, shades.first, 0),
                           shadesOver(ground, shades.second, 16),
                           shadesOver(ground, shades.third, 32),
                           shadesOver(ground, shades.fourth, 48) };
    for (; x + 16 <= end; x += 16) {
        auto *target = reinterpret_cast<__m512i *>(line + x);
        if (_mm512_cmpneq_epi32_mask(_mm512_loadu_si512(target), ground) != 0)
            break;
        const __m512i alpha = alphasWider(layer, x);
        // Where the blur rounds to nothing here the pixels stay as they are.
        if (_mm512_test_epi32_mask(alpha, alpha) != 0)
            _mm512_storeu_si512(target, shadeOf(laid, alpha));
    }
    return x;
}

// Lays the blur over the line from `x`, sixteen pixels a step while they fit before `end`,
// where the processor has AVX-512 (byte and word lanes too); answers where it stopped. What
// stays of each pixel and its shade are added: the same arithmetic as eight at a time, so the
// same pixels. Multiplies and shifts of 512 bits share one port, so shifts by a byte are
// shuffles.
__attribute__((target("avx512f,avx512bw"))) int
layOverWiderRow(QRgb *line, const JoinedRow &laid, int x, int end)
{
    // A copy the stores to the line cannot reach, so its tables stay in registers.
    const JoinedRow layer = laid;
    const __m512i evenBytes = _mm512_set1_epi32(0x00ff00ff);
    const __m512i oddBytes = _mm512_set1_epi32(int(0xff00ff00));
    // Each pixel's low byte into the low bytes of both its 16-bit lanes.
    const __m512i lowToBoth
        = _mm512_set4_epi32(int(0x800c800c), int(0x80088008), int(0x80048004), int(0x80008000));
    const LowShades shades = lowShades(layer.shades);
    if (layer.fewLevels)
        x = layOverGround(line, layer, shades, x, end);
    const __m512i colour = _mm512_set1_epi32(int(layer.shades[255]));
    const __m512i colourRedBlue = _mm512_and_si512(colour, evenBytes);
    const __m512i colourGreenAlpha = highToLow(colour);
    for (; x + 16 <= end; x += 16) {
        const __m512i alpha = alphasWider(layer, x);
        // Where the blur rounds to nothing here the pixels stay as they are.
        if (_mm512_test_epi32_mask(alpha, alpha) == 0)
            continue;
        auto *target = reinterpret_cast<__m512i *>(line + x);
        const __m512i below = _mm512_loadu_si512(target);
        // With more levels than the registers hold, each shade is worked out as qPremultiply
        // does.
        __m512i over;
        if (layer.fewLevels) {
            over = shadeOf(shades, alpha);
        } else {
            const __m512i alphaBoth = _mm512_shuffle_epi8(alpha, lowToBoth);
            over = _mm512_or_si512(
                highToLow(keptTimes(colourRedBlue, alphaBoth)),
                _mm512_and_si512(keptTimes(colourGreenAlpha, alphaBoth), oddBytes));
        }
        // Nothing stays of clear pixels (a group's fresh layer, a card's shadow laid first):
        // the shade alone. Elsewhere no channel carries: what is kept and the shade add up to
        // 255 at most.
        if (_mm512_test_epi32_mask(below, below) == 0)
            _mm512_storeu_si512(target, over);
        else
            _mm512_storeu_si512(target, _mm512_add_epi32(keptUnder(below, alpha), over));
    }
    _mm256_zeroupper();
    return x;
}
#endif

} // namespace

#ifdef DF_WIDE_ROWS
// One blur laid over a line from `start` to `end`, as colourWideRow and layWideRow make and lay
// it, without a row of coloured pixels in between. The columns tables start at the line's first
// pixel.
__attribute__((target("avx2"))) void layOverWideRow(QRgb *line, const JoinedRow &layer)
{
    const Row row { layer.values, layer.from, layer.towards };
    const QRgb *shades = layer.shades;
    const auto layOne = [&](int x) {
        const QRgb p = shades[alphaOf(row.at(x))];
        line[x] = p + byteMul(line[x], 255 - qAlpha(p));
    };
    int x = layer.start;
    for (; x < layer.end && x % 8 != 0; ++x)
        layOne(x);
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's 255 less its alpha into the four 16-bit channels of the pixel, in the order
    // the bytes of four pixels unpack to: byte `b` of each 128-bit lane into the low byte of four
    // channels, their high bytes zero (a shuffle index with its top bit set).
    const auto fourChannels
        = [](unsigned b) { return static_cast<long long>(0x0001000100010001ULL * (0xFF00U | b)); };
    const __m256i lowPixels
        = _mm256_setr_epi64x(fourChannels(0), fourChannels(4), fourChannels(0), fourChannels(4));
    const __m256i highPixels
        = _mm256_setr_epi64x(fourChannels(8), fourChannels(12), fourChannels(8), fourChannels(12));
    const bool wider = pixelPath() == PixelPath::avx512;
    // Sixteen at a time from the first multiple of sixteen, where the processor takes them.
    bool widened = !wider;
    for (; x + 8 <= layer.end; x += 8) {
        if (!widened && x % 16 == 0) {
            widened = true;
            x = layOverWiderRow(line, layer, x, layer.end);
            if (x + 8 > layer.end)
                break;
        }
        const int base = layer.base[unsigned(x) / 8];
        auto *target = reinterpret_cast<__m256i *>(line + x);
        const __m256i alpha = base >= 0
            ? nearAlphas(layer.values + base, layer.offset + x, layer.towards + x)
            : alphasWide(row, x);
        // Where the blur rounds to nothing here the pixels stay as they are.
        if (_mm256_testz_si256(alpha, alpha))
            continue;
        const __m256i below = _mm256_loadu_si256(target);
        const __m256i over
            = _mm256_i32gather_epi32(reinterpret_cast<const int *>(shades), alpha, 4);
        const __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(255), alpha);
        const __m256i low = _mm256_add_epi16(
            divide255Wide(_mm256_mullo_epi16(_mm256_unpacklo_epi8(below, zero),
                                             _mm256_shuffle_epi8(keep, lowPixels))),
            _mm256_unpacklo_epi8(over, zero));
        const __m256i high = _mm256_add_epi16(
            divide255Wide(_mm256_mullo_epi16(_mm256_unpackhi_epi8(below, zero),
                                             _mm256_shuffle_epi8(keep, highPixels))),
            _mm256_unpackhi_epi8(over, zero));
        _mm256_storeu_si256(target, _mm256_packus_epi16(low, high));
    }
    _mm256_zeroupper();
    for (; x < layer.end; ++x)
        layOne(x);
}
#endif

void layRow(QRgb *line, const QRgb *pixels, int width, bool add)
{
#ifdef DF_WIDE_ROWS
    const bool wide = pixelPath() >= PixelPath::avx2;
    if (wide) {
        layWideRow(line, pixels, width, add);
        return;
    }
#endif
    laySpan(line, pixels, 0, width, add);
}

void colourRow(QRgb *out, int width, const Row &row, const QRgb *shades)
{
#ifdef DF_WIDE_ROWS
    const bool wide = pixelPath() >= PixelPath::avx2;
    if (wide) {
        colourWideRow(out, width, row, shades);
        return;
    }
#endif
    colourSpan(out, 0, width, row, shades);
}

void shadeRow(QRgb *out, int width, const Row &row, const LinearShades &shades, double start)
{
#ifdef DF_WIDE_ROWS
    const bool wide = pixelPath() >= PixelPath::avx2;
    if (wide) {
        shadeWideRow(out, width, row, shades, start);
        return;
    }
#endif
    shadeSpan(out, 0, width, row, shades, start);
}

} // namespace df::kit::blurred
