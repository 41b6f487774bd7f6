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

// Outermost band first, in the same order as RainbowFrame::bands and rainbowBand(). The values
// carry no alpha, so colours read back from a pen must have theirs masked off before they are
// compared.
constexpr QRgb kOuterBand = 0xEE6B7B;
constexpr QRgb kBandRgbs[kRainbowBands]
    = { kOuterBand, 0xF59F5B, 0xF7D267, 0x8DCB8E, 0x6FB7E3, 0x8E8ADB, 0xC08AD6 };

// Finds a band by its exact colour and pen width of 35. rgb() puts alpha in the top byte, and the
// mask drops it, so a translucent stroke still counts as its band.
std::vector<PaintOp> bandStrokes(const std::vector<PaintOp> &ops, QRgb rgb)
{
    std::vector<PaintOp> found;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(found), [rgb](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == rgb && op.pen.widthF() == 35;
    });
    return found;
}

// Counts strokes by colour alone, whatever their width or opacity. Streaks joined into one path
// would count as one, so the scene has to stroke them separately for the count of 60 below.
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
    // At 1.0, for instance, bands 0 to 3 must have one stroke and bands 4 to 6 none, which checks
    // the order as well as the number.
    const Case cases[] = { { 0.7, 0 }, { 0.75, 1 }, { 1.0, 4 }, { 1.24, 6 }, { 1.4, 7 }, { 3, 7 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const auto ops = recordFrame(scriptCanvas("rainbow", c.t));
        for (int i = 0; i < kRainbowBands; ++i)
            EXPECT_EQ(bandStrokes(ops, kBandRgbs[i]).size(), i < c.bands ? 1u : 0u) << i;
    }
    // Half drawn, the outer band reaches from its left foot to the top.
    const RainbowFrame half = rainbowFrame(1.45, false, QSizeF(1440, 900));
    // bands[i] is the fraction of band i drawn so far.
    EXPECT_NEAR(half.bands[0], 0.5, 1e-12);
    const auto ops = recordFrame(scriptCanvas("rainbow", 1.45));
    const auto outer = bandStrokes(ops, kOuterBand);
    ASSERT_EQ(outer.size(), 1u);
    const QPainterPath &arc = outer.front().shape;
    // The shape is in design coordinates. The outer band is a half circle of radius 600 around
    // (720, 800), so it starts at x 720 - 600 = 120, and halfway round it stands at y 800 - 600 =
    // 200.
    EXPECT_NEAR(arc.elementAt(0).x, 120, 0.01);
    EXPECT_NEAR(arc.elementAt(0).y, 800, 0.01);
    const QPointF end = arc.currentPosition();
    EXPECT_NEAR(end.x(), 720, 0.5);
    EXPECT_NEAR(end.y(), 200, 0.5);
    // The band's whole arc ends at the right foot.
    EXPECT_NEAR(rainbowBand(0).currentPosition().x(), 1320, 0.01);
    // The innermost band's radius is 396, against 600 for the outer one: 204 less over six steps.
    EXPECT_NEAR(rainbowBand(6).currentPosition().x(), 720 + 396, 0.01);
}

TEST(RainbowFrame, AvatarPopsUpSlidesDownAndLands)
{
    const QSizeF size(1440, 900);
    // Anything at or below zero counts as not there, so the pop-up may start from a size of
    // exactly zero at 1.8.
    EXPECT_LE(rainbowFrame(1.7, false, size).size, 0);
    EXPECT_LE(rainbowFrame(1.8, false, size).size, 0);
    // The avatar rests on top of the rainbow for these instants, already at its full 250 and
    // without a shadow, as it isn't on the ground.
    for (const double t : { 2.3, 2.35, 2.399 }) {
        SCOPED_TRACE(t);
        const RainbowFrame v = rainbowFrame(t, false, size);
        EXPECT_NEAR(v.at.x(), 720, 1e-9);
        EXPECT_NEAR(v.at.y(), 182, 1e-9);
        EXPECT_NEAR(v.size, 250, 1e-9);
        EXPECT_EQ(v.shadow, 0);
    }
    // The slide starts at 2.4 from y 190, 8 below the resting place, and upright.
    const RainbowFrame slideStart = rainbowFrame(2.4, false, size);
    EXPECT_NEAR(slideStart.at.x(), 720, 1e-9);
    EXPECT_NEAR(slideStart.at.y(), 190, 1e-9);
    EXPECT_EQ(slideStart.rot, 0);

    // Just before the landing the avatar is low on the right, tilted by 1.03 radians, about 59
    // degrees, and still has no shadow. At 3.5 it changes to the upright standing pose at (1300,
    // 808), so this frame has to be sampled just short of that.
    const RainbowFrame low = rainbowFrame(3.4999, false, size);
    EXPECT_NEAR(low.at.x(), 1327, 1);
    EXPECT_NEAR(low.at.y(), 743, 1);
    EXPECT_NEAR(low.rot, 1.03, 0.01);
    EXPECT_EQ(low.shadow, 0);

    // Standing, the avatar has one exact place, whether it landed a moment ago or the scene is
    // still. The still frames use it even at 0.5, long before the pop-up in the moving scene.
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
    // The moving avatar lands at 250, while the still one is drawn larger, at 310.
    EXPECT_EQ(rainbowFrame(3.5, false, size).size, 250);
    EXPECT_EQ(rainbowFrame(0.5, true, size).size, 310);
    EXPECT_EQ(rainbowFrame(0.5, true, size).hop.lift, 0);
    // Still mode drops the jump but keeps a slow zoom, so two still frames at different times
    // aren't the same picture.
    EXPECT_NE(rainbowFrame(0.5, true, size).zoom, rainbowFrame(2.5, true, size).zoom);
}

