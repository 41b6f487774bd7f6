// The drawing kit and the scene kit judged by their pixels: layers, blend modes, blurs, text.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/clipped_layer.h>
#include <df_motion/kit/gradient_fill.h>
#include <df_motion/kit/group_layer.h>
#include <df_motion/kit/pixel_path.h>
#include <df_motion/kit/radial_light.h>
#include <df_motion/kit/text_block.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_scenes/testing/kit_frame.h>
#include <df_scenes/testing/scene_fixture.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

using df::kit::fillBlurred;
using df::kit::paintClippedLayer;
using df::kit::TextBlock;
using df::kit::TextStyle;
using df::testing::largestDifference;
namespace scenes = df::scenes;

namespace {

using Draw = std::function<void(QPainter &)>;

QImage render(const Draw &draw,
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
double alphaMass(const QImage &image)
{
    double mass = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mass += qAlpha(image.pixel(x, y)) / 255.0;
    return mass;
}

// The spread of alpha around its centre along x, in pixels.
double alphaDeviationX(const QImage &image)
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
std::pair<int, int> inkColumns(const QImage &image)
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

std::pair<int, int> inkRows(const QImage &image)
{
    QTransform turn;
    turn.rotate(90);
    const auto [first, last] = inkColumns(image.transformed(turn));
    // Turned a quarter clockwise, the top row became the rightmost column.
    return first < 0 ? std::pair { -1, -1 }
                     : std::pair { image.height() - 1 - last, image.height() - 1 - first };
}

void expectColour(QRgb actual, QRgb expected, int tolerance = 2)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance);
    EXPECT_NEAR(qAlpha(actual), qAlpha(expected), tolerance);
}

// ---- Clipped layers --------------------------------------------------------------------------

TEST(ClippedLayer, AHalfLayerOverOverlappingSquaresIsUniform)
{
    const QImage image = render(
        [](QPainter &canvas) {
            paintClippedLayer(canvas, QRectF(0, 0, 200, 200), 0.5, [](QPainter &layer) {
                layer.fillRect(QRectF(20, 20, 100, 100), QColor(200, 40, 40));
                layer.fillRect(QRectF(70, 70, 100, 100), QColor(200, 40, 40));
            });
        },
        QSize(200, 200),
        Qt::white);
    const QRgb single = image.pixel(40, 40);
    for (const QPoint p : { QPoint(40, 40), QPoint(95, 95), QPoint(150, 150) })
        expectColour(image.pixel(p), single, 1);
    // Half of the red over white, not the red itself.
    expectColour(single, qRgb(228, 148, 148), 2);
    expectColour(image.pixel(10, 10), qRgb(255, 255, 255), 0);
}

TEST(ClippedLayer, DrawsOnlyInsideItsRectangleUnderAnyTransform)
{
    struct Case
    {
        const char *name;
        double pixelRatio;
        QTransform transform;
    };
    QTransform turned;
    turned.translate(100, 100);
    turned.rotate(45);
    turned.scale(1.5, 1.5);
    for (const Case &c : { Case { "plain", 1, QTransform::fromTranslate(100, 100) },
                           Case { "turned and scaled", 1, turned },
                           Case { "turned at ratio 2", 2, turned } }) {
        SCOPED_TRACE(c.name);
        const QImage image = render(
            [&c](QPainter &canvas) {
                canvas.setTransform(c.transform);
                paintClippedLayer(canvas, QRectF(-30, -20, 60, 40), 1, [](QPainter &layer) {
                    layer.fillRect(QRectF(-500, -500, 1000, 1000), Qt::red);
                });
            },
            QSize(200, 200),
            Qt::transparent,
            c.pixelRatio);
        const auto sample = [&](QPointF design) {
            const QPointF at = c.transform.map(design) * c.pixelRatio;
            return image.pixel(at.toPoint());
        };
        expectColour(sample({ 0, 0 }), qRgb(255, 0, 0));
        expectColour(sample({ 25, 15 }), qRgb(255, 0, 0));
        // Outside the rectangle, though inside its bounds when turned.
        for (const QPointF outside : { QPointF(35, 0), QPointF(0, 26), QPointF(-34, -24) })
            EXPECT_EQ(qAlpha(sample(outside)), 0) << outside.x() << "," << outside.y();
    }
}

TEST(ClippedLayer, ATurnedLayerEndsWhereAClipWould)
{
    // A turned layer is not clipped through Qt but cleared outside its rectangle: inside and
    // outside it must equal Qt's clip, and its edges stay within a few levels of it.
    struct Case
    {
        const char *name;
        double degrees;
        double scale;
        bool smooth;
    };
    for (const Case &c : { Case { "a little", 3, 1.3, true },
                           Case { "an eighth", 45, 1, true },
                           Case { "a quarter", 90, 1.5, true },
                           Case { "steep, jagged", 70, 0.8, false },
                           Case { "all but level", 1e-7, 1, true } }) {
        SCOPED_TRACE(c.name);
        const auto draw = [&c](bool layered) {
            return render(
                [&](QPainter &canvas) {
                    canvas.setRenderHint(QPainter::Antialiasing, c.smooth);
                    canvas.translate(100.3, 99.6);
                    canvas.rotate(c.degrees);
                    canvas.scale(c.scale, c.scale);
                    const QRectF rect(-52.4, -31.7, 96.1, 57.3);
                    const auto paint = [](QPainter &layer) {
                        layer.fillRect(QRectF(-500, -500, 1000, 1000), QColor(30, 140, 220));
                    };
                    if (layered) {
                        paintClippedLayer(canvas, rect, 1, paint);
                        return;
                    }
                    canvas.setClipRect(rect);
                    paint(canvas);
                },
                QSize(200, 200),
                QColor(250, 240, 200));
        };
        const QImage layered = draw(true);
        const QImage clipped = draw(false);
        EXPECT_LE(largestDifference(layered, clipped), c.smooth ? 8 : 0);
        // Summed over the whole edge the two agree closely.
        double layeredBlue = 0, clippedBlue = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                layeredBlue += 250 - qRed(layered.pixel(x, y));
                clippedBlue += 250 - qRed(clipped.pixel(x, y));
            }
        }
        EXPECT_NEAR(layeredBlue / clippedBlue, 1, 0.003);
    }
}

TEST(ClippedLayer, BlendModesActOnTheLayerAlone)
{
    // The canvas below is blue; inside the layer a red square is partly erased and partly
    // tinted. The blue must survive the erase and must not take the tint.
    const QImage image = render(
        [](QPainter &canvas) {
            paintClippedLayer(canvas, QRectF(0, 0, 200, 200), 1, [](QPainter &layer) {
                layer.fillRect(QRectF(0, 0, 100, 200), Qt::red);
                layer.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                layer.fillRect(QRectF(0, 0, 50, 200), Qt::black);
                layer.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                layer.fillRect(QRectF(0, 100, 200, 100), Qt::green);
                layer.setCompositionMode(QPainter::CompositionMode_Plus);
                layer.fillRect(QRectF(75, 0, 25, 50), QColor(0, 0, 255));
            });
        },
        QSize(200, 200),
        Qt::blue);
    expectColour(image.pixel(25, 50), qRgb(0, 0, 255)); // erased in the layer: blue shows
    expectColour(image.pixel(60, 50), qRgb(255, 0, 0)); // the layer's red
    expectColour(image.pixel(60, 150), qRgb(0, 255, 0)); // tinted red
    expectColour(image.pixel(150, 150), qRgb(0, 0, 255)); // no tint where the layer was empty
    expectColour(image.pixel(25, 150), qRgb(0, 0, 255));
    expectColour(image.pixel(85, 25), qRgb(255, 0, 255)); // plus adds to the layer's red
}

TEST(ClippedLayer, NothingToDrawCallsNothing)
{
    struct Case
    {
        const char *name;
        QRectF rect;
        double opacity;
    };
    for (const Case &c : { Case { "opacity 0", QRectF(0, 0, 50, 50), 0 },
                           Case { "negative opacity", QRectF(0, 0, 50, 50), -1 },
                           Case { "empty rectangle", QRectF(10, 10, 0, 50), 1 },
                           Case { "endless rectangle", QRectF(0, 0, INFINITY, 50), 1 } }) {
        SCOPED_TRACE(c.name);
        bool called = false;
        const QImage image = render([&](QPainter &canvas) {
            paintClippedLayer(canvas, c.rect, c.opacity, [&called](QPainter &layer) {
                called = true;
                layer.fillRect(QRectF(0, 0, 100, 100), Qt::red);
            });
        });
        EXPECT_FALSE(called);
        EXPECT_EQ(alphaMass(image), 0);
    }
}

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

