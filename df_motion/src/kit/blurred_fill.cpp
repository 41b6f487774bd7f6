#include "df_motion/kit/blurred_fill.h"

#include "df_motion/kit/group_layer.h"
#include "kit/linear_shades.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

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
    std::vector<float> ring;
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
        const size_t bytes = (values.capacity() + ring.capacity()) * sizeof(float)
            + shape.capacity() + soft.capacity();
        if (bytes > kKeptBytes)
            *this = Scratch();
    }
};

// A shape's coverage as numbers, so the three blurs and the scaling round only once, at the
// end: rounding to 8 bits between the steps loses the faint reaches of a wide blur, and with
// them its mass (Qt's own scaled drawing rounds down, and loses it too).
class Coverage
{
public:
    // The image's alpha times the colour's opacity; pixels come out in the colour, premultiplied.
    Coverage(const QImage &image, const QColor &colour, Scratch &scratch)
        : _width(image.width())
        , _height(image.height())
        , _scratch(scratch)
        , _values(scratch.values)
    {
        _values.resize(size_t(_width) * size_t(_height));
        const auto alpha = float(colour.alphaF());
        const QRgb opaque = colour.rgb();
        for (int a = 0; a < 256; ++a)
            _shades[size_t(a)]
                = qPremultiply(qRgba(qRed(opaque), qGreen(opaque), qBlue(opaque), a));
        for (int y = 0; y < _height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            float *out = row(y);
            // The colour's own opacity goes in here, so each pixel needs a lookup only.
            for (int x = 0; x < _width; ++x)
                out[x] = float(qAlpha(line[x])) * alpha;
        }
    }

    // One box blur along each row, with transparency beyond the ends.
    void blurRows(int radius)
    {
        if (radius <= 0)
            return;
        const float scale = 1.0f / float(2 * radius + 1);
        std::vector<float> line(static_cast<size_t>(_width));
        for (int y = 0; y < _height; ++y) {
            float *out = row(y);
            std::copy_n(out, line.size(), line.begin());
            float sum = 0;
            for (int i = 0; i < std::min(radius, _width); ++i)
                sum += line[size_t(i)];
            for (int i = 0; i < _width; ++i) {
                const int incoming = i + radius;
                const int outgoing = i - radius - 1;
                if (incoming < _width)
                    sum += line[size_t(incoming)];
                if (outgoing >= 0)
                    sum -= line[size_t(outgoing)];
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
            float *slot = ring.data() + size_t(y) % kept * rowSize;
            if (incoming < _height) {
                const float *in = row(incoming);
                for (size_t i = 0; i < rowSize; ++i)
                    sum[i] += in[i];
            }
            // The outgoing row's slot is the one this row takes next.
            if (outgoing >= 0)
                for (size_t i = 0; i < rowSize; ++i)
                    sum[i] -= slot[i];
            float *out = row(y);
            std::copy_n(out, rowSize, slot);
            for (size_t i = 0; i < rowSize; ++i)
                out[i] = sum[i] * scale;
        }
    }

    // The part `part` of the pixels scaled up `factor` times (in scaled-up pixels), with
    // bilinear filtering, rounded to 8 bits.
    QImage scaledUp(int factor, QRect part, const LinearShades *gradient, QPoint at)
    {
        const int width = part.width();
        const int height = part.height();
        QImage image = Scratch::imageOver(_scratch.soft, width, height);
        // Where each output column samples: the source column left of it and the weight of
        // the one right of it.
        std::vector<int> left(static_cast<size_t>(width));
        std::vector<float> weight(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            std::tie(left[size_t(x)], weight[size_t(x)]) = sample(part.x() + x, factor, _width);
        // One more at the end, the last again, so the right neighbour needs no bounds check.
        std::vector<float> blended(size_t(_width) + 1);
        for (int y = 0; y < height; ++y) {
            const auto [top, down] = sample(part.y() + y, factor, _height);
            const float *a = row(top);
            const float *b = row(std::min(top + 1, _height - 1));
            for (size_t i = 0; i < size_t(_width); ++i)
                blended[i] = a[i] + (b[i] - a[i]) * down;
            blended[size_t(_width)] = blended[size_t(_width) - 1];
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            const float *values = blended.data();
            const int *from = left.data();
            const float *towards = weight.data();
            if (gradient) {
                double share
                    = gradient->first + gradient->across * at.x() + gradient->down * (at.y() + y);
                for (int x = 0; x < width; ++x, share += gradient->across) {
                    const float p = values[from[x]];
                    const float q = values[from[x] + 1];
                    out[x] = byteMul(gradient->at(share), alphaOf(p + (q - p) * towards[x]));
                }
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const float p = values[from[x]];
                const float q = values[from[x] + 1];
                out[x] = _shades[alphaOf(p + (q - p) * towards[x])];
            }
        }
        return image;
    }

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

    // An alpha of 0..255, rounded; values stay within 0..255 but for float error, and adding a
    // half and truncating rounds.
    static uint alphaOf(float value) { return uint(std::clamp(int(value + 0.5f), 0, 255)); }

    int _width;
    int _height;
    // The colour at each 8-bit alpha, premultiplied.
    std::array<QRgb, 256> _shades {};
    Scratch &_scratch;
    std::vector<float> &_values;
};

} // namespace

void fillBlurred(QPainter &canvas, const QPainterPath &path, const QBrush &brush, double sigma)
{
    if (!canvas.isActive() || path.isEmpty())
        return;
    if (!(sigma > 0)) {
        canvas.fillPath(path, brush);
        return;
    }
    const QTransform device = canvas.deviceTransform();
    // The blur turns and scales with the shape: its sigma in device pixels follows the area
    // scale of the transform, the same in every direction.
    const double deviceSigma
        = std::min(kLargestSigma, sigma * std::sqrt(std::abs(device.determinant())));
    if (!(deviceSigma > 0) || !std::isfinite(deviceSigma))
        return;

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
        return;
    const QRect pixels
        = QRectF(area.topLeft() / reduction, area.size() / reduction).toAlignedRect();
    if (pixels.isEmpty())
        return;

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

    Coverage blurred(image, plain ? brush.color() : QColor(Qt::white), scratch);
    for (const int radius : imageRadii) {
        blurred.blurRows(radius);
        blurred.blurColumns(radius);
    }
    // Scaled up, only what the canvas can show: a wide blur reaches far past it.
    const QRect target
        = QRect(pixels.topLeft() * reduction, pixels.size() * reduction) & reachablePixels(canvas);
    if (target.isEmpty()) {
        scratch.release();
        return;
    }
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
        const QPoint origin = pixels.topLeft() * reduction;
        for (int top = target.top(); top <= target.bottom(); top += kBandRows) {
            const QRect band(
                target.left(), top, target.width(), std::min(kBandRows, target.bottom() + 1 - top));
            canvas.drawImage(
                band.topLeft(),
                coloured(
                    blurred.scaledUp(reduction, band.translated(-origin), shades, band.topLeft()),
                    band.topLeft()));
        }
    }
    canvas.restore();
    scratch.release();
}

} // namespace df::kit
