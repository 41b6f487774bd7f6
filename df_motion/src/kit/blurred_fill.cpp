#include "df_motion/kit/blurred_fill.h"

#include "df_motion/kit/group_layer.h"
#include "df_motion/kit/pixels.h"
#include "kit/linear_shades.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_ROWS 1
#endif

namespace df::kit {
namespace {

// Past this a blur is a wash of colour over the whole area; a larger one only costs.
constexpr double kLargestSigma = 1024;
// The blur runs on an image this many pixels per sigma at most: finer adds nothing one can see,
// and a large soft shadow at full resolution would cost a frame's worth of time.
constexpr double kPixelsPerSigma = 3;
// Scaled-up pixels are made this many rows at a time.
constexpr int kBandRows = 16;

// Three box blurs in a row approach a Gaussian; these are their radii for a sigma in pixels.
std::array<int, 3> boxRadii(double sigma)
{
    // The ideal width of three equal boxes, then the odd widths below and above it, mixed so
    // the variance matches.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3.0 * 3)
        / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> radii {};
    for (int i = 0; i < 3; ++i)
        radii[size_t(i)] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// Memory the blurs of one thread reuse: fresh memory for every fill costs more in page faults
// than the blur itself. Larger needs are met once and let go.
struct Scratch
{
    static constexpr size_t kKeptBytes = 16 * 1024 * 1024;

    std::vector<float> values;
    // The coverages of blurs laid together, one each.
    std::array<std::vector<float>, 4> joined;
    std::vector<float> ring;
    // Rows being blurred along, side by side.
    std::vector<float> lines;
    std::vector<uchar> shape;
    std::vector<uchar> soft;

    static Scratch &forThisThread()
    {
        thread_local Scratch scratch;
        return scratch;
    }

    // An image over one of the buffers; its pixels are left as they were.
    static QImage imageOver(std::vector<uchar> &bytes, int width, int height)
    {
        bytes.resize(size_t(width) * size_t(height) * 4);
        return QImage(bytes.data(), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    }

    void release()
    {
        size_t floats = values.capacity() + ring.capacity() + lines.capacity();
        for (const std::vector<float> &one : joined)
            floats += one.capacity();
        const size_t bytes = floats * sizeof(float) + shape.capacity() + soft.capacity();
        if (bytes > kKeptBytes)
            *this = Scratch();
    }
};

// An alpha of 0..255, rounded; values stay within 0..255 but for float error, and adding a
// half and truncating rounds.
uint alphaOf(float value)
{
    return uint(std::clamp(int(value + 0.5f), 0, 255));
}

// One row of scaled-up coverage: for each output pixel, the blended source row's value left of
// it (`from`), its right neighbour, and how far towards that neighbour the pixel lies.
struct Row
{
    const float *values;
    const int *from;
    const float *towards;

    float at(int x) const
    {
        const float p = values[from[x]];
        const float q = values[from[x] + 1];
        return p + (q - p) * towards[x];
    }
};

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
// Where each scaled-up column of a wide blur samples, worked out once for all its rows.
// Columns go eight at a time from the line's first; `base` is the first source column of eight
// columns that sample at most eight neighbouring ones (-1 where they spread wider), `offset`
// each column's own past it.
struct Columns
{
    std::vector<int> from;
    std::vector<float> towards;
    std::vector<int> base;
    std::vector<int> offset;
};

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

// One of the plain wide blurs laid together, on one row: its blended source row, where each
// column samples and the colour at each level; it is laid over the columns `start` to `end`.
struct JoinedRow
{
    const float *values;
    const int *from;
    const float *towards;
    const int *base;
    const int *offset;
    const QRgb *shades;
    // Whether every level it reaches is below 64.
    bool fewLevels;
    int start;
    int end;
};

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
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i
keptUnder(__m512i below, __m512i alpha)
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
    // the bytes of four pixels unpack to.
    const __m256i lowPixels = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4,
                                               -1, 0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4,
                                               -1, 4, -1);
    const __m256i highPixels = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12,
                                                -1, 12, -1, 8, -1, 8, -1, 8, -1, 8, -1, 12, -1,
                                                12, -1, 12, -1, 12, -1);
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

#ifdef __GNUC__
// Four floats side by side; each lane rounds as a float alone does.
using FourFloats = float __attribute__((vector_size(16)));
using FourInts = int __attribute__((vector_size(16)));
#endif

// One row's step of the box blur down the columns: the running sums take the incoming row (if
// any) and drop the outgoing one kept in `slot` (if any), the row moves into `slot`, and its
// place takes the sums scaled. Each column adds in the same order as alone, four at a time
// where the compiler has vector types.
template <typename Value>
void slideColumnsAt(float *sum,
                    const float *incoming,
                    const float *outgoing,
                    float *row,
                    float *slot,
                    float scale,
                    size_t i)
{
    const auto load = [i](const float *from) {
        Value value;
        std::memcpy(&value, from + i, sizeof value);
        return value;
    };
    const auto store = [i](float *to, const Value &value) {
        std::memcpy(to + i, &value, sizeof value);
    };
    Value s = load(sum);
    if (incoming)
        s += load(incoming);
    if (outgoing)
        s -= load(outgoing);
    store(slot, load(row));
    store(row, s * scale);
    store(sum, s);
}

void slideColumns(float *sum,
                  const float *incoming,
                  const float *outgoing,
                  float *row,
                  float *slot,
                  float scale,
                  size_t width)
{
    size_t i = 0;
#ifdef __GNUC__
    constexpr size_t kLanes = sizeof(FourFloats) / sizeof(float);
    for (; i + kLanes <= width; i += kLanes)
        slideColumnsAt<FourFloats>(sum, incoming, outgoing, row, slot, scale, i);
#endif
    for (; i < width; ++i)
        slideColumnsAt<float>(sum, incoming, outgoing, row, slot, scale, i);
}

// A shape's coverage as numbers, so the three blurs and the scaling round only once, at the
// end: rounding to 8 bits between the steps loses the faint reaches of a wide blur, and with
// them its mass (Qt's own scaled drawing rounds down, and loses it too).
class Coverage
{
public:
    // The image's alpha times the colour's opacity; pixels come out in the colour, premultiplied.
    Coverage(const QImage &image,
             const QColor &colour,
             Scratch &scratch,
             std::vector<float> &values)
        : _width(image.width())
        , _height(image.height())
        , _scratch(scratch)
        , _values(values)
    {
        _values.resize(size_t(_width) * size_t(_height));
        const auto alpha = float(colour.alphaF());
        // The blurs only average, so no value passes the colour's own level (but for float
        // error, far below the margin).
        _fewLevels = 255 * alpha < 62;
        const QRgb opaque = colour.rgb();
        for (int a = 0; a < 256; ++a)
            _shades[size_t(a)]
                = qPremultiply(qRgba(qRed(opaque), qGreen(opaque), qBlue(opaque), a));
        for (int y = 0; y < _height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            float *out = row(y);
            // The colour's own opacity goes in here, so each pixel needs a lookup only.
            int x = 0;
#ifdef __GNUC__
            for (; x + 4 <= _width; x += 4) {
                FourInts pixels;
                std::memcpy(&pixels, line + x, sizeof pixels);
                const FourFloats values
                    = __builtin_convertvector((pixels >> 24) & 0xff, FourFloats) * alpha;
                std::memcpy(out + x, &values, sizeof values);
            }
#endif
            for (; x < _width; ++x)
                out[x] = float(qAlpha(line[x])) * alpha;
        }
    }

