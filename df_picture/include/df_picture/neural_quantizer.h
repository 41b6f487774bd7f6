#pragma once
// Reduces a four-channel picture to a small palette with a self-organising network of colours
// (in the manner of Dekker's NeuQuant), mapping each pixel to its nearest entry without dithering.

#include <QImage>

namespace df {

// An indexed picture (QImage::Format_Indexed8) of at most `colours` entries (2 to 256). Fully
// transparent pixels share one transparent entry; the network learns the others, alpha included.
QImage quantizeColours(const QImage &picture, int colours);

} // namespace df
