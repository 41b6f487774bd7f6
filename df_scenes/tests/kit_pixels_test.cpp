// The drawing kit and the scene kit judged by their pixels: layers, blend modes, blurs, text.

#include <QImage>
#include <QPainter>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/clipped_layer.h>
#include <df_motion/kit/text_block.h>
#include <df_testkit/testkit.h>
#include <functional>

using df::kit::fillBlurred;
using df::kit::paintClippedLayer;
using df::kit::TextBlock;
using df::kit::TextStyle;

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

} // namespace
