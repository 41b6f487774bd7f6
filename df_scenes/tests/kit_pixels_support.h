#pragma once
// What the kit's pixel tests share: drawing onto a fresh image, and measures of what was drawn.

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <df_testkit/testkit.h>
#include <functional>
#include <utility>

namespace kit_pixels {

using Draw = std::function<void(QPainter &)>;

inline QImage render(const Draw &draw,
                     QSize size = QSize(200, 200),
                     QColor ground = Qt::transparent,
                     double pixelRatio = 1)
{
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(ground);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    draw(canvas);
    canvas.end();
    return image;
}

// The sum of every pixel's alpha, in whole-pixel units.
inline double alphaMass(const QImage &image)
{
    double mass = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mass += qAlpha(image.pixel(x, y)) / 255.0;
    return mass;
}

// The spread of alpha around its centre along x, in pixels.
inline double alphaDeviationX(const QImage &image)
{
    double mass = 0, first = 0, second = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double a = qAlpha(image.pixel(x, y)) / 255.0;
            mass += a;
            first += a * (x + 0.5);
            second += a * (x + 0.5) * (x + 0.5);
        }
    }
    const double mean = first / mass;
    return std::sqrt(second / mass - mean * mean);
}

// The columns that hold any ink, as [first, last]; (-1, -1) when none.
inline std::pair<int, int> inkColumns(const QImage &image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 40) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return { first, last };
}

inline std::pair<int, int> inkRows(const QImage &image)
{
    QTransform turn;
    turn.rotate(90);
    const auto [first, last] = inkColumns(image.transformed(turn));
    // Turned a quarter clockwise, the top row became the rightmost column.
    return first < 0 ? std::pair { -1, -1 }
                     : std::pair { image.height() - 1 - last, image.height() - 1 - first };
}

inline void expectColour(QRgb actual, QRgb expected, int tolerance = 2)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance);
    EXPECT_NEAR(qAlpha(actual), qAlpha(expected), tolerance);
}

// A ground where every pixel differs from its neighbours, so a pixel blended twice or not at
// all shows.
inline QImage speckledGround(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 97 + 20, (x * 5 + y * 11) % 89, 60));
    return image;
}

} // namespace kit_pixels
