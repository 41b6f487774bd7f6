/*
 * Scales pictures by area averaging or with a cubic kernel. Both public functions share resample()
 * and differ only in the function that lists which source pixels, with what weights, make up a
 * result pixel. resample() asks for these lists once for the columns and once for the rows,
 * resamples each source row across as it is first needed, and sums the finished rows into result
 * rows.
 */
#include "df_picture/resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace df {
namespace {

// How one result column (or row) is made of source columns: weights summing to 1.
struct Tap
{
    // Sources never decrease within one list; resample() takes the first and last as the range of
    // rows it must hold.
    int source;
    float weight;
};
using Taps = std::vector<std::vector<Tap>>;

// A source pixel's weight is the share of the result pixel it covers. From 5 to 2 the scale is
// 2.5: result 0 takes sources 0 and 1 at 0.4 each and source 2 at 0.2, and result 1 takes the
// other half of source 2.
Taps boxTaps(int from, int to)
{
    const double scale = double(from) / to; // source pixels per result pixel
    Taps taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale;
        // Rounding in the product could put the end slightly past the last source pixel.
        const double end = std::min<double>(from, (i + 1) * scale);
        for (int s = int(std::floor(begin)); s < end && s < from; ++s) {
            const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
            if (covered > 0)
                taps[std::size_t(i)].push_back({ s, float(covered / scale) });
        }
    }
    return taps;
}

// A cubic convolution kernel: 1 at distance 0, 0.5625 at 0.5, 0 at 1, -0.0625 at 1.5 and 0 from 2
// on. The negative part keeps edges sharp but can push sums outside the range of the source.
double keys(double x)
{
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x <= 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

Taps cubicTaps(int from, int to)
{
    const double scale = double(to) / from;
    // Shrinking to half doubles the kernel's width, so that all source pixels contribute and none
    // are skipped.
    const double stretch = scale < 1 ? 1 / scale : 1; // the kernel's widening when shrinking
    const double radius = 2 * stretch;
    Taps taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        // Pixel centres are matched, not corners: from 4 to 2, result 0 is centred at 0.5, midway
        // between sources 0 and 1.
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - radius)) + 1;
        const int last = int(std::ceil(centre + radius)) - 1;
        double total = 0;
        std::vector<Tap> &row = taps[std::size_t(i)];
        for (int s = first; s <= last; ++s) {
            const double weight = keys((s - centre) / stretch);
            if (weight == 0)
                continue;
            // Positions beyond the border repeat the edge pixel, so one source may appear several
            // times in a list.
            row.push_back({ std::clamp(s, 0, from - 1), float(weight) });
            total += weight;
        }
        // The sampled weights sum to roughly the stretch, not to 1; without this division a shrunk
        // picture would come out too bright.
        for (Tap &tap : row)
            tap.weight = float(tap.weight / total);
    }
    return taps;
}

// One source row as alpha-premultiplied floats. Reads 8-bit RGBA and Qt's 32-bit ARGB
// directly, so a large decoded picture is not converted whole before it is shrunk.
void loadRow(const QImage &image, int y, float *out)
{
    const uchar *line = image.constScanLine(y);
    const bool rgba = image.format() == QImage::Format_RGBA8888;
    const bool opaque = image.format() == QImage::Format_RGB32;
    for (int x = 0; x < image.width(); ++x, out += 4) {
        float r, g, b, a;
        if (rgba) {
            r = line[x * 4];
            g = line[x * 4 + 1];
            b = line[x * 4 + 2];
            a = line[x * 4 + 3];
        } else {
            const QRgb p = reinterpret_cast<const QRgb *>(line)[x];
            r = qRed(p);
            g = qGreen(p);
            b = qBlue(p);
            // The fourth byte of RGB32 carries no alpha, so it is not read.
            a = opaque ? 255 : qAlpha(p);
        }
        // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding
        // into the edges.
        const float k = a / 255.0f;
        out[0] = r * k;
        out[1] = g * k;
        out[2] = b * k;
        out[3] = a;
    }
}

