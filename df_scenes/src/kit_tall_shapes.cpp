// Tall shapes filled by covered area, row by row, their curves flattened first.
//
// Every edge adds, to the cells it crosses, the signed share of each cell's height it passes and
// where it passes it; a running sum along a row then gives each pixel's covered share. This is
// exact for shapes that do not cover themselves twice, which is what scenes fill this way.

#include "kit_tall_shapes.h"

#include "kept_recent.h"

#include <QImage>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <df_motion/kit/pixels.h>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DF_WIDE_RUNS 1
#endif

namespace df::scenes {

using kit::addSaturated;
using kit::byteMul;
using kit::divide255;
using kit::divide255Wide;
using kit::mixed255;
using kit::PixelPath;
using kit::pixelPath;
using kit::rasterImage;

namespace {

// An edge going down, cut to the accumulator's sides, laid a band of rows at a time.
struct Line
{
    double x; // where it enters `row`
    double y0; // its top and bottom
    double y1;
    double dxdy;
    double dir; // 1 down, -1 up as drawn
    int row; // the next row to lay
    int bottom; // one past its last row
};

// A row's shares and the runs its walk laid, kept to lay the next row alike without walking it
// where its shares are the same: a rectangle's sides, or a band's straight foot, give row after
// row the same shares. Only a narrow row with a few runs is kept.
struct RowAgain
{
    static constexpr int kMostCells = 96;
    static constexpr int kMostRuns = 16;
    static constexpr int kMostCoverages = 128;
    struct Run
    {
        int from;
        int to; // or, for pixels each at its own coverage, their count
        uint coverage;
        int each; // where those coverages start in `coverages`, or -1 for a run at `coverage`
    };

    bool kept = false; // the runs below belong to the shares kept
    int first = 0; // the shares of cells [first, last]
    int last = -1;
    float cells[kMostCells];
    Run runs[kMostRuns];
    int runCount = 0;
    quint16 coverages[kMostCoverages];
    int coverageCount = 0;

    // Whether a row's cells [first, last] hold what was kept, bit for bit.
    bool same(const float *row, int from, int to) const
    {
        return kept && from == first && to == last
            && std::memcmp(row + from, cells, sizeof(float) * size_t(to - from + 1)) == 0;
    }
    // Keeps a row's shares, before its walk; false where they are too wide to keep.
    bool keep(const float *row, int from, int to)
    {
        kept = to - from + 1 <= kMostCells;
        if (!kept)
            return false;
        first = from;
        last = to;
        std::memcpy(cells, row + from, sizeof(float) * size_t(to - from + 1));
        runCount = 0;
        coverageCount = 0;
        return true;
    }
    void keepRun(int from, int to, uint coverage)
    {
        if (runCount == kMostRuns) {
            kept = false;
            return;
        }
        runs[runCount++] = { from, to, coverage, -1 };
    }
    void keepEach(int from, int count, const quint16 *each)
    {
        if (runCount == kMostRuns || coverageCount + count > kMostCoverages) {
            kept = false;
            return;
        }
        runs[runCount++] = { from, count, 0, coverageCount };
        std::copy(each, each + count, coverages + coverageCount);
        coverageCount += count;
    }
};

// Memory one thread's fills reuse: fresh memory for every fill costs more in page faults than
// the fill. A larger need than the kept bytes is met once and let go.
struct Cells
{
    static constexpr size_t kKeptBytes = 16 * 1024 * 1024;
    std::vector<float> area; // a band of rows' cells
    std::vector<int> first; // per row, the first and last cell an edge touched
    std::vector<int> last;
    // Per row, a bit for each block of cells an edge touched: between a thin outline's sides
    // (a long orbit's) the walk leaps the untouched blocks instead of reading every cell.
    std::vector<quint64> blocks;
    std::vector<QRgb> shades; // one run's colours, where they change across a row
    // A row's pixels gathered for their colours (see fillShape).
    std::vector<quint16> rowCoverages;
    std::vector<int> rowColumns;
    std::vector<int> intoRun;
    std::vector<QRgb> rowColours;
    std::vector<std::pair<int, int>> stretches;
    std::vector<Line> lines; // a fill's edges, each where its walk down stopped
    std::vector<int> starting; // edges by the band they start in
    std::vector<int> active; // edges reaching the band, in the order they came
    std::vector<int> merged; // the next band's `active` while it is made
    std::vector<int> counts; // edges per band
    RowAgain again; // the last row walked, where it may come again

    static Cells &forThisThread()
    {
        thread_local Cells cells;
        return cells;
    }
    void release()
    {
        if (area.capacity() * sizeof(float) > kKeptBytes)
            *this = Cells();
    }
};

// What of one image later paint covers whole, by its pixels' address.
struct Covered
{
    const uchar *image = nullptr;
    int row = std::numeric_limits<int>::max(); // and every row below
    QRect pixels;