TEST(RainbowFrame, RainFallsOnlyAtFirstAndNeverWhenStill)
{
    // The number of streaks holds at 60 until the rain stops at 1.4; it doesn't thin out on the
    // way.
    EXPECT_EQ(rainStreaks(recordFrame(scriptCanvas("rainbow", 0))), 60);
    EXPECT_EQ(rainStreaks(recordFrame(scriptCanvas("rainbow", 1.39))), 60);
    EXPECT_EQ(rainStreaks(recordFrame(scriptCanvas("rainbow", 1.4))), 0);
    EXPECT_EQ(rainStreaks(recordFrame(scriptCanvas("rainbow", 0.5, true))), 0);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(RainbowScene, ProbesFindTheOuterBandDrawnOnlyOnTheLeft)
{
    // The two points mirror each other around x 720, each 563.8 across and 205.2 above the centre,
    // so about 600 away, on the outer band. At 1.4 that band is a little less than half drawn, so
    // the left point shows the band and the right one the sky.
    const Probe probes[] = {
        { 1.4, false, { 156.2, 594.8 }, QColor(kOuterBand) },
        { 1.4, false, { 1283.8, 594.8 }, QColor(234, 229, 247) },
    };
    expectProbes("rainbow", rainbowFrame, probes);
}

TEST(RainbowScene, StillAvatarStandsOnTheGroundAtFullSize)
{
    // A picture of one colour makes the probe independent of what the sample avatar happens to
    // show at that point.
    const QColor flat(0x3366CC);
    const Probe probes[] = { { 1.0, true, { 1300, 650 }, flat, 2, false, flatAvatar(flat) } };
    expectProbes("rainbow", rainbowFrame, probes);
}

TEST(RainbowScene, NoPartnerVariant)
{
    expectUnchanged("rainbow", Change::Partner, { { 2.9, false }, { 1.0, true } });
}

TEST(RainbowScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside(
        "rainbow",
        Change::NoAvatar,
        { { 2.0, false }, { 2.35, false }, { 3.0, false }, { 3.7, false }, { 2.5, true } },
        rainbowFrame,
        [](const RainbowFrame &v, const DesignMap &map, const Moment &) {
            // The areas include the shadow's box even while v.shadow is 0, as at 2.35.
            return actorArea(map, v.at, v.size, v.hop, v.rot);
        });
    // Before it pops up there is no avatar to see.
    expectUnchanged("rainbow", Change::NoAvatar, { { 1.7, false } });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(RainbowDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Close pairs such as 0.7 and 0.701, or 3.499 and 3.5, put a frame on each side of a switch,
    // where a division by a vanishing span would show up as a value that isn't finite.
    expectCleanSweep("rainbow",
                     { 0.3, 0.7,  0.701, 1.2, 1.24,  1.4,   1.6, 1.8,  2.2, 2.3, 2.399, 2.4,
                       2.5, 2.74, 3.33,  3.4, 3.401, 3.499, 3.5, 3.55, 3.9, 4.7, 6.4 });
    // The fields are the time, still and partner. With six takes the fourth, at 3.6 with the
    // partner tone, is the one also painted by another process.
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
