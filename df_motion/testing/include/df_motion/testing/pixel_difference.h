#pragma once
// How far two drawings of one size are apart.

#include <QImage>

namespace df::testing {

// The largest difference of any channel, alpha included, over every pixel.
int largestDifference(const QImage &a, const QImage &b);

// The pixels of `image` that `other` has nowhere within a pixel of where `image` has them: a
// glyph missing or out of place, but not one a fraction of a pixel off.
int pixelsAmiss(const QImage &image, const QImage &other);

// The pixels of `image` in a clear colour: a colour emoji's, where black on white has only greys.
int colouredPixels(const QImage &image);

} // namespace df::testing
