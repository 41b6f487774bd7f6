// The rainbow scene: the bands drawing themselves from the left foot, the avatar popping up,
// sliding and landing, the colours of the bands and the sky, what the avatar adds, and frames
// that depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/rainbow.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

SceneCanvas rainbowCanvas(double t, bool still = false, bool partner = false)
{
    return scriptCanvas("rainbow", t, still, partner);
}

constexpr QRgb kOuterBand = 0xEE6B7B;
constexpr QRgb kBandRgbs[kRainbowBands]
    = { kOuterBand, 0xF59F5B, 0xF7D267, 0x8DCB8E, 0x6FB7E3, 0x8E8ADB, 0xC08AD6 };

std::vector<PaintOp> bandStrokes(const std::vector<PaintOp> &ops, QRgb rgb)
{
    std::vector<PaintOp> found;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(found), [rgb](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == rgb && op.pen.widthF() == 35;
    });
    return found;
}

int rainStreaks(const std::vector<PaintOp> &ops)
{
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0x7FA6C9;
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(RainbowFrame, BandsDrawFromTheLeftFootOverTheTopOneAfterAnother)
{
    struct Case
    {
        double t;
        int bands; // bands drawn, outermost first
    };
    const Case cases[] = { { 0.7, 0 }, { 0.75, 1 }, { 1.0, 4 }, { 1.24, 6 }, { 1.4, 7 }, { 3, 7 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const auto ops = recordFrame(rainbowCanvas(c.t));
        for (int i = 0; i < kRainbowBands; ++i)
            EXPECT_EQ(bandStrokes(ops, kBandRgbs[i]).size(), i < c.bands ? 1u : 0u) << i;
    }
    // Half drawn, the outer band reaches from its left foot to the top.
    const RainbowFrame half = rainbowFrame(1.45, false, QSizeF(1440, 900));
    EXPECT_NEAR(half.bands[0], 0.5, 1e-12);
    const auto ops = recordFrame(rainbowCanvas(1.45));
    const auto outer = bandStrokes(ops, kOuterBand);
    ASSERT_EQ(outer.size(), 1u);
    const QPainterPath &arc = outer.front().shape;
    EXPECT_NEAR(arc.elementAt(0).x, 120, 0.01);
    EXPECT_NEAR(arc.elementAt(0).y, 800, 0.01);
    const QPointF end = arc.currentPosition();
    EXPECT_NEAR(end.x(), 720, 0.5);
    EXPECT_NEAR(end.y(), 200, 0.5);
    // The band's whole arc ends at the right foot.
    EXPECT_NEAR(rainbowBand(0).currentPosition().x(), 1320, 0.01);
    EXPECT_NEAR(rainbowBand(6).currentPosition().x(), 720 + 396, 0.01);
}

TEST(RainbowFrame, AvatarPopsUpSlidesDownAndLands)
{
    const QSizeF size(1440, 900);
    EXPECT_LE(rainbowFrame(1.7, false, size).size, 0);
    EXPECT_LE(rainbowFrame(1.8, false, size).size, 0);
    for (const double t : { 2.3, 2.35, 2.399 }) {
        SCOPED_TRACE(t);
        const RainbowFrame v = rainbowFrame(t, false, size);
        EXPECT_NEAR(v.at.x(), 720, 1e-9);
        EXPECT_NEAR(v.at.y(), 182, 1e-9);
        EXPECT_NEAR(v.size, 250, 1e-9);
        EXPECT_EQ(v.shadow, 0);
    }
    const RainbowFrame slideStart = rainbowFrame(2.4, false, size);
    EXPECT_NEAR(slideStart.at.x(), 720, 1e-9);
    EXPECT_NEAR(slideStart.at.y(), 190, 1e-9);
    EXPECT_EQ(slideStart.rot, 0);

    const RainbowFrame low = rainbowFrame(3.4999, false, size);
    EXPECT_NEAR(low.at.x(), 1327, 1);
    EXPECT_NEAR(low.at.y(), 743, 1);
    EXPECT_NEAR(low.rot, 1.03, 0.01);
    EXPECT_EQ(low.shadow, 0);

    for (const auto &[t, still] : { std::pair { 3.5, false },
                                    std::pair { 4.5, false },
                                    std::pair { 0.5, true },
                                    std::pair { 2.5, true } }) {
        SCOPED_TRACE(::testing::Message() << t << (still ? " still" : ""));
        const RainbowFrame v = rainbowFrame(t, still, size);
        EXPECT_EQ(v.at, QPointF(1300, 808));
        EXPECT_EQ(v.rot, 0);
        EXPECT_EQ(v.shadow, 1);
    }
    EXPECT_EQ(rainbowFrame(3.5, false, size).size, 250);
    EXPECT_EQ(rainbowFrame(0.5, true, size).size, 310);
    EXPECT_EQ(rainbowFrame(0.5, true, size).hop.lift, 0);
    EXPECT_NE(rainbowFrame(0.5, true, size).zoom, rainbowFrame(2.5, true, size).zoom);
}

TEST(RainbowFrame, RainFallsOnlyAtFirstAndNeverWhenStill)
{
    EXPECT_EQ(rainStreaks(recordFrame(rainbowCanvas(0))), 60);
    EXPECT_EQ(rainStreaks(recordFrame(rainbowCanvas(1.39))), 60);
    EXPECT_EQ(rainStreaks(recordFrame(rainbowCanvas(1.4))), 0);
    EXPECT_EQ(rainStreaks(recordFrame(rainbowCanvas(0.5, true))), 0);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(RainbowScene, ProbesFindTheOuterBandDrawnOnlyOnTheLeft)
{
    const QSize size(1920, 1080);
    const QImage frame = renderFrame(rainbowCanvas(1.4), size);
    const DesignMap map = designMap(QSizeF(size), rainbowFrame(1.4, false, size).zoom);
    struct Case
    {
        QPointF design;
        QColor expected;
    };
    const Case cases[] = {
        { { 156.2, 594.8 }, QColor(kOuterBand) },
        { { 1283.8, 594.8 }, QColor(234, 229, 247) },
    };
    for (const Case &c : cases) {
        const QColor found = probe(frame, map, c.design);
        EXPECT_LE(channelDistance(found, c.expected), 2)
            << c.design.x() << ": " << found.red() << "," << found.green() << "," << found.blue();
    }
}

TEST(RainbowScene, StillAvatarStandsOnTheGroundAtFullSize)
{
    const QSize size(1920, 1080);
    const QColor flat(0x3366CC);
    SceneCanvas canvas = rainbowCanvas(1.0, true);
    canvas.avatar = flatAvatar(flat);
    const QImage frame = renderFrame(canvas, size);
    const DesignMap map = designMap(QSizeF(size), rainbowFrame(1.0, true, size).zoom);
    const QColor found = probe(frame, map, { 1300, 650 });
    EXPECT_LE(channelDistance(found, flat), 2)
        << found.red() << "," << found.green() << "," << found.blue();
}

TEST(RainbowScene, NoPartnerVariant)
{
    const QSize size(960, 600);
    for (const auto &[t, still] : { std::pair { 2.9, false }, std::pair { 1.0, true } }) {
        SCOPED_TRACE(t);
        EXPECT_EQ(renderFrame(rainbowCanvas(t, still, true), size),
                  renderFrame(rainbowCanvas(t, still, false), size));
    }
}

TEST(RainbowScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    const QSize size(1440, 900);
    for (const auto &[t, still] : { std::pair { 2.0, false },
                                    std::pair { 2.35, false },
                                    std::pair { 3.0, false },
                                    std::pair { 3.7, false },
                                    std::pair { 2.5, true } }) {
        SCOPED_TRACE(t);
        const SceneCanvas with = rainbowCanvas(t, still);
        SceneCanvas without = with;
        without.avatar = QImage();
        const QImage a = renderFrame(with, size);
        const QImage b = renderFrame(without, size);
        ASSERT_NE(a, b);
        const RainbowFrame v = rainbowFrame(t, still, size);
        const DesignMap map = designMap(QSizeF(size), v.zoom);
        const QList<QRectF> area = actorArea(map, v.at, v.size, v.hop, v.rot);
        const QRect outside = differingOutside(a, b, area);
        EXPECT_TRUE(outside.isEmpty()) << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
    }
    // Before it pops up there is no avatar to see.
    SceneCanvas early = rainbowCanvas(1.7);
    const QImage with = renderFrame(early, QSize(960, 600));
    early.avatar = QImage();
    EXPECT_EQ(with, renderFrame(early, QSize(960, 600)));
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(RainbowDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("rainbow",
                     { 0.3, 0.7,  0.701, 1.2, 1.24,  1.4,   1.6, 1.8,  2.2, 2.3, 2.399, 2.4,
                       2.5, 2.74, 3.33,  3.4, 3.401, 3.499, 3.5, 3.55, 3.9, 4.7, 6.4 });
    expectFramesDependOnInputsAlone("rainbow",
                                    { { 0.4, false, false },
                                      { 1.9, false, true },
                                      { 2.9, false, false },
                                      { 3.6, false, true },
                                      { 2.0, true, false },
                                      { 6.0, false, false } });
}

} // namespace
} // namespace df::scenes
