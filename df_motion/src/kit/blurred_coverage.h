#pragma once
// A blurred fill's coverage as numbers: the shape's alpha blurred by three boxes along its rows
// and down its columns, then scaled up and coloured, in memory each thread reuses.

#include "df_motion/kit/pixels.h"
#include "kit/blurred_rows.h"
#include "kit/linear_shades.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace df::kit::blurred {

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

#ifdef __GNUC__
// Four floats side by side; each lane rounds as a float alone does.
using FourFloats = float __attribute__((vector_size(16)));
using FourInts = int __attribute__((vector_size(16)));
#endif

// One row's step of the box blur down the columns: the running sums take the incoming row (if
// any) and drop the outgoing one kept in `slot` (if any), the row moves into `slot`, and its
// place takes the sums scaled. Each column adds in the same order as alone, four at a time
// where the compiler has vector types.
template<typename Value>
inline void slideColumnsAt(float *sum,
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
    const auto store
        = [i](float *to, const Value &value) { std::memcpy(to + i, &value, sizeof value); };
    Value s = load(sum);
    if (incoming)
        s += load(incoming);
    if (outgoing)
        s -= load(outgoing);
    store(slot, load(row));
    store(row, s * scale);
    store(sum, s);
}

inline void slideColumns(float *sum,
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

    int width() const
    {
        return _width;
    }
    const QRgb *shades() const
    {
        return _shades.data();
    }
    // Whether every level the coverage reaches is below 64.
    bool fewLevels() const
    {
        return _fewLevels;
    }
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
    float *row(int y)
    {
        return _values.data() + size_t(y) * size_t(_width);
    }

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

} // namespace df::kit::blurred
