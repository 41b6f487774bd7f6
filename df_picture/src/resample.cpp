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
    int source;
    float weight;
};
using Taps = std::vector<std::vector<Tap>>;

Taps boxTaps(int from, int to)
{
    const double scale = double(from) / to; // source pixels per result pixel
    Taps taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(from, (i + 1) * scale);
        for (int s = int(std::floor(begin)); s < end && s < from; ++s) {
            const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
            if (covered > 0)
                taps[std::size_t(i)].push_back({ s, float(covered / scale) });
        }
    }
    return taps;
}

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
    const double stretch = scale < 1 ? 1 / scale : 1; // the kernel's widening when shrinking
    const double radius = 2 * stretch;
    Taps taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - radius)) + 1;
        const int last = int(std::ceil(centre + radius)) - 1;
        double total = 0;
        std::vector<Tap> &row = taps[std::size_t(i)];
        for (int s = first; s <= last; ++s) {
            const double weight = keys((s - centre) / stretch);
            if (weight == 0)
                continue;
            row.push_back({ std::clamp(s, 0, from - 1), float(weight) });
            total += weight;
        }
        for (Tap &tap : row)
            tap.weight = float(tap.weight / total);
    }
    return taps;
}

// Separable resampling on alpha-premultiplied floats: each source row is resampled across once
// and added into the result rows it feeds.
QImage resample(const QImage &source, QSize size, const std::function<Taps(int, int)> &tapsFor)
{
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    const int width = size.width();
    const int height = size.height();
    const Taps across = tapsFor(rgba.width(), width);
    const Taps down = tapsFor(rgba.height(), height);

    // For each source row, the result rows it feeds and with what weight.
    std::vector<std::vector<Tap>> feeds(std::size_t(rgba.height()));
    for (int y = 0; y < height; ++y) {
        for (const Tap &tap : down[std::size_t(y)])
            feeds[std::size_t(tap.source)].push_back({ y, tap.weight });
    }

    std::vector<float> sums(std::size_t(width) * std::size_t(height) * 4, 0.0f);
    std::vector<float> row(std::size_t(width) * 4);
    std::vector<float> premultiplied(std::size_t(rgba.width()) * 4);
    for (int sy = 0; sy < rgba.height(); ++sy) {
        if (feeds[std::size_t(sy)].empty())
            continue;
        const uchar *line = rgba.constScanLine(sy);
        for (int x = 0; x < rgba.width(); ++x) {
            const float alpha = line[x * 4 + 3];
            for (int c = 0; c < 3; ++c)
                premultiplied[std::size_t(x * 4 + c)] = line[x * 4 + c] * alpha / 255.0f;
            premultiplied[std::size_t(x * 4 + 3)] = alpha;
        }
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (const Tap &tap : across[std::size_t(x)]) {
                const float *p = &premultiplied[std::size_t(tap.source) * 4];
                r += p[0] * tap.weight;
                g += p[1] * tap.weight;
                b += p[2] * tap.weight;
                a += p[3] * tap.weight;
            }
            float *out = &row[std::size_t(x) * 4];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
        for (const Tap &feed : feeds[std::size_t(sy)]) {
            float *out = &sums[std::size_t(feed.source) * std::size_t(width) * 4];
            for (std::size_t i = 0; i < row.size(); ++i)
                out[i] += row[i] * feed.weight;
        }
    }

    QImage result(size, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar *line = result.scanLine(y);
        const float *in = &sums[std::size_t(y) * std::size_t(width) * 4];
        for (int x = 0; x < width; ++x) {
            const float alpha = std::clamp(in[x * 4 + 3], 0.0f, 255.0f);
            const int a = int(std::lround(alpha));
            for (int c = 0; c < 3; ++c) {
                const float value = a == 0 ? 0.0f : in[x * 4 + c] * 255.0f / alpha;
                line[x * 4 + c] = uchar(std::lround(std::clamp(value, 0.0f, 255.0f)));
            }
            line[x * 4 + 3] = uchar(a);
        }
    }
    return result;
}

} // namespace

QImage areaAverage(const QImage &source, QSize size)
{
    return resample(source, size, boxTaps);
}

QImage cubicResize(const QImage &source, QSize size)
{
    return resample(source, size, cubicTaps);
}

} // namespace df
