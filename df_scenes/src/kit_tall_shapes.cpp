// Tall shapes filled by covered area, row by row, their curves flattened first: each row's runs
// of pixels laid straight into the image, one colour or shaded, clipped or with what is covered
// later left out.

#include "kit_tall_shapes.h"

#include "kit_tall_accumulator.h"
#include "kit_tall_fill.h"
#include "kit_tall_outline.h"
#include "kit_tall_runs.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <deque>
#include <df_motion/kit/pixels.h>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace df::scenes {

using kit::rasterImage;
using tall::Accumulator;
using tall::addRun;
using tall::blendEach;
using tall::blendRun;
using tall::Cells;
using tall::fillShape;
using tall::flatInDevice;
using tall::nextTouched;
using tall::Outline;
using tall::outlineBounds;
using tall::RowAgain;
using tall::RowColour;
using tall::shadedEach;
using tall::shadedRun;

namespace {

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

QRgb premultipliedAt(const QColor &colour, double opacity)
{
    return qPremultiply(QColor::fromRgbF(colour.redF(),
                                         colour.greenF(),
                                         colour.blueF(),
                                         float(std::clamp(opacity * colour.alphaF(), 0.0, 1.0)))
                            .rgba());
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
    const bool keeping = y > 0 && accumulate.first(y - 1) == from && accumulate.last(y - 1) == last
        && again.keep(cells, from, last);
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

} // namespace

bool tall::fillShape(QPainter &canvas,
                     const QPainterPath &path,
                     int fewestRows,
                     bool clear,
                     const RowColour &colourAt,
                     const RunShades *shadesAt,
                     const RowShades *rowAt)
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
        {
            aroundHole(from, to, holed, holeFrom, holeTo, part);
        };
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
