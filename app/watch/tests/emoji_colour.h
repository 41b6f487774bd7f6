#pragma once
// Whether a picture shows an emoji in colour: a colour emoji has many pixels far from grey (❤️
// is red, 😂 yellow), where an outline glyph drawn in one light or dark ink has none.

#include <QImage>
#include <algorithm>

namespace df::testing {

// The fewest such pixels an emoji of a label's size (13 pixels and up) shows.
inline constexpr int kColouredEmoji = 30;

// The opaque pixels of `image` whose strongest and weakest channels lie far apart.
inline int colouredPixels(const QImage &image)
{
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < plain.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = row[x];
            const int high = std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
            const int low = std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
            if (qAlpha(pixel) >= 128 && high - low >= 80)
                ++count;
        }
    }
    return count;
}

} // namespace df::testing
