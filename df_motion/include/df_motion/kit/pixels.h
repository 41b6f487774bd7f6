#pragma once
// What the drawings' fills that write straight into an image's pixels share: the image a canvas
// paints into, Qt's rounded arithmetic on premultiplied pixels, and which of the processor's
// vector widths the pixel loops take (the vector arithmetic is in wide_pixels.h).

#include <QRgb>
#include <df_motion/kit/pixel_path.h>

class QImage;
class QPainter;

namespace df::kit {

// The premultiplied image a canvas paints straight into with Qt's raster engine, or none. Its
// clip is the caller's.
QImage *rasterImage(const QPainter &canvas);
// The same, only where the canvas is unclipped.
QImage *paintedImage(const QPainter &canvas);

// Premultiplied pixels times an 8-bit alpha / 255, rounded as Qt's blends round.
inline QRgb byteMul(QRgb x, uint a)
{
    uint low = (x & 0xff00ff) * a;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return low | high;
}

// Each byte of `a` plus the same byte of `b`, held at 255, as Qt's plus adds.
inline QRgb addSaturated(QRgb a, QRgb b)
{
    uint low = (a & 0xff00ff) + (b & 0xff00ff);
    uint high = ((a >> 8) & 0xff00ff) + ((b >> 8) & 0xff00ff);
    low = (low | (((low >> 8) & 0x10001) * 0xff)) & 0xff00ff;
    high = (high | (((high >> 8) & 0x10001) * 0xff)) & 0xff00ff;
    return low | (high << 8);
}

// (x * a + y * b) / 255 a channel, rounded once as byteMul rounds; no channel may pass 255 * 255.
inline QRgb mixed255(QRgb x, uint a, QRgb y, uint b)
{
    uint low = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return low | high;
}

} // namespace df::kit