// ---- Round lights -------------------------------------------------------------------------------

// Written straight into the pixels, a light matches Qt's own radial gradient fill: added or laid
// over, on a shifted, scaled or turned canvas, at the canvas's opacity, padded beyond the rim or
// not. Canvases it cannot write into are left to Qt, untouched.
TEST(RadialLight, MatchesQtsGradientFillOrLeavesTheCanvasToQt)
{
    struct Case
    {
        const char *name;
        QPainter::CompositionMode mode;
        double scale;
        double turn;
        double opacity;
        bool padded;
        bool written; // straight into the pixels, else left to Qt
        bool clipped = false;
    };
    const Case cases[] = {
        { "added", QPainter::CompositionMode_Plus, 1, 0, 1, false, true },
        { "laid over", QPainter::CompositionMode_SourceOver, 1, 0, 1, false, true },
        { "padded over", QPainter::CompositionMode_SourceOver, 1, 0, 1, true, true },
        { "scaled", QPainter::CompositionMode_Plus, 1.7, 0, 1, false, true },
        { "turned", QPainter::CompositionMode_Plus, 1, 33, 1, false, true },
        { "at half opacity", QPainter::CompositionMode_SourceOver, 1, 0, 0.5, false, true },
        { "atop", QPainter::CompositionMode_SourceAtop, 1, 20, 1, false, true },
        { "padded atop", QPainter::CompositionMode_SourceAtop, 1.3, 0, 1, true, true },
        { "turned and padded", QPainter::CompositionMode_SourceOver, 1, 33, 1, true, false },
        { "clipped", QPainter::CompositionMode_Plus, 1, 0, 1, false, false, true },
        { "other blend", QPainter::CompositionMode_Multiply, 1, 0, 1, false, false },
    };
    const QColor colour(255, 180, 90, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::initializer_list<df::kit::LightStop> stops
            = { { 0, 1 }, { 0.4, 0.45 }, { 1, c.padded ? 0.3 : 0 } };
        const auto setUp = [&c](QPainter &canvas) {
            canvas.translate(150, 140);
            canvas.scale(c.scale, c.scale);
            canvas.rotate(c.turn);
            canvas.setOpacity(c.opacity);
            if (c.clipped)
                canvas.setClipRect(QRectF(-60, -60, 120, 120));
        };
        const QRectF area(-90, -70, 180, 140);
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                written = df::kit::fillRadialLight(
                    canvas, area, QPointF(10, 5), 60, colour, stops, c.mode);
            },
            QSize(300, 280),
            QColor(40, 60, 120, 170));
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            EXPECT_EQ(direct, render([](QPainter &) {}, QSize(300, 280), QColor(40, 60, 120, 170)));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                QRadialGradient light(QPointF(10, 5), 60);
                for (const df::kit::LightStop &stop : stops) {
                    QColor at = colour;
                    at.setAlphaF(float(colour.alphaF() * stop.opacity));
                    light.setColorAt(stop.at, at);
                }
                canvas.setCompositionMode(c.mode);
                canvas.fillRect(area, light);
            },
            QSize(300, 280),
            QColor(40, 60, 120, 170));
        // Qt smooths the area's edges where they fall between pixels; compare inside them.
        const QImage inner = direct.copy(QRect(70, 75, 160, 130));
        EXPECT_LE(largestDifference(inner, qt.copy(QRect(70, 75, 160, 130))), 3);
        // And the light did land: the centre is brighter than the ground.
        EXPECT_GT(qRed(direct.pixel(QTransform()
                                        .translate(150, 140)
                                        .scale(c.scale, c.scale)
                                        .rotate(c.turn)
                                        .map(QPoint(10, 5)))),
                  80);
    }
}

// Upright and scaled unevenly, the light is an ellipse as Qt's gradient is; turned and scaled
// unevenly it is left to Qt, as it is by fillRadialLight under any uneven scale.
TEST(RadialLight, AnEllipseOnAnUnevenCanvasMatchesQtsGradientFill)
{
    const QColor colour(255, 180, 90, 200);
    const std::vector<df::kit::LightStop> stops = { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } };
    const QRectF area(-90, -70, 180, 140);
    const QColor ground(40, 60, 120, 170);
    struct Case
    {
        const char *name;
        QTransform transform;
        bool written;
    };
    const Case cases[] = {
        { "squeezed", QTransform().translate(150, 140).scale(1.4, 0.8), true },
        { "stretched", QTransform().translate(150.3, 139.6).scale(0.9, 1.2), true },
        { "turned and squeezed",
          QTransform().translate(150, 140).rotate(20).scale(1.4, 0.8),
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                written = df::kit::fillEllipticLight(canvas,
                                                     area,
                                                     QPointF(10, 5),
                                                     60,
                                                     colour,
                                                     stops,
                                                     QPainter::CompositionMode_SourceOver);
            },
            QSize(300, 280),
            ground);
        EXPECT_EQ(written, c.written);
        bool round = true;
        render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                round = df::kit::fillRadialLight(canvas,
                                                 area,
                                                 QPointF(10, 5),
                                                 60,
                                                 colour,
                                                 { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
                                                 QPainter::CompositionMode_SourceOver);
            },
            QSize(300, 280),
            ground);
        EXPECT_FALSE(round);
        if (!c.written) {
            EXPECT_EQ(direct, render([](QPainter &) {}, QSize(300, 280), ground));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                QRadialGradient light(QPointF(10, 5), 60);
                for (const df::kit::LightStop &stop : stops) {
                    QColor at = colour;
                    at.setAlphaF(float(colour.alphaF() * stop.opacity));
                    light.setColorAt(stop.at, at);
                }
                canvas.fillRect(area, light);
            },
            QSize(300, 280),
            ground);
        const QRect inner = c.transform.mapRect(area.adjusted(2, 2, -2, -2)).toAlignedRect();
        EXPECT_LE(largestDifference(direct.copy(inner), qt.copy(inner)), 3);
        EXPECT_NE(direct, render([](QPainter &) {}, QSize(300, 280), ground));
    }
}

// A light of its own (a bubble's body) fills its table from its stops by halves rather than
// entry by entry: on a round canvas, where both ways draw, its pixels are the round light's, byte
// for byte, whatever its stops, size, opacity or blend.
TEST(RadialLight, AnEllipseFromItsOwnStopsLaysTheRoundLightsPixels)
{
    struct Case
    {
        const char *name;
        std::initializer_list<df::kit::LightStop> stops;
        double radius;
        QColor colour;
        QPainter::CompositionMode mode;
    };
    const Case cases[] = {
        { "a bubble's faint body, its rim smoothed",
          { { 0, 0 }, { 0.713, 0.04 }, { 0.983, 0.335 }, { 1, 0 } },
          95,
          QColor(255, 255, 255, 180),
          QPainter::CompositionMode_SourceOver },
        { "a glow, small",
          { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
          3.5,
          QColor(255, 170, 84, 77),
          QPainter::CompositionMode_Plus },
        { "flat, then a step of no width",
          { { 0, 0.2 }, { 0.3, 0.2 }, { 0.3, 0.9 }, { 0.8, 0.1 } },
          40,
          QColor(90, 200, 120),
          QPainter::CompositionMode_SourceAtop },
        { "falling then rising, stops out of order, padded beyond",
          { { 0.2, 0.7 }, { 0.5, 0 }, { 0.35, 0.5 }, { 0.9, 0.6 } },
          70,
          QColor(120, 60, 220, 230),
          QPainter::CompositionMode_SourceOver },
    };
    const QColor ground(40, 60, 120, 170);
    const QSize size(300, 280);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF area(-c.radius - 20, -c.radius - 20, 2 * c.radius + 40, 2 * c.radius + 40);
        const auto setUp = [](QPainter &canvas) {
            canvas.translate(150.3, 139.6);
            canvas.scale(1.3, 1.3);
        };
        bool elliptic = false;
        const QImage own = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                elliptic = df::kit::fillEllipticLight(
                    canvas,
                    area,
                    QPointF(4, -3),
                    c.radius,
                    c.colour,
                    std::span<const df::kit::LightStop>(c.stops.begin(), c.stops.size()),
                    c.mode);
            },
            size,
            ground);
        bool round = false;
        const QImage kept = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                round = df::kit::fillRadialLight(
                    canvas, area, QPointF(4, -3), c.radius, c.colour, c.stops, c.mode);
            },
            size,
            ground);
        ASSERT_TRUE(elliptic && round);
        EXPECT_EQ(own, kept);
        EXPECT_NE(own, render([](QPainter &) {}, size, ground));
    }
}