// Separable resampling on alpha-premultiplied floats. Result rows are made in order from a
// small ring of source rows already resampled across, so no picture-sized float buffer is
// needed: the taps of consecutive result rows move forward through the source.
QImage resample(const QImage &source, QSize size, const std::function<Taps(int, int)> &tapsFor)
{
    // These are the formats loadRow() can read; others, premultiplied ones included, are converted
    // first.
    const bool direct = source.format() == QImage::Format_RGBA8888
        || source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    const QImage image = direct ? source : source.convertToFormat(QImage::Format_RGBA8888);
    const int width = size.width();
    const int height = size.height();
    const Taps across = tapsFor(image.width(), width);
    const Taps down = tapsFor(image.height(), height);

    // The ring holds the widest range of source rows that a single result row needs.
    std::size_t ringRows = 1;
    for (const std::vector<Tap> &taps : down) {
        if (!taps.empty())
            ringRows = std::max<std::size_t>(
                ringRows, std::size_t(taps.back().source - taps.front().source + 1));
    }
    const std::size_t rowFloats = std::size_t(width) * 4;
    std::vector<float> ring(ringRows * rowFloats);
    std::vector<float> sourceRow(std::size_t(image.width()) * 4);
    std::vector<float> sum(rowFloats);
    int resampledUpTo = -1;

    QImage result(size, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap &vertical : down[std::size_t(y)]) {
            // Each source row is loaded once and in order, even if several result rows use it.
            while (resampledUpTo < vertical.source) {
                ++resampledUpTo;
                loadRow(image, resampledUpTo, sourceRow.data());
                // With three ring rows, source row 5 goes to slot 2 and replaces row 2, which no
                // result row needs any more.
                float *out = &ring[std::size_t(resampledUpTo) % ringRows * rowFloats];
                for (int x = 0; x < width; ++x) {
                    float r = 0, g = 0, b = 0, a = 0;
                    for (const Tap &tap : across[std::size_t(x)]) {
                        const float *p = &sourceRow[std::size_t(tap.source) * 4];
                        r += p[0] * tap.weight;
                        g += p[1] * tap.weight;
                        b += p[2] * tap.weight;
                        a += p[3] * tap.weight;
                    }
                    out[x * 4] = r;
                    out[x * 4 + 1] = g;
                    out[x * 4 + 2] = b;
                    out[x * 4 + 3] = a;
                }
            }
            const float *row = &ring[std::size_t(vertical.source) % ringRows * rowFloats];
            for (std::size_t i = 0; i < rowFloats; ++i)
                sum[i] += row[i] * vertical.weight;
        }
        uchar *line = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Values are clamped to 0..255 first, so adding a half rounds halves up.
            const float alpha = std::clamp(sum[std::size_t(x) * 4 + 3], 0.0f, 255.0f);
            const int a = int(alpha + 0.5f);
            // The unrounded alpha undoes the weighting. An opaque 200 averaged with a transparent
            // pixel gives 100 at alpha 127.5, and 100 * 255 / 127.5 is 200 again. Where alpha
            // rounds to 0 the colour is set to 0, which avoids dividing by almost nothing.
            const float unpremultiply = a == 0 ? 0.0f : 255.0f / alpha;
            for (int c = 0; c < 3; ++c) {
                const float value = sum[std::size_t(x) * 4 + c] * unpremultiply;
                line[x * 4 + c] = uchar(int(std::clamp(value, 0.0f, 255.0f) + 0.5f));
            }
            line[x * 4 + 3] = uchar(a);
        }
    }
    return result;
}

} // namespace

// The weights are never negative, so results stay within the range of the source pixels.
QImage areaAverage(const QImage &source, QSize size)
{
    return resample(source, size, boxTaps);
}

// Keeps more detail than averaging, but can overshoot beside hard edges, where the clamp in
// resample() takes effect.
QImage cubicResize(const QImage &source, QSize size)
{
    return resample(source, size, cubicTaps);
}

} // namespace df