    // One box blur along each row, with transparency beyond the ends.
    void blurRows(int radius)
    {
        if (radius <= 0)
            return;
        const float scale = 1.0f / float(2 * radius + 1);
        // Rows go eight at a time: each running sum waits on its last addition, so eight of
        // them side by side keep the processor busy. Each row adds in the same order as alone.
        constexpr int kTogether = 8;
        const size_t width = size_t(_width);
        std::vector<float> &lines = _scratch.lines;
        lines.resize(width * kTogether);
        int y = 0;
        for (; y + kTogether <= _height; y += kTogether) {
            std::array<float *, kTogether> out {};
            std::array<const float *, kTogether> in {};
            for (int r = 0; r < kTogether; ++r) {
                out[size_t(r)] = row(y + r);
                in[size_t(r)] = lines.data() + size_t(r) * width;
                std::copy_n(out[size_t(r)], width, lines.data() + size_t(r) * width);
            }
            std::array<float, kTogether> sum {};
            for (int i = 0; i < std::min(radius, _width); ++i)
#pragma GCC unroll 8
                for (int r = 0; r < kTogether; ++r)
                    sum[size_t(r)] += in[size_t(r)][i];
            for (int i = 0; i < _width; ++i) {
                const int incoming = i + radius;
                const int outgoing = i - radius - 1;
#pragma GCC unroll 8
                for (int r = 0; r < kTogether; ++r) {
                    float &s = sum[size_t(r)];
                    if (incoming < _width)
                        s += in[size_t(r)][incoming];
                    if (outgoing >= 0)
                        s -= in[size_t(r)][outgoing];
                    out[size_t(r)][i] = s * scale;
                }
            }
        }
        for (; y < _height; ++y) {
            float *out = row(y);
            std::copy_n(out, width, lines.begin());
            float sum = 0;
            for (int i = 0; i < std::min(radius, _width); ++i)
                sum += lines[size_t(i)];
            for (int i = 0; i < _width; ++i) {
                const int incoming = i + radius;
                const int outgoing = i - radius - 1;
                if (incoming < _width)
                    sum += lines[size_t(incoming)];
                if (outgoing >= 0)
                    sum -= lines[size_t(outgoing)];
                out[i] = sum * scale;
            }
        }
    }

