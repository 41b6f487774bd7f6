// The awards scene: the frame values at the story's beats, the colours it paints, what the
// avatar and the partner tone change, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <df_scenes/awards.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// Joins both hops and the bob into the one pose the avatar test hands to actorArea: lifts add up,
// stretches multiply. It has to match the pose the scene draws, or the expected area would lie
// beside the avatar.
Jump awardsPose(const AwardsFrame &v)
{
    return { v.hop1.lift + v.hop2.lift - v.bob, v.hop1.sx * v.hop2.sx, v.hop1.sy * v.hop2.sy };
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(AwardsFrame, SpotlightsSettleOnTheCentre)
{
    const QSizeF size(1440, 900);
    const AwardsFrame start = awardsFrame(0, false, size);
    // The starting feet are given rounded, hence the tolerance of 0.05; the settled ones are exact
    // to 1e-9.
    EXPECT_NEAR(start.feet[0], 660, 0.05);
    EXPECT_NEAR(start.feet[1], 1082.5, 0.05);
    EXPECT_NEAR(start.feet[2], 413.9, 0.05);
    for (const double t : { 2.0, 3.1, 6.2 }) {
        SCOPED_TRACE(t);
        for (const double foot : awardsFrame(t, false, size).feet)
            EXPECT_NEAR(foot, 720, 1e-9);
    }
    // Time 0 has the feet spread out in a moving show, so finding them centred here shows that
    // still does not follow t.
    for (const double foot : awardsFrame(0, true, size).feet)
        EXPECT_NEAR(foot, 720, 1e-9);
}

TEST(AwardsFrame, TrophyRisesAvatarWalksInAndTheGlintCrosses)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double base; // NAN: between
        double ax;
    };
    // The trophy has landed at 762 by 1.7 while the avatar is still on its way from -220 to 610. A
    // value in mid-movement is left open rather than pinned.
    const Case cases[] = {
        { 0, 1060, -220 }, { 0.7, 1060, -220 }, { 1.1, NAN, -220 },
        { 1.7, 762, NAN }, { 2.2, 762, 610 },   { 6.2, 762, 610 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const AwardsFrame v = awardsFrame(c.t, false, size);
        // A comparison with NAN fails for any value, so open entries have to be skipped.
        if (!std::isnan(c.base)) {
            EXPECT_NEAR(v.base, c.base, 1e-9);
        }
        if (!std::isnan(c.ax)) {
            EXPECT_NEAR(v.ax, c.ax, 1e-9);
        }
    }
    EXPECT_LT(awardsFrame(1.5, false, size).base, 770); // overshoots on the way up
    EXPECT_EQ(awardsFrame(6, false, size).bob, 0);

    const AwardsFrame glint = awardsFrame(2.35, false, size);
    EXPECT_TRUE(glint.glint);
    EXPECT_NEAR(glint.glintLeft, 0, 1e-9);
    EXPECT_FALSE(awardsFrame(3.0, false, size).glint);
    EXPECT_FALSE(awardsFrame(1.9, false, size).glint);
    EXPECT_TRUE(awardsFrame(4.75, false, size).glint); // the second pass
    // In the moving show the avatar still waits at -220 at 1.1, so reading 610 at 1.0 shows that a
    // still frame holds the finished arrangement.
    const AwardsFrame still = awardsFrame(1.0, true, size);
    EXPECT_GT(still.glintLeft, 62); // right of the cup
    EXPECT_EQ(still.ax, 610);
    EXPECT_EQ(still.base, 762);
    EXPECT_EQ(still.f, 1);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(AwardsScene, ProbesFindTheSlabAndTheCup)
{
    // The last two probes read the same point of the cup: pale at 2.35 while the glint is on,
    // plain gold at 3.0 when it is off. Their trailing 3 is the colour tolerance.
    const Probe probes[] = {
        { 0.5, true, { 930, 609 }, QColor(110, 86, 134) },
        { 2.35, false, { 947, 512 }, QColor(245, 226, 191), 3 },
        { 3.0, false, { 947, 512 }, QColor(230, 183, 94), 3 },
    };
    expectProbes("awards", awardsFrame, probes);
}

TEST(AwardsScene, PartnerToneChangesOnlyTheEmblem)
{
    expectChangesOnlyInside(
        "awards",
        Change::Partner,
        { { 0.3, false }, { 2.9, false }, { 1.0, true } },
        awardsFrame,
        [](const AwardsFrame &v, const DesignMap &map, const Moment &) {
            // The allowed area is tied to the trophy's base, so it rises with it. At the resting
            // base of 762 it spans y from 446 to 518 and x from 896 to 964.
            return QList<QRectF> { windowArea(
                map, QRectF(QPointF(896, v.base - 316), QPointF(964, v.base - 244))) };
        });
}

TEST(AwardsScene, TheAvatarPaintsOnlyItself)
{
    // The moments take in the walk, at 1.6, as well as the time after the arrival at 2.2, so the
    // area must follow v.ax and the pose.
    expectChangesOnlyInside("awards",
                            Change::NoAvatar,
                            { { 1.6, false }, { 2.95, false }, { 4.5, false }, { 2.0, true } },
                            awardsFrame,
                            [](const AwardsFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { v.ax, 770 }, 350, awardsPose(v), v.rot);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(AwardsDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The times include the beats checked above, such as 0.7, 1.7, 2.2 and 2.35, where a value
    // starts or stops moving.
    expectCleanSweep("awards", { 0.7, 0.9, 1.1, 1.7, 2, 2.2, 2.35, 2.6, 2.7, 3, 3.6, 4.3, 6.2 });
    expectFramesDependOnInputsAlone("awards");
}

} // namespace
} // namespace df::scenes
