/*
 * Converts one 4:2:0 video frame, with separate or paired chroma planes, into an opaque RGB32
 * image. yuv420ToImage first reduces the layouts to a plane, an offset and a step for U and V, so
 * one loop serves them all. In that loop chroma() works out the colour part once for two pixels,
 * and rgb() adds each pixel's own luma.
 */
#include "df_picture/film_frame.h"

#include <algorithm>

namespace df {
namespace {

// One chroma sample's share of each channel, in Qt's fixed-point BT.601.
struct Chroma
{
    int rv;
    int guv;
    int bu;
};

Chroma chroma(int u, int v)
{
    const int uu = u - 128;
    const int vv = v - 128;
    return { 409 * vv + 128, 100 * uu + 208 * vv + 128, 516 * uu + 128 };
}

quint32 rgb(int y, Chroma c)
{
    // Luma 16 is the zero point. Without chroma, y 235 gives yy 65262 and red (65262 + 128) >> 8 =
    // 255, while y 255 would give 278, hence the clamp.
    const int yy = (y - 16) * 298;
    return 0xff000000u | quint32(std::clamp((yy + c.rv) >> 8, 0, 255)) << 16
        | quint32(std::clamp((yy - c.guv) >> 8, 0, 255)) << 8
        | quint32(std::clamp((yy + c.bu) >> 8, 0, 255));
}

} // namespace

bool yuv420ToImage(const Yuv420Frame &frame, QImage &out)
{
    const bool paired = frame.layout == Yuv420Layout::nv12 || frame.layout == Yuv420Layout::nv21;
    const int w = frame.size.width();
    const int h = frame.size.height();
    if (w <= 0 || h <= 0 || !frame.planes[0] || !frame.planes[1] || (!paired && !frame.planes[2]))
        return false;
    // An image of the right shape that nobody shares is overwritten in place; on a shared one
    // scanLine() would first copy all the old pixels.
    if (out.size() != frame.size || out.format() != QImage::Format_RGB32 || !out.isDetached())
        out = QImage(frame.size, QImage::Format_RGB32);
    const bool vFirst = frame.layout == Yuv420Layout::yv12 || frame.layout == Yuv420Layout::nv21;
    // Where a row's U and V samples start in their planes, and how far apart two samples lie.
    const int uPlane = paired ? 1 : (vFirst ? 2 : 1);
    const int vPlane = paired ? 1 : (vFirst ? 1 : 2);
    const int uOffset = paired && vFirst ? 1 : 0;
    const int vOffset = paired && !vFirst ? 1 : 0;
    const int step = paired ? 2 : 1;
    for (int y = 0; y < h; ++y) {
        const uchar *luma = frame.planes[0] + qsizetype(y) * frame.strides[0];
        // Two rows share a chroma row, so an odd height needs (h + 1) / 2 of them.
        const uchar *u = frame.planes[uPlane] + qsizetype(y / 2) * frame.strides[uPlane] + uOffset;
        const uchar *v = frame.planes[vPlane] + qsizetype(y / 2) * frame.strides[vPlane] + vOffset;
        auto *row = reinterpret_cast<quint32 *>(out.scanLine(y));
        // Two pixels share a chroma sample.
        for (int x = 0; x + 1 < w; x += 2) {
            const Chroma c = chroma(u[(x / 2) * step], v[(x / 2) * step]);
            row[x] = rgb(luma[x], c);
            row[x + 1] = rgb(luma[x + 1], c);
        }
        // With w = 5 the loop ends after pixel 3, and pixel 4 takes chroma sample 2 alone.
        if (w % 2)
            row[w - 1] = rgb(luma[w - 1], chroma(u[(w / 2) * step], v[(w / 2) * step]));
    }
    return true;
}

} // namespace df