// ---- Opaque linear gradients --------------------------------------------------------------------

// Written straight into the pixels, an opaque slanting gradient matches Qt's own fill, edges that
// fall between pixels included, smooth or not, shifted, scaled, partly off the canvas or thinner
// than a pixel. Anything it cannot write exactly is left to Qt, the canvas untouched.
TEST(RadialLight, AWholeImageFillMatchesQtsOrLeavesTheCanvasToQt)
{
    struct Case
    {
        const char *name;
        QPainter::CompositionMode mode;
        double opacity;
        bool written;
        bool clipped = false;
    };
    const Case cases[] = {
        { "atop", QPainter::CompositionMode_SourceAtop, 1, true },
        { "over at half opacity", QPainter::CompositionMode_SourceOver, 0.5, true },
        { "added", QPainter::CompositionMode_Plus, 1, true },
        { "clipped", QPainter::CompositionMode_SourceAtop, 1, false, true },
        { "other blend", QPainter::CompositionMode_Screen, 1, false },
    };
    // A ground of every opacity, clear pixels included, which atop must leave clear.
    const auto ground = [](QPainter &canvas) {
        canvas.setCompositionMode(QPainter::CompositionMode_Source);
        QLinearGradient fade(QPointF(10, 0), QPointF(120, 0));
        fade.setColorAt(0, QColor(200, 40, 90, 0));
        fade.setColorAt(1, QColor(20, 160, 220, 255));
        canvas.fillRect(QRectF(10, 0, 110, 90), fade);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    const QColor tint(34, 26, 84, 140);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto setUp = [&](QPainter &canvas) {
            ground(canvas);
            // Whatever the transform, the whole image takes it.
            canvas.translate(60, 45);
            canvas.rotate(17);
            canvas.setOpacity(c.opacity);
            if (c.clipped)
                canvas.setClipRect(QRectF(-10, -10, 20, 20));
        };
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                written = df::kit::fillWholeImage(canvas, tint, c.mode);
            },
            QSize(120, 90));
        EXPECT_EQ(written, c.written);
        const QImage untouched = render([&](QPainter &canvas) { setUp(canvas); }, QSize(120, 90));
        if (!c.written) {
            EXPECT_EQ(direct, untouched);
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                canvas.resetTransform();
                canvas.setCompositionMode(c.mode);
                canvas.fillRect(QRectF(0, 0, 120, 90), tint);
            },
            QSize(120, 90));
        EXPECT_LE(largestDifference(direct, qt), 1);
        EXPECT_NE(direct, untouched);
        if (c.mode == QPainter::CompositionMode_SourceAtop) {
            EXPECT_EQ(qAlpha(direct.pixel(4, 40)), 0);
        }
    }
}

TEST(LinearGradient, MatchesQtsFillOrLeavesTheCanvasToQt)
{
    struct Case
    {
        const char *name;
        QRectF area;
        double scale = 1;
        bool smooth = true;
        bool written = true; // straight into the pixels, else left to Qt
        std::function<void(QPainter &, QLinearGradient &)> change = {};
    };
    const Case cases[] = {
        { "whole pixels", QRectF(20, 30, 200, 150) },
        { "edges between pixels", QRectF(20.3, 30.6, 200.45, 150.2) },
        { "scaled", QRectF(10.2, 15.7, 120.3, 90.9), 1.7 },
        { "not smoothed", QRectF(20.3, 30.6, 200.45, 150.2), 1, false },
        { "partly off the canvas", QRectF(-40.5, 200.25, 500, 300) },
        { "far off the canvas", QRectF(-1e12, -1e12, 2e12, 2e12) },
        { "thinner than a pixel", QRectF(50.2, 60.1, 0.5, 80.4) },
        { "a translucent colour",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &, QLinearGradient &g) { g.setColorAt(0.5, QColor(255, 0, 0, 128)); } },
        { "reflected",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &, QLinearGradient &g) { g.setSpread(QGradient::ReflectSpread); } },
        { "turned canvas",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.rotate(10); } },
        { "clipped",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.setClipRect(QRectF(0, 0, 90, 90)); } },
        { "half opacity",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.setOpacity(0.5); } },
        { "another blend",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) {
              canvas.setCompositionMode(QPainter::CompositionMode_Multiply);
          } },
    };
    const QSize size(300, 280);
    const QColor ground(40, 60, 120, 170);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lake's kind of gradient: slanting, padded at both ends within the area.
        QLinearGradient lake(QPointF(160, 60), QPointF(30, 170));
        lake.setColorAt(0, QColor(0xB9, 0x78, 0x8F));
        lake.setColorAt(0.6, QColor(0x4A, 0x34, 0x68));
        lake.setColorAt(1, QColor(0x15, 0x14, 0x3A));
        const auto setUp = [&](QPainter &canvas) {
            canvas.setRenderHint(QPainter::Antialiasing, c.smooth);
            canvas.translate(3.5, 2.25);
            canvas.scale(c.scale, c.scale);
            if (c.change)
                c.change(canvas, lake);
        };
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                written = df::kit::fillLinearGradient(canvas, c.area, lake);
            },
            size,
            ground);
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            EXPECT_EQ(direct, render([](QPainter &) {}, size, ground));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                canvas.fillRect(c.area, lake);
            },
            size,
            ground);
        EXPECT_LE(largestDifference(direct, qt), 3);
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

// ---- Text blocks -----------------------------------------------------------------------------

TextStyle style(double size, double lineHeight = 0, int maxLines = 0)
{
    TextStyle s;
    s.size = size;
    s.lineHeight = lineHeight;
    s.maxLines = maxLines;
    s.colour = Qt::black;
    return s;
}

TEST(TextBlock, StacksLinesAtTheLineHeightWithinTheWidth)
{
    struct Case
    {
        QString text;
        double size;
        double lineHeight;
        int lines;
    };
    for (const Case &c : { Case { QStringLiteral("One"), 20, 1.5, 1 },
                           Case { QStringLiteral("One\nTwo\nThree"), 20, 1.5, 3 },
                           Case { QStringLiteral("One\nTwo"), 30, 1.22, 2 } }) {
        SCOPED_TRACE(c.text.toStdString());
        const TextBlock block(c.text, style(c.size, c.lineHeight), 300);
        EXPECT_EQ(block.lineCount(), c.lines);
        EXPECT_NEAR(block.height(), c.lines * c.size * c.lineHeight, 1e-9);
        EXPECT_EQ(block.width(), 300);
        EXPECT_FALSE(block.elided());
    }
    // Words wrap inside the width; a word longer than the width breaks anywhere.
    const QString longText
        = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
                         "Pneumonoultramicroscopicsilicovolcanoconiosis");
    const TextBlock wrapped(longText, style(20, 1.2), 150);
    EXPECT_GE(wrapped.lineCount(), 4);
    const QImage image = render([&](QPainter &canvas) { wrapped.paint(canvas, QPointF(25, 10)); },
                                QSize(200, 400));
    const auto [left, right] = inkColumns(image);
    EXPECT_GE(left, 25);
    EXPECT_LE(right, 25 + 150);
    EXPECT_EQ(wrapped.lines().join(u' ').remove(u' '), QString(longText).remove(u' '));
}

// The ink bounds hold every pixel a block paints, and are no wider than its ink: one line, lines
// spaced out and wrapped, a cut line with its ellipsis.
TEST(TextBlock, InkBoundsHoldWhatIsPainted)
{
    struct Case
    {
        const char *name;
        QString text;
        double letterSpacing;
        int maxLines;
    };
    for (const Case &c :
         { Case { "one line", QStringLiteral("Hello, gjy"), 0, 0 },
           Case { "spaced and wrapped", QStringLiteral("Tall Ågrip sky\nbelow qp"), 3, 0 },
           Case { "cut", QStringLiteral("lorem ipsum dolor sit amet consectetur elit"), 0, 2 } }) {
        SCOPED_TRACE(c.name);
        TextStyle spaced = style(23.5, 1.1);
        spaced.letterSpacing = c.letterSpacing;
        spaced.maxLines = c.maxLines;
        const TextBlock block(c.text, spaced, 150);
        const QPointF at(20.5, 30.25);
        const QImage image
            = render([&](QPainter &canvas) { block.paint(canvas, at); }, QSize(220, 200));
        const QRectF ink = block.inkBounds().translated(at);
        ASSERT_FALSE(ink.isEmpty());
        const auto [left, right] = inkColumns(image);
        const auto [top, bottom] = inkRows(image);
        // Painted pixels lie within a pixel of the bounds, and reach within two of each side.
        EXPECT_GE(left, ink.left() - 1);
        EXPECT_LE(right + 1, ink.right() + 1);
        EXPECT_GE(top, ink.top() - 1);
        EXPECT_LE(bottom + 1, ink.bottom() + 1);
        EXPECT_LE(left, ink.left() + 2);
        EXPECT_GE(right + 1, ink.right() - 2);
        EXPECT_LE(top, ink.top() + 2);
        EXPECT_GE(bottom + 1, ink.bottom() - 2);
    }
    EXPECT_TRUE(TextBlock(QString(), style(20, 1.2), 100).inkBounds().isEmpty());
}

