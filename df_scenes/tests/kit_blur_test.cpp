// The drawing kit's blurred fills judged by their pixels.

#include "tests/kit_pixels_support.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/pixel_path.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_testkit/testkit.h>
#include <span>
#include <vector>

using df::kit::fillBlurred;
using df::testing::largestDifference;

namespace {

using kit_pixels::alphaDeviationX;
using kit_pixels::alphaMass;
using kit_pixels::render;

// ---- Blurred fills ---------------------------------------------------------------------------

TEST(BlurredFill, KeepsTheAlphaMassAndSpreadsBySigmaTimesTheScale)
{
    struct Case
    {
        double scale;
        double sigma;
    };
    // Small sigmas blur at full resolution, large ones on a coarser image.
    for (const Case c :
         { Case { 1, 2 }, Case { 1, 6 }, Case { 2, 5 }, Case { 1, 24 }, Case { 0.5, 40 } }) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " sigma " << c.sigma);
        const auto draw = [&c](double sigma) {
            return render(
                [&c, sigma](QPainter &canvas) {
                    canvas.translate(200, 200);
                    canvas.scale(c.scale, c.scale);
                    QPainterPath bar;
                    bar.addRect(-10 / c.scale, -40 / c.scale, 20 / c.scale, 80 / c.scale);
                    fillBlurred(canvas, bar, QColor(20, 40, 200, 230), sigma);
                },
                QSize(400, 400));
        };
        const QImage sharp = draw(0);
        const QImage soft = draw(c.sigma);
        EXPECT_NEAR(alphaMass(soft) / alphaMass(sharp), 1, 0.03);
        // A bar 20 px wide spreads to sqrt(sigma^2 + 20^2 / 12) across.
        const double expected = std::sqrt(std::pow(c.sigma * c.scale, 2) + 400.0 / 12);
        EXPECT_NEAR(alphaDeviationX(soft), expected, 0.08 * expected);
        // Blurring keeps the colour: the centre stays blue.
        const QRgb centre = soft.pixel(200, 200);
        EXPECT_GT(qBlue(centre), 3 * qRed(centre));
    }
}

// The blur's rows and columns go several at a time, with the rest one by one: a shape and its
// mirror image, of sizes that leave every remainder, blur to mirror images of each other.
TEST(BlurredFill, AShapeAndItsMirrorImageBlurToMirrorImages)
{
    constexpr int kSize = 240;
    for (const double sigma : { 2.0, 5.0 }) {
        for (int width = 20; width < 28; ++width) {
            const int height = 2 * width - 9;
            SCOPED_TRACE(testing::Message()
                         << "sigma " << sigma << ", " << width << " x " << height);
            // A lopsided wedge, its corners on whole pixels, and the same upside down and
            // back to front.
            const QPolygonF wedge({ QPointF(100, 90),
                                    QPointF(100 + width, 90 + 3),
                                    QPointF(100 + width / 2, 90 + height) });
            const auto blurred = [&](bool mirrored) {
                QPolygonF shape = wedge;
                if (mirrored)
                    for (QPointF &point : shape)
                        point = QPointF(kSize - point.x(), kSize - point.y());
                QPainterPath path;
                path.addPolygon(shape);
                path.closeSubpath();
                return render(
                    [&](QPainter &canvas) {
                        fillBlurred(canvas, path, QColor(30, 60, 220), sigma);
                    },
                    QSize(kSize, kSize));
            };
            const QImage image = blurred(false);
            const QImage mirror = blurred(true).mirrored(true, true);
            ASSERT_GT(alphaMass(image), 0);
            EXPECT_LE(largestDifference(image, mirror), 2);
        }
    }
}