    static Covered &forThisThread()
    {
        thread_local Covered covered;
        return covered;
    }
    int rowOf(const QImage &of) const
    {
        return image == of.constBits() ? row : std::numeric_limits<int>::max();
    }
    QRect pixelsOf(const QImage &of) const { return image == of.constBits() ? pixels : QRect(); }
};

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

// Inline: an outline's edge comes a pixel or two at a time, with no setting up the wide ways for
// them. (Over 255ths this leaves a pixel as it was where nothing is laid, and lays an opaque
// colour whole, as the long way does.)
[[gnu::always_inline]] inline void blendRun(QRgb *pixels, int count, QRgb colour, uint coverage)
{
    const QRgb laid = coverage == 255 ? colour : byteMul(colour, coverage);
    const uint keep = 255 - qAlpha(laid);
    if (count >= 4) {
        blendLongRun(pixels, count, laid, keep);
        return;
    }
    for (int i = 0; i < count; ++i)
        pixels[i] = laid + byteMul(pixels[i], keep);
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
        const __m128i laid = divide255(_mm_mullo_epi16(source, cover));
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(laid, 0xFF), 0xFF);
        return _mm_add_epi16(divide255(_mm_mullo_epi16(under, _mm_sub_epi16(full, alpha))), laid);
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
        const QRgb laid = byteMul(colour, coverages[i]);
        pixels[i] = laid + byteMul(pixels[i], 255 - qAlpha(laid));
    }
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

// Cells per block of a row's touched blocks, and blocks per word of them.
constexpr int kBlockCells = 16;
constexpr int kBlocksPerWord = 64;

// The first cell from `from` up to `last` that an edge left a share in, or last + 1. Between a
// shape's edges (a ray's breadth, a meadow's) the cells are empty, and most of a row is
// looked at here: blocks no edge touched are leapt, the others read four cells at a time.
// Inline: called for every run of every row, a call costs as much as a short search.
[[gnu::always_inline]] inline int
nextTouched(const float *cells, const quint64 *blocks, int words, int from, int last)
{
    // Along an edge the very next cell is touched: most calls end here.
    if (from <= last && cells[from] != 0)
        return from;
    int x = from;
    while (x <= last) {
        const int block = int(unsigned(x) / kBlockCells);
        if (!((blocks[unsigned(block) / kBlocksPerWord] >> (unsigned(block) % kBlocksPerWord))
              & 1)) {
            // The next touched block, or none.
            const int after = block + 1;
            int word = after / kBlocksPerWord;
            quint64 bits
                = word < words ? blocks[word] & (~quint64(0) << (after % kBlocksPerWord)) : 0;
            while (!bits && ++word < words)
                bits = blocks[word];
            if (!bits)
                return last + 1;
            x = (word * kBlocksPerWord + __builtin_ctzll(bits)) * kBlockCells;
            continue;
        }
        const int end = std::min(last + 1, (block + 1) * kBlockCells);
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; x + 4 <= end; x += 4) {
            // Not equal to zero, as the one-at-a-time test below reads it (NaN included).
            const int touched = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(cells + x), zero));
            if (touched)
                return x + __builtin_ctz(unsigned(touched));
        }
#endif
        for (; x < end; ++x) {
            if (cells[x] != 0)
                return x;
        }
    }
    return last + 1;
}

// The ceiling of a number from 0 up, without the floating rounding's longer way round.
int upTo(double value)
{
    const int whole = int(value);
    return whole + (whole < value);
}

class Accumulator
{
public:
    Accumulator(Cells &cells, int width, int height)
        : _cells(cells)
        , _width(width)
        , _height(height)
    {
        // A band of rows at a time, small enough to stay in the processor's cache: a long ray's
        // cells for every row at once reach megabytes, nearly all of them empty.
        _bandRows = std::clamp(int(kBandBytes / (sizeof(float) * size_t(width + 2))), 8, 1 << 20);
        _bandRows = std::min(_bandRows, std::max(height, 1));
        // Every cell is left at zero after a fill, so only growth needs clearing.
        const size_t needed = size_t(width + 2) * size_t(_bandRows);
        if (_cells.area.size() < needed)
            _cells.area.resize(needed, 0.f);
        _cells.first.assign(size_t(height), width + 1);
        _cells.last.assign(size_t(height), -1);
        // Left at zero too, each row's as it is walked.
        _words = (width + 2 + kBlockCells * kBlocksPerWord - 1) / (kBlockCells * kBlocksPerWord);
        const size_t neededWords = size_t(_words) * size_t(_bandRows);
        if (_cells.blocks.size() < neededWords)
            _cells.blocks.resize(neededWords, 0);
        _cells.lines.clear();
        _cells.again.kept = false;
    }

    // One edge from (x0, y0) to (x1, y1) in the accumulator's pixels. What lies left of the
    // first column counts at that column; what lies right of the last never shows.
    void edge(double x0, double y0, double x1, double y1)
    {
        if (y0 == y1)
            return;
        // Cut where it crosses the left and right sides, so the parts beyond can be set
        // upright along the side (left) or left out (right).
        const double cuts[] = { 0.0, double(_width) };
        double ts[4] = { 0, 1, 1, 1 };
        int n = 1;
        for (const double side : cuts) {
            if ((x0 - side) * (x1 - side) < 0)
                ts[n++] = (side - x0) / (x1 - x0);
        }
        if (n == 3 && ts[2] < ts[1])
            std::swap(ts[1], ts[2]);
        ts[n] = 1;
        for (int i = 0; i < n; ++i) {
            const double ax = x0 + (x1 - x0) * ts[i];
            const double ay = y0 + (y1 - y0) * ts[i];
            const double bx = x0 + (x1 - x0) * ts[i + 1];
            const double by = y0 + (y1 - y0) * ts[i + 1];
            const double mid = (ax + bx) / 2;
            if (mid >= _width)
                continue;
            if (mid <= 0)
                line(0, ay, 0, by);
            else
                line(std::clamp(ax, 0.0, double(_width)),
                     ay,
                     std::clamp(bx, 0.0, double(_width)),
                     by);
        }
    }

    // Rows from `top`, a band's worth, get every edge's shares, edges in the order they came
    // as if each were laid whole: the same sums. Bands come top down, each walked before the
    // next.
    void accumulateBand(int top)
    {
        _bandTop = top;
        _bandEnd = std::min(_height, top + _bandRows);
        std::vector<Line> &lines = _cells.lines;
        if (_bandEnd == _height && top == 0) {
            // One band: every edge whole, in the order it came.
            for (Line &l : lines)
                lay(l);
            return;
        }
        if (top == 0)
            sortByBand();
        // Those still running and those starting here, back in the order they came.
        std::vector<int> &active = _cells.active;
        std::vector<int> &merged = _cells.merged;
        const auto starts = _cells.starting.begin() + qsizetype(_nextStarting);
        auto startsEnd = starts;
        while (startsEnd != _cells.starting.end() && lines[size_t(*startsEnd)].row < _bandEnd)
            ++startsEnd;
        _nextStarting = int(startsEnd - _cells.starting.begin());
        if (starts != startsEnd) {
            merged.clear();
            std::merge(active.begin(), active.end(), starts, startsEnd, std::back_inserter(merged));
            active.swap(merged);
        }
        size_t kept = 0;
        for (const int index : active) {
            Line &l = lines[size_t(index)];
            lay(l);
            if (l.row < l.bottom)
                active[kept++] = index;
        }
        active.resize(kept);
    }

