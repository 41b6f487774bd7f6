// The painting scene: the bands, the brush and the drips at the story's beats, the colours it
// paints, what the avatar and the partner tone change, and frames that depend on their inputs
// alone.

#include "tests/scene_script.h"

#include <cmath>
#include <df_scenes/painting.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// ---- Frame values ------------------------------------------------------------------------------

TEST(PaintingFrame, TheBrushRidesTheLatestBandInProgress)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        int brushBand;
    };
    const Case cases[]
        = { { 0.7, -1 }, { 0.9, 0 }, { 1.2, 1 }, { 1.5, 1 }, { 2.9, 4 }, { 3.2, -1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(paintingFrame(c.t, false, size).brushBand, c.brushBand);
    }
    // At 1.2 the first band still grows while the second holds the brush.
    const PaintingFrame overlap = paintingFrame(1.2, false, size);
    EXPECT_GT(overlap.bands[0], 0.5);
    EXPECT_LT(overlap.bands[0], 1);
    const PaintingFrame mid = paintingFrame(1.5, false, size);
    EXPECT_NEAR(mid.tip.x(), 685, 3);
    EXPECT_NEAR(mid.tip.y(), 238, 3);
    // Odd bands run right to left: the tip starts at the right.
    EXPECT_GT(paintingFrame(1.17, false, size).tip.x(), 1300);
    EXPECT_GT(paintingFrame(3.2, false, size).w, 0); // still bobbing without a brush

    const PaintingFrame still = paintingFrame(1, true, size);
    EXPECT_EQ(still.brushBand, -1);
    for (const double g : still.bands)
        EXPECT_EQ(g, 1);
    EXPECT_NEAR(still.ax, 230, 1e-9);
    EXPECT_EQ(still.label, 1);
    EXPECT_EQ(still.reveal, 1);
}

TEST(PaintingScene, DripsAreDotsBeforeTheyRun)
{
    // At the start every drip is a 9-wide dot at its top; by 4.6 s each runs down as a line.
    const auto dots = [](const std::vector<df::testing::PaintOp> &ops) {
        int found = 0;
        for (int k = 0; k < 9; ++k) {
            const QRectF dot(455.5 + 96 * k, 575.5, 9, 9);
            for (const auto &op : ops) {
                const QRectF box = op.shape.boundingRect();
                if (op.fills() && std::abs(box.left() - dot.left()) < 1e-6
                    && std::abs(box.top() - dot.top()) < 1e-6 && std::abs(box.width() - 9) < 1e-6
                    && std::abs(box.height() - 9) < 1e-6) {
                    ++found;
                    break;
                }
            }
        }
        return found;
    };
    EXPECT_EQ(dots(recordFrame(scriptCanvas("painting", 0.5))), 9);
    EXPECT_EQ(dots(recordFrame(scriptCanvas("painting", 4.7))), 0);
    const PaintingFrame v = paintingFrame(4.6, false, QSizeF(1440, 900));
    for (const double length : v.drips)
        EXPECT_GE(length, 20);
    for (const double length : paintingFrame(2.4, false, QSizeF(1440, 900)).drips)
        EXPECT_EQ(length, 0);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(PaintingScene, ProbesFindTheCanvasAndItsBand)
{
    const Probe probes[] = {
        { 1.5, false, { 460, 356 }, QColor(255, 253, 248) },
        { 1.0, true, { 460, 356 }, QColor(235, 154, 180) },
    };
    expectProbes("painting", paintingFrame, probes);
}

TEST(PaintingScene, PartnerToneChangesNothingAndTheAvatarOnlyItself)
{
    const std::initializer_list<Moment> moments
        = { { 1.2, false }, { 3.2, false }, { 4.7, false }, { 2.0, true } };
    expectUnchanged("painting", Change::Partner, moments, QSize(1440, 900));
    expectChangesOnlyInside("painting",
                            Change::NoAvatar,
                            moments,
                            paintingFrame,
                            [](const PaintingFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { v.ax, 820 }, 340, v.hop, v.rot);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(PaintingDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("painting", { 0.7, 1.16, 1.2, 1.3, 2.4, 3.1, 3.2, 3.3, 3.5, 4.5, 4.6, 6.4 });
    expectFramesDependOnInputsAlone("painting", spreadOfTakesWithPartnerAt(3.4));
}

} // namespace
} // namespace df::scenes
