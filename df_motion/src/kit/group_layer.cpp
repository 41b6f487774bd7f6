#include "df_motion/kit/group_layer.h"

#include <QImage>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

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

} // namespace

void paintGroup(QPainter &canvas, double opacity, const std::function<void(QPainter &)> &draw)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity <= 0 || !canvas.isActive())
        return;

    const QTransform toDevice = canvas.deviceTransform();
    QRectF area = devicePixels(*canvas.device());
    if (canvas.hasClipping())
        area &= toDevice.mapRect(canvas.clipBoundingRect());
    const QRect pixels = area.toAlignedRect();
    if (pixels.isEmpty())
        return;

    QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // Same resolution as the device, so fonts given in points keep their size.
    layer.setDotsPerMeterX(qRound(canvas.device()->logicalDpiX() / 0.0254));
    layer.setDotsPerMeterY(qRound(canvas.device()->logicalDpiY() / 0.0254));
    {
        QPainter group(&layer);
        group.setRenderHints(canvas.renderHints());
        group.setFont(canvas.font());
        group.setTransform(toDevice * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        draw(group);
    }

    // Lay the layer's pixels one to one onto the device pixels it was drawn for.
    canvas.save();
    canvas.resetTransform();
    const QTransform deviceScale = canvas.deviceTransform();
    canvas.setTransform(QTransform::fromTranslate(pixels.x(), pixels.y()) * deviceScale.inverted());
    canvas.setOpacity(canvas.opacity() * opacity);
    canvas.drawImage(QPointF(0, 0), layer);
    canvas.restore();
}

} // namespace df::kit