// A gradient brush colours the blurred shape where each pixel lands, in the shape's own
// coordinates: turned with the canvas, at its opacity, and on a coarse blur as on a fine one.
TEST(BlurredFill, GradientBrushColoursTheSoftenedShapeWhereItLands)
{
    for (const double sigma : { 3.0, 20.0 }) {
        SCOPED_TRACE(sigma);
        const auto draw = [sigma](double turn, bool gradient) {
            return render(
                [sigma, turn, gradient](QPainter &canvas) {
                    canvas.translate(200, 200);
                    canvas.rotate(turn);
                    QPainterPath bar;
                    bar.addRect(-120, -30, 240, 60);
                    QLinearGradient across(QPointF(-120, 0), QPointF(120, 0));
                    across.setColorAt(0, QColor(220, 0, 0, 200));
                    across.setColorAt(1, QColor(0, 0, 220, 200));
                    fillBlurred(canvas,
                                bar,
                                gradient ? QBrush(across) : QBrush(QColor(90, 90, 90, 200)),
                                sigma);
                },
                QSize(400, 400));
        };
        const QImage level = draw(0, true);
        const QImage upright = draw(90, true);
        // The brush changes the colour only: the same coverage as a plain fill's.
        const QImage plain = draw(0, false);
        const QImage plainUpright = draw(90, false);
        const auto expectHue = [](QRgb pixel, QRgb plain, bool red) {
            EXPECT_GT(red ? qRed(pixel) : qBlue(pixel), 4 * (red ? qBlue(pixel) : qRed(pixel)));
            EXPECT_GT(qAlpha(pixel), 60);
            EXPECT_NEAR(qAlpha(pixel), qAlpha(plain), 2);
        };
        for (const QPoint at : { QPoint(100, 200), QPoint(100, 180), QPoint(90, 215) })
            expectHue(level.pixel(at), plain.pixel(at), true);
        expectHue(level.pixel(300, 200), plain.pixel(300, 200), false);
        // Turned a quarter, the brush turns with the shape: red at the top, blue below.
        expectHue(upright.pixel(200, 100), plainUpright.pixel(200, 100), true);
        expectHue(upright.pixel(200, 300), plainUpright.pixel(200, 300), false);
        // Blurring moves colour, never adds or loses it: the mass of the sharp fill.
        QImage sharp = render(
            [](QPainter &canvas) {
                QLinearGradient across(QPointF(80, 0), QPointF(320, 0));
                across.setColorAt(0, QColor(220, 0, 0, 200));
                across.setColorAt(1, QColor(0, 0, 220, 200));
                canvas.fillRect(QRectF(80, 170, 240, 60), across);
            },
            QSize(400, 400));
        EXPECT_NEAR(alphaMass(level) / alphaMass(sharp), 1, 0.03);
    }
}

// On a canvas it can write into, a blur is laid straight into the pixels: the same pixels as
// Qt's drawing of it under a clip that hides nothing, over a ground of many colours, laid over
// or added, plain or shaded, fine or coarse, up to the faint reaches it leaves out.
TEST(BlurredFill, LaidStraightIntoThePixelsAsQtDrawsIt)
{
    struct Case
    {
        const char *name;
        QPainter::CompositionMode mode;
        double sigma;
        bool gradient;
    };
    const Case cases[] = {
        { "wide, over", QPainter::CompositionMode_SourceOver, 60, false },
        { "wide, added", QPainter::CompositionMode_Plus, 60, false },
        { "wide, shaded", QPainter::CompositionMode_SourceOver, 45, true },
        { "fine, over", QPainter::CompositionMode_SourceOver, 2, false },
    };
    // A ground of stripes and a clear corner, so every blend has something to meet.
    const auto ground = [](QPainter &canvas) {
        for (int i = 0; i < 12; ++i)
            canvas.fillRect(QRect(i * 27, 0, 27, 260),
                            QColor::fromHsv(i * 30, 200, 220, 60 + i * 16));
        canvas.setCompositionMode(QPainter::CompositionMode_Clear);
        canvas.fillRect(QRect(0, 0, 70, 50), Qt::transparent);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&c, &ground](bool clipped) {
            return render(
                [&](QPainter &canvas) {
                    ground(canvas);
                    canvas.translate(150, 120);
                    canvas.rotate(12);
                    if (clipped)
                        canvas.setClipRect(QRectF(-1000, -1000, 2000, 2000));
                    canvas.setCompositionMode(c.mode);
                    QPainterPath disc;
                    disc.addEllipse(QPointF(20, 10), 70, 50);
                    QLinearGradient across(QPointF(-50, 0), QPointF(90, 0));
                    across.setColorAt(0, QColor(250, 90, 40, 230));
                    across.setColorAt(1, QColor(30, 200, 250, 160));
                    fillBlurred(canvas,
                                disc,
                                c.gradient ? QBrush(across) : QBrush(QColor(120, 60, 220, 180)),
                                c.sigma);
                },
                QSize(320, 260));
        };
        const QImage direct = draw(false);
        EXPECT_EQ(direct, draw(true));
        EXPECT_NE(direct, render(ground, QSize(320, 260)));
    }
}

