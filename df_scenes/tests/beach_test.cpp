// The beach scene: its frame values at the story's beats, the footprints and the shells, the
// sand's colours dry and wet, the gulls, what the avatar adds, and frames that depend on their
// inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/beach.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// Counts solid fills of one colour. Give `rgb` without an alpha byte, as in 0xF2957A: the brush's
// alpha is masked off, so a value with a top byte would never match, while a translucent fill
// still counts.
int beachFillsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
    }));
}

// Compares the pen's colour without its alpha, so faded strokes count as well.
int gullStrokes(const std::vector<PaintOp> &ops)
{
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0x5A6E78;
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(BeachFrame, AvatarWalksInAndTheWaveRollsUpAndDrawsBack)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double ax;
        double edge; // the surf line's y before its ripple
    };
    // The expected values restate the easing. The walk starts at 0.3 and takes 2.1 s with a cubic
    // ease-out: at 1.2 it has covered 1 - 0.571^3 = 0.813 of 410 units, so x is about 1366.5. The
    // wave starts at 1.2, takes 1.3 s to reach 840, holds there until 2.6 and is back at 590 by
    // 4.0, with 3.3 exactly halfway at 715.
    const Case cases[] = {
        { 0.3, 1700, 590 },
        { 1.2, 1700 - 410 * (1 - std::pow(1 - 0.9 / 2.1, 3)), 590 },
        { 2.4, 1290, 590 + 250 * (1 - std::pow(1 - 1.2 / 1.3, 3)) },
        { 2.5, 1290, 840 },
        { 2.6, 1290, 840 },
        { 3.3, 1290, 715 },
        { 4.0, 1290, 590 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const BeachFrame v = beachFrame(c.t, false, size);
        EXPECT_NEAR(v.ax, c.ax, 1e-9);
        // adv is the wave's advance from its resting line at 590, so it runs from 0 to 250.
        EXPECT_NEAR(590 + v.adv, c.edge, 1e-9);
    }
    // The wet band follows the wave's reach and stays; it dries from 4.4 s.
    EXPECT_EQ(beachFrame(4.0, false, size).wet, 1);
    EXPECT_NEAR(beachFrame(4.4, false, size).wetOpacity, 0.55, 1e-12);
    EXPECT_NEAR(beachFrame(6.6, false, size).wetOpacity, 0.275, 1e-12);
}

TEST(BeachFrame, StillHoldsTheWalkerTheDrawnBackWaveAndFiveFootprints)
{
    const QSizeF size(1440, 900);
    // Three different times must give the same held values; only the zoom, checked after the loop,
    // may follow t.
    for (const double t : { 0.0, 0.5, 2.5 }) {
        SCOPED_TRACE(t);
        const BeachFrame v = beachFrame(t, true, size);
        EXPECT_EQ(v.T, 5.6);
        EXPECT_EQ(v.M, 0);
        EXPECT_NEAR(v.ax, 1290, 1e-9);
        EXPECT_EQ(v.adv, 0);
        EXPECT_EQ(v.wet, 1);
        // Fits the drying checked above: from 0.55 at 4.4 the band loses 0.275 in 2.2 s, so at 5.6
        // it has lost 0.15.
        EXPECT_NEAR(v.wetOpacity, 0.4, 1e-12);
        QList<double> shown;
        for (int i = 0; i < 7; ++i) {
            const Footprint f = beachFootprint(v, i);
            if (f.shown)
                shown << f.centre.x();
        }
        // The prints lie 56 units apart, from right to left. The next one would be at 1280, ahead
        // of the walker at 1290, so only five of the seven slots show.
        EXPECT_EQ(shown, QList<double>({ 1560, 1504, 1448, 1392, 1336 }));
    }
    // The zoom comes from the shot's own time: still and moving agree at 0.5, while two still
    // frames at different times do not.
    EXPECT_EQ(beachFrame(0.5, true, size).zoom, beachFrame(0.5, false, size).zoom);
    EXPECT_NE(beachFrame(0.5, true, size).zoom, beachFrame(2.5, true, size).zoom);
    // Footprints appear only behind the walker: none before it comes in, odd ones lower.
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(beachFootprint(beachFrame(0.3, false, size), i).shown) << i;
    EXPECT_EQ(beachFootprint(beachFrame(5, false, size), 1).centre, QPointF(1504, 860));
}