    int bandEnd() const { return _bandEnd; }
    float *row(int y) { return _cells.area.data() + size_t(y - _bandTop) * size_t(_width + 2); }
    int first(int y) const { return _cells.first[size_t(y)]; }
    int last(int y) const { return _cells.last[size_t(y)]; }
    quint64 *blocks(int y) { return _cells.blocks.data() + size_t(y - _bandTop) * size_t(_words); }
    int words() const { return _words; }
    RowAgain &again() { return _cells.again; }

private:
    static constexpr size_t kBandBytes = 128 * 1024;

    // The edges by the band they start in, each band's in the order they came.
    void sortByBand()
    {
        const std::vector<Line> &lines = _cells.lines;
        const int bands = (_height + _bandRows - 1) / _bandRows;
        std::vector<int> &counts = _cells.counts;
        counts.assign(size_t(bands) + 1, 0);
        for (const Line &l : lines)
            ++counts[size_t(l.row / _bandRows) + 1];
        for (int band = 0; band < bands; ++band)
            counts[size_t(band) + 1] += counts[size_t(band)];
        _cells.starting.resize(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            _cells.starting[size_t(counts[size_t(lines[i].row / _bandRows)]++)] = int(i);
        _nextStarting = 0;
        _cells.active.clear();
    }

    // Cells from..to of row y (both from 0 up) hold shares now. Unsigned: the divisions by
    // powers of two are then plain shifts.
    [[gnu::always_inline]] void touch(int y, unsigned from, unsigned to, quint64 *bits)
    {
        int &first = _cells.first[size_t(y)];
        int &last = _cells.last[size_t(y)];
        first = std::min(first, int(from));
        last = std::max(last, int(to));
        const unsigned fromBlock = from / kBlockCells;
        const unsigned toBlock = to / kBlockCells;
        if (fromBlock / kBlocksPerWord == toBlock / kBlocksPerWord) {
            // Nearly always: an edge crosses a few cells of a row.
            bits[fromBlock / kBlocksPerWord] |= (~quint64(0) << (fromBlock % kBlocksPerWord))
                & (~quint64(0) >> (kBlocksPerWord - 1 - toBlock % kBlocksPerWord));
            return;
        }
        for (unsigned block = fromBlock; block <= toBlock; ++block)
            bits[block / kBlocksPerWord] |= quint64(1) << (block % kBlocksPerWord);
    }

    void line(double x0, double y0, double x1, double y1)
    {
        if (y0 == y1)
            return;
        double dir = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        const double dxdy = (x1 - x0) / (y1 - y0);
        double x = x0;
        if (y0 < 0) {
            x -= y0 * dxdy;
            y0 = 0;
        }
        const int top = int(std::floor(y0));
        const int bottom = std::min(_height, int(std::ceil(y1)));
        if (top < bottom)
            _cells.lines.push_back({ x, y0, y1, dxdy, dir, top, bottom });
    }

    // The line's rows within the band, from where it stopped.
    void lay(Line &l)
    {
        const double y0 = l.y0;
        const double y1 = l.y1;
        const double dxdy = l.dxdy;
        const double dir = l.dir;
        double x = l.x;
        const int bottom = std::min(l.bottom, _bandEnd);
        int y = l.row;
        // Row by row down the band to row `to`, a stride apart.
        float *cells = row(y);
        quint64 *bits = blocks(y);
        const size_t cellStride = size_t(_width + 2);
        const size_t bitStride = size_t(_words);
        const auto rows = [&](int to) __attribute__((always_inline))
        {
            for (; y < to; ++y, cells += cellStride, bits += bitStride) {
                const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
                const double next = x + dxdy * dy;
                const double d = dy * dir;
                const double a = std::min(x, next);
                const double b = std::max(x, next);
                // a and b lie within 0..width here, where truncating is flooring.
                const int ai = int(a);
                const double aFloor = ai;
                const int bi = upTo(b);
                if (bi <= ai + 1) {
                    // Within one cell: the share right of the edge's middle goes to the next.
                    const double middle = 0.5 * (x + next) - aFloor;
                    cells[ai] += float(d - d * middle);
                    cells[ai + 1] += float(d * middle);
                    touch(y, unsigned(ai), unsigned(ai + 1), bits);
                } else {
                    const double s = 1 / (b - a);
                    const double af = a - aFloor;
                    const double a0 = 0.5 * s * (1 - af) * (1 - af);
                    const double bf = b - bi + 1;
                    const double am = 0.5 * s * bf * bf;
                    cells[ai] += float(d * a0);
                    if (bi == ai + 2) {
                        cells[ai + 1] += float(d * (1 - a0 - am));
                    } else {
                        const double a1 = s * (1.5 - af);
                        cells[ai + 1] += float(d * (a1 - a0));
                        for (int xi = ai + 2; xi < bi - 1; ++xi)
                            cells[xi] += float(d * s);
                        const double a2 = a1 + (bi - ai - 3) * s;
                        cells[bi - 1] += float(d * (1 - a2 - am));
                    }
                    cells[bi] += float(d * am);
                    touch(y, unsigned(ai), unsigned(bi), bits);
                }
                x = next;
            }
        };
        if (dxdy == 0) {
            // Straight down (a rectangle's side): each row it crosses whole takes the shares the
            // loop gives the first of them, worked out once.
            const int wholeFrom = std::clamp(int(std::ceil(y0)), y, bottom);
            const int wholeTo = std::max(wholeFrom, int(std::min(double(bottom), std::floor(y1))));
            rows(wholeFrom);
            if (y < wholeTo) {
                const double next = x + dxdy * 1.0;
                const int ai = int(std::min(x, next));
                const double middle = 0.5 * (x + next) - ai;
                const float left = float(dir - dir * middle);
                const float right = float(dir * middle);
                for (; y < wholeTo; ++y, cells += cellStride, bits += bitStride) {
                    cells[ai] += left;
                    cells[ai + 1] += right;
                    touch(y, unsigned(ai), unsigned(ai + 1), bits);
                }
                x = next;
            }
        }
        rows(bottom);
        l.x = x;
        l.row = y;
    }

    Cells &_cells;
    int _width;
    int _height;
    int _words = 0; // words of touched blocks per row
    int _bandRows = 1;
    int _bandTop = 0;
    int _bandEnd = 0;
    int _nextStarting = 0;
};

} // namespace

