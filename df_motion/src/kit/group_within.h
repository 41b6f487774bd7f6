#pragma once
// A group layer over chosen device pixels, trimmed before it is laid on.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>

namespace df::kit {

// As paintGroup, with the layer over `pixels` (device pixels, kept to those the canvas can
// reach). `trim` gets the finished layer and the device pixel of its top left corner before the
// layer is laid on.
void paintGroupWithin(QPainter &canvas,
                      double opacity,
                      const QRect &pixels,
                      const std::function<void(QPainter &)> &draw,
                      const std::function<void(QImage &, QPoint)> &trim);

} // namespace df::kit