// Fills laid together come out as each laid in turn, and as Qt draws each under a clip that
// hides nothing: wide plain blurs overlapping one another and the image's edges (on an image
// whose width is no multiple of eight), mixed in order with a gradient, a sharp fill and a
// fine blur, and more wide blurs than are held at once; faint ones over a sky of one colour a
// row, with a block of another colour in some rows.
TEST(BlurredFill, FillsLaidTogetherAreEachLaidInTurn)
{
    using df::kit::BlurredFill;
    const auto disc = [](double x, double y, double r) {
        QPainterPath shape;
        shape.addEllipse(QPointF(x, y), r, 0.8 * r);
        return shape;
    };
    QLinearGradient across(QPointF(0, 0), QPointF(300, 0));
    across.setColorAt(0, QColor(250, 90, 40, 200));
    across.setColorAt(1, QColor(30, 200, 250, 120));
    struct Case
    {
        const char *name;
        QSize size;
        std::vector<BlurredFill> fills;
        bool sky = false;
    };
    const Case cases[] = {
        { "three wide, past the edges",
          QSize(317, 203),
          { { disc(20, 40, 90), QColor(122, 79, 208, 51), 45 },
            { disc(250, 150, 120), QColor(47, 143, 184, 51), 60 },
            { disc(300, 10, 70), QColor(208, 80, 122, 90), 35 } } },
        { "mixed in order",
          QSize(320, 200),
          { { disc(100, 100, 80), QColor(200, 40, 40, 160), 40 },
            { disc(130, 80, 40), QColor(250, 250, 40, 180), 2 },
            { disc(120, 90, 70), QColor(40, 40, 240, 160), 35 },
            { disc(160, 90, 60), QBrush(across), 30 },
            { disc(150, 120, 30), QColor(20, 20, 20, 200), 0 },
            { disc(200, 110, 90), QColor(40, 200, 90, 140), 50 },
            { disc(180, 100, 25), QColor(240, 240, 240, 220), 0 } } },
        { "more than are held",
          QSize(203, 161),
          { { disc(10, 10, 50), QColor(255, 0, 0, 120), 30 },
            { disc(190, 20, 60), QColor(0, 255, 0, 120), 35 },
            { disc(100, 80, 70), QColor(0, 0, 255, 120), 40 },
            { disc(30, 150, 40), QColor(255, 255, 0, 120), 25 },
            { disc(180, 150, 50), QColor(0, 255, 255, 120), 30 },
            { disc(100, 100, 90), QColor(255, 0, 255, 90), 45 } } },
        { "faint, over a sky",
          QSize(331, 190),
          { { disc(60, 50, 90), QColor(122, 79, 208, 51), 45 },
            { disc(250, 140, 110), QColor(47, 143, 184, 61), 55 },
            { disc(200, 30, 70), QColor(208, 80, 122, 40), 35 } },
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ground = [&c](QPainter &canvas) {
            if (c.sky) {
                QLinearGradient sky(QPointF(0, 0), QPointF(0, c.size.height()));
                sky.setColorAt(0, QColor(7, 11, 36));
                sky.setColorAt(1, QColor(46, 42, 102));
                canvas.fillRect(QRect(QPoint(), c.size), sky);
                canvas.fillRect(QRect(150, 60, 40, 50), QColor(200, 180, 90));
                return;
            }
            for (int i = 0; i < 12; ++i)
                canvas.fillRect(QRect(i * 27, 0, 27, c.size.height()),
                                QColor::fromHsv(i * 30, 200, 220, 60 + i * 16));
        };
        const auto draw = [&c, &ground](bool together, bool clipped) {
            return render(
                [&](QPainter &canvas) {
                    ground(canvas);
                    canvas.translate(3.5, -2.25);
                    canvas.scale(1.05, 1.05);
                    if (clipped)
                        canvas.setClipRect(QRectF(-1000, -1000, 3000, 3000));
                    if (together) {
                        fillBlurred(canvas, std::span<const BlurredFill>(c.fills));
                        return;
                    }
                    for (const BlurredFill &fill : c.fills)
                        fillBlurred(canvas, fill.path, fill.brush, fill.sigma);
                },
                c.size);
        };
        const QImage together = draw(true, false);
        EXPECT_EQ(together, draw(false, false));
        EXPECT_EQ(together, draw(false, true));
        // Together with a clip, each is laid alone: the same again.
        EXPECT_EQ(together, draw(true, true));
        EXPECT_NE(together, render(ground, c.size));
    }
}

// A blur told which pixels opaque paint covers right after leaves them out where it lays straight
// into the image, and with that paint laid comes out as the blur laid whole: the covered pixels
// anywhere across the blur and past its reach and the image's sides, starting and ending at every
// remainder of the wide loops' eight and sixteen pixels.
TEST(BlurredFill, LeavesOutWhatOpaquePaintCoversAfter)
{
    const QSize size(301, 211);
    const auto ground = [size](QPainter &canvas) {
        for (int i = 0; i < 12; ++i)
            canvas.fillRect(QRect(i * 27, 0, 27, size.height()),
                            QColor::fromHsv(i * 30, 200, 220, 60 + i * 16));
    };
    QPainterPath card;
    card.addRoundedRect(QRectF(-90, -50, 180, 100), 20, 20);
    const auto shadow = [&](QPainter &canvas, const QRect *covered) {
        ground(canvas);
        canvas.translate(150.5, 100.25);
        canvas.rotate(-4);
        canvas.scale(1.1, 1.1);
        const QColor colour(30, 18, 40, 80);
        if (covered)
            fillBlurred(canvas, card, colour, 22, *covered);
        else
            fillBlurred(canvas, card, colour, 22);
    };
    std::vector<QRect> covered;
    for (int left = 40; left < 57; left += 3)
        covered.emplace_back(QPoint(left, 30 + left % 7), QPoint(left + 150 + left % 17, 160));
    covered.emplace_back(QPoint(-20, -20), QPoint(400, 300)); // the whole image and past it
    covered.emplace_back(QPoint(100, 80), QPoint(100, 150)); // one column
    covered.emplace_back(QPoint(-5, 90), QPoint(70, 90)); // one row from past the left side
    covered.emplace_back(QPoint(250, 20), QPoint(320, 200)); // past the right side
    covered.emplace_back(); // nothing
    const QImage whole = render([&](QPainter &canvas) { shadow(canvas, nullptr); }, size);
    ASSERT_NE(whole, render(ground, size));
    for (const QRect &pixels : covered) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(pixels.x())
                         .arg(pixels.y())
                         .arg(pixels.width())
                         .arg(pixels.height())
                         .toStdString());
        const auto thenCovered = [&](QImage image) {
            QPainter canvas(&image);
            canvas.fillRect(pixels, QColor(250, 240, 200));
            return image;
        };
        const QImage leftOut = render([&](QPainter &canvas) { shadow(canvas, &pixels); }, size);
        EXPECT_EQ(thenCovered(leftOut), thenCovered(whole));
        // Nothing is laid there where the wide rows lay the blur: the stripes show as they were.
        // The narrow rows lay every pixel, which the paint after hides all the same.
        if (df::kit::pixelPath() < df::kit::PixelPath::avx2)
            continue;
        const QImage stripes = render(ground, size);
        const QRect inside = pixels & QRect(QPoint(), size);
        if (inside.isEmpty())
            continue;
        for (const QPoint at : { inside.topLeft(), inside.center(), inside.bottomRight() })
            EXPECT_EQ(leftOut.pixel(at), stripes.pixel(at));
    }
}