namespace {

// The colour of a device row (by its centre's y), premultiplied, with the canvas's opacity.
using RowColour = std::function<QRgb(double)>;

QRgb premultipliedAt(const QColor &colour, double opacity)
{
    return qPremultiply(QColor::fromRgbF(colour.redF(),
                                         colour.greenF(),
                                         colour.blueF(),
                                         float(std::clamp(opacity * colour.alphaF(), 0.0, 1.0)))
                            .rgba());
}

// A path's outline in device pixels, its curves flattened there: each contour's points, in
// memory one thread's fills reuse.
struct Outline
{
    std::vector<QPointF> points;
    std::vector<int> starts; // where each contour begins in `points`

    static Outline &forThisThread()
    {
        thread_local Outline outline;
        return outline;
    }
};

// Qt flattens to within half a unit; a quarter of that keeps edges where Qt's own fill puts
// them.
constexpr double kFlatness = 0.125;

// The cubic from `a` through `b` and `c` to `d` as lines, none further from the curve than the
// flatness (the second differences bound how far a line strays), `a` itself left out.
void flattenCubic(std::vector<QPointF> &points, QPointF a, QPointF b, QPointF c, QPointF d)
{
    const QPointF dd1 = a - 2 * b + c;
    const QPointF dd2 = b - 2 * c + d;
    const double bend
        = std::sqrt(std::max(QPointF::dotProduct(dd1, dd1), QPointF::dotProduct(dd2, dd2)));
    const double wanted = std::ceil(std::sqrt(0.75 * bend / kFlatness));
    const int steps = std::isfinite(wanted) ? std::clamp(int(wanted), 1, 1024) : 1;
    for (int i = 1; i < steps; ++i) {
        const double t = double(i) / steps;
        const double u = 1 - t;
        points.push_back(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d);
    }
    points.push_back(d);
}

// The path in device pixels, or false when it has curves in more than one contour and fills by
// odd and even (its overlaps would be holes). Under the winding rule parts overlapping once or
// twice are inside alike, as the coverage counts them (a cloud's puffs).
bool flatInDevice(const QPainterPath &path, const QTransform &transform, Outline &outline)
{
    outline.points.clear();
    outline.starts.clear();
    bool curved = false;
    int contours = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        curved = curved || element.isCurveTo();
        contours += element.isMoveTo();
    }
    if (curved && contours > 1 && path.fillRule() != Qt::WindingFill)
        return false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point = transform.map(QPointF(element.x, element.y));
        if (element.isMoveTo()) {
            outline.starts.push_back(int(outline.points.size()));
            outline.points.push_back(point);
        } else if (element.isLineTo()) {
            outline.points.push_back(point);
        } else if (element.isCurveTo() && i + 2 < path.elementCount() && !outline.points.empty()) {
            flattenCubic(outline.points,
                         outline.points.back(),
                         point,
                         transform.map(QPointF(path.elementAt(i + 1))),
                         transform.map(QPointF(path.elementAt(i + 2))));
            i += 2;
        }
    }
    return true;
}

// The outline's bounds, or an empty rectangle when a point is not finite.
QRectF outlineBounds(const Outline &outline)
{
    double left = outline.points.front().x();
    double right = left;
    double top = outline.points.front().y();
    double bottom = top;
    for (const QPointF &point : outline.points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top)
        || !std::isfinite(bottom))
        return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Each contour's edges, from `origin`, closed back to its start as a fill closes it.
void accumulateOutline(Accumulator &accumulate, const Outline &outline, QPointF origin)
{
    const int count = int(outline.points.size());
    for (size_t c = 0; c < outline.starts.size(); ++c) {
        const int from = outline.starts[c];
        const int to = c + 1 < outline.starts.size() ? outline.starts[c + 1] : count;
        for (int i = from; i < to; ++i) {
            const QPointF a = outline.points[size_t(i)] - origin;
            const QPointF b = outline.points[size_t(i + 1 < to ? i + 1 : from)] - origin;
            if (a != b)
                accumulate.edge(a.x(), a.y(), b.x(), b.y());
        }
    }
}

// A pixel's coverage, 0..255, from the running sum of its row's shares.
[[gnu::always_inline]] inline uint coverageOf(float sum)
{
    return uint(std::min(1.f, std::abs(sum)) * 255.f + 0.5f);
}

// Edge pixels, each at its own coverage, gathered at most this many at a time.
constexpr int kMostEdgePixels = 32;

// Row y of the accumulator left to right, its cells left at zero: each run of columns
// [from, to) at one coverage (1..255) goes to `lay`. Along an edge every next cell holds a
// share too: such pixels, a column each, go to `layEach` together, `count` from `from` with
// their coverages (0..255; where 0 the pixel is as it was).
template<typename Lay, typename LayEach>
void walkCells(Accumulator &accumulate, int y, int width, const Lay &lay, const LayEach &layEach)
{
    const int from = accumulate.first(y);
    if (from > width)
        return;
    float *cells = accumulate.row(y);
    quint64 *blocks = accumulate.blocks(y);
    const int words = accumulate.words();
    const int last = accumulate.last(y);
    // Where the run of a touched cell may end at the next one, within the row.
    const int edgeEnd = std::min(last, width - 1);
    quint16 coverages[kMostEdgePixels];
    float sum = 0;
    int x = from;
    while (x < width) {
        sum += cells[x];
        cells[x] = 0;
        if (x > last && std::abs(sum) < 1e-4f)
            break;
        if (x < edgeEnd && cells[x + 1] != 0) {
            const int start = x;
            int count = 0;
            do {
                coverages[count++] = quint16(coverageOf(sum));
                ++x;
                sum += cells[x];
                cells[x] = 0;
            } while (count < kMostEdgePixels && x < edgeEnd && cells[x + 1] != 0);
            layEach(start, count, coverages);
        }
        // No edge passes the cells up to the next touched one: the coverage holds there,
        // and past the last touched cell to the row's end.
        const int end = x >= last ? width : nextTouched(cells, blocks, words, x + 1, last);
        const uint coverage = coverageOf(sum);
        if (coverage > 0)
            lay(x, std::min(end, width), coverage);
        x = end;
    }
    for (; x <= std::min(last + 1, width + 1); ++x)
        cells[x] = 0;
    std::fill(blocks, blocks + words, 0);
}

