#include "df_motion/kit/blurred_fill.h"

#include "df_motion/kit/group_layer.h"
#include "df_motion/kit/pixels.h"
#include "kit/blurred_coverage.h"
#include "kit/blurred_rows.h"
#include "kit/linear_shades.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

namespace df::kit {

using blurred::Coverage;
using blurred::Scratch;
#ifdef DF_WIDE_ROWS
using blurred::Columns;
using blurred::JoinedRow;
using blurred::layOverWideRow;
#endif
using blurred::layRow;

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
                return reinterpret_cast<QRgb *>(
                           bits + qsizetype(band.top() + y) * direct->bytesPerLine())
                    + band.left();
            };
            const bool add = mode == QPainter::CompositionMode_Plus;
            if (direct && (plain || shades)) {
                blurred.scaledUp(
                    reduction,
                    band.translated(-origin),
                    shades,
                    band.topLeft(),
                    [&](int y, const QRgb *row) { layRow(lineAt(y), row, band.width(), add); });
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
                layRow(lineAt(y),
                       reinterpret_cast<const QRgb *>(soft.constScanLine(y)),
                       band.width(),
                       add);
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
