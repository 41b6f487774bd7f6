#include "df_motion/kit/layer_cache.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <cmath>

namespace df::kit {
namespace {

// A pixel of room round the drawing, so smoothing at the edges has transparent neighbours.
constexpr int kPad = 2;
// Images are made at scales in steps of 1/64: views of nearly equal size share them, and an
// image is stretched by at most half a percent.
constexpr double kScaleStep = 64;

double scaleOf(const QTransform &t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// The smallest rectangle holding every pixel that is not fully transparent, grown by the
// padding so smoothing at its edges still has transparent neighbours.
QRect coverage(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom))
        .adjusted(-kPad, -kPad, kPad, kPad)
        .intersected(image.rect());
}

} // namespace

LayerCache::LayerCache(qint64 budget)
    : _budget(budget)
{ }

LayerCache &LayerCache::instance()
{
    static LayerCache cache;
    return cache;
}

bool LayerCache::usesImages(const QPainter &canvas)
{
    const QPaintEngine *engine = canvas.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster;
}

void LayerCache::clear()
{
    _entries.clear();
    _bytes = 0;
}

void LayerCache::paint(QPainter &canvas,
                       const QString &key,
                       const QRectF &area,
                       const std::function<void(QPainter &)> &draw,
                       const QTransform &place)
{
    const double scale
        = std::max(1.0, std::round(scaleOf(canvas.deviceTransform()) * kScaleStep)) / kScaleStep;
    if (!usesImages(canvas) || area.isEmpty()) {
        canvas.save();
        canvas.setTransform(place, true);
        draw(canvas);
        canvas.restore();
        return;
    }
    const Entry &entry = entryFor(key, scale, canvas, area, draw);
    if (entry.image.isNull())
        return; // the drawing left everything transparent
    canvas.save();
    canvas.setTransform(place, true);
    canvas.translate(area.topLeft());
    canvas.scale(1 / scale, 1 / scale);
    canvas.translate(entry.offset.x() - kPad, entry.offset.y() - kPad);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(QPointF(0, 0), entry.image);
    canvas.restore();
}

const LayerCache::Entry &LayerCache::entryFor(const QString &key,
                                              double scale,
                                              const QPainter &canvas,
                                              const QRectF &area,
                                              const std::function<void(QPainter &)> &draw)
{
    const QString full = key + u'@' + QString::number(scale);
    ++_clock;
    if (auto it = _entries.find(full); it != _entries.end()) {
        it->used = _clock;
        return *it;
    }

    QImage image(int(std::ceil(area.width() * scale)) + 2 * kPad,
                 int(std::ceil(area.height() * scale)) + 2 * kPad,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Same resolution as the canvas, so text given in points keeps its size.
    image.setDotsPerMeterX(qRound(canvas.device()->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(canvas.device()->logicalDpiY() / 0.0254));
    {
        QPainter layer(&image);
        layer.setRenderHints(canvas.renderHints());
        layer.setFont(canvas.font());
        layer.translate(kPad, kPad);
        layer.scale(scale, scale);
        layer.translate(-area.topLeft());
        draw(layer);
    }
    ++_renders;
    // Transparent margins would still cost a blend on every frame: keep only what is drawn.
    const QRect covered = coverage(image);
    Entry entry { covered.isEmpty() ? QImage() : image.copy(covered), covered.topLeft(), _clock };

    const qint64 size = entry.image.sizeInBytes();
    while (!_entries.isEmpty() && _bytes + size > _budget) {
        auto oldest = _entries.begin();
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        _bytes -= oldest->image.sizeInBytes();
        _entries.erase(oldest);
    }
    _bytes += size;
    return *_entries.insert(full, std::move(entry));
}

} // namespace df::kit
