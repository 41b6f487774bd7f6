// The window scene and its velvet curtains: the folds as they reach the painter, the frame
// values at the story's beats, the colours it paints, what the avatar and the partner tone
// change, and frames that depend on their inputs alone.

#include "src/velvet.h"
#include "tests/scene_script.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/window.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// ---- Velvet ------------------------------------------------------------------------------------

TEST(Velvet, FoldsTileCutAndSwayAsStripes)
{
    const QRectF rect(QPointF(40, 20), QPointF(390, 180)); // 350 wide
    struct Case
    {
        double folds;
        double sway;
        std::vector<double> lefts; // of the stripes, in order
        double width;
    };
    const Case cases[] = {
        { 3.5, 0, { 40, 140, 240, 340 }, 100 },
        { 7, 0, { 40, 90, 140, 190, 240, 290, 340 }, 50 },
        { 7, 4, { 44, 86, 144, 186, 244, 286, 344 }, 50 },
        { 0, 0, {}, 0 },
        { -2, 3, {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "folds " << c.folds << " sway " << c.sway);
        df::testing::RecordingPaintDevice device(QSize(400, 200));
        QTransform before;
        {
            QPainter canvas(&device);
            canvas.translate(3, 5);
            before = canvas.transform();
            velvet(canvas, rect, rgb(0x8E2A4A), c.folds, c.sway);
            EXPECT_EQ(canvas.transform(), before);
            EXPECT_FALSE(canvas.hasClipping());
        }
        const std::vector<PaintOp> &ops = device.ops();
        ASSERT_EQ(ops.size(), 1 + c.lefts.size());
        // The plain colour first, over the whole rectangle.
        EXPECT_EQ(ops[0].brush.color(), rgb(0x8E2A4A));
        EXPECT_EQ(ops[0].shape.boundingRect(), rect);
        for (size_t n = 0; n < c.lefts.size(); ++n) {
            SCOPED_TRACE(n);
            const PaintOp &stripe = ops[1 + n];
            const QRectF box = stripe.shape.boundingRect();
            EXPECT_NEAR(box.left(), c.lefts[n], 1e-9);
            EXPECT_NEAR(box.width(), c.width, 1e-9);
            EXPECT_EQ(box.top(), rect.top());
            EXPECT_EQ(box.bottom(), rect.bottom());
            // Cut by the rectangle: what lies outside it is not painted.
            EXPECT_TRUE(stripe.clipped);
            EXPECT_EQ(stripe.clip.boundingRect(), rect.translated(3, 5));
            ASSERT_EQ(stripe.brush.style(), Qt::LinearGradientPattern);
            const auto *fold = static_cast<const QLinearGradient *>(stripe.brush.gradient());
            EXPECT_NEAR(fold->start().x(), c.lefts[n], 1e-9);
            EXPECT_NEAR(fold->finalStop().x(), c.lefts[n] + c.width, 1e-9);
            const QGradientStops stops = stripe.gradientStops();
            ASSERT_EQ(stops.size(), 4);
            const std::pair<double, QRgb> expected[] = {
                { 0, 0x38000000 }, { 0.35, 0x00000000 }, { 0.6, 0x22FFFFFF }, { 1, 0x30000000 }
            };
            for (int s = 0; s < 4; ++s) {
                EXPECT_NEAR(stops[s].first, expected[s].first, 1e-12);
                EXPECT_EQ(stops[s].second.rgba(), expected[s].second);
            }
        }
        if (c.folds == 3.5) {
            // The fourth stripe runs half past the right edge.
            EXPECT_NEAR(ops[4].shape.boundingRect().right() - rect.right(), 50, 1e-9);
        }
        if (c.folds == 7 && c.sway == 0) {
            EXPECT_NEAR(ops[7].shape.boundingRect().right(), rect.right(), 1e-9);
        }
    }
}

TEST(Velvet, AnEmptyRectanglePaintsNothingAndLeavesThePainterAlone)
{
    df::testing::RecordingPaintDevice device(QSize(200, 200));
    {
        QPainter canvas(&device);
        velvet(canvas, QRectF(50, 50, 0, 80), rgb(0x8E2A4A), 7);
        velvet(canvas, QRectF(50, 50, 80, 80), rgb(0x8E2A4A), NAN, NAN);
        EXPECT_FALSE(canvas.hasClipping());
    }
    ASSERT_EQ(device.ops().size(), 1u); // the second: its plain colour only
    EXPECT_EQ(device.ops()[0].brush.color(), rgb(0x8E2A4A));
}

TEST(Velvet, OnAnImageItLiesAsItsFoldsWouldInEveryRow)
{
    // Upright on an image the curtain is laid on row by row; through a clip Qt fills its folds.
    // Both over a backdrop that changes from row to row, at fractional edges and a scale.
    const auto curtain = [](bool clipped) {
        QImage image(331, 217, QImage::Format_ARGB32_Premultiplied);
        QPainter canvas(&image);
        QLinearGradient backdrop(0, 0, 0, 217);
        backdrop.setColorAt(0, QColor(20, 120, 200));
        backdrop.setColorAt(1, QColor(240, 220, 90));
        canvas.fillRect(image.rect(), backdrop);
        canvas.setRenderHint(QPainter::Antialiasing);
        if (clipped)
            canvas.setClipRect(image.rect());
        canvas.scale(1.37, 1.37);
        velvet(canvas, QRectF(QPointF(20.3, 10.6), QPointF(210.45, 140.2)), rgb(0x8E2A4A), 6.5, 3);
        return image;
    };
    const QImage laid = curtain(false);
    const QImage filled = curtain(true);
    EXPECT_NE(laid, QImage());
    EXPECT_LE(df::testing::largestDifference(laid, filled), 2);
    // Away from its left and right edges, where the rounding of a layer shows, every pixel is
    // Qt's own: the top and bottom rows and all between.
    const QRect inner(QPoint(29, 0), QPoint(286, 216));
    EXPECT_EQ(laid.copy(inner), filled.copy(inner));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(WindowFrame, TheLightComesOnAndTheCurtainsOpen)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double L;
        double curtain;
    };
    const Case cases[] = {
        { 0, 0, 296 },  { 0.9, 0, 296 }, { 1.2, 0.875, 296 },
        { 1.5, 1, -1 }, { 2.1, 1, 86 },  { 6.4, 1, 86 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const WindowFrame v = windowFrame(c.t, false, size);
        EXPECT_NEAR(v.L, c.L, 1e-12);
        if (c.curtain > 0) {
            EXPECT_NEAR(v.curtain, c.curtain, 1e-12);
        }
    }
    EXPECT_EQ(windowFrame(0.5, false, size).curtainColour, rgb(0x3A4A5E));
    EXPECT_EQ(windowFrame(3, false, size).curtainColour, rgb(0xD9736A));
}

TEST(WindowFrame, BulbsLightOneAfterAnotherAndHoldStill)
{
    const QSizeF size(1440, 900);
    for (int i = 1; i <= 21; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windowFrame(1.4 + 0.06 * i - 1e-9, false, size).bulbs[i], 0);
        EXPECT_GT(windowFrame(1.45 + 0.06 * i, false, size).bulbs[i], 0);
        const WindowFrame still = windowFrame(1.0, true, size);
        EXPECT_NEAR(still.bulbs[i], 0.8 + 0.2 * std::sin(i), 1e-12);
    }
    // Still values at two times differ only in the zoom.
    WindowFrame early = windowFrame(0.5, true, size);
    const WindowFrame late = windowFrame(2.5, true, size);
    EXPECT_NE(early.zoom, late.zoom);
    early.zoom = late.zoom;
    EXPECT_EQ(std::memcmp(&early.T, &late.T, offsetof(WindowFrame, curtainColour)), 0);
    EXPECT_EQ(early.curtainColour, late.curtainColour);
    EXPECT_EQ(
        std::memcmp(&early.bulbs, &late.bulbs, sizeof(WindowFrame) - offsetof(WindowFrame, bulbs)),
        0);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(WindowScene, ProbesFindTheBulbAndThePane)
{
    const Probe probes[] = {
        { 0.5, false, { 720, 114 }, QColor(58, 80, 104) },
        { 0.5, true, { 720, 114 }, QColor(192, 169, 119), 3 },
        { 0.5, true, { 560, 200 }, QColor(254, 223, 172) },
    };
    expectProbes("window", windowFrame, probes);
}

TEST(WindowScene, PartnerToneChangesOnlyThePicture)
{
    expectChangesOnlyInside(
        "window",
        Change::Partner,
        { { 0.5, false }, { 2.4, false }, { 1.0, true } },
        windowFrame,
        [](const WindowFrame &v, const DesignMap &map, const Moment &) {
            if (v.L == 0)
                return QList<QRectF>(); // no room to see yet
            return QList<QRectF> { windowArea(map, QRectF(QPointF(470, 220), QPointF(600, 320))) };
        });
}

TEST(WindowScene, TheAvatarPaintsOnlyItself)
{
    expectChangesOnlyInside("window",
                            Change::NoAvatar,
                            { { 2.3, false }, { 4.4, false }, { 2.0, true } },
                            windowFrame,
                            [](const WindowFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { 690, v.ay }, 400, v.hop, v.turn);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(WindowDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("window", { 0.9, 1.2, 1.5, 1.9, 2.1, 2.6, 2.9, 3.5, 4.3, 4.6, 6.4 });
    expectFramesDependOnInputsAlone("window");
}

} // namespace
} // namespace df::scenes