TEST(TextBlock, CutsTheLastLineWithAnEllipsis)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    for (const int maxLines : { 1, 2, 5 }) {
        SCOPED_TRACE(maxLines);
        const TextBlock block(text, style(20, 1.25, maxLines), 200);
        EXPECT_TRUE(block.elided());
        EXPECT_EQ(block.lineCount(), maxLines);
        EXPECT_NEAR(block.height(), maxLines * 25, 1e-9);
        const QStringList lines = block.lines();
        ASSERT_EQ(lines.size(), maxLines);
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << lines.last().toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("word0")));
        const QImage image = render([&](QPainter &canvas) { block.paint(canvas, QPointF(0, 0)); },
                                    QSize(260, 200));
        EXPECT_LE(inkColumns(image).second, 200);
        EXPECT_LE(inkRows(image).second, maxLines * 25 + 2);
    }
    // Text that fits is not cut.
    const TextBlock fits(QStringLiteral("word0 word1"), style(20, 1.25, 1), 400);
    EXPECT_FALSE(fits.elided());
    EXPECT_EQ(fits.lines(), QStringList { QStringLiteral("word0 word1") });
}

TEST(TextBlock, CentresSpacesAndScalesWithTheCanvas)
{
    const auto inkOf = [](const TextBlock &block, double scale) {
        return render(
            [&](QPainter &canvas) {
                canvas.scale(scale, scale);
                block.paint(canvas, QPointF(0, 0));
            },
            QSize(int(400 * scale), int(100 * scale)));
    };
    const TextBlock centred(QStringLiteral("Hello"), style(30, 1.2), 400);
    const auto [left, right] = inkColumns(inkOf(centred, 1));
    EXPECT_NEAR((left + right) / 2.0, 200, 3);

    // Letter spacing adds its amount between letters: four gaps in "Hello".
    TextStyle spaced = style(30, 1.2);
    spaced.letterSpacing = 6;
    const auto [spacedLeft, spacedRight]
        = inkColumns(inkOf(TextBlock(QStringLiteral("Hello"), spaced, 400), 1));
    EXPECT_NEAR((spacedRight - spacedLeft) - (right - left), 4 * 6, 6);

    // Laid out once in the canvas's units; a canvas scaled by 2 draws it twice as large.
    const auto [top, bottom] = inkRows(inkOf(centred, 1));
    const auto [top2, bottom2] = inkRows(inkOf(centred, 2));
    EXPECT_NEAR(bottom2 - top2, 2 * (bottom - top), 3);
    const auto [left2, right2] = inkColumns(inkOf(centred, 2));
    EXPECT_NEAR(right2 - left2, 2 * (right - left), 4);
}

TEST(TextBlock, FractionalSizesLayOutBetweenWholeOnes)
{
    // Shrinking text takes sizes like 26.9: they must not snap to whole pixels.
    const TextBlock small(QStringLiteral("Wide words here"), style(26, 1), 1000);
    const TextBlock between(QStringLiteral("Wide words here"), style(26.5, 1), 1000);
    const TextBlock large(QStringLiteral("Wide words here"), style(27, 1), 1000);
    const auto width = [](const TextBlock &b) {
        const auto [l, r]
            = inkColumns(render([&](QPainter &c) { b.paint(c, QPointF(0, 0)); }, QSize(1000, 60)));
        return r - l;
    };
    EXPECT_LT(width(small), width(between));
    EXPECT_LT(width(between), width(large));
}

// A long line of large words is drawn a word at a time (Qt would walk the whole line's outlines
// again for every band of rows): its pixels must be those of the line drawn whole, upright and
// turned, and where words' ink nearly meets (tight letters) too.
TEST(TextBlock, AWideLineDrawnWordByWordLaysThePixelsOfTheWholeLine)
{
    struct Case
    {
        const char *name;
        double turn; // degrees
        double letterSpacing;
    };
    const QString text = QStringLiteral("Happy birthday, dear friend");
    const double size = 70;
    const double width = 1300;
    for (const Case &c :
         { Case { "upright", 0, 0 }, Case { "turned", -2.5, 0 }, Case { "tight", 1, -30 } }) {
        SCOPED_TRACE(c.name);
        TextStyle s = style(size);
        s.alignment = Qt::AlignLeft;
        s.letterSpacing = c.letterSpacing;
        const TextBlock block(text, s, width);
        ASSERT_EQ(block.lineCount(), 1);
        const auto placed = [&](QPainter &canvas) {
            canvas.translate(40, 60);
            canvas.rotate(c.turn);
        };
        const QImage byBlock = render(
            [&](QPainter &canvas) {
                placed(canvas);
                block.paint(canvas, QPointF(0, 0));
            },
            QSize(1400, 200));
        // The layout the block makes, drawn as one line.
        const double factor = size / 100;
        QFont font;
        font.setPixelSize(100);
        font.setWeight(QFont::Weight(s.weight));
        if (c.letterSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, c.letterSpacing / factor);
        font.setHintingPreference(QFont::PreferNoHinting);
        QTextLayout layout(text, font);
        QTextOption option(s.alignment);
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width / factor);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QImage whole = render(
            [&](QPainter &canvas) {
                placed(canvas);
                canvas.setPen(s.colour);
                canvas.scale(factor, factor);
                layout.draw(&canvas, QPointF());
            },
            QSize(1400, 200));
        EXPECT_GT(alphaMass(whole), 1000);
        EXPECT_EQ(largestDifference(byBlock, whole), 0);
    }
}

// ---- Words and cards -------------------------------------------------------------------------

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(Words, SizeFollowsTheMessageLengthInCodePoints)
{
    struct Case
    {
        const char *name;
        QString message;
        double size; // of big = 58
    };
    const QString letter = QStringLiteral("a");
    // An emoji is one code point in two UTF-16 units: it must count once.
    const QString emoji = QString::fromUcs4(U"\U0001F338");
    for (const Case &c : { Case { "28 letters", repeated(letter, 28), 58 },
                           Case { "29 letters", repeated(letter, 29), 0.78 * 58 },
                           Case { "70 letters", repeated(letter, 70), 0.78 * 58 },
                           Case { "71 letters", repeated(letter, 71), 0.62 * 58 },
                           Case { "130 letters", repeated(letter, 130), 0.62 * 58 },
                           Case { "131 letters", repeated(letter, 131), 0.5 * 58 },
                           Case { "28 emoji", repeated(emoji, 28), 58 },
                           Case { "empty", QString(), 58 } }) {
        SCOPED_TRACE(c.name);
        // A box this large needs no shrinking.
        const auto fitted = scenes::fitMessage(c.message, {}, Qt::black, 100000, 100000, 58);
        EXPECT_DOUBLE_EQ(fitted.size, c.size);
        EXPECT_EQ(fitted.layouts, 1);
    }
}

TEST(Words, ShrinksAtMostSixTimesThenCutsAfterFiveLines)
{
    QString longMessage;
    for (int i = 0; i < 400; ++i)
        longMessage += QStringLiteral("word ");
    const auto fitted = scenes::fitMessage(longMessage, {}, Qt::black, 400, 120, 58);
    EXPECT_EQ(fitted.layouts, 7);
    EXPECT_NEAR(fitted.size, 0.5 * 58 * std::pow(0.88, 6), 1e-9);
    EXPECT_EQ(fitted.block.lineCount(), 5);
    EXPECT_TRUE(fitted.block.elided());
    EXPECT_TRUE(fitted.block.lines().last().endsWith(QStringLiteral("…")));
    EXPECT_NEAR(fitted.block.height(), 5 * 1.22 * fitted.size, 1e-9);

    // A message that fits after a few reductions stops there.
    const QString medium = repeated(QStringLiteral("word "), 12);
    const auto some = scenes::fitMessage(medium, {}, Qt::black, 300, 150, 58);
    EXPECT_GT(some.layouts, 1);
    EXPECT_LT(some.layouts, 7);
    EXPECT_LE(some.block.height(), 150 - 2.1 * 0.34 * 58);
    EXPECT_NEAR(some.size, 0.78 * 58 * std::pow(0.88, some.layouts - 1), 1e-9);
}

