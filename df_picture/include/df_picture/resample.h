#pragma once
// Resizing four-channel pictures with our own filters. Both work on 8-bit RGBA, weigh colours by
// their alpha (a transparent pixel's colour never tints its neighbours) and give a picture of
// exactly the size asked for, in QImage::Format_RGBA8888.

#include <QImage>
#include <QSize>

namespace df {

// Area averaging: each result pixel is the mean of the source area it covers. For shrinking.
QImage areaAverage(const QImage &source, QSize size);

// Cubic convolution (Keys, a = −0.5), the kernel widened by the shrink factor when shrinking so
// that every source pixel counts. Edges repeat the outermost pixels.
QImage cubicResize(const QImage &source, QSize size);

} // namespace df