    // One box blur down each column, a whole row at a time, so memory is read in order. The
    // rows a window still needs after they were overwritten wait in a ring.
    void blurColumns(int radius)
    {
        if (radius <= 0)
            return;
        const float scale = 1.0f / float(2 * radius + 1);
        const size_t rowSize = size_t(_width);
        const size_t kept = size_t(radius) + 1;
        std::vector<float> &ring = _scratch.ring;
        ring.resize(kept * rowSize);
        std::vector<float> sum(rowSize, 0.0f);
        for (int y = 0; y < std::min(radius, _height); ++y) {
            const float *in = row(y);
            for (size_t i = 0; i < rowSize; ++i)
                sum[i] += in[i];
        }
        for (int y = 0; y < _height; ++y) {
            const int incoming = y + radius;
            const int outgoing = y - radius - 1;
            // The outgoing row's slot is the one this row takes next.
            float *slot = ring.data() + size_t(y) % kept * rowSize;
            slideColumns(sum.data(),
                         incoming < _height ? row(incoming) : nullptr,
                         outgoing >= 0 ? slot : nullptr,
                         row(y),
                         slot,
                         scale,
                         rowSize);
        }
    }

    // Notes, for each row, the first and last column whose value rounds to an alpha above 0.
    // Past them the faint reaches of a wide blur round to nothing and need not be laid on.
    void findVisible()
    {
        _firstVisible.assign(size_t(_height), _width);
        _lastVisible.assign(size_t(_height), -1);
        for (int y = 0; y < _height; ++y) {
            const float *in = row(y);
            int x = 0;
#ifdef __GNUC__
            // Four at a time over the faint reaches, which are most of a turned shape's rows.
            while (x + 4 <= _width && allFaint(in + x))
                x += 4;
#endif
            while (x < _width && in[x] < kFaintest)
                ++x;
            if (x == _width)
                continue;
            int last = _width - 1;
#ifdef __GNUC__
            while (last - 3 > x && allFaint(in + last - 3))
                last -= 4;
#endif
            while (in[last] < kFaintest)
                --last;
            _firstVisible[size_t(y)] = x;
            _lastVisible[size_t(y)] = last;
        }
    }