TEST(BeachFrame, OnlyShellsOffTheMessageAreLaid)
{
    QList<int> laid;
    for (int i = 0; i < 9; ++i) {
        if (beachShell(i).shown)
            laid << i;
    }
    // Stops the test on a mismatch, because the checks below rely on slots 6 and 8 being the ones
    // laid.
    ASSERT_EQ(laid, QList<int>({ 6, 8 }));
    const Shell starfish = beachShell(6);
    EXPECT_TRUE(starfish.starfish);
    EXPECT_NEAR(starfish.at.x(), 1283, 1);
    EXPECT_NEAR(starfish.at.y(), 671, 1);
    const Shell shell = beachShell(8);
    EXPECT_FALSE(shell.starfish);
    EXPECT_NEAR(shell.at.x(), 1026, 1);
    EXPECT_NEAR(shell.at.y(), 843, 1);
    // What reaches the painter: one starfish and one shell, normal and still.
    for (const bool still : { false, true }) {
        const auto ops = recordFrame(scriptCanvas("beach", 1.0, still));
        EXPECT_EQ(beachFillsOf(ops, 0xF2957A), 1);
        EXPECT_EQ(beachFillsOf(ops, 0xFFF6EA), 1);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(BeachScene, ProbesFindDrySandAndTheWetBand)
{
    // Both probes read one point at time 0. The moving show has had no wave yet, so the sand is
    // dry; the still one holds 5.6, after the wave has drawn back, and reads the darker wet band.
    const Probe probes[] = {
        { 0, false, { 1100, 700 }, QColor(0xF3D9A8) },
        { 0, true, { 1100, 700 }, QColor(233, 204, 156) },
    };
    expectProbes("beach", beachFrame, probes);
}

TEST(BeachScene, GullsFlyOnlyWhenNotStill)
{
    // Time 1.0 is the same in both calls, so the still flag alone takes the three strokes away.
    EXPECT_EQ(gullStrokes(recordFrame(scriptCanvas("beach", 1.0))), 3);
    EXPECT_EQ(gullStrokes(recordFrame(scriptCanvas("beach", 1.0, true))), 0);
}

TEST(BeachScene, NoPartnerVariant)
{
    // The partner flag must leave this scene's frames as they are, moving or still.
    expectUnchanged("beach", Change::Partner, { { 2.5, false }, { 1.0, true } });
}

TEST(BeachScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    const std::initializer_list<Moment> moments
        = { { 1.0, false }, { 2.6, false }, { 4.4, false }, { 2.5, true } };
    expectChangesOnlyInside(
        "beach",
        Change::NoAvatar,
        moments,
        beachFrame,
        [](const BeachFrame &v, const DesignMap &map, const Moment &) {
            // Rebuilds the walker's pose from the frame values, so it has to change together with
            // the scene's own; otherwise the expected area misses the avatar.
            Jump hop = jump(v.T, 4.2, { .height = 70 });
            // The step bounce is part of the walk and fades as it ends: at walk 0.5 it lifts by at
            // most 7 units. Negative lift is upward. Past the arrival only the jump at 4.2
            // remains.
            if (v.walk < 1)
                hop.lift -= 14 * std::abs(std::sin(12 * v.T)) * (1 - v.walk);
            return actorArea(map, { v.ax, 850 }, 320, hop, 0.02 * std::sin(1.4 * v.T) * v.M);
        });
    // The footprints stay behind the invisible walker.
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.t);
        const SceneCanvas with = scriptCanvas("beach", m.t, m.still);
        SceneCanvas without = with;
        without.avatar = QImage();
        // Compares the number of fills in the footprints' colour, not their places, with and
        // without the picture.
        EXPECT_EQ(beachFillsOf(recordFrame(with), 0xC9A576),
                  beachFillsOf(recordFrame(without), 0xC9A576));
    }
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(BeachDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Besides the beats of the wave and the walk, the times cover the jump that starts at 4.2 and
    // the drying from 4.4.
    expectCleanSweep("beach",
                     { 0.3, 1.2, 2.4, 2.5, 2.6, 2.7, 3.9, 4.0, 4.2, 4.4, 4.55, 4.82, 6.6 });
    // The times are out of order on purpose, with a still frame among moving ones, so anything
    // carried over from an earlier frame would show.
    expectFramesDependOnInputsAlone("beach",
                                    { { 0.5, false, false },
                                      { 1.9, false, true },
                                      { 2.55, false, false },
                                      { 3.4, false, true },
                                      { 2.0, true, false },
                                      { 6.2, false, false } });
}

} // namespace
} // namespace df::scenes
