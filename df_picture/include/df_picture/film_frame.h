#pragma once
// A decoder's film frame made into a picture by our own conversion: Qt's on the processor takes
// three times as long, and a film shows many frames a second.

#include <QImage>
#include <QSize>
#include <QtGlobal>

namespace df {

// How a 4:2:0 frame lies in memory: the luma plane, then the chroma at half the width and height,
// either as two planes (U then V, or V then U) or as one of interleaved pairs (U V or V U).
enum class Yuv420Layout {
    yuv420p, // Y, U, V
    yv12, // Y, V, U
    nv12, // Y, U V pairs
    nv21, // Y, V U pairs
};

struct Yuv420Frame
{
    Yuv420Layout layout = Yuv420Layout::yuv420p;
    QSize size; // in pixels; either side may be odd, the last chroma sample then covers one
    // The planes in memory order with their bytes per row; the interleaved layouts use two.
    const uchar *planes[3] = {};
    int strides[3] = {};
};

// The frame as Qt shows it (BT.601, limited range, each chroma sample for the two by two pixels
// it covers) into `out`, in QImage::Format_RGB32. `out` is written in place when it has the
// frame's size and that format and nobody else holds it, so a film kept in a few pictures costs
// no new memory per frame. False, and `out` untouched, for an empty frame or a missing plane.
bool yuv420ToImage(const Yuv420Frame &frame, QImage &out);

} // namespace df