    // The part of the scaled-up rows `top` to `bottom` (in scaled-up pixels, as `part` of
    // scaledUp counts them) that can hold a pixel above alpha 0: the columns between, in
    // scaled-up pixels; empty when none can.
    std::pair<int, int> visibleColumns(int top, int bottom, int factor) const
    {
        const int firstRow = sample(top, factor, _height).first;
        const int lastRow = std::min(sample(bottom, factor, _height).first + 1, _height - 1);
        int first = _width;
        int last = -1;
        for (int y = firstRow; y <= lastRow; ++y) {
            first = std::min(first, _firstVisible[size_t(y)]);
            last = std::max(last, _lastVisible[size_t(y)]);
        }
        if (last < first)
            return { 0, -1 };
        // A scaled-up pixel blends the source column left of its centre and the one right of
        // it: outside these it blends two faint ones only.
        return { (first - 1) * factor, (last + 2) * factor - 1 };
    }

    // The part `part` of the pixels scaled up `factor` times (in scaled-up pixels), with
    // bilinear filtering, rounded to 8 bits. With `lay`, each row is handed to it as soon as it
    // is made, while it is still in the cache, rather than kept in the image.
    QImage scaledUp(int factor,
                    QRect part,
                    const LinearShades *gradient,
                    QPoint at,
                    const std::function<void(int y, const QRgb *row)> &lay = {})
    {
        const int width = part.width();
        const int height = part.height();
        QImage image = Scratch::imageOver(_scratch.soft, width, lay ? 1 : height);
        // Where each output column samples: the source column left of it and the weight of
        // the one right of it.
        std::vector<int> left(static_cast<size_t>(width));
        std::vector<float> weight(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            std::tie(left[size_t(x)], weight[size_t(x)]) = sample(part.x() + x, factor, _width);
        // One more at the end, the last again, so the right neighbour needs no bounds check.
        std::vector<float> blended(size_t(_width) + 1);
        // Only the source columns the part samples are blended.
        const size_t firstColumn = size_t(left.front());
        const size_t lastColumn = size_t(std::min(left.back() + 1, _width - 1));
        for (int y = 0; y < height; ++y) {
            const auto [top, down] = sample(part.y() + y, factor, _height);
            const float *a = row(top);
            const float *b = row(std::min(top + 1, _height - 1));
            for (size_t i = firstColumn; i <= lastColumn; ++i)
                blended[i] = a[i] + (b[i] - a[i]) * down;
            blended[size_t(_width)] = blended[size_t(_width) - 1];
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(lay ? 0 : y));
            const float *values = blended.data();
            const int *from = left.data();
            const float *towards = weight.data();
            const Row samples { values, from, towards };
            if (gradient)
                shadeRow(out,
                         width,
                         samples,
                         *gradient,
                         gradient->first + gradient->across * at.x()
                             + gradient->down * (at.y() + y));
            else
                colourRow(out, width, samples, _shades.data());
            if (lay)
                lay(y, out);
        }
        return image;
    }

#ifdef DF_WIDE_ROWS
    // Where each pixel of a line `width` long samples, scaled up `factor` times from `left`.
    Columns columnsOver(int width, int left, int factor) const
    {
        Columns columns;
        columns.from.resize(size_t(width));
        columns.towards.resize(size_t(width));
        for (int x = 0; x < width; ++x)
            std::tie(columns.from[size_t(x)], columns.towards[size_t(x)])
                = sample(x - left, factor, _width);
        columns.offset.resize(size_t(width));
        for (int x = 0; x + 8 <= width; x += 8) {
            const int base = columns.from[size_t(x)];
            const bool near = columns.from[size_t(x) + 7] - base < 8;
            columns.base.push_back(near ? base : -1);
            for (int i = x; i < x + 8; ++i)
                columns.offset[size_t(i)] = columns.from[size_t(i)] - base;
        }
        return columns;
    }

    // The source rows blended for scaled-up row `y`, in the source columns `first` to `last`;
    // `blended` holds a value past the last source column.
    void blendRow(int y, int factor, int first, int last, std::vector<float> &blended)
    {
        const auto [above, down] = sample(y, factor, _height);
        const float *a = row(above);
        const float *b = row(std::min(above + 1, _height - 1));
        for (size_t i = size_t(first); i <= size_t(last); ++i)
            blended[i] = a[i] + (b[i] - a[i]) * down;
        blended[size_t(_width)] = blended[size_t(_width) - 1];
    }

