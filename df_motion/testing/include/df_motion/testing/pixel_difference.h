#pragma once
// How far two drawings of one size are apart.

#include <QImage>

namespace df::testing {

// The largest difference of any channel, alpha included, over every pixel.
int largestDifference(const QImage &a, const QImage &b);

} // namespace df::testing