TEST(BlurredFill, NoBlurIsAPlainFill)
{
    QPainterPath shape;
    shape.addEllipse(QPointF(100, 100), 60, 40);
    const QImage plain = render([&](QPainter &canvas) { canvas.fillPath(shape, Qt::darkGreen); });
    for (const double sigma : { 0.0, -4.0, double(NAN) }) {
        SCOPED_TRACE(sigma);
        EXPECT_EQ(
            render([&](QPainter &canvas) { fillBlurred(canvas, shape, Qt::darkGreen, sigma); }),
            plain);
    }
}

TEST(BlurredFill, FarOrHugeShapesStayCheap)
{
    QPainterPath huge;
    huge.addRect(-1e6, -1e6, 2e6, 2e6);
    // Covers the canvas all over, without a million-pixel image behind it.
    const QImage all
        = render([&](QPainter &canvas) { fillBlurred(canvas, huge, QColor(0, 0, 0, 255), 3); });
    EXPECT_EQ(qAlpha(all.pixel(100, 100)), 255);
    QPainterPath far;
    far.addRect(5000, 5000, 50, 50);
    const QImage none = render([&](QPainter &canvas) { fillBlurred(canvas, far, Qt::black, 10); });
    EXPECT_EQ(alphaMass(none), 0);
    const QImage endless
        = render([&](QPainter &canvas) { fillBlurred(canvas, far, Qt::black, INFINITY); });
    EXPECT_EQ(alphaMass(endless), 0);
}

} // namespace