// Row y of the accumulator, as walkCells walks it: a row with the same shares as the last one
// walked lays the same runs, which are laid again without the walk.
template<typename Lay, typename LayEach>
void walkRow(Accumulator &accumulate, int y, int width, const Lay &lay, const LayEach &layEach)
{
    const int from = accumulate.first(y);
    if (from > width)
        return;
    const int last = accumulate.last(y);
    float *cells = accumulate.row(y);
    RowAgain &again = accumulate.again();
    if (again.same(cells, from, last)) {
        for (int i = 0; i < again.runCount; ++i) {
            const RowAgain::Run &run = again.runs[i];
            if (run.each < 0)
                lay(run.from, run.to, run.coverage);
            else
                layEach(run.from, run.to, again.coverages + run.each);
        }
        // As the walk leaves them: every share lies within [from, last].
        std::fill(cells + from, cells + last + 1, 0.f);
        std::fill(accumulate.blocks(y), accumulate.blocks(y) + accumulate.words(), 0);
        return;
    }
    // Kept only where the row before reached the same cells: sides going straight down.
    const bool keeping = y > 0 && accumulate.first(y - 1) == from
        && accumulate.last(y - 1) == last && again.keep(cells, from, last);
    if (!keeping) {
        again.kept = false;
        walkCells(accumulate, y, width, lay, layEach);
        return;
    }
    walkCells(
        accumulate,
        y,
        width,
        [&](int runFrom, int runTo, uint coverage) {
            again.keepRun(runFrom, runTo, coverage);
            lay(runFrom, runTo, coverage);
        },
        [&](int eachFrom, int count, const quint16 *coverages) {
            again.keepEach(eachFrom, count, coverages);
            layEach(eachFrom, count, coverages);
        });
}

// The same, edge pixels going to `lay` a column at a time.
template<typename Lay> void walkRow(Accumulator &accumulate, int y, int width, const Lay &lay)
{
    walkRow(accumulate, y, width, lay, [&](int from, int count, const quint16 *coverages) {
        for (int i = 0; i < count; ++i) {
            if (coverages[i] > 0)
                lay(from + i, from + i + 1, coverages[i]);
        }
    });
}

// A clip made of one curved path (a rounded card, a window's pane) as runs of covered share
// per device row, which a fill's own runs are cut by, their coverages multiplied, as Qt cuts
// its spans by a clip's.
struct ClipRuns
{
    struct Run
    {
        int from; // device columns [from, to)
        int to;
        uint coverage; // 1..255
    };
    QPainterPath path; // the clip in device pixels
    QRect image; // the image it was cut for
    QRect bounds; // the device pixels it reaches
    std::vector<Run> runs;
    std::vector<int> rowStarts; // per row of bounds its first run, and one past the last row
};

