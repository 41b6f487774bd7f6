// The drawing kit and the scene kit judged by their pixels: clipped layers, cards and the actor.

#include "tests/kit_pixels_support.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <df_motion/kit/clipped_layer.h>
#include <df_motion/kit/group_layer.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_testkit/testkit.h>
#include <numbers>

using df::kit::paintClippedLayer;
using df::testing::largestDifference;
namespace scenes = df::scenes;

namespace {

using kit_pixels::alphaMass;
using kit_pixels::expectColour;
using kit_pixels::render;
using kit_pixels::speckledGround;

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

// ---- Cards --------------------------------------------------------------------------------------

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

} // namespace
