// The tree scene: the seed, the trunk grown in twelve tapering lengths, the branch tips, the
// watering can and its water, the colours it paints, what the avatar and the partner tone
// change, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <df_motion/kit/path_measure.h>
#include <df_scenes/tree.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// Checks the tree scene at three levels: the numbers from treeFrame and treeTrunk, the paint
// operations recorded from a drawn frame, and the areas of a picture that may change. A moment is
// a time plus a still flag, and the same pair goes to treeFrame and to the canvas, so the values
// and the painting are held against each other. The two helpers reduce recorded operations to a
// count of fills and a list of stroke widths. The picture tests work out their allowed rectangles
// from the frame of each moment. The tests share no state and need no order.
int treeFills(const std::vector<PaintOp> &ops, QRgb colour)
{
    int found = 0;
    for (const PaintOp &op : ops) {
        // The comparison adds 0 or 1. Masking off the alpha byte counts a colour at any opacity,
        // while gradient fills are left out by the style check.
        found += op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == colour;
    }
    return found;
}

// The trunk's strokes as they reach the painter: bark wider than the branches.
std::vector<double> trunkWidths(const std::vector<PaintOp> &ops)
{
    std::vector<double> widths;
    for (const PaintOp &op : ops) {
        // The limit of 14 sits well below the thinnest trunk length, about 21.67, so a full set of
        // twelve passes it.
        if (op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0x8A6044 && op.pen.widthF() > 14)
            widths.push_back(op.pen.widthF());
    }
    return widths;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(TreeFrame, TheSeedFallsIntoTheHoleAndIsGoneAtOnePointTwo)
{
    const QSizeF size(1440, 900);
    EXPECT_NEAR(treeFrame(0, false, size).seedY, -60, 1e-9);
    // Of the 794 units between -60 and 734, about 77 percent are covered by now.
    EXPECT_NEAR(treeFrame(0.5, false, size).seedY, 547.9, 0.05);
    EXPECT_NEAR(treeFrame(0.85, false, size).seedY, 734, 1e-9);
    EXPECT_TRUE(treeFrame(1.19, false, size).seed);
    // The end is exclusive: the seed is still there at 1.19 and gone at exactly 1.2. A still frame
    // has no seed even at 0.5.
    EXPECT_FALSE(treeFrame(1.2, false, size).seed);
    EXPECT_FALSE(treeFrame(0.5, true, size).seed);
}

TEST(TreeFrame, TheTrunkGrowsInTwelveTaperingLengthsToItsTop)
{
    struct Case
    {
        double t;
        bool still;
        int segments; // -1: still growing, as far as the trunk has grown
    };
    // A still frame has the whole trunk even at time 0, whereas a moving one has no length at all
    // at 0.95.
    const Case cases[]
        = { { 0.95, false, 0 }, { 1.6, false, -1 }, { 2.3, false, 12 }, { 0, true, 12 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const TreeFrame v = treeFrame(c.t, c.still, QSizeF(1440, 900));
        const std::vector<TrunkSegment> trunk = treeTrunk(v);
        if (c.segments < 0) {
            // Still growing: the lengths grown so far, the last one ending at the growth.
            ASSERT_GT(v.growth, 0.3);
            ASSERT_LT(v.growth, 0.7);
            // A length that has only begun counts as one: growth 0.5 gives 6 lengths, 0.55 gives
            // 6.6 and so 7. The bounds above make this at least 4, so back() below has something
            // to return.
            ASSERT_EQ(trunk.size(), size_t(std::ceil(12 * v.growth)));
            // Measured with the frame's own sway; a path bent differently would put the end point
            // elsewhere.
            const kit::PathMeasure whole(treeTrunkPath(v.sway));
            const double length = whole.contours().front().length();
            const QPointF end = whole.contours().front().pointAt(length * v.growth);
            const QPointF reached = trunk.back().path.currentPosition();
            EXPECT_LT(std::hypot(end.x() - reached.x(), end.y() - reached.y()), 1e-6);
        } else {
            ASSERT_EQ(trunk.size(), size_t(c.segments));
        }
        // The first length is 40 wide, the seventh 30 and the twelfth 40 - 220 / 12, about 21.67.
        for (size_t i = 0; i < trunk.size(); ++i)
            EXPECT_NEAR(trunk[i].width, 40 - 20.0 * i / 12, 1e-12) << i;
        if (c.segments == 12) {
            EXPECT_NEAR(trunk.back().width, 21.67, 0.01);
            const QPointF top = trunk.back().path.currentPosition();
            // The top moves sideways by 0.4 of the sway, while its height stays at 380.
            EXPECT_NEAR(top.x(), 560 + 0.4 * v.sway, 1e-6);
            EXPECT_NEAR(top.y(), 380, 1e-6);
            // The lengths meet end to start.
            for (size_t i = 1; i < trunk.size(); ++i) {
                const QPointF end = trunk[i - 1].path.currentPosition();
                const QPointF start = trunk[i].path.elementAt(0);
                EXPECT_LT(std::hypot(end.x() - start.x(), end.y() - start.y()), 1e-6) << i;
            }
        }
        // What reaches the painter: one stroke per length, in order.
        std::vector<double> expected;
        for (const TrunkSegment &segment : trunk)
            expected.push_back(segment.width);
        // The comparison is exact and ordered, and at 0.95 it demands that no bark stroke is
        // painted.
        EXPECT_EQ(trunkWidths(recordFrame(scriptCanvas("tree", c.t, c.still))), expected);
    }
}

TEST(TreeFrame, BranchTipsAreThereBeforeTheBranches)
{
    const QSizeF size(1440, 900);
    const TreeFrame early = treeFrame(0, false, size);
    const TreeFrame still = treeFrame(0, true, size);
    // With the trunk upright (no sway) the tips lie by the table: reach sideways, rise up.
    const double reaches[] = { -210, 230, -170, 190, -36, 58.5 };
    const double rises[] = { -60, -80, -150, -160, -210, -200 };
    const QPainterPath trunk = treeTrunkPath(0);
    const double places[] = { 0.55, 0.62, 0.8, 0.86, 1.0, 1.0 };
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        // The place is a fraction of the way up the trunk, so the last two tips both start from
        // its very top.
        const QPointF P = along(trunk, places[j]).position;
        EXPECT_NEAR(still.tips[j].x(), P.x() + reaches[j], 1e-9);
        EXPECT_NEAR(still.tips[j].y(), P.y() + rises[j], 1e-9);
        // No trunk has grown at time 0, yet the tips must already be finite numbers.
        EXPECT_TRUE(std::isfinite(early.tips[j].x()) && std::isfinite(early.tips[j].y()));
    }
    // The trunk's top at 380 less the rise of 210.
    EXPECT_NEAR(still.tips[4].y(), 170, 1e-6);
}

TEST(TreeFrame, TheCanStaysInHandOnceWateringStartsAndTheWaterStopsWithThePouring)
{
    struct Case
    {
        double t;
        bool still;
        bool can;
        bool drops;
    };
    const Case cases[] = {
        { 1.0, false, false, false }, { 1.5, false, true, true },  { 2.29, false, true, true },
        { 2.3, false, false, false }, { 3.0, false, true, false }, { 6.4, false, true, false },
        { 1.5, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const TreeFrame v = treeFrame(c.t, c.still, QSizeF(1440, 900));
        // This moment is checked here by hand; continue skips the table's flags and the painted
        // counts below.
        if (c.t == 2.3) {
            EXPECT_TRUE(v.can); // the pouring is over but the can is still held
            EXPECT_FALSE(v.drops);
            continue;
        }
        EXPECT_EQ(v.can, c.can);
        EXPECT_EQ(v.drops, c.drops);
        const std::vector<PaintOp> ops = recordFrame(scriptCanvas("tree", c.t, c.still));
        EXPECT_EQ(treeFills(ops, 0x6FB7A8), c.can ? 1 : 0);
        // The water is twelve fills or none, never a part of them.
        EXPECT_EQ(treeFills(ops, 0x8FD0E8), c.drops ? 12 : 0);
    }
}

TEST(TreeFrame, StillValuesAtTwoTimesDifferOnlyInZoomAndCamera)
{
    const QSizeF size(1920, 1080);
    TreeFrame early = treeFrame(0.5, true, size);
    const TreeFrame late = treeFrame(2.5, true, size);
    // Both must really differ before they are copied across, or the comparison below would hide a
    // zoom or camera that stands still.
    EXPECT_NE(early.zoom, late.zoom);
    EXPECT_NE(early.camY, late.camY);
    early.zoom = late.zoom;
    early.camY = late.camY;
    // Field by field: the flags leave padding that a byte comparison would read.
    const auto numbers = [](const TreeFrame &v) {
        std::vector<double> all { v.T,     v.M,      v.zoom,     v.camY,     v.sway,   v.sunY,
                                  v.seedY, v.growth, v.ax,       v.hop.lift, v.hop.sx, v.hop.sy,
                                  v.pour,  v.sign,   v.signTurn, v.reveal };
        for (const QPointF tip : v.tips)
            all.insert(all.end(), { tip.x(), tip.y() });
        return all;
    };
    // Equality is exact, with no tolerance.
    EXPECT_EQ(numbers(early), numbers(late));
    EXPECT_EQ(early.seed, late.seed);
    EXPECT_EQ(early.can, late.can);
    EXPECT_EQ(early.drops, late.drops);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(TreeScene, ProbesFindTheTrunkAndTheSun)
{
    // The same colour as 0x8A6044 in trunkWidths.
    const QColor trunk(138, 96, 68);
    const Probe probes[] = {
        { .t = 0.95,
          .still = false,
          .design = { 560, 545 },
          .expected = trunk,
          .apart = 10,
          .depth = 1 },
        { .t = 2.3, .still = false, .design = { 560, 545 }, .expected = trunk, .depth = 1 },
        { .t = 0.5, .still = true, .design = { 560, 545 }, .expected = trunk, .depth = 1 },
        { .t = 3.0,
          .still = false,
          .design = { 1120, 210 },
          .expected = QColor(255, 244, 207),
          .depth = 0.1 },
    };
    expectProbes("tree", treeFrame, probes);
}

TEST(TreeScene, PartnerToneChangesOnlyBlossomsAndPetals)
{
    expectChangesOnlyInside(
        "tree",
        Change::Partner,
        { { 2.0, false }, { 4.2, false }, { 5.5, false }, { 1.0, true } },
        treeFrame,
        [](const TreeFrame &v, const DesignMap &map, const Moment &m) {
            QList<QRectF> areas;
            // Read from the frame and not from the moment, because T in a still frame does not
            // follow the time. An empty list means the partner tone may change nothing.
            if (v.T < 3.4)
                return areas; // no blossom yet
            for (const QPointF tip : v.tips) {
                // Each tip allows 400 by 290 units, shifted with the camera: a tip at (524, 170)
                // gives x from 324 to 724 and y from 10 to 300.
                areas << windowArea(map,
                                    QRectF(tip - QPointF(200, 160), tip + QPointF(200, 130)),
                                    QPointF(0, v.camY));
            }
            // Only moving frames get this further area of 750 by 630, which takes no camera shift.
            if (!m.still)
                areas << windowArea(map, QRectF(QPointF(235, 225), QPointF(985, 855)));
            return areas;
        });
}

TEST(TreeScene, TheAvatarPaintsOnlyItselfAndItsShadowAndTheCanStays)
{
    const std::initializer_list<Moment> moments = { { 1.5, false }, { 4.0, false }, { 2.0, true } };
    expectChangesOnlyInside("tree",
                            Change::NoAvatar,
                            moments,
                            treeFrame,
                            [](const TreeFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map,
                                                 { v.ax, 778 },
                                                 330,
                                                 v.hop,
                                                 0.1 * v.pour + 0.015 * std::sin(1.5 * v.T) * v.M,
                                                 QPointF(0, v.camY));
                            });
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.t);
        // A still frame holds no can, so there is nothing to count.
        if (m.still)
            continue;
        SceneCanvas without = scriptCanvas("tree", m.t, m.still);
        without.avatar = QImage();
        EXPECT_EQ(treeFills(recordFrame(without), 0x6FB7A8), 1);
    }
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(TreeDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("tree",
                     { 0.15, 0.85, 0.95, 1.0, 1.2, 2.3, 2.5, 3.3, 3.6, 3.9, 4.1, 4.9, 6.4 });
    // The partner tone is given at 4.2, past the 3.4 before which it changes nothing.
    expectFramesDependOnInputsAlone("tree", spreadOfTakesWithPartnerAt(4.2));
}

} // namespace
} // namespace df::scenes