uint div255(uint x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// The canvas's clip as runs, null without a clip; false for a clip left to Qt. Qt answers a
// clip of one path with that path; a clip of rectangles or of several paths it answers as
// pixel squares, which is not how it lays them. A clip is kept for the next fills under it.
bool clipRunsOf(QPainter &canvas, const QImage &image, const ClipRuns *&clip)
{
    clip = nullptr;
    if (!canvas.hasClipping())
        return true;
    const QPainterPath device = canvas.deviceTransform().map(canvas.clipPath());
    bool curved = false;
    for (int i = 0; i < device.elementCount() && !curved; ++i)
        curved = device.elementAt(i).isCurveTo();
    if (!curved)
        return false;
    thread_local ClipRuns kept;
    if (kept.image == image.rect() && samePath(kept.path, device)) {
        clip = &kept;
        return true;
    }
    Outline &outline = Outline::forThisThread();
    if (!flatInDevice(device, QTransform(), outline) || outline.points.empty())
        return false;
    const QRectF reach = outlineBounds(outline);
    if (reach.isNull())
        return false;
    kept.path = device;
    kept.image = image.rect();
    kept.bounds = reach.toAlignedRect().adjusted(-1, -1, 1, 1) & image.rect();
    kept.runs.clear();
    kept.rowStarts.clear();
    if (!kept.bounds.isEmpty()) {
        Cells &cells = Cells::forThisThread();
        Accumulator accumulate(cells, kept.bounds.width(), kept.bounds.height());
        accumulateOutline(accumulate, outline, kept.bounds.topLeft());
        const int left = kept.bounds.left();
        for (int y = 0; y < kept.bounds.height(); ++y) {
            if (y == accumulate.bandEnd())
                accumulate.accumulateBand(y);
            kept.rowStarts.push_back(int(kept.runs.size()));
            walkRow(accumulate, y, kept.bounds.width(), [&](int from, int to, uint coverage) {
                kept.runs.push_back({ from + left, to + left, coverage });
            });
        }
        kept.rowStarts.push_back(int(kept.runs.size()));
        cells.release();
    }
    clip = &kept;
    return true;
}

// Columns [from, to) of a row but those of [holeFrom, holeTo) when `holed` (covered later), to
// `part` in a run or two.
template<typename Part>
[[gnu::always_inline]] inline void
aroundHole(int from, int to, bool holed, int holeFrom, int holeTo, const Part &part)
{
    if (!holed || to <= holeFrom || from >= holeTo) {
        part(from, to);
        return;
    }
    if (from < holeFrom)
        part(from, holeFrom);
    if (to > holeTo)
        part(holeTo, to);
}

// Row y of a one-coloured fill without a clip, from the accumulator into `line` (the device row
// from the accumulator's first column), laid over or added, but for the columns left out.
[[gnu::always_inline]] inline void layRowInColour(Accumulator &accumulate,
                                                  int y,
                                                  int width,
                                                  QRgb *line,
                                                  QRgb colour,
                                                  bool adding,
                                                  bool holed,
                                                  int holeFrom,
                                                  int holeTo)
{
    // Inline: an outline's edge lays a run or two a pixel wide on every row.
    const auto lay = [&](int from, int to, uint coverage) __attribute__((always_inline))
    {
        aroundHole(from, to, holed, holeFrom, holeTo, [&](int partFrom, int partTo) {
            if (adding)
                addRun(line + partFrom, partTo - partFrom, colour, coverage);
            else
                blendRun(line + partFrom, partTo - partFrom, colour, coverage);
        });
    };
    if (adding) {
        walkRow(accumulate, y, width, lay);
        return;
    }
    walkRow(accumulate, y, width, lay, [&](int from, int count, const quint16 *coverages) {
        aroundHole(from, from + count, holed, holeFrom, holeTo, [&](int partFrom, int partTo) {
            blendEach(line + partFrom, partTo - partFrom, colour, coverages + (partFrom - from));
        });
    });
}

bool fillShape(QPainter &canvas,
               const QPainterPath &path,
               int fewestRows,
               bool clear,
               const RowColour &colourAt,
               const RunShades *shadesAt = nullptr,
               const RowShades *rowAt = nullptr)
{
    const QPainter::CompositionMode mode = canvas.compositionMode();
    if (!canvas.testRenderHint(QPainter::Antialiasing)
        || (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Plus)
        || path.isEmpty())
        return false;
    const bool adding = mode == QPainter::CompositionMode_Plus;
    QImage *image = rasterImage(canvas);
    if (!image)
        return false;
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxShear)
        return false;
    // Cheaply first: a shape too short to pay is left to Qt before it is flattened.
    const QRectF reach = transform.mapRect(path.controlPointRect());
    if (!(reach.height() >= fewestRows))
        return false;
    // Before the shape's outline: the clip's is made in the same memory.
    const ClipRuns *clip = nullptr;
    if (!clipRunsOf(canvas, *image, clip))
        return false;
    Outline &outline = Outline::forThisThread();
    if (!flatInDevice(path, transform, outline) || outline.points.empty())
        return false;
    const QRectF bounds = outlineBounds(outline);
    if (bounds.isNull() || bounds.height() < fewestRows)
        return false;
    QRect pixels = bounds.toAlignedRect().adjusted(-1, -1, 1, 1) & image->rect();
    if (clip)
        pixels &= clip->bounds;
    // Only from the bottom: the rows left take their edges' shares as they do whole.
    const Covered &covered = Covered::forThisThread();
    pixels.setBottom(std::min(pixels.bottom(), covered.rowOf(*image) - 1));
    // Covered pixels a one-coloured fill leaves out, in the accumulator's columns.
    const QRect hole = covered.pixelsOf(*image) & pixels;
    const int holeFrom = hole.left() - pixels.left();
    const int holeTo = hole.right() + 1 - pixels.left();
    if (pixels.isEmpty() || clear)
        return true;

    Cells &cells = Cells::forThisThread();
    const int width = pixels.width();
    const int height = pixels.height();
    Accumulator accumulate(cells, width, height);
    accumulateOutline(accumulate, outline, pixels.topLeft());

    auto *bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    std::vector<QRgb> &shades = cells.shades;
    // A row's gathered pixels: their coverages, device columns (and seven more for the colours
    // worked out eight at a time), how far into its run each lies, their colours; and the
    // stretches of neighbours they make, [from, to) in the accumulator's columns.
    quint16 *rowCoverages = nullptr;
    int *rowColumns = nullptr;
    int *intoRun = nullptr;
    QRgb *rowColours = nullptr;
    std::vector<std::pair<int, int>> &stretches = cells.stretches;
    if (rowAt) {
        cells.rowCoverages.resize(size_t(width) + kMostEdgePixels);
        cells.rowColumns.resize(size_t(width) + 7);
        cells.intoRun.resize(size_t(width) + kMostEdgePixels);
        cells.rowColours.resize(size_t(width));
        rowCoverages = cells.rowCoverages.data();
        rowColumns = cells.rowColumns.data();
        intoRun = cells.intoRun.data();
        rowColours = cells.rowColours.data();
    }
    constexpr int kAhead = 4;
    for (int y = 0; y < height; ++y) {
        if (y == accumulate.bandEnd())
            accumulate.accumulateBand(y);
#if defined(__SSE2__)
        // Each row's pixels lie a page or more past the last row's, where the processor does
        // not look ahead by itself: asked for a few rows early, they are there when the blend
        // reads them. (The band's cells are in the cache already.) Past the band, where the
        // edges are not laid yet, this row's reach stands for that row's.
        if (y + kAhead < height) {
            const int known = y + kAhead < accumulate.bandEnd() ? y + kAhead : y;
            const int aheadFrom = accumulate.first(known);
            // The row's first lines: from there on the processor streams the rest itself.
            const int aheadTo = std::min({ accumulate.last(known) + 1, width - 1, aheadFrom + 63 });
            const char *pixelsAhead = reinterpret_cast<const char *>(
                bits + qsizetype(y + kAhead + pixels.top()) * stride
                + 4 * qsizetype(pixels.left()));
            for (int x = aheadFrom; x <= aheadTo; x += 16)
                _mm_prefetch(pixelsAhead + 4 * qsizetype(x), _MM_HINT_T0);
        }
#endif
        if (accumulate.first(y) > width)
            continue;
        const int deviceY = y + pixels.top();
        const QRgb colour = shadesAt ? 0 : colourAt(deviceY + 0.5);
        auto *line = reinterpret_cast<QRgb *>(bits + qsizetype(deviceY) * stride) + pixels.left();
        const bool holed = deviceY >= hole.top() && deviceY <= hole.bottom();
        if (!clip && !shadesAt) {
            layRowInColour(accumulate, y, width, line, colour, adding, holed, holeFrom, holeTo);
            continue;
        }
        const auto around = [&](int from, int to, const auto &part) __attribute__((always_inline))
        { aroundHole(from, to, holed, holeFrom, holeTo, part); };
        // Inline: an outline's edge lays a run or two a pixel wide on every row.
        const auto lay = [&](int from, int to, uint coverage) __attribute__((always_inline))
        {
            // A shade's colours are worked out for the run whole, as they come without a cover.
            if (shadesAt) {
                const int run = to - from;
                if (shades.size() < size_t(run))
                    shades.resize(size_t(run));
                (*shadesAt)(deviceY, from + pixels.left(), run, shades.data());
                shadedRun(line + from, run, shades.data(), coverage, adding);
                return;
            }
            around(from, to, [&](int partFrom, int partTo) {
                if (adding)
                    addRun(line + partFrom, partTo - partFrom, colour, coverage);
                else
                    blendRun(line + partFrom, partTo - partFrom, colour, coverage);
            });
        };
        if (!clip && rowAt) {
            // A ring's rim is nearly all edge, a pixel or two a run: the row's pixels are
            // gathered, their colours worked out in one go, and each stretch of neighbours laid
            // each pixel at its own coverage.
            int gathered = 0;
            stretches.clear();
            const auto gather = [&](int from, int count) {
                if (stretches.empty() || stretches.back().second != from)
                    stretches.emplace_back(from, from);
                stretches.back().second = from + count;
                for (int i = 0; i < count; ++i)
                    rowColumns[gathered + i] = from + i + pixels.left();
                gathered += count;
            };
            walkRow(
                accumulate,
                y,
                width,
                [&](int from, int to, uint coverage) {
                    std::fill(
                        rowCoverages + gathered, rowCoverages + gathered + (to - from), coverage);
                    for (int i = 0; i < to - from; ++i)
                        intoRun[gathered + i] = i;
                    gather(from, to - from);
                },
                [&](int from, int count, const quint16 *coverages) {
#if defined(__SSE2__)
                    // Mostly a few pixels: eight in straight wide moves (those past `count` left
                    // in the slack here, or overwritten), where a copy of a few bytes, or a loop
                    // the compiler takes for one, is a string move, slow to start.
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(rowCoverages + gathered),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(coverages)));
                    auto *runs = reinterpret_cast<__m128i *>(intoRun + gathered);
                    _mm_storeu_si128(runs, _mm_setzero_si128());
                    _mm_storeu_si128(runs + 1, _mm_setzero_si128());
                    if (count > 8) {
                        std::copy(coverages + 8, coverages + count, rowCoverages + gathered + 8);
                        std::fill(intoRun + gathered + 8, intoRun + gathered + count, 0);
                    }
#else
                    std::copy(coverages, coverages + count, rowCoverages + gathered);
                    std::fill(intoRun + gathered, intoRun + gathered + count, 0);
#endif
                    gather(from, count);
                });
            if (gathered == 0)
                continue;
            (*rowAt)(deviceY, gathered, rowColumns, intoRun, rowColours);
            int laid = 0;
            for (const auto &[from, to] : stretches) {
                shadedEach(line + from, to - from, rowColours + laid, rowCoverages + laid, adding);
                laid += to - from;
            }
            continue;
        }
        if (!clip) {
            walkRow(accumulate, y, width, lay);
            continue;
        }
        const int clipRow = deviceY - clip->bounds.top();
        const ClipRuns::Run *next = clip->runs.data() + clip->rowStarts[size_t(clipRow)];
        const ClipRuns::Run *end = clip->runs.data() + clip->rowStarts[size_t(clipRow) + 1];
        const int left = pixels.left();
        walkRow(accumulate, y, width, [&](int from, int to, uint coverage) {
            // The shape's runs come left to right, and so do the clip's.
            while (next != end && next->to <= from + left)
                ++next;
            for (const ClipRuns::Run *run = next; run != end && run->from < to + left; ++run) {
                const uint both = div255(coverage * run->coverage);
                if (both > 0)
                    lay(std::max(from, run->from - left), std::min(to, run->to - left), both);
            }
        });
    }
    cells.release();
    return true;
}

} // namespace

