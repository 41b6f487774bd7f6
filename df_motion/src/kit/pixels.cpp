/*
 * Finds the image behind a painter when its pixels can be written directly, and gives null
 * otherwise.
 */
#include "df_motion/kit/pixels.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

namespace df::kit {

QImage *rasterImage(const QPainter &canvas)
{
    if (!canvas.isActive())
        return nullptr;
    QPaintDevice *device = canvas.device();
    const QPaintEngine *engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || device->devType() != QInternal::Image
        || engine->paintDevice() != device)
        return nullptr;
    // The cast rests on the devType check above.
    auto *image = static_cast<QImage *>(device);
    return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

QImage *paintedImage(const QPainter &canvas)
{
    // An inactive painter skips the clipping query and gets its null from rasterImage.
    return canvas.isActive() && canvas.hasClipping() ? nullptr : rasterImage(canvas);
}

} // namespace df::kit
