// The butterflies scene: the card's flight and its carriers, the circling butterflies' fades,
// the card's colour, what the avatar changes (the partner tone changes nothing), and frames that
// depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <cstring>
#include <df_scenes/butterflies.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// Where carrier i holds a card at this centre, scale and tilt.
QPointF heldCorner(int i, QPointF centre, double scale, double tilt)
{
    // Odd carriers are on the right and the first two at the top. The offset is scaled and then
    // turned by the tilt: for carrier 0 at scale 0.42 without tilt it is (-159.6, -49.56) from the
    // centre.
    const double u = (i % 2 ? 380 : -380) * scale;
    const double h = (i < 2 ? -118 : 118) * scale;
    return centre
        + QPointF(u * std::cos(tilt) - h * std::sin(tilt), u * std::sin(tilt) + h * std::cos(tilt));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(ButterfliesFrame, TheCardFliesInGrowsAndSettlesAtTheCentre)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        QPointF card;
        double tolerance;
        double scale;
    };
    // A scale of 0 means that the row leaves the scale unchecked, as at 2.9, while the card is
    // growing. The tolerance of 7 at 3.2 leaves room for movement around the resting place.
    const Case cases[] = {
        { 0.0, false, { -380, 120 }, 1e-6, 0.42 }, { 0.5, false, { -380, 120 }, 1e-6, 0.42 },
        { 1.6, false, { 416, 346 }, 2, 0.42 },     { 2.9, false, { 790, 340 }, 1e-6, 0 },
        { 3.2, false, { 790, 340 }, 7 + 1e-6, 1 }, { 1.0, true, { 790, 340 }, 1e-6, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const ButterfliesFrame v = butterfliesFrame(c.t, c.still, size);
        EXPECT_NEAR(v.card.x(), c.card.x(), c.tolerance);
        EXPECT_NEAR(v.card.y(), c.card.y(), c.tolerance);
        if (c.scale > 0) {
            EXPECT_NEAR(v.scale, c.scale, 1e-12);
        }
    }
    const ButterfliesFrame still = butterfliesFrame(2.0, true, size);
    EXPECT_NEAR(still.tilt, -0.012, 1e-12);
    EXPECT_EQ(still.w, 1);
    // Still values at two shot times differ only in the zoom.
    ButterfliesFrame other = butterfliesFrame(0.5, true, size);
    EXPECT_NE(other.zoom, still.zoom);
    other.zoom = still.zoom;
    // This compares raw bytes, so every field counts without being named, and a field added later
    // is covered too. It also compares any padding, and it would tell 0.0 from -0.0. The zoom has
    // to be made equal first, as it is the one value that may differ.
    EXPECT_EQ(std::memcmp(&other, &still, sizeof other), 0);
}

TEST(ButterfliesFrame, CarriersHoldTheCardsCornersAtItsScaleThenFlyOff)
{
    const QSizeF size(1440, 900);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const double side = i % 2 ? 1 : -1;
        // The upper carriers sit 22 units above their corner and the lower ones 14 below it. The
        // distance shrinks with the card while they hold it.
        const double shift = i >= 2 ? 14 : -22;
        // Around the small card while it waits and flies, not stacked on its centre.
        for (double t = 0; t <= 3.3 + 0.1 * i; t += 0.05) {
            const ButterfliesFrame v = butterfliesFrame(t, false, size);
            const QPointF corner = heldCorner(i, v.card, v.scale, v.tilt);
            EXPECT_NEAR(v.corners[i].x(), corner.x(), 1e-9) << t;
            EXPECT_NEAR(v.corners[i].y(), corner.y(), 1e-9) << t;
            EXPECT_NEAR(v.carriers[i].x(), corner.x(), 1e-9) << t;
            EXPECT_NEAR(v.carriers[i].y(), corner.y() + shift * v.scale, 1e-9) << t;
            EXPECT_GT(std::abs(v.carriers[i].x() - v.card.x()), 150) << t;
        }
        // Each flight takes 0.9 s and ends 500 units outwards and 420 up from the corner. Carrier
        // 0 ends at (-500, -442) from its corner, as the shift is at full size by then. The check
        // at 6.4 shows that they stay away.
        for (const double t : { 4.2 + 0.1 * i, 6.4 }) {
            const ButterfliesFrame v = butterfliesFrame(t, false, size);
            EXPECT_NEAR(v.carriers[i].x() - v.corners[i].x(), 500 * side, 1e-9) << t;
            EXPECT_NEAR(v.carriers[i].y() - v.corners[i].y(), -420 + shift, 1e-9) << t;
        }
        const ButterfliesFrame still = butterfliesFrame(0, true, size);
        EXPECT_NEAR(still.carriers[i].x() - still.corners[i].x(), 500 * side, 1e-9);
    }
}

TEST(ButterfliesFrame, CirclingButterfliesFadeInOneAfterAnotherAndAllSixteenFromOneSecond)
{
    const QSizeF size(1440, 900);
    const ButterfliesFrame early = butterfliesFrame(0.5, false, size);
    // Butterfly i fades in from 0.3 + 0.1 i to 1.0, so later ones fade faster: at 0.5 the first
    // has 0.2 / 0.7 = 0.2857 and the second 0.1 / 0.6 = 0.1667. The starts repeat after seven,
    // which is why i + 7 matches i and number 14 matches the first.
    const double expected[] = { 0.2857, 0.1667, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(early.fades[i], expected[i], 1e-4) << i;
        EXPECT_NEAR(early.fades[i + 7], expected[i], 1e-4) << i + 7;
    }
    EXPECT_NEAR(early.fades[14], expected[0], 1e-4);
    for (double t = 0; t <= 6.4; t += 0.01) {
        const ButterfliesFrame v = butterfliesFrame(t, false, size);
        for (int i = 0; i < 16; ++i) {
            // A fade span of no length would divide zero by zero, so each value must be a finite
            // number. The assertion ends the test at the first bad one instead of repeating the
            // failure for every later instant.
            ASSERT_TRUE(std::isfinite(v.fades[i])) << t << " " << i;
            if (t >= 1.0) {
                EXPECT_EQ(v.fades[i], 1) << t << " " << i;
            }
        }
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(ButterfliesScene, TheCardRestsOnTheMeadowAndThePartnerToneChangesNothing)
{
    const Probe probes[] = { { 0.5, true, { 405, 340 }, QColor(255, 252, 244) } };
    expectProbes("butterflies", butterfliesFrame, probes);
    expectUnchanged(
        "butterflies", Change::Partner, { { 1.2, false }, { 3.6, false }, { 0.5, true } });
}

TEST(ButterfliesScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("butterflies",
                            Change::NoAvatar,
                            { { 0.8, false }, { 3.6, false }, { 2.0, true } },
                            butterfliesFrame,
                            [](const ButterfliesFrame &v, const DesignMap &map, const Moment &) {
                                // The height, hop and lean are read from the frame itself, so this
                                // area follows changes to the avatar's movement without numbers of
                                // its own; only its x of 240 and its size are fixed here.
                                return actorArea(map, { 240, v.ay }, 340, v.hop, v.lean);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(ButterfliesDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The list includes the carriers' turning points: 3.3 and 3.4, when the first two let go, then
    // 4.2 and 4.5, when the first and the last finish their flight.
    expectCleanSweep("butterflies", { 0.2, 0.5, 1.0, 1.6, 2.9, 3.2, 3.3, 3.4, 4.2, 4.5, 6.4 });
    expectFramesDependOnInputsAlone("butterflies");
}

} // namespace
} // namespace df::scenes