QImage wordsAt(double reveal, const QString &message = QStringLiteral("Hello there, friend"))
{
    return render(
        [&](QPainter &canvas) {
            scenes::Shot shot { canvas, QSizeF(600, 300), 0 };
            shot.title = QStringLiteral("A LANTERN");
            shot.detail = message;
            scenes::words(shot, QPointF(300, 150), QColor(20, 20, 60), 460, 200, reveal);
        },
        QSize(600, 300));
}

TEST(Words, TheWipeRevealsFromTheLeft)
{
    EXPECT_EQ(alphaMass(wordsAt(0)), 0);
    EXPECT_EQ(alphaMass(wordsAt(-1)), 0);
    const QImage full = wordsAt(1);
    EXPECT_EQ(wordsAt(1.7), full);
    const auto [left, right] = inkColumns(full);
    ASSERT_GE(left, 0);

    // The edge stands at L0 - 70 + outCubic(reveal) (R0 - L0 + 140), L0..R0 being the layer's
    // 500 units across the centre 300: at 0.5 (0.875) past this text, at 0.15 inside it.
    const double l0 = 300 - 250.0, r0 = 300 + 250.0;
    for (const double reveal : { 0.5, 0.15 }) {
        SCOPED_TRACE(reveal);
        const double edge = l0 - 70 + scenes::outCubic(reveal) * (r0 - l0 + 140);
        const QImage part = wordsAt(reveal);
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const int a = qAlpha(part.pixel(x, y));
                if (x < edge - 1)
                    ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << x << "," << y;
                else if (x > edge + 71)
                    ASSERT_EQ(a, 0) << x << "," << y;
                else
                    ASSERT_LE(a, qAlpha(full.pixel(x, y)) + 1) << x << "," << y;
            }
        }
        if (edge + 71 < right) {
            EXPECT_LT(alphaMass(part), 0.8 * alphaMass(full));
            EXPECT_GT(alphaMass(part), 0.1 * alphaMass(full));
        }
    }
    EXPECT_LT(scenes::outCubic(0.15) * 640 - 70 + 50 + 71, right);
}

// Words laid out for one card and drawn again: each input must name its own layout.
TEST(Words, DrawnAgainEachInputKeepsItsOwnLayout)
{
    struct Card
    {
        const char *name;
        QString title = QStringLiteral("A LANTERN");
        QString message = QStringLiteral("Hello there, friend");
        QColor colour = QColor(20, 20, 60);
        double width = 460;
        double height = 200;
        double big = 58;
    };
    const auto draw = [](const Card &card) {
        return render(
            [&](QPainter &canvas) {
                scenes::Shot shot { canvas, QSizeF(600, 300), 0 };
                shot.title = card.title;
                shot.detail = card.message;
                scenes::words(shot,
                              QPointF(300, 150),
                              card.colour,
                              card.width,
                              card.height,
                              1,
                              { .big = card.big });
            },
            QSize(600, 300));
    };
    const std::vector<Card> cards {
        { .name = "first" },
        { .name = "title", .title = QStringLiteral("A KITE") },
        { .name = "message", .message = QStringLiteral("Hello there, friends") },
        { .name = "colour", .colour = QColor(120, 20, 60) },
        { .name = "width", .width = 300 },
        { .name = "height", .height = 60 },
        { .name = "big", .big = 40 },
    };
    std::vector<QImage> first;
    for (const Card &card : cards)
        first.push_back(draw(card));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i].name);
        EXPECT_GT(alphaMass(first[i]), 0);
        if (i > 0) {
            EXPECT_NE(first[i], first[0]);
        }
        EXPECT_EQ(draw(cards[i]), first[i]);
    }
}

// Words too long for their box are cut at its edge, upright or turned, while words inside it
// show whole.
TEST(Words, NothingShowsBeyondTheBox)
{
    const QString tooLong = QStringLiteral(
        "Pneumonoultramicroscopicsilicovolcanoconiosis and Supercalifragilisticexpialidocious");
    for (const double rot : { 0.0, 0.3 }) {
        SCOPED_TRACE(rot);
        const QImage image = render(
            [&](QPainter &canvas) {
                scenes::Shot shot { canvas, QSizeF(400, 300), 0 };
                shot.title = QStringLiteral("A LANTERN");
                shot.detail = tooLong;
                scenes::words(
                    shot, QPointF(200, 150), QColor(20, 20, 60), 160, 40, 1, { .rot = rot });
            },
            QSize(400, 300));
        // The box: the width and height with 20 and 10 more on each side, about the centre.
        const QTransform back
            = QTransform().translate(200, 150).rotate(rot * 180 / M_PI).inverted();
        bool nearEdge = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                const QPointF p = back.map(QPointF(x + 0.5, y + 0.5));
                const double beyond = std::max(std::abs(p.x()) - 100, std::abs(p.y()) - 30);
                ASSERT_LE(beyond, 1) << x << "," << y;
                nearEdge = nearEdge || beyond > -2;
            }
        }
        EXPECT_TRUE(nearEdge);
    }
}

TEST(Words, AnEmptyMessageStillShowsTheTitle)
{
    const QImage image = wordsAt(1, QString());
    const auto [top, bottom] = inkRows(image);
    ASSERT_GE(top, 0);
    // Just the title's one line, just above the centre.
    EXPECT_LT(bottom - top, 0.34 * 58 * 1.5);
    EXPECT_LT((top + bottom) / 2.0, 150);
    EXPECT_GT((top + bottom) / 2.0, 150 - 0.95 * 0.34 * 58);
}

TEST(Cards, NoteCardPopsInScaledAndFaded)
{
    const auto cardAt = [](double appear) {
        return render(
            [appear](QPainter &canvas) {
                scenes::Shot shot { canvas, QSizeF(800, 600), 0 };
                shot.detail = QStringLiteral("Hi");
                scenes::noteCard(shot, QPointF(400, 300), Qt::black, appear, 300, 500, 0);
            },
            QSize(800, 600));
    };
    EXPECT_EQ(alphaMass(cardAt(0)), 0);
    const QImage early = cardAt(0.1);
    const QImage settled = cardAt(1);
    // Fully there at the end, 0.1 / 0.35 of the way at 0.1.
    EXPECT_EQ(qAlpha(settled.pixel(400, 300)), 255);
    EXPECT_NEAR(qAlpha(early.pixel(400, 300)), 255 * 0.1 / 0.35, 2);
    // At outBack(0.1), about 0.409 of its width: 102 units either side.
    const double half = 250 * scenes::outBack(0.1);
    EXPECT_NEAR(half, 0.409 * 250, 0.2);
    EXPECT_GT(qAlpha(early.pixel(int(400 + half - 6), 300)), 60);
    EXPECT_LT(qAlpha(early.pixel(int(400 + half + 12), 300)), 20);
    EXPECT_EQ(qAlpha(settled.pixel(400 + 245, 300)), 255);
}

TEST(Cards, PaperShadowAndEdgeOnlyWhenAsked)
{
    const auto paperWith = [](const scenes::PaperOptions &options) {
        return render(
            [&options](QPainter &canvas) {
                scenes::paper(canvas, QPointF(200, 150), 200, 100, options);
            },
            QSize(400, 300));
    };
    scenes::PaperOptions bare;
    bare.shadow = 0;
    const QImage plain = paperWith(bare);
    EXPECT_EQ(qAlpha(plain.pixel(200, 215)), 0); // below the card
    const QImage shadowed = paperWith({});
    EXPECT_GT(qAlpha(shadowed.pixel(200, 215)), 10);
    // The card's top is lighter than its bottom: light from above.
    EXPECT_GT(qBlue(plain.pixel(200, 104)), qBlue(plain.pixel(200, 196)));

    scenes::PaperOptions edged = bare;
    edged.edge = QColor(Qt::red);
    const QImage withEdge = paperWith(edged);
    // The edge runs 7 units inside the card's side, and nowhere else.
    EXPECT_GT(qRed(withEdge.pixel(200, 107)) - qGreen(withEdge.pixel(200, 107)), 150);
    EXPECT_EQ(withEdge.pixel(200, 150), plain.pixel(200, 150));
}

