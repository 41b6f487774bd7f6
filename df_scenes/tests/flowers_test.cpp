// The flowers scene: its frame values at the story's beats, the rows and the ring, the colours it
// paints, what the avatar and the partner tone change, and frames that depend on their inputs
// alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/flowers.h>
#include <df_testkit/testkit.h>
#include <numbers>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// Counts the recorded strokes in one pen colour. The mask drops the pen's alpha, so a see-through
// stroke counts too. Pass rgb without alpha bits, or nothing can match.
int strokesOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == rgb;
    }));
}

// One row's arguments for rowFlower. They have to agree with the rows the scene paints, since the
// partner areas further down are worked out from them. The lift is added to the ground's y, so the
// back row's -26 puts its flowers 26 above the ground line.
struct Row
{
    int count;
    double lift, scale;
    int stream;
    double delay;
};
// The counts add up to 22 + 18 + 9 = 49, the number of stems expected in the grown frame.
const Row kRows[]
    = { { 22, -26, 0.6, 3, 0.2 }, { 18, 6, 0.85, 7, 0.45 }, { 9, 150, 1.7, 11, 0.7 } };

// ---- Frame values ------------------------------------------------------------------------------

TEST(FlowersFrame, SunRisesAndTheAvatarRisesOutOfTheMeadow)
{
    const QSizeF size(1440, 900);
    const FlowersFrame dawn = flowersFrame(0, false, size);
    EXPECT_EQ(dawn.sunY, 330);
    // y grows downwards, so 1000 is 100 below the bottom of the 900 high frame: the avatar starts
    // out of sight and has not moved by 1.5.
    EXPECT_EQ(dawn.footY, 1000);
    EXPECT_EQ(flowersFrame(1.5, false, size).footY, 1000);
    EXPECT_LT(flowersFrame(1.9, false, size).footY, 760); // the overshoot
    EXPECT_NEAR(flowersFrame(2.2, false, size).footY, 760, 1e-9);
    EXPECT_NEAR(flowersFrame(2.2, false, size).sunY, 210, 1e-9);
    // A still frame takes these values from the moment 5.2 whatever time is asked for, and M at 0
    // switches the swaying off.
    for (const double t : { 0.0, 1.0, 3.0 }) {
        SCOPED_TRACE(t);
        const FlowersFrame v = flowersFrame(t, true, size);
        EXPECT_EQ(v.T, 5.2);
        EXPECT_EQ(v.M, 0);
        EXPECT_NEAR(v.sunY, 210, 1e-9);
        EXPECT_NEAR(v.footY, 760, 1e-9);
        EXPECT_EQ(v.appear, 1);
        EXPECT_EQ(v.reveal, 1);
    }
    EXPECT_NEAR(flowersGround(-200), 700, 1e-12);
}

TEST(FlowersFrame, RowsGrowFromTheMiddleOutwards)
{
    const QSizeF size(1440, 900);
    // Early on, a flower near the middle has started and one at the edge has not.
    const FlowersFrame early = flowersFrame(1.0, false, size);
    const Row &back = kRows[0];
    // The starting values are the failing ones. If no flower stood within 100 of the middle,
    // middle would stay 0, and if none stood beyond 650, edge would stay 1, so the checks after
    // the loop cannot pass on an empty selection.
    double middle = 0;
    double edge = 1;
    for (int i = 0; i < back.count; ++i) {
        const RowFlower f
            = rowFlower(early, i, back.count, back.lift, back.scale, back.stream, back.delay, 60);
        if (std::abs(f.x - 720) < 100)
            middle = std::max(middle, f.grow);
        if (std::abs(f.x - 720) > 650)
            edge = std::min(edge, f.grow);
        EXPECT_NEAR(f.y, flowersGround(f.x) - 26, 1e-9);
    }
    EXPECT_GT(middle, 0);
    EXPECT_EQ(edge, 0);
    // Still: every flower is grown, with its fixed lean.
    const FlowersFrame held = flowersFrame(0, true, size);
    for (const Row &row : kRows) {
        for (int i = 0; i < row.count; ++i) {
            const RowFlower f
                = rowFlower(held, i, row.count, row.lift, row.scale, row.stream, row.delay, 60);
            EXPECT_EQ(f.grow, 1);
            // The lean depends only on the flower's index and its row, so it differs from flower
            // to flower but not with time. The first of the back row leans 9 * 0.6 * sin(3), about
            // 0.76.
            EXPECT_NEAR(f.sway, 9 * row.scale * std::sin(1.3 * i + row.stream), 1e-9);
            EXPECT_NEAR(f.tip().y(), f.y - f.stem, 1e-9);
        }
    }
    // What reaches the painter: no stem at the start, all 49 when grown.
    EXPECT_EQ(strokesOf(recordFrame(scriptCanvas("flowers", 0)), 0x7FA36F), 0);
    EXPECT_EQ(strokesOf(recordFrame(scriptCanvas("flowers", 0, true)), 0x7FA36F), 49);
}