bool fillTallShape(QPainter &canvas, const QPainterPath &path, const QColor &colour, int fewestRows)
{
    const QRgb premultiplied = premultipliedAt(colour, canvas.opacity());
    return fillShape(canvas, path, fewestRows, qAlpha(premultiplied) == 0, [premultiplied](double) {
        return premultiplied;
    });
}

bool fillTallShapes(QPainter &canvas, std::span<const Filled> fills, int fewestRows)
{
    if (!canvas.testRenderHint(QPainter::Antialiasing)
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QImage *image = rasterImage(canvas);
    const QTransform transform = canvas.deviceTransform();
    const ClipRuns *clip = nullptr;
    if (!image || transform.type() > QTransform::TxShear || !clipRunsOf(canvas, *image, clip)
        || clip)
        return false;
    // Each shape's edges in memory of its own, all of them before any is laid.
    thread_local std::deque<Cells> kept;
    while (kept.size() < fills.size())
        kept.emplace_back();
    struct Planned
    {
        QRgb colour;
        QRect pixels;
        QRect hole;
        std::optional<Accumulator> accumulate;
    };
    std::vector<Planned> planned(fills.size());
    const Covered &covered = Covered::forThisThread();
    Outline &outline = Outline::forThisThread();
    int top = image->height();
    int bottom = -1;
    for (size_t i = 0; i < fills.size(); ++i) {
        // As fillShape asks of each.
        const QPainterPath &path = fills[i].path;
        if (path.isEmpty() || !(transform.mapRect(path.controlPointRect()).height() >= fewestRows)
            || !flatInDevice(path, transform, outline) || outline.points.empty())
            return false;
        const QRectF bounds = outlineBounds(outline);
        if (bounds.isNull() || bounds.height() < fewestRows)
            return false;
        Planned &plan = planned[i];
        plan.colour = premultipliedAt(fills[i].colour, canvas.opacity());
        plan.pixels = bounds.toAlignedRect().adjusted(-1, -1, 1, 1) & image->rect();
        plan.pixels.setBottom(std::min(plan.pixels.bottom(), covered.rowOf(*image) - 1));
        if (plan.pixels.isEmpty() || qAlpha(plan.colour) == 0) {
            plan.pixels = QRect();
            continue;
        }
        plan.hole = covered.pixelsOf(*image) & plan.pixels;
        plan.accumulate.emplace(kept[i], plan.pixels.width(), plan.pixels.height());
        accumulateOutline(*plan.accumulate, outline, plan.pixels.topLeft());
        top = std::min(top, plan.pixels.top());
        bottom = std::max(bottom, plan.pixels.bottom());
    }

    auto *bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    for (int deviceY = top; deviceY <= bottom; ++deviceY) {
        auto *row = reinterpret_cast<QRgb *>(bits + qsizetype(deviceY) * stride);
        for (Planned &plan : planned) {
            if (deviceY < plan.pixels.top() || deviceY > plan.pixels.bottom())
                continue;
            Accumulator &accumulate = *plan.accumulate;
            const int y = deviceY - plan.pixels.top();
            if (y == accumulate.bandEnd())
                accumulate.accumulateBand(y);
            const int width = plan.pixels.width();
            if (accumulate.first(y) > width)
                continue;
            const bool holed = deviceY >= plan.hole.top() && deviceY <= plan.hole.bottom();
            layRowInColour(accumulate,
                           y,
                           width,
                           row + plan.pixels.left(),
                           plan.colour,
                           false,
                           holed,
                           plan.hole.left() - plan.pixels.left(),
                           plan.hole.right() + 1 - plan.pixels.left());
        }
    }
    for (size_t i = 0; i < fills.size(); ++i)
        kept[i].release();
    return true;
}

bool shadeTallShape(QPainter &canvas,
                    const QPainterPath &path,
                    const QColor &top,
                    const QColor &bottom,
                    int fewestRows)
{
    // Down the path's bounds, upright in the device too; anything else is Qt's.
    const QTransform transform = canvas.deviceTransform();
    if (transform.type() > QTransform::TxScale)
        return false;
    const QRectF bounds = path.boundingRect();
    const double from = transform.map(QPointF(bounds.center().x(), bounds.top())).y();
    const double to = transform.map(QPointF(bounds.center().x(), bounds.bottom())).y();
    if (!(to > from))
        return false;
    const double opacity = canvas.opacity();
    return fillShape(canvas, path, fewestRows, false, [&](double y) {
        const double t = std::clamp((y - from) / (to - from), 0.0, 1.0);
        const auto channel = [t](float a, float b) { return float(a + (b - a) * t); };
        const QColor colour = QColor::fromRgbF(channel(top.redF(), bottom.redF()),
                                               channel(top.greenF(), bottom.greenF()),
                                               channel(top.blueF(), bottom.blueF()),
                                               channel(top.alphaF(), bottom.alphaF()));
        return premultipliedAt(colour, opacity);
    });
}

bool shadeTallShapeBy(QPainter &canvas,
                      const QPainterPath &path,
                      const RunShades &shades,
                      int fewestRows,
                      const RowShades *row)
{
    return fillShape(
        canvas, path, fewestRows, false, [](double) { return QRgb(0); }, &shades, row);
}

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

int rowsCoveredFrom(const QPainter &canvas, const QPainterPath &band)
{
    constexpr int kNone = std::numeric_limits<int>::max();
    const QImage *image = rasterImage(canvas);
    const QTransform transform = canvas.deviceTransform();
    if (!image || canvas.hasClipping() || canvas.opacity() < 1
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver
        || transform.type() > QTransform::TxScale || !(transform.m11() > 0)
        || !(transform.m22() > 0))
        return kNone;
    std::vector<QPointF> points;
    for (int i = 0; i < band.elementCount(); ++i) {
        const QPainterPath::Element element = band.elementAt(i);
        if (element.isMoveTo() != (i == 0) || element.isCurveTo())
            return kNone;
        points.push_back(transform.map(QPointF(element.x, element.y)));
    }
    // A closed band ends where it began.
    if (points.size() > 1 && points.back() == points.front())
        points.pop_back();
    if (points.size() < 4)
        return kNone;
    const double width = image->width();
    const double height = image->height();
    const QPointF downLeft = points.front();
    const QPointF downRight = points.back();
    // Its sides lie outside the image's columns, its bottom below its rows.
    if (!(downLeft.x() <= 0 && points[1].x() <= 0 && points[points.size() - 2].x() >= width
          && downRight.x() >= width && downLeft.y() >= height && downRight.y() >= height))
        return kNone;
    // A ridge going only rightwards lies at or above its lowest point all across.
    double lowest = points[1].y();
    for (size_t i = 2; i + 1 < points.size(); ++i) {
        if (!(points[i].x() >= points[i - 1].x()))
            return kNone;
        lowest = std::max(lowest, points[i].y());
    }
    if (!std::isfinite(lowest))
        return kNone;
    return int(std::ceil(std::clamp(lowest, 0.0, height)));
}

CoveredLater::CoveredLater(QPainter &canvas, int row)
{
    enter(canvas, row, nullptr);
}

CoveredLater::CoveredLater(QPainter &canvas, const QRect &pixels)
{
    enter(canvas, std::numeric_limits<int>::max(), &pixels);
}

void CoveredLater::enter(QPainter &canvas, int row, const QRect *pixels)
{
    Covered &covered = Covered::forThisThread();
    _image = covered.image;
    _row = covered.row;
    _pixels = covered.pixels;
    const QImage *image = rasterImage(canvas);
    if (!image)
        return;
    const bool same = covered.image == image->constBits();
    covered.image = image->constBits();
    covered.row = std::min(row, same ? _row : std::numeric_limits<int>::max());
    covered.pixels = pixels ? *pixels : same ? _pixels : QRect();
}

CoveredLater::~CoveredLater()
{
    Covered &covered = Covered::forThisThread();
    covered.image = _image;
    covered.row = _row;
    covered.pixels = _pixels;
}

bool samePath(const QPainterPath &a, const QPainterPath &b)
{
    if (a.fillRule() != b.fillRule() || a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element e = a.elementAt(i);
        const QPainterPath::Element f = b.elementAt(i);
        if (e.type != f.type || e.x != f.x || e.y != f.y)
            return false;
    }
    return true;
}

} // namespace df::scenes