// A card's shadow is left out where the opaque card covers it: the card comes out as its shadow,
// its shading and its edge laid whole one after the other, however it is turned, scaled and
// rounded, opaque or not, in a group's layer or at an opacity.
TEST(Cards, PaperLaysItsShadowUnderTheCardAsWhole)
{
    struct Case
    {
        const char *name;
        double rot;
        double scale;
        double radius;
        QColor colour;
        double opacity;
        bool grouped;
    };
    const Case cases[] = {
        { "upright", 0, 1, 26, scenes::rgb(0xFFFBF2), 1, false },
        { "slightly turned, scaled up", -0.012, 1.33, 26, scenes::rgb(0xFFFBF2), 1, false },
        { "turned in a group", 0.15, 0.9, 26, scenes::rgb(0xF2F8FF), 1, true },
        { "turned far", 0.8, 1, 26, scenes::rgb(0xFFFBF2), 1, false },
        { "all corners", 0.05, 1, 200, scenes::rgb(0xFFFBF2), 1, false },
        { "square corners", -0.3, 0.7, 0, scenes::rgb(0xFFFBF2), 1, false },
        { "see-through", -0.02, 1, 26, scenes::rgb(0xFFFBF2, 0.7), 1, false },
        { "at an opacity", -0.02, 1, 26, scenes::rgb(0xFFFBF2), 0.6, false },
    };
    const QSize size(520, 360);
    const auto ground = [size](QPainter &canvas) {
        for (int i = 0; i < 20; ++i)
            canvas.fillRect(QRect(i * 27, 0, 27, size.height()),
                            QColor::fromHsv(i * 18, 200, 220, 60 + i * 9));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF centre(260.3, 170.6);
        const double width = 300;
        const double height = 150;
        const auto draw = [&](bool byParts) {
            return render(
                [&](QPainter &canvas) {
                    ground(canvas);
                    canvas.setOpacity(c.opacity);
                    const auto card = [&](QPainter &on) {
                        if (!byParts) {
                            scenes::paper(on,
                                          centre,
                                          width,
                                          height,
                                          { .color = c.colour,
                                            .edge = QColor(200, 90, 60),
                                            .radius = c.radius,
                                            .rot = c.rot,
                                            .scale = c.scale });
                            return;
                        }
                        on.translate(centre);
                        on.rotate(c.rot * 180 / std::numbers::pi);
                        on.scale(c.scale, c.scale);
                        const QRectF box(-width / 2, -height / 2, width, height);
                        QPainterPath shape;
                        shape.addRoundedRect(box, c.radius, c.radius);
                        scenes::soft(on, shape.translated(0, 14), scenes::rgb(0x1E1228, 0.28), 22);
                        scenes::shade(on, shape, scenes::mix(c.colour, Qt::white, 0.35), c.colour);
                        const double inner = std::max(0.0, c.radius - 7);
                        QPainterPath line;
                        line.addRoundedRect(box.adjusted(7, 7, -7, -7), inner, inner);
                        scenes::stroke(on, line, QColor(200, 90, 60), 2);
                    };
                    if (c.grouped)
                        df::kit::paintGroup(canvas, 1, QRectF(QPoint(), size), card);
                    else
                        card(canvas);
                },
                size);
        };
        const QImage whole = draw(true);
        EXPECT_EQ(draw(false), whole);
        EXPECT_NE(whole, render(ground, size));
    }
}

// ---- The actor --------------------------------------------------------------------------------

// A picture whose left half is opaque red and whose right half is transparent.
QImage halfPicture()
{
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.fillRect(QRect(0, 0, 32, 64), Qt::red);
    return picture;
}

QImage actorWith(const scenes::ActorOptions &options)
{
    return render(
        [&options](QPainter &canvas) {
            scenes::actor(canvas, halfPicture(), 200, 300, 200, options);
        },
        QSize(400, 400));
}

TEST(Actor, TintAndLightTouchOnlyThePicturesPixels)
{
    scenes::ActorOptions tinted;
    tinted.shadow = 0;
    tinted.tint = scenes::rgb(0x0000FF, 0.3);
    const QImage image = actorWith(tinted);
    // The square runs from (100, 116) to (300, 316): red on the left, empty on the right.
    expectColour(image.pixel(150, 200), qRgb(179, 0, 77), 2);
    EXPECT_EQ(qAlpha(image.pixel(250, 200)), 0);
    EXPECT_EQ(alphaMass(image.copy(204, 0, 196, 400)), 0);

    scenes::ActorOptions lit;
    lit.shadow = 0;
    lit.lightAmt = 1;
    lit.light = scenes::rgb(0x00FF00);
    lit.lightAt = QPointF(-50, -100);
    const QImage light = actorWith(lit);
    EXPECT_GT(qGreen(light.pixel(150, 200)), 200); // at the light
    EXPECT_LT(qGreen(light.pixel(150, 200)) - qGreen(light.pixel(105, 312)), 255);
    EXPECT_GT(qGreen(light.pixel(150, 200)), qGreen(light.pixel(105, 312)));
    EXPECT_EQ(alphaMass(light.copy(204, 0, 196, 400)), 0);

    // Without a place of its own the light sits up and right of the middle, at (0.34, -0.46)
    // of the size from the standing point: there on an opaque picture it is strongest.
    QImage square(64, 64, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::black);
    scenes::ActorOptions lamp;
    lamp.shadow = 0;
    lamp.lightAmt = 1;
    lamp.light = scenes::rgb(0xFFFFFF);
    const QImage lamplit
        = render([&](QPainter &canvas) { scenes::actor(canvas, square, 200, 300, 200, lamp); },
                 QSize(400, 400));
    const QPoint brightest(200 + 68, 300 - 92);
    EXPECT_GT(qRed(lamplit.pixel(brightest)), 240);
    for (const QPoint other :
         { QPoint(200 - 68, 300 - 92), QPoint(200 + 68, 300 + 10), QPoint(200, 300 - 92) })
        EXPECT_LT(qRed(lamplit.pixel(other)), qRed(lamplit.pixel(brightest)) - 20);
}

TEST(Actor, TheShadowStaysOnTheGroundAndFadesWithHeight)
{
    // The picture's right half is transparent: what shows there near the ground is shadow.
    const auto shadowRight = [](double lift, double shadow = 1) {
        scenes::ActorOptions options;
        options.lift = lift;
        options.shadow = shadow;
        return actorWith(options).copy(204, 250, 196, 150);
    };
    const double ground = alphaMass(shadowRight(0));
    // Half an oval 112 x 15 at 0.3 opacity: about 200 pixels' worth.
    EXPECT_NEAR(ground, 0.5 * 3.14159 / 4 * 112 * 15 * 0.3, 40);
    // Lifted by 156 the shadow is 0.4 as wide and 0.4 as opaque, where it was.
    const QImage high = shadowRight(-156);
    EXPECT_NEAR(alphaMass(high) / ground, 0.16, 0.05);
    double mass = 0, rows = 0;
    for (int y = 0; y < high.height(); ++y) {
        for (int x = 0; x < high.width(); ++x) {
            mass += qAlpha(high.pixel(x, y));
            rows += qAlpha(high.pixel(x, y)) * (y + 0.5);
        }
    }
    EXPECT_NEAR(250 + rows / mass, 305, 1);
    EXPECT_EQ(alphaMass(shadowRight(0, 0)), 0);
    EXPECT_NEAR(alphaMass(shadowRight(0, 0.5)) / ground, 0.5, 0.05);
}

TEST(Scenery, GlowAddsLightOverDarkAndNothingOverWhite)
{
    for (const QColor ground : { QColor(Qt::white), QColor(20, 20, 40) }) {
        const QImage image = render(
            [](QPainter &canvas) { scenes::glow(canvas, scenes::rgb(0xFFC080), 100, 100, 30); },
            QSize(200, 200),
            ground);
        const QRgb centre = image.pixel(100, 100);
        if (ground == QColor(Qt::white)) {
            expectColour(centre, qRgb(255, 255, 255), 0);
        } else {
            EXPECT_GT(qRed(centre), 200);
            EXPECT_GT(qGreen(centre), qGreen(ground.rgb()) + 100);
            // Beyond 1.6 r the glow ends.
            expectColour(image.pixel(100, 100 + 50), ground.rgb(), 0);
        }
    }
}

// A ground where every pixel differs from its neighbours, so a pixel blended twice or not at
// all shows.
QImage speckledGround(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 97 + 20, (x * 5 + y * 11) % 89, 60));
    return image;
}