TEST(FlowersFrame, RingSpringsUpItemByItem)
{
    // An upper bound and not an equality, so a rounding remainder or a size below zero counts as
    // not yet sprung up.
    for (int i = 0; i < 26; ++i)
        EXPECT_LE(ringItemSize(i, 2.9), 1e-12) << i;
    // The times checked here fit starts 0.035 s apart from 2.9 and 0.6 s of growth: item 25 starts
    // at 2.9 + 25 * 0.035 = 3.775 and has its full size at 4.375, item 0 at 3.5.
    EXPECT_LE(ringItemSize(25, 3.775), 1e-12);
    EXPECT_GT(ringItemSize(25, 3.8), 0);
    EXPECT_NEAR(ringItemSize(25, 4.375), 11 + 8 * sceneRandom(25, 9), 1e-9);
    EXPECT_NEAR(ringItemSize(0, 3.5), 11 + 8 * sceneRandom(0, 9), 1e-9);
    // What reaches the painter: the ring's leaves (ovals 2.2 times as wide as high) as they
    // spring up, every odd item.
    const auto leaves = [](double t, bool still) {
        const auto ops = recordFrame(scriptCanvas("flowers", t, still));
        return std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
            // The box tells a leaf from other fills in the same green. Its height is checked
            // before the division, as an item that has not grown can have an empty box.
            const QRectF box = op.shape.boundingRect();
            return op.fills() && op.brush.style() == Qt::SolidPattern
                && (op.brush.color().rgb() & 0xFFFFFF) == 0x8DB37C && box.height() > 0
                && std::abs(box.width() / box.height() - 2.2) < 0.01;
        });
    };
    EXPECT_EQ(leaves(0, false), 0);
    // With starts 0.035 s apart from 2.9, items 0 to 11 have begun by 3.3, and the odd ones among
    // them are 1, 3, 5, 7, 9 and 11. The still frame has all 13 odd items.
    EXPECT_EQ(leaves(3.3, false), 6);
    EXPECT_EQ(leaves(0, true), 13);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(FlowersScene, ProbesFindSunMeadowAndRing)
{
    // The last two probes read the centre of ring item 0, at 830 + 425 = 1255 across and 350 down,
    // in the usual and in the partner tone. Their time of 2.0 is before the ring springs up, which
    // works only because they are still.
    const Probe probes[] = {
        { 0, false, { 1120, 330 }, QColor(0xFFF4CF) },
        { 0, false, { 1000, 820 }, QColor(141, 185, 126) },
        { 2.0, true, { 1255, 350 }, QColor(0xF2C96B) },
        { 2.0, true, { 1255, 350 }, QColor(0xD1364B), 2, true },
    };
    expectProbes("flowers", flowersFrame, probes);
}

TEST(FlowersScene, PartnerToneChangesOnlyRingAndHeartHeads)
{
    expectChangesOnlyInside(
        "flowers",
        Change::Partner,
        { { 3.3, false }, { 1.0, true } },
        flowersFrame,
        [](const FlowersFrame &v, const DesignMap &map, const Moment &) {
            // The lambda returns the window rectangles in which the two frames may differ. One too
            // small fails the test, and one too large would hide a stray change.
            QList<QRectF> areas;
            // Even items only: the odd ones are leaves, which keep their green for partners.
            for (int i = 0; i < 26; i += 2) {
                // The size is taken at v.T, not at the moment's own time, because the still moment
                // at 1.0 shows the ring as it is at 5.2.
                const double s = ringItemSize(i, v.T);
                const double a = 2 * std::numbers::pi * i / 26;
                const QPointF c(830 + 425 * std::cos(a), 350 + 148 * std::sin(a));
                areas << windowArea(
                    map, QRectF(c - QPointF(2.4 * s, 2.4 * s), QSizeF(4.8 * s, 4.8 * s)));
            }
            for (const Row &row : kRows) {
                // Every third flower of a row, from the first, may change its head: 8, 6 and 3 of
                // them.
                for (int i = 0; i < row.count; i += 3) {
                    const RowFlower f = rowFlower(
                        v, i, row.count, row.lift, row.scale, row.stream, row.delay, 60);
                    // The square is centred on the tip, so it follows the flower's growth and
                    // sway.
                    const double r = 2.4 * f.head;
                    areas << windowArea(map, QRectF(f.tip() - QPointF(r, r), QSizeF(2 * r, 2 * r)));
                }
            }
            return areas;
        });
}

TEST(FlowersScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("flowers",
                            Change::NoAvatar,
                            { { 0.0, false }, { 1.9, false }, { 4.2, false }, { 2.0, true } },
                            flowersFrame,
                            [](const FlowersFrame &v, const DesignMap &map, const Moment &) {
                                // The foot, jump and tilt must match what the scene gives its
                                // avatar. The foot comes from the frame because at 1.9 it is still
                                // rising, and 4.2 falls after the jump's start at 3.9. In the
                                // still frame M is 0 and so is the tilt.
                                return actorArea(map,
                                                 { 330, v.footY },
                                                 330,
                                                 jump(v.T, 3.9, { .height = 60 }),
                                                 0.02 * std::sin(1.5 * v.T) * v.M);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(FlowersDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Many of these times are beats where something starts or ends, such as the row delays 0.2,
    // 0.45 and 0.7, or the ring's 2.9 and 4.375. Edges like these are where a value is most likely
    // to go wrong.
    expectCleanSweep("flowers",
                     { 0.2,
                       0.45,
                       0.7,
                       0.8,
                       1.5,
                       1.8,
                       2.2,
                       2.5,
                       2.9,
                       3.1,
                       3.5,
                       3.9,
                       4.0,
                       4.375,
                       4.52,
                       4.74,
                       6.2 });
    // The times do not simply rise, and a still frame stands between moving ones, so anything
    // carried over from one frame to the next would show.
    expectFramesDependOnInputsAlone("flowers",
                                    { { 0.5, false, false },
                                      { 1.8, false, true },
                                      { 2.7, false, false },
                                      { 3.6, false, true },
                                      { 2.0, true, true },
                                      { 5.9, false, false } });
}

} // namespace
} // namespace df::scenes