    int width() const { return _width; }
    const QRgb *shades() const { return _shades.data(); }
    // Whether every level the coverage reaches is below 64.
    bool fewLevels() const { return _fewLevels; }
#endif

    QImage image(const LinearShades *gradient, QPoint at)
    {
        QImage image = Scratch::imageOver(_scratch.soft, _width, _height);
        for (int y = 0; y < _height; ++y) {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            const float *in = row(y);
            for (int x = 0; x < _width; ++x)
                out[x] = gradient
                    ? byteMul(gradient->at(gradient->first + gradient->across * (at.x() + x)
                                           + gradient->down * (at.y() + y)),
                              alphaOf(in[x]))
                    : _shades[alphaOf(in[x])];
        }
        return image;
    }

private:
    float *row(int y) { return _values.data() + size_t(y) * size_t(_width); }

    // The source pixel left of (or above) an output pixel's centre, and how far past it.
    static std::pair<int, float> sample(int at, int factor, int size)
    {
        const float source = (float(at) + 0.5f) / float(factor) - 0.5f;
        if (source <= 0)
            return { 0, 0.0f };
        const int first = std::min(int(source), size - 1);
        return { first, source - float(first) };
    }

    // Below this a value rounds to alpha 0, and so does any blend of two such values (half a
    // level, less a margin for float error).
    static constexpr float kFaintest = 0.49f;

#ifdef __GNUC__
    static bool allFaint(const float *values)
    {
        FourFloats four;
        std::memcpy(&four, values, sizeof four);
        const FourInts faint = four < kFaintest;
        return (faint[0] & faint[1] & faint[2] & faint[3]) != 0;
    }
#endif

