// The picnic scene: the blanket and its roll, the things popping up in turn, the walk in, the
// blanket's and cushions' colours, what the partner tone and the avatar add, and frames that
// depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/picnic.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

int picnicFillsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
    }));
}

// The pop times of the things in painting order.
constexpr double kPopsAt[kPicnicItems] = { 1.45, 1.75, 2.0, 2.2, 1.3, 2.4 };

// ---- Frame values ------------------------------------------------------------------------------

TEST(PicnicFrame, BlanketUnrollsWithItsRollAndThingsPopUpInTurn)
{
    const QSizeF size(1440, 900);
    EXPECT_EQ(picnicFrame(0, false, size).d, 330);
    EXPECT_EQ(picnicFrame(0.35, false, size).d, 330);
    EXPECT_EQ(picnicFrame(1.35, false, size).d, 1120);
    for (int i = 0; i < kPicnicItems; ++i) {
        SCOPED_TRACE(i);
        const double at = kPopsAt[i];
        // outBack of 0 comes out a rounding error below 0; nothing is drawn for it.
        EXPECT_NEAR(picnicFrame(at - 0.05, false, size).pops[i], 0, 1e-12);
        EXPECT_NEAR(picnicFrame(at, false, size).pops[i], 0, 1e-12);
        EXPECT_LE(picnicFrame(at, false, size).pops[i], 0);
        EXPECT_GT(picnicFrame(at + 0.05, false, size).pops[i], 0);
        // It overshoots on its way up and rests at full size.
        EXPECT_GT(picnicFrame(at + 0.27, false, size).pops[i], 1.05);
        EXPECT_EQ(picnicFrame(at + 0.45, false, size).pops[i], 1);
    }

    // The roll travels with the blanket's corner, from x 385 to 1175.
    for (const double t : { 0.2, 0.8, 1.34 }) {
        SCOPED_TRACE(t);
        const auto ops = recordFrame(scriptCanvas("picnic", t));
        const auto roll = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
            return op.fills() && (op.brush.color().rgb() & 0xFFFFFF) == 0xF3D6CF;
        });
        ASSERT_NE(roll, ops.end());
        EXPECT_NEAR(
            roll->shape.boundingRect().center().x(), picnicFrame(t, false, size).d + 55, 1e-9);
    }
    EXPECT_NEAR(picnicFrame(0.2, false, size).d + 55, 385, 1e-12);
    EXPECT_NEAR(picnicFrame(1.34, false, size).d + 55, 1175, 0.1);

    struct Case
    {
        double t;
        int rolls; // the rolled-up end, drawn while the blanket unrolls
        int things; // each thing lays its shadow
    };
    const Case cases[]
        = { { 0.2, 1, 0 }, { 1.29, 1, 0 }, { 1.5, 0, 2 }, { 2.3, 0, 5 }, { 3.0, 0, 6 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const auto ops = recordFrame(scriptCanvas("picnic", c.t));
        EXPECT_EQ(picnicFillsOf(ops, 0xF3D6CF), c.rolls);
        EXPECT_EQ(picnicFillsOf(ops, 0x6A3A44), c.things);
    }
}

TEST(PicnicFrame, AvatarWalksInAndStillHoldsTheKeyframe)
{
    const QSizeF size(1440, 900);
    EXPECT_EQ(picnicFrame(0.7, false, size).ax, -200);
    EXPECT_NEAR(picnicFrame(1.6, false, size).ax, 420, 1e-9);
    const PicnicFrame early = picnicFrame(0.5, true, size);
    const PicnicFrame late = picnicFrame(2.5, true, size);
    for (const PicnicFrame &v : { early, late }) {
        EXPECT_EQ(v.T, 5.2);
        EXPECT_EQ(v.M, 0);
        EXPECT_EQ(v.u, 1);
        EXPECT_NEAR(v.ax, 420, 1e-9);
        for (const double p : v.pops)
            EXPECT_EQ(p, 1);
    }
    EXPECT_NE(early.zoom, late.zoom);
    EXPECT_NEAR(picnicFrame(6.2, true, size).zoom, 1.04, 1e-12);
    // Still: no butterflies (the third one's two wings are lilac), no roll.
    const auto ops = recordFrame(scriptCanvas("picnic", 1.0, true));
    EXPECT_EQ(picnicFillsOf(ops, 0x8E8ADB), 0);
    EXPECT_EQ(picnicFillsOf(ops, 0xF3D6CF), 0);
    EXPECT_EQ(picnicFillsOf(recordFrame(scriptCanvas("picnic", 1.0)), 0x8E8ADB), 2);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(PicnicScene, ProbesFindBlanketStripeAndCushion)
{
    const Probe probes[] = {
        { 1.0, true, { 1100, 765 }, QColor(0xFFF8F0) },
        { 1.0, true, { 1075, 765 }, QColor(238, 134, 154) },
        { 1.0, true, { 1050, 712 }, QColor(233, 185, 93) },
        { 1.0, true, { 1050, 712 }, QColor(0xD1364B), 2, true },
    };
    expectProbes("picnic", picnicFrame, probes);
}

TEST(PicnicScene, PartnerToneChangesOnlyTheGoldenCushion)
{
    expectChangesOnlyInside(
        "picnic",
        Change::Partner,
        { { 3.3, false }, { 1.0, true } },
        picnicFrame,
        [](const PicnicFrame &, const DesignMap &map, const Moment &) {
            return QList<QRectF> { windowArea(map, QRectF(1050 - 74, 724 - 34, 148, 46)) };
        });
    // Before the cushion pops up there is nothing to tell them apart.
    expectUnchanged("picnic", Change::Partner, { { 2.3, false } });
}

TEST(PicnicScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside(
        "picnic",
        Change::NoAvatar,
        { { 1.0, false }, { 2.5, false }, { 3.7, false }, { 2.5, true } },
        picnicFrame,
        [](const PicnicFrame &v, const DesignMap &map, const Moment &) {
            Jump hop = jump(v.T, 3.5, { .height = 60 });
            if (v.walk < 1)
                hop.lift -= 16 * std::abs(std::sin(13 * v.T)) * (1 - v.walk);
            return actorArea(map, { v.ax, 716 }, 320, hop, 0.02 * std::sin(1.5 * v.T) * v.M);
        });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(PicnicDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("picnic",
                     { 0.35,
                       0.7,
                       1.3,
                       1.35,
                       1.45,
                       1.6,
                       1.75,
                       2.0,
                       2.2,
                       2.4,
                       2.7,
                       2.85,
                       3.2,
                       3.3,
                       3.5,
                       4.1,
                       6.2 });
    expectFramesDependOnInputsAlone("picnic",
                                    { { 0.5, false, false },
                                      { 1.5, false, true },
                                      { 2.6, false, false },
                                      { 3.6, false, true },
                                      { 2.0, true, true },
                                      { 5.9, false, false } });
}

} // namespace
} // namespace df::scenes