// The pixels of `rects` on the canvas's device filled opaque, as the scene's next shape does.
void coverWhole(QPainter &canvas, const QRegion &covered)
{
    canvas.save();
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    for (const QRect &rect : covered)
        canvas.fillRect(rect, QColor(10, 200, 90));
    canvas.restore();
}

// A glow or a backdrop told which pixels are covered next paints every other pixel as the whole
// one does: on a canvas whose light the kit lays in cut spans, where it cannot (a centre so near
// the left that distances across lose precision, a turned canvas) and on a window of
// fractional size.
TEST(Scenery, LeavingOutCoveredPixelsChangesNoOtherPixel)
{
    const QSize size(240, 160);
    struct Case
    {
        const char *name;
        QTransform transform;
        QPointF centre;
        bool cut; // the covered pixels are left alone
    };
    const QRegion covered = QRegion(QRect(60, 40, 90, 50)).united(QRect(0, 130, 240, 30));
    for (const Case &c :
         { Case { "scaled", QTransform(1.37, 0, 0, 1.37, 3.3, -7.6), { 107, 60 }, true },
           Case { "near the left", QTransform(), { 0.001, 60 }, false },
           Case { "turned", QTransform().rotate(8), { 100, 60 }, false } }) {
        SCOPED_TRACE(c.name);
        const auto glowOver = [&](bool leaveOut, bool cover) {
            QImage image = speckledGround(size);
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setTransform(c.transform);
            const QColor light = scenes::rgb(0xFFC080, 0.7);
            if (leaveOut)
                scenes::glow(canvas, light, c.centre.x(), c.centre.y(), 70, covered);
            else
                scenes::glow(canvas, light, c.centre.x(), c.centre.y(), 70);
            if (cover)
                coverWhole(canvas, covered);
            return image;
        };
        EXPECT_EQ(glowOver(true, true), glowOver(false, true));
        const QImage uncovered = glowOver(true, false);
        const QImage ground = speckledGround(size);
        EXPECT_EQ(uncovered.pixel(100, 60) == ground.pixel(100, 60), c.cut);
        EXPECT_NE(uncovered.pixel(30, 20), ground.pixel(30, 20));
    }

    for (const QSizeF window : { QSizeF(size), QSizeF(239.5, 160) }) {
        const auto skyOver = [&](bool leaveOut) {
            QImage image = speckledGround(size);
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            const scenes::Shot shot { canvas, window, 0 };
            const QList<QColor> colours { QColor(20, 40, 80), QColor(200, 120, 90, 200) };
            if (leaveOut)
                scenes::backdrop(shot, colours, { 0, 0.7 }, covered);
            else
                scenes::backdrop(shot, colours, { 0, 0.7 });
            coverWhole(canvas, covered);
            return image;
        };
        EXPECT_EQ(skyOver(true), skyOver(false));
    }
}

// A drawing that keeps inside its rectangle on its own is laid on as the clipped layer lays it,
// whether or not the layer skips its clearing: turned large or small, squashed, or upright.
TEST(ClippedLayer, AnInsetDrawingLaysTheClippedLayersPixels)
{
    QImage picture(37, 37, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(7 * x, 200 - 5 * y, 90, 255));
    struct Case
    {
        const char *name;
        double degrees;
        double sx;
        double sy;
    };
    for (const Case &c : { Case { "turned", 8, 1, 1 },
                           Case { "turned and squashed", 31, 2.3, 0.9 },
                           Case { "turned small", 12, 0.2, 0.2 },
                           Case { "upright", 0, 1.4, 1.4 } }) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](bool inset) {
            QImage image = speckledGround(QSize(240, 160));
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.translate(117.3, 80.6);
            canvas.rotate(c.degrees);
            canvas.scale(c.sx, c.sy);
            const QRectF square(-40.5, -35.2, 70, 70);
            const QRectF rect = square.adjusted(-8, -8, 8, 8);
            const auto paint = [&](QPainter &layer) {
                layer.setRenderHint(QPainter::SmoothPixmapTransform);
                layer.drawImage(square, picture);
                layer.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                layer.fillRect(rect, QColor(20, 30, 120, 90));
            };
            if (inset)
                df::kit::paintInsetLayer(canvas, rect, 8, 1, paint);
            else
                paintClippedLayer(canvas, rect, 1, paint);
            return image;
        };
        const QImage clipped = draw(false);
        EXPECT_NE(clipped, speckledGround(QSize(240, 160)));
        EXPECT_EQ(draw(true), clipped);
    }
}

// The pixels an opaque rectangle lays whole, on an upright canvas, whether Qt or the kit fills
// it; none on a turned canvas.
TEST(Scenery, PixelsInsideAreLaidWholeByTheRectangle)
{
    const QRectF rect(12.3, 8.9, 70.45, 40.2);
    QPainterPath shape;
    shape.addRect(rect);
    const QColor opaque(10, 200, 90);
    const std::vector<std::pair<const char *, Draw>> fills {
        { "Qt", [&](QPainter &canvas) { canvas.fillPath(shape, opaque); } },
        { "kit", [&](QPainter &canvas) { scenes::fill(canvas, shape, opaque); } },
    };
    for (const QTransform &transform :
         { QTransform(), QTransform(1.37, 0, 0, 0.91, 3.3, -2.6), QTransform().rotate(3) }) {
        for (const auto &[name, draw] : fills) {
            SCOPED_TRACE(name);
            QImage image = speckledGround(QSize(160, 100));
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setTransform(transform);
            const QRect inside = scenes::pixelsInside(canvas, rect);
            draw(canvas);
            canvas.end();
            if (transform.isRotating()) {
                EXPECT_TRUE(inside.isEmpty());
                continue;
            }
            const QRectF device = transform.mapRect(rect);
            EXPECT_GT(inside.width(), device.width() - 5);
            EXPECT_GT(inside.height(), device.height() - 5);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    ASSERT_EQ(image.pixel(x, y), opaque.rgba()) << x << "," << y;
        }
    }
}

// A shape said to land within covered pixels paints nothing outside them, its antialiased edge
// included, whether Qt or the kit fills it, on an upright or a turned canvas.
TEST(Scenery, AShapeSaidToLandWithinPaintsNothingOutside)
{
    const QRect covered(40, 30, 100, 60);
    const QImage ground = speckledGround(QSize(200, 140));
    int within = 0;
    int beyond = 0;
    for (const QTransform &transform :
         { QTransform(), QTransform(1.37, 0, 0, 1.37, 3.3, -7.6), QTransform().rotate(10) }) {
        for (double x = 30; x <= 130; x += 0.7) {
            for (const double r : { 3.0, 9.0 }) {
                // A square fills right up to its bounds, where a circle leaves its corners.
                QPainterPath square;
                square.addRect(QRectF(x - r, 50 - r, 2 * r, 2 * r));
                for (const bool kit : { false, true }) {
                    QImage image = ground;
                    QPainter canvas(&image);
                    canvas.setRenderHint(QPainter::Antialiasing);
                    canvas.setTransform(transform);
                    const bool lands
                        = scenes::landsWithin(canvas, QRectF(x - r, 50 - r, 2 * r, 2 * r), covered);
                    if (kit)
                        scenes::fill(canvas, square, QColor(250, 250, 250));
                    else
                        canvas.fillPath(square, QColor(250, 250, 250));
                    canvas.end();
                    const QRect changed = df::scenes::testing::differingArea(image, ground);
                    (lands ? within : beyond) += 1;
                    if (lands) {
                        EXPECT_TRUE(covered.contains(changed)) << x << " " << r;
                    }
                }
            }
        }
    }
    EXPECT_GT(within, 10);
    EXPECT_GT(beyond, 10);
}

// Tall strokes keep the outlines of the last few paths: one stroked again at another width, or
// moved, is its own stroke.
TEST(Scenery, ATallStrokeKeepsToItsOwnPathAndWidth)
{
    const auto line = [](double x) {
        QPainterPath path(QPointF(x, 20));
        path.lineTo(x, 180);
        return path;
    };
    struct Case
    {
        double x;
        double width;
    };
    for (const Case c :
         { Case { 60, 20 }, Case { 60, 40 }, Case { 65, 40 }, Case { 60, 20 }, Case { 130, 10 } }) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.width);
        const QImage image = render(
            [&](QPainter &canvas) { scenes::stroke(canvas, line(c.x), QColor(0, 0, 0), c.width); });
        int from = -1, to = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, 100)) > 127) {
                from = from < 0 ? x : from;
                to = x;
            }
        }
        EXPECT_NEAR(to + 1 - from, c.width, 1);
        EXPECT_NEAR((from + to + 1) / 2.0, c.x, 1);
    }
}

