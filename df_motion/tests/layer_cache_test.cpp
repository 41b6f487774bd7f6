// Layers drawn once into images: the same pixels as drawing directly where the image lands on
// whole pixels, reuse per key and scale, the byte budget, and the plain drawing on devices that
// are not raster images.
#include "drawing_support.h"

#include <df_motion/kit/layer_cache.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::kit::LayerCache;

namespace {

void badge(QPainter &p)
{
    p.setPen(QPen(Qt::darkBlue, 3));
    p.setBrush(QColor(230, 120, 60));
    p.drawEllipse(QRectF(10, 12, 40, 30));
}

TEST(LayerCache, ImagesGiveTheDirectDrawingOnWholePixels)
{
    LayerCache cache;
    struct Case
    {
        QTransform t;
        int tolerance;
    };
    // A mirrored edge is rasterised from the other side: its coverage rounds a little apart.
    for (const Case &c : { Case { QTransform::fromTranslate(30, 40), 2 },
                           Case { QTransform::fromTranslate(30, 40).scale(2, 2), 2 },
                           Case { QTransform(-1, 0, 0, 1, 200, 10), 40 } }) {
        const QImage direct = drawing::render([&c](QPainter &p) {
            p.setTransform(c.t);
            badge(p);
        });
        const QImage layered = drawing::render([&](QPainter &p) {
            p.setTransform(c.t);
            cache.paint(p, u"badge"_s, QRectF(6, 8, 48, 38), badge);
        });
        EXPECT_EQ(drawing::differing(direct, layered, direct.rect(), c.tolerance), 0);
    }
    // One image per scale: the translated and the mirrored draw share it.
    EXPECT_EQ(cache.renders(), 2);
    EXPECT_EQ(cache.size(), 2);
}

TEST(LayerCache, PlaceMovesTheImageAfterItWasMadeAtTheCanvasScale)
{
    LayerCache cache;
    const QTransform squeeze = QTransform::fromTranslate(100, 100).scale(1, 0.5);
    const QImage direct = drawing::render([&squeeze](QPainter &p) {
        p.setTransform(squeeze);
        badge(p);
    });
    const QImage layered = drawing::render(
        [&](QPainter &p) { cache.paint(p, u"badge"_s, QRectF(6, 8, 48, 38), badge, squeeze); });
    // Squeezed by resampling, so edges may differ a little, but nothing moves.
    EXPECT_EQ(drawing::differing(direct, layered, direct.rect(), 96), 0);
    EXPECT_EQ(cache.renders(), 1);
}

TEST(LayerCache, OtherDevicesGetTheDrawingItself)
{
    LayerCache cache;
    const drawing::Ops ops = drawing::record([&cache](QPainter &p) {
        p.translate(30, 40);
        cache.paint(p, u"badge"_s, QRectF(6, 8, 48, 38), badge, QTransform::fromScale(2, 2));
    });
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, df::testing::PaintOp::Kind::Path);
    EXPECT_EQ(ops[0].deviceShape().boundingRect(), QRectF(50, 64, 80, 60));
    EXPECT_EQ(cache.renders(), 0);
}

TEST(LayerCache, KeepsTheMostRecentWithinItsBudget)
{
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    LayerCache probe;
    probe.paint(p, u"a"_s, QRectF(6, 8, 48, 38), badge);
    const qint64 one = probe.bytes();
    // Only what the drawing covers is kept, less than the 52 × 42 pixels of the padded area.
    EXPECT_LT(one, 52 * 42 * 4);
    EXPECT_GT(one, 40 * 30 * 4);
    LayerCache cache(3 * one);
    const auto paint
        = [&](const QString &key) { cache.paint(p, key, QRectF(6, 8, 48, 38), badge); };
    paint(u"a"_s);
    paint(u"b"_s);
    paint(u"c"_s);
    paint(u"a"_s); // now the most recent
    paint(u"d"_s); // "b" leaves
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(cache.bytes(), 3 * one);
    EXPECT_EQ(cache.renders(), 4);
    paint(u"a"_s);
    paint(u"c"_s);
    EXPECT_EQ(cache.renders(), 4);
    paint(u"b"_s);
    EXPECT_EQ(cache.renders(), 5);
}

TEST(LayerCache, AnEmptyDrawingKeepsNothingAndDrawsNothing)
{
    LayerCache cache;
    const QImage blank = drawing::render([&cache](QPainter &p) {
        cache.paint(p, u"nothing"_s, QRectF(0, 0, 50, 50), [](QPainter &) {});
    });
    EXPECT_EQ(drawing::differing(blank, drawing::render([](QPainter &) {}), blank.rect()), 0);
    EXPECT_EQ(cache.renders(), 1);
    EXPECT_EQ(cache.bytes(), 0);
}

} // namespace
