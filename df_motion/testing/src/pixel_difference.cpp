#include "df_motion/testing/pixel_difference.h"

#include <algorithm>
#include <cstdlib>

namespace df::testing {

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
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

} // namespace df::testing
