#include "df_motion/kit/clipped_layer.h"

#include "df_motion/kit/group_layer.h"

#include <algorithm>
#include <cmath>

namespace df::kit {

void paintClippedLayer(QPainter &canvas,
                       const QRectF &rect,
                       double opacity,
                       const std::function<void(QPainter &)> &draw)
{
    if (!canvas.isActive() || !rect.isValid() || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()) || !canvas.worldTransform().isInvertible())
        return;
    // With the canvas clipped to the rectangle, a group layer covers only the rectangle's device
    // bounds, and the finished layer reaches the canvas only inside the rectangle itself (a
    // turned rectangle included). The layer's own pixels outside it are never laid on, so the
    // blend modes inside may touch them freely.
    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    paintGroup(canvas, opacity, draw);
    canvas.restore();
}

} // namespace df::kit
