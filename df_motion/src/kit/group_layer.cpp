#include "df_motion/kit/group_layer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>

namespace df::kit {
namespace {

// The device's extent in device pixels. Images and pixmaps report their size in pixels already;
// widgets and other devices in device-independent units.
QRectF devicePixels(const QPaintDevice &device)
{
    const QSizeF size(device.width(), device.height());
    switch (device.devType()) {
    case QInternal::Image:
    case QInternal::Pixmap:
        return QRectF(QPointF(), size);
    default:
        return QRectF(QPointF(), size * device.devicePixelRatioF());
    }
}

// The device pixels a layer over the canvas covers: its clip's, or the whole device's.
QRect layerPixels(const QPainter &canvas)
{
    QRectF area = devicePixels(*canvas.device());
    if (canvas.hasClipping())
        area &= canvas.deviceTransform().mapRect(canvas.clipBoundingRect());
    return area.toAlignedRect();
}

// What the layer's painter takes over from the canvas. Read on the canvas's thread, so the
// layer can be painted on another.
struct LayerSetup
{
    QRect pixels;
    QTransform toLayer;
    QPainter::RenderHints hints;
    QFont font;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;

    explicit LayerSetup(const QPainter &canvas)
        : pixels(layerPixels(canvas))
        , toLayer(canvas.deviceTransform() * QTransform::fromTranslate(-pixels.x(), -pixels.y()))
        , hints(canvas.renderHints())
        , font(canvas.font())
        // Same resolution as the device, so fonts given in points keep their size.
        , dotsPerMeterX(qRound(canvas.device()->logicalDpiX() / 0.0254))
        , dotsPerMeterY(qRound(canvas.device()->logicalDpiY() / 0.0254))
    { }

    // A transparent image over the layer's pixels.
    QImage blank() const
    {
        QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        return layer;
    }

    // Runs `draw` on `target`, an image whose top-left pixel is the layer's.
    void paint(QImage &target, const std::function<void(QPainter &)> &draw) const
    {
        target.setDotsPerMeterX(dotsPerMeterX);
        target.setDotsPerMeterY(dotsPerMeterY);
        QPainter group(&target);
        group.setRenderHints(hints);
        group.setFont(font);
        group.setTransform(toLayer);
        draw(group);
    }
};

// The image the canvas paints on, when it paints on one directly and without a clip.
QImage *unclippedImage(const QPainter &canvas)
{
    QPaintDevice *device = canvas.device();
    if (device->devType() != QInternal::Image || canvas.paintEngine()->paintDevice() != device
        || canvas.hasClipping())
        return nullptr;
    return static_cast<QImage *>(device);
}

// Lays the layer's pixels one to one onto the device pixels it was drawn for.
void layOnto(QPainter &canvas, const QImage &layer, QPoint at, double opacity)
{
    canvas.save();
    canvas.resetTransform();
    const QTransform deviceScale = canvas.deviceTransform();
    canvas.setTransform(QTransform::fromTranslate(at.x(), at.y()) * deviceScale.inverted());
    // Nothing is scaled here; without smoothing Qt copies the pixels in one pass.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setOpacity(canvas.opacity() * opacity);
    canvas.drawImage(QPointF(0, 0), layer);
    canvas.restore();
}

} // namespace

void paintGroup(QPainter &canvas, double opacity, const std::function<void(QPainter &)> &draw)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0 || !canvas.isActive())
        return;
    const LayerSetup setup(canvas);
    if (setup.pixels.isEmpty())
        return;
    QImage layer = setup.blank();
    setup.paint(layer, draw);
    layOnto(canvas, layer, setup.pixels.topLeft(), opacity);
}

void paintInOnePiece(QPainter &canvas, const std::function<void(QPainter &)> &draw)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const QPaintEngine *engine = canvas.paintEngine();
    const bool aside = canvas.isActive() && engine && engine->type() == QPaintEngine::Raster
        && canvas.opacity() == 1.0
        && canvas.compositionMode() == QPainter::CompositionMode_SourceOver
        && !pool->contains(QThread::currentThread());
    if (!aside) {
        draw(canvas);
        return;
    }
    const LayerSetup setup(canvas);
    if (setup.pixels.isEmpty()) {
        draw(canvas);
        return;
    }

    // An image is drawn on where it lies, through a second image over the same pixels; the
    // canvas's own painter waits meanwhile. Anything else gets a layer that is laid on after.
    QImage *image = unclippedImage(canvas);
    QImage target = image ? QImage(const_cast<uchar *>(image->constBits()),
                                   image->width(),
                                   image->height(),
                                   image->bytesPerLine(),
                                   image->format())
                          : setup.blank();
    std::exception_ptr failure;
    QSemaphore done;
    // Queued rather than tried: the thread that drew the last frame may not be idle again yet.
    // Ahead of work at the default priority, like Qt's own parts.
    pool->start(
        [&setup, &draw, &target, &failure, &done] {
            try {
                setup.paint(target, draw);
            } catch (...) {
                failure = std::current_exception();
            }
            done.release();
        },
        1);
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
    if (!image)
        layOnto(canvas, target, setup.pixels.topLeft(), 1.0);
}

} // namespace df::kit
