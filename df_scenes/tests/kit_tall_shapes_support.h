#pragma once
// What the tall shapes' tests share: a canvas to fill on, a drawing on it, and straight outlines.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <initializer_list>

namespace df::scenes::tall_testing {

// A canvas over a gradient, so blending over differing pixels shows.
inline QImage canvasImage(QSize size = QSize(320, 240))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient ground(QPointF(0, 0), QPointF(size.width(), size.height()));
    ground.setColorAt(0, QColor(30, 60, 200, 255));
    ground.setColorAt(1, QColor(240, 200, 40, 160));
    painter.fillRect(image.rect(), ground);
    return image;
}

inline QImage painted(const std::function<void(QPainter &)> &draw, QImage image = canvasImage())
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

inline QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

} // namespace df::scenes::tall_testing
