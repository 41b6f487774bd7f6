// The fairground scene: the camera, the chasing bulbs and the fireworks at the story's beats,
// the colours it paints, what the avatar and the partner tone change, and frames that depend on
// their inputs alone.

#include "tests/scene_script.h"

#include <array>
#include <cmath>
#include <df_scenes/fairground.h>
#include <df_testkit/testkit.h>
#include <numbers>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// ---- Frame values ------------------------------------------------------------------------------

TEST(FairgroundFrame, CameraSettlesAndTheBulbsChase)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double camY;
        int A;
    };
    const Case cases[]
        = { { 0, 40, 0 }, { 1, 30.9, 9 }, { 2, 1.97, 18 }, { 2.6, 0, 23 }, { 6, 0, 54 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const FairgroundFrame v = fairgroundFrame(c.t, false, size);
        EXPECT_NEAR(v.camY, c.camY, 0.05);
        EXPECT_EQ(v.A, c.A);
    }
    const FairgroundFrame still = fairgroundFrame(1, true, size);
    EXPECT_EQ(still.A, 0);
    EXPECT_EQ(still.N, 0);
    EXPECT_NEAR(still.camY, 30.9, 0.05); // the camera follows the player's clock
    EXPECT_EQ(still.w, 1);
    EXPECT_NEAR(still.s0, 1 - std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(still.ax, 230, 1e-9);
    EXPECT_EQ(fairgroundFrame(0, false, size).w, 0);
    EXPECT_LE(fairgroundFrame(0, false, size).stall, 0); // flat: the stalls are not drawn
}

TEST(FairgroundFrame, FireworksBurnForTheirOwnSpanOnly)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        std::array<bool, kFireworks> burning;
    };
    const Case cases[] = {
        { 2.9, { false, false, false, false } }, // the first starts: nothing yet
        { 3.0, { true, false, false, false } },
        // The first at its last instant, size 0; the second 0.9 s and the third 0.2 s old.
        { 4.5, { false, true, true, false } },
        { 5.21, { false, false, true, true } },
        { 6.7, { false, false, false, false } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const FairgroundFrame v = fairgroundFrame(c.t, false, size);
        for (int k = 0; k < kFireworks; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(v.burn[k] > 0, c.burning[k]);
            EXPECT_GE(v.burn[k], 0);
        }
    }
    const FairgroundFrame last = fairgroundFrame(4.5, false, size);
    EXPECT_NEAR(last.age[0], 1.6, 1e-9);
    EXPECT_NEAR(last.age[1], 0.9, 1e-9);
    EXPECT_NEAR(fairgroundFrame(6.6, false, size).burn[3], 0, 1e-12); // the last at its end
    for (const double t : { 3.0, 4.5 }) {
        for (const double burn : fairgroundFrame(t, true, size).burn)
            EXPECT_EQ(burn, 0);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(FairgroundScene, ProbesFindTheHubAndTheBalloon)
{
    // Design points before the camera, on layers at their depths.
    const Probe probes[] = {
        { .t = 1,
          .still = false,
          .design = { 1020, 420 },
          .expected = QColor(242, 196, 107),
          .depth = 0.8 },
        { .t = 1,
          .still = true,
          .design = { 1020, 420 },
          .expected = QColor(255, 255, 255),
          .depth = 0.8 },
        { .t = 3,
          .still = true,
          .design = { 380, 440 },
          .expected = QColor(249, 210, 128),
          .tolerance = 3,
          .depth = 1 },
        { .t = 3,
          .still = true,
          .design = { 380, 440 },
          .expected = QColor(226, 98, 120),
          .tolerance = 3,
          .partner = true,
          .depth = 1 },
    };
    expectProbes("fairground", fairgroundFrame, probes);
}

TEST(FairgroundScene, PartnerToneChangesOnlyTheBalloon)
{
    expectChangesOnlyInside(
        "fairground",
        Change::Partner,
        { { 0.8, false }, { 4.6, false }, { 3.0, true } },
        fairgroundFrame,
        [](const FairgroundFrame &v, const DesignMap &map, const Moment &) {
            const QPointF B = v.balloon;
            return QList<QRectF> { windowArea(
                map, QRectF(B.x() - 50, B.y() - 61, 100, 122), QPointF(0, v.camY)) };
        });
}

TEST(FairgroundScene, TheAvatarPaintsOnlyItselfAndLeavesTheBalloon)
{
    expectChangesOnlyInside("fairground",
                            Change::NoAvatar,
                            { { 2.8, false }, { 4.6, false }, { 3.0, true } },
                            fairgroundFrame,
                            [](const FairgroundFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { v.ax, 850 }, 340, v.hop, v.rot);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(FairgroundDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("fairground",
                     { 0, 0.35, 0.5, 1.3, 1.5, 1.9, 2.6, 2.9, 3.2, 3.6, 4.3, 4.4, 4.5, 5.2, 6.6 });
    expectFramesDependOnInputsAlone("fairground", spreadOfTakesWithPartnerAt(4.5));
}

} // namespace
} // namespace df::scenes