// A long, low stroke (a garland across the window) lays exactly the pixels Qt's own stroke
// lays, through upright scales and shifts by parts of a pixel, mirrored too, with its ends off
// the canvas, its joins and curves, over a ground that shows every blend.
TEST(Scenery, AWideLowStrokeLaysQtsOwnPixels)
{
    QImage ground(1500, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y) {
        for (int x = 0; x < ground.width(); ++x) {
            ground.setPixel(x,
                            y,
                            qPremultiply(qRgba(
                                (x * 7) % 256, (y * 3) % 256, (x + y) % 256, 128 + (x * y) % 128)));
        }
    }
    QPainterPath garland(QPointF(-80, 30));
    garland.quadTo(700, 56, 1580, 30);
    QPainterPath wave(QPointF(20, 40));
    wave.cubicTo(500, 22, 900, 50, 1480, 36);
    QPainterPath zigzag(QPointF(-30, 20));
    for (const QPointF corner : { QPointF(400, 44), QPointF(800, 25), QPointF(1200, 45) })
        zigzag.lineTo(corner);
    zigzag.lineTo(1530, 30);
    struct Case
    {
        QTransform transform;
        double width;
        QColor colour;
        double opacity;
    };
    const double third = 4.0 / 3;
    const Case cases[] = {
        { QTransform(), 3, QColor(20, 40, 58), 1 },
        { QTransform(third, 0, 0, third, 0.37, -12.6), 3, QColor(20, 40, 58), 1 },
        { QTransform(third, 0, 0, third, -41.19, 3.3), 1.5, QColor(250, 200, 120, 140), 1 },
        { QTransform(0.8888888888888888, 0, 0, 0.8888888888888888, 13.71, 3.2),
          6.5,
          QColor(20, 40, 58),
          0.6 },
        { QTransform(1.07, 0, 0, 1.12, 0.5, 0.25), 4, QColor(90, 10, 200, 200), 1 },
        { QTransform(-1.07, 0, 0, 0.93, 1510.3, 2.9), 3, QColor(20, 40, 58), 1 },
    };
    for (const QPainterPath &path : { garland, wave, zigzag }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.transform.m11());
            SCOPED_TRACE(c.transform.dx());
            SCOPED_TRACE(path.elementCount());
            const auto draw = [&](bool kit) {
                QImage image = ground;
                QPainter canvas(&image);
                canvas.setRenderHint(QPainter::Antialiasing);
                canvas.setTransform(c.transform);
                canvas.setOpacity(c.opacity);
                if (kit)
                    scenes::stroke(canvas, path, c.colour, c.width);
                else
                    canvas.strokePath(
                        path, QPen(c.colour, c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                canvas.end();
                return image;
            };
            const QImage qt = draw(false);
            ASSERT_NE(qt, ground);
            EXPECT_EQ(df::scenes::testing::differingArea(draw(true), qt), QRect());
        }
    }
}

// An opaque ground rectangle past the stage's sides and bottom covers every row whole from the
// one the kit names down, the first row below its top; one short of the window's bottom or
// inside its sides covers none.
TEST(Scenery, AGroundCoversItsRowsWholeFromTheRowTheKitNames)
{
    struct Case
    {
        const char *name;
        QSize size;
        double zoom;
        double top;
        double inset; // of its sides and bottom from the stage's bleed
        bool covers;
    };
    for (const Case &c : { Case { "wide", QSize(480, 270), 1, 770, 0, true },
                           Case { "zoomed", QSize(400, 225), 1.043, 790.37, 0, true },
                           Case { "tall", QSize(200, 300), 1.02, 720, 0, true },
                           Case { "short of the sides", QSize(480, 270), 1, 770, 80, false } }) {
        SCOPED_TRACE(c.name);
        QImage image = speckledGround(c.size);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        const scenes::Shot shot { canvas, QSizeF(c.size), 0 };
        scenes::Stage stage(shot, c.zoom, 0);
        const QRectF ground(QPointF(-stage.bleedX + c.inset, c.top),
                            QPointF(1440 + stage.bleedX - c.inset, 900 + stage.bleedY - c.inset));
        const int row = scenes::rowsCoveredBy(canvas, ground);
        const double top = canvas.deviceTransform().map(ground.topLeft()).y();
        QPainterPath shape;
        shape.addRect(ground);
        scenes::fill(canvas, shape, QColor(74, 58, 114));
        stage.end();
        canvas.end();
        if (!c.covers) {
            EXPECT_GE(row, image.height());
            continue;
        }
        EXPECT_EQ(row, int(std::ceil(top)));
        for (int y = row; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(74, 58, 114)) << x << " " << y;
        }
    }
}

// ---- The kit frame ------------------------------------------------------------------------------

QImage
kitFrameAt(double t, QSize size, bool still = false, bool partner = false, bool avatar = true)
{
    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xF2, 0xB2, 0x7A));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(48, 40, 160, 170));
        p.setBrush(QColor(0x3A, 0x25, 0x40));
        p.drawEllipse(QRectF(92, 110, 18, 22));
        p.drawEllipse(QRectF(146, 110, 18, 22));
    }
    return render(
        [&](QPainter &canvas) {
            scenes::Shot shot { canvas, QSizeF(size), t };
            shot.title = QStringLiteral("A LITTLE SPARK");
            shot.detail = QStringLiteral("Thinking of you on this sunny day!");
            shot.still = still;
            shot.partner = partner;
            if (avatar)
                shot.avatar = picture;
            df::scenes::testing::kitFrame(shot);
        },
        size,
        Qt::transparent);
}

TEST(KitFrame, PaintsTheWholeWindowTheSameEveryTime)
{
    df::testing::ContactSheet sheet(QStringLiteral("kit_frame"), QSize(320, 180));
    sheet.addRow(QStringLiteral("normal"));
    for (const double t : { 0.0, 0.8, 1.5, 2.2, 3.9, 5.9 }) {
        const QImage frame = kitFrameAt(t, QSize(1280, 720));
        // Opaque everywhere: the backdrop covers the window whatever the camera does.
        for (const QPoint p : { QPoint(0, 0), QPoint(1279, 0), QPoint(0, 719), QPoint(1279, 719) })
            EXPECT_EQ(qAlpha(frame.pixel(p)), 255) << t;
        EXPECT_EQ(kitFrameAt(t, QSize(1280, 720)), frame) << t;
        sheet.addCell(QStringLiteral("%1 s").arg(t), QRectF(0, 0, 1280, 720), [frame](QPainter &p) {
            p.drawImage(0, 0, frame);
        });
    }
    sheet.addRow(QStringLiteral("partner, still, no avatar"));
    for (const double t : { 0.5, 3.0 }) {
        const QImage frame = kitFrameAt(t, QSize(1280, 720), true, true, false);
        sheet.addCell(QStringLiteral("still %1 s").arg(t),
                      QRectF(0, 0, 1280, 720),
                      [frame](QPainter &p) { p.drawImage(0, 0, frame); });
    }
    const QImage wide = kitFrameAt(2.5, QSize(1920, 800));
    sheet.addCell(QStringLiteral("1920 x 800"), QRectF(0, 0, 1920, 800), [wide](QPainter &p) {
        p.drawImage(0, 0, wide);
    });
    EXPECT_FALSE(sheet.write().isEmpty());
    kitFrameAt(2.5, QSize(1920, 1080))
        .save(df::testing::ContactSheet::directory() + QStringLiteral("/kit_frame_1080p.png"));
}

TEST(KitFrame, HoldsItsKeyframeWhenStill)
{
    // Still: everything that reads the stage's time holds; only the zoom and camera move.
    const auto a = df::scenes::testing::kitFrameValues(0.3, true);
    const auto b = df::scenes::testing::kitFrameValues(5.1, true);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.appear, 1);
    EXPECT_EQ(a.reveal, 1);
    EXPECT_EQ(a.hop.lift, 0); // the keyframe falls between the jumps
    EXPECT_EQ(a.drift, 0);
    EXPECT_NE(a.zoom, b.zoom);
    // A frame is a function of its inputs: rendering in another order changes nothing.
    const QImage late = kitFrameAt(4, QSize(640, 360), true);
    kitFrameAt(1, QSize(640, 360), true);
    EXPECT_EQ(kitFrameAt(4, QSize(640, 360), true), late);
}

} // namespace