    int _width;
    int _height;
    std::vector<int> _firstVisible;
    std::vector<int> _lastVisible;
    // The colour at each 8-bit alpha, premultiplied.
    std::array<QRgb, 256> _shades {};
    bool _fewLevels = false;
    Scratch &_scratch;
    std::vector<float> &_values;
};

} // namespace

namespace {

// A fill's blurred coverage, ready to be scaled up `reduction` times over `target`.
struct Blurred
{
    std::optional<Coverage> coverage;
    QRect pixels;
    int reduction = 1;
    QRect target;
    // Device pixels left out where the blur is laid straight into the image: opaque paint laid
    // right after covers them whole.
    QRect covered;
};

// Blurs the coverage of `path` into `values`; false when nothing is left to lay (a plain fill
// for a sigma of 0 is already laid then).
bool blur(QPainter &canvas,
          const QPainterPath &path,
          const QBrush &brush,
          double sigma,
          std::vector<float> &values,
          Blurred &out)
{
    if (!canvas.isActive() || path.isEmpty())
        return false;
    if (!(sigma > 0)) {
        canvas.fillPath(path, brush);
        return false;
    }
    const QTransform device = canvas.deviceTransform();
    // The blur turns and scales with the shape: its sigma in device pixels follows the area
    // scale of the transform, the same in every direction.
    const double deviceSigma
        = std::min(kLargestSigma, sigma * std::sqrt(std::abs(device.determinant())));
    if (!(deviceSigma > 0) || !std::isfinite(deviceSigma))
        return false;

    // Where the sigma is large the blur is worked out on an image `reduction` times coarser
    // than the device, then scaled up.
    const int reduction = std::max(1, int(deviceSigma / kPixelsPerSigma));
    const double imageSigma = deviceSigma / reduction;
    const std::array<int, 3> imageRadii = boxRadii(imageSigma);
    const int reach = imageRadii[0] + imageRadii[1] + imageRadii[2] + 1;

    // Only what can reach the visible pixels is drawn: the shape's bounds, the blur's reach
    // around them, and around what the canvas can show.
    const double spread = double(reach) * reduction;
    const QRectF shape = device.map(path).boundingRect().adjusted(-spread, -spread, spread, spread);
    const QRectF visible
        = QRectF(reachablePixels(canvas)).adjusted(-spread, -spread, spread, spread);
    const QRectF area = shape & visible;
    if (area.isEmpty() || !std::isfinite(area.width()) || !std::isfinite(area.height()))
        return false;
    const QRect pixels
        = QRectF(area.topLeft() / reduction, area.size() / reduction).toAlignedRect();
    if (pixels.isEmpty())
        return false;

    // The shape's coverage alone is blurred, then coloured: by the plain colour, or by the
    // brush where each blurred pixel lands. Blurring a gradient's four channels cost four times
    // as much and looks the same for the smooth brushes scenes soften.
    const bool plain = brush.style() == Qt::SolidPattern;
    Scratch &scratch = Scratch::forThisThread();
    QImage image = Scratch::imageOver(scratch.shape, pixels.width(), pixels.height());
    image.fill(Qt::transparent);
    {
        QPainter shapePainter(&image);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setTransform(device * QTransform::fromScale(1.0 / reduction, 1.0 / reduction)
                                  * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        shapePainter.fillPath(path, QBrush(Qt::white));
    }

    Coverage &blurred
        = out.coverage.emplace(image, plain ? brush.color() : QColor(Qt::white), scratch, values);
    for (const int radius : imageRadii) {
        blurred.blurRows(radius);
        blurred.blurColumns(radius);
    }
    out.pixels = pixels;
    out.reduction = reduction;
    // Scaled up, only what the canvas can show: a wide blur reaches far past it.
    out.target
        = QRect(pixels.topLeft() * reduction, pixels.size() * reduction) & reachablePixels(canvas);
    return !out.target.isEmpty();
}

#ifdef DF_WIDE_ROWS
// Plain wide blurs laid over an image's pixels in turn, source-over, row by row: each row takes
// every blur while it is in the cache. The same pixels as laying each alone.
void layJoined(QImage &image, std::span<Blurred *const> fills)
{
    struct Laying
    {
        Blurred *done;
        QPoint origin;
        Columns columns;
        std::vector<float> blended;
        int bandTop;
        int start;
        int end;
        int firstColumn;
        int lastColumn;
    };
    std::vector<Laying> layings;
    layings.reserve(fills.size());
    int top = image.height();
    int bottom = -1;
    for (Blurred *done : fills) {
        Coverage &coverage = *done->coverage;
        coverage.findVisible();
        const QPoint origin = done->pixels.topLeft() * done->reduction;
        // Sixteen more at the end, so the wide rows' loads stay inside.
        layings.push_back({ done,
                            origin,
                            coverage.columnsOver(image.width(), origin.x(), done->reduction),
                            std::vector<float>(size_t(coverage.width()) + 17),
                            std::numeric_limits<int>::min(),
                            0,
                            0,
                            0,
                            0 });
        top = std::min(top, done->target.top());
        bottom = std::max(bottom, done->target.bottom());
    }
    std::vector<JoinedRow> rows;
    auto *bits = const_cast<uchar *>(image.constBits());
    for (int y = top; y <= bottom; ++y) {
        rows.clear();
        for (Laying &laying : layings) {
            const QRect target = laying.done->target;
            if (y < target.top() || y > target.bottom())
                continue;
            Coverage &coverage = *laying.done->coverage;
            const int factor = laying.done->reduction;
            const int bandTop = target.top() + (y - target.top()) / kBandRows * kBandRows;
            if (bandTop != laying.bandTop) {
                // The columns that can show the blur in these rows, from the eight columns the
                // first is in: the blur rounds to nothing on the few before it.
                laying.bandTop = bandTop;
                const int bandBottom = std::min(bandTop + kBandRows - 1, target.bottom());
                const auto [from, to] = coverage.visibleColumns(
                    bandTop - laying.origin.y(), bandBottom - laying.origin.y(), factor);
                laying.start = std::max(target.left(), (laying.origin.x() + from) / 8 * 8);
                laying.end = to < from
                    ? laying.start
                    : std::min(target.right() + 1, (laying.origin.x() + to + 8) / 8 * 8);
                if (laying.end > laying.start) {
                    laying.firstColumn = laying.columns.from[size_t(laying.start)];
                    laying.lastColumn = std::min(laying.columns.from[size_t(laying.end - 1)] + 1,
                                                 coverage.width() - 1);
                }
            }
            if (laying.end <= laying.start)
                continue;
            // The row's columns either side of those left out, each laid as the whole row lays
            // it: a pixel's colour does not depend on where its stretch starts.
            const QRect covered = laying.done->covered;
            const bool within = y >= covered.top() && y <= covered.bottom()
                && covered.left() < laying.end && covered.right() >= laying.start;
            const std::pair<int, int> stretches[] = {
                { laying.start, within ? covered.left() : laying.end },
                { within ? covered.right() + 1 : laying.end, laying.end },
            };
            if (stretches[0].second <= stretches[0].first
                && stretches[1].second <= stretches[1].first)
                continue;
            coverage.blendRow(y - laying.origin.y(),
                              factor,
                              laying.firstColumn,
                              laying.lastColumn,
                              laying.blended);
            for (const auto &[start, end] : stretches)
                if (end > start)
                    rows.push_back({ laying.blended.data(),
                                     laying.columns.from.data(),
                                     laying.columns.towards.data(),
                                     laying.columns.base.data(),
                                     laying.columns.offset.data(),
                                     coverage.shades(),
                                     coverage.fewLevels(),
                                     start,
                                     end });
        }
        // Each row takes the blurs in turn while it is in the cache.
        for (const JoinedRow &laid : rows)
            layOverWideRow(reinterpret_cast<QRgb *>(bits + qsizetype(y) * image.bytesPerLine()),
                           laid);
    }
}
#endif

// Lays a blurred fill on the canvas.
void lay(QPainter &canvas, const QBrush &brush, Blurred &done)
{
    Coverage &blurred = *done.coverage;
    const QRect pixels = done.pixels;
    const int reduction = done.reduction;
    const QRect target = done.target;
    const QTransform device = canvas.deviceTransform();
    const bool plain = brush.style() == Qt::SolidPattern;
    canvas.save();
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    // A linear gradient is worked out while scaling up; other brushes colour the blurred white
    // coverage, whose top-left pixel is the device's `at`, afterwards.
    const std::optional<LinearShades> gradient
        = plain ? std::nullopt : LinearShades::of(brush, device);
    const LinearShades *shades = gradient ? &*gradient : nullptr;
    const auto coloured = [&](QImage soft, QPoint at) {
        if (!plain && !shades) {
            // The whole image, unturned, with the brush carried to where the shape lies: Qt
            // fills an aligned rectangle far faster than a turned one.
            QBrush placed = brush;
            placed.setTransform(brush.transform() * device
                                * QTransform::fromTranslate(-at.x(), -at.y()));
            QPainter shade(&soft);
            shade.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shade.fillRect(soft.rect(), placed);
        }
        return soft;
    };
    if (reduction == 1) {
        canvas.drawImage(pixels.topLeft(),
                         coloured(blurred.image(shades, pixels.topLeft()), pixels.topLeft()));
    } else {
        // In bands a few rows high, each laid on while its pixels are still in the cache.
        // Where the blur has faded to nothing a transparent pixel would change nothing, under
        // the modes that lay colour over what is there.
        const QPainter::CompositionMode mode = canvas.compositionMode();
        const bool overlays = mode == QPainter::CompositionMode_SourceOver
            || mode == QPainter::CompositionMode_Plus;
        if (overlays)
            blurred.findVisible();
        // On an unclipped image the bands are laid straight into its pixels, as Qt would.
        QImage *direct = overlays && canvas.opacity() >= 1 ? paintedImage(canvas) : nullptr;
        const QPoint origin = pixels.topLeft() * reduction;
#ifdef DF_WIDE_ROWS
        const bool wide = pixelPath() >= PixelPath::avx2;
        if (wide && direct && plain && mode == QPainter::CompositionMode_SourceOver) {
            Blurred *const alone[] = { &done };
            layJoined(*direct, alone);
            canvas.restore();
            return;
        }
#endif
        for (int top = target.top(); top <= target.bottom(); top += kBandRows) {
            QRect band(
                target.left(), top, target.width(), std::min(kBandRows, target.bottom() + 1 - top));
            if (overlays) {
                const auto [from, to] = blurred.visibleColumns(
                    band.top() - origin.y(), band.bottom() - origin.y(), reduction);
                band &= QRect(origin.x() + from, band.top(), to - from + 1, band.height());
                if (band.isEmpty())
                    continue;
            }
            // Through the constant bits: the painter's image must not be detached under it.
            auto *bits = direct ? const_cast<uchar *>(direct->constBits()) : nullptr;
            const auto lineAt = [&](int y) {
                return reinterpret_cast<QRgb *>(bits
                                                + qsizetype(band.top() + y) * direct->bytesPerLine())
                    + band.left();
            };
            const bool add = mode == QPainter::CompositionMode_Plus;
            if (direct && (plain || shades)) {
                blurred.scaledUp(reduction,
                                 band.translated(-origin),
                                 shades,
                                 band.topLeft(),
                                 [&](int y, const QRgb *row) {
                                     layRow(lineAt(y), row, band.width(), add);
                                 });
                continue;
            }
            const QImage soft = coloured(
                blurred.scaledUp(reduction, band.translated(-origin), shades, band.topLeft()),
                band.topLeft());
            if (!direct) {
                canvas.drawImage(band.topLeft(), soft);
                continue;
            }
            for (int y = 0; y < band.height(); ++y)
                layRow(lineAt(y), reinterpret_cast<const QRgb *>(soft.constScanLine(y)),
                       band.width(), add);
        }
    }
    canvas.restore();
}

} // namespace

void fillBlurred(QPainter &canvas, const QPainterPath &path, const QBrush &brush, double sigma)
{
    fillBlurred(canvas, path, brush, sigma, QRect());
}

void fillBlurred(QPainter &canvas,
                 const QPainterPath &path,
                 const QBrush &brush,
                 double sigma,
                 const QRect &coveredAfter)
{
    Scratch &scratch = Scratch::forThisThread();
    Blurred done;
    if (blur(canvas, path, brush, sigma, scratch.values, done)) {
        done.covered = coveredAfter;
        lay(canvas, brush, done);
    }
    scratch.release();
}

void fillBlurred(QPainter &canvas, std::span<const BlurredFill> fills)
{
    Scratch &scratch = Scratch::forThisThread();
#ifdef DF_WIDE_ROWS
    const bool wide = pixelPath() >= PixelPath::avx2;
    QImage *direct = wide && canvas.isActive() && canvas.opacity() >= 1
            && canvas.compositionMode() == QPainter::CompositionMode_SourceOver
        ? paintedImage(canvas)
        : nullptr;
    // The blurs waiting to be laid together, their coverages in the scratch's joined buffers.
    std::array<Blurred, std::tuple_size_v<decltype(Scratch::joined)>> waiting;
    size_t held = 0;
    const auto layWaiting = [&] {
        if (held == 0)
            return;
        std::array<Blurred *, waiting.size()> laid {};
        for (size_t i = 0; i < held; ++i)
            laid[i] = &waiting[i];
        layJoined(*direct, std::span(laid.data(), held));
        for (size_t i = 0; i < held; ++i)
            waiting[i].coverage.reset();
        held = 0;
    };
    for (const BlurredFill &fill : fills) {
        if (!direct || fill.brush.style() != Qt::SolidPattern || !(fill.sigma > 0)) {
            layWaiting();
            fillBlurred(canvas, fill.path, fill.brush, fill.sigma);
            continue;
        }
        if (held == waiting.size())
            layWaiting();
        Blurred &done = waiting[held];
        if (!blur(canvas, fill.path, fill.brush, fill.sigma, scratch.joined[held], done)) {
            done.coverage.reset();
            continue;
        }
        if (done.reduction > 1) {
            ++held;
            continue;
        }
        // A narrow blur is laid as it is, after those before it.
        layWaiting();
        lay(canvas, fill.brush, done);
        done.coverage.reset();
    }
    layWaiting();
#else
    for (const BlurredFill &fill : fills)
        fillBlurred(canvas, fill.path, fill.brush, fill.sigma);
#endif
    scratch.release();
}

} // namespace df::kit
