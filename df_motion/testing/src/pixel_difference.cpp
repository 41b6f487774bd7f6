/*
 * Compares drawings pixel by pixel, either strictly, channel against channel at the same place, or
 * loosely, allowing a shift of one pixel. A third count tells coloured pixels from greys. The
 * functions keep no state.
 */
#include "df_motion/testing/pixel_difference.h"

#include <QColor>
#include <QPoint>
#include <algorithm>
#include <cstdlib>

namespace df::testing {

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    // The loops cover the area both images share, so a caller that cares about size has to compare
    // it separately.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({ largest,
                                 std::abs(qRed(p) - qRed(q)),
                                 std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)),
                                 std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

int pixelsAmiss(const QImage &image, const QImage &other)
{
    // Each colour channel may differ by up to 64; alpha is not looked at.
    const auto near = [](QColor a, QColor b) {
        return std::max({ std::abs(a.red() - b.red()),
                          std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue()) })
            <= 64;
    };
    int amiss = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QPoint at(x + dx, y + dy);
                    // The bounds test comes first, so neighbours beyond the edge of `other` are
                    // never read.
                    found = other.rect().contains(at)
                        && near(image.pixelColor(x, y), other.pixelColor(at));
                }
            }
            amiss += !found;
        }
    }
    return amiss;
}

int colouredPixels(const QImage &image)
{
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int high = std::max({ pixel.red(), pixel.green(), pixel.blue() });
            const int low = std::min({ pixel.red(), pixel.green(), pixel.blue() });
            // Greys have a spread of 0. For (200, 150, 130) it is 70, which counts; exactly 64
            // does not.
            coloured += high - low > 64;
        }
    }
    return coloured;
}

} // namespace df::testing
