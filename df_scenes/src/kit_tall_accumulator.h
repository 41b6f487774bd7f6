#pragma once
// The tall shapes' fills by covered area: every edge adds, to the cells it crosses, the signed
// share of each cell's height it passes and where it passes it; a running sum along a row then
// gives each pixel's covered share. The accumulator of those shares, a band of rows at a time, in
// memory each thread reuses.

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace df::scenes::tall {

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
inline int upTo(double value)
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

} // namespace df::scenes::tall
