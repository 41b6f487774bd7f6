// The bubbles scene: the big bubble, its card and its pop at the story's beats, the bubbles that
// reach the painter, the rim's sweep, the wand's ring, what the avatar adds, and frames that
// depend on their inputs alone.

#include "tests/scene_script.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/bubbles.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// Every bubble strokes its rim with the sweep.
int rims(const std::vector<PaintOp> &ops)
{
    // The brush style alone identifies a rim, so another stroke with a conical gradient would be
    // counted as a bubble too.
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && op.pen.brush().style() == Qt::ConicalGradientPattern;
    }));
}

// The burst's sparkles are the only stars in opaque white.
int burstSparkles(const std::vector<PaintOp> &ops)
{
    // Comparing whole colours includes the alpha, so translucent white fills are left out, unlike
    // a comparison of the rgb part alone.
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && op.brush.color() == QColor(Qt::white);
    }));
}

int images(const std::vector<PaintOp> &ops)
{
    return int(std::count_if(
        ops.begin(), ops.end(), [](const PaintOp &op) { return op.kind == PaintOp::Kind::Image; }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(BubblesFrame, CardGrowsInsideTheBubbleAndSpringsOutAtThePop)
{
    const QSizeF size(1440, 900);
    // The card's growth starts at 1.6 itself, so the value there is exactly zero and must be
    // positive just after.
    EXPECT_EQ(bubblesFrame(1.6, false, size).inside, 0);
    EXPECT_GT(bubblesFrame(1.65, false, size).inside, 0);

    // At 3.05 the pop has not begun, and the card is at its largest inside the bubble: 0.78 of
    // full size and three quarters opaque. The bubble's y is a bob of 10 units around 370.
    const BubblesFrame atPop = bubblesFrame(3.05, false, size);
    EXPECT_EQ(atPop.pop, 0);
    EXPECT_NEAR(atPop.cardScale, 0.78, 1e-12);
    EXPECT_NEAR(atPop.cardOpacity, 0.75, 1e-12);
    EXPECT_NEAR(atPop.x, 790, 1e-12);
    EXPECT_NEAR(atPop.y, 370 + 10 * std::sin(1.8 * 3.05), 1e-12);

    // Once the pop is under way the opacity is 1 at once, with no fade, while the scale takes
    // until 3.5 to spring from 0.78 to 1.
    const BubblesFrame after = bubblesFrame(3.1, false, size);
    EXPECT_GT(after.pop, 0);
    EXPECT_EQ(after.cardOpacity, 1);
    EXPECT_EQ(after.cardTilt, -0.012);
    EXPECT_NEAR(bubblesFrame(3.5, false, size).cardScale, 1, 1e-12);

    // Still mode shows the time after the pop, with T pinned at 5.2, even for shot times before
    // it. Only the zoom is expected to follow the shot's own time, which the last check confirms.
    for (const double t : { 0.5, 2.5 }) {
        SCOPED_TRACE(t);
        const BubblesFrame v = bubblesFrame(t, true, size);
        EXPECT_EQ(v.T, 5.2);
        EXPECT_EQ(v.pop, 1);
        EXPECT_NEAR(v.cardScale, 1, 1e-12);
        EXPECT_EQ(v.cardTilt, -0.012);
        EXPECT_EQ(v.cardOpacity, 1);
        EXPECT_NEAR(v.ax, 250, 1e-9);
        EXPECT_NEAR(v.lean, 0, 1e-12);
    }
    EXPECT_NE(bubblesFrame(0.5, true, size).zoom, bubblesFrame(2.5, true, size).zoom);
}

TEST(BubblesScene, BubblesReachThePainterOnlyWhileTheyShow)
{
    struct Case
    {
        double t;
        bool still;
        int rims; // 39 in the fields once faded in, the big one, the burst's and the wand's
        int sparkles;
    };
    // The sums: 39 + 1 at 2.0 with the big bubble, 39 + 1 + 9 at 2.9 with the wand's nine. At 3.2
    // the big one is gone and the burst adds 15, making 63; at 3.5 the 39 and the wand's nine are
    // left, 48. Still mode keeps the fields alone.
    const Case cases[] = {
        // The fields start faded out: only the big bubble.
        { 0, false, 1, 0 },
        { 2.0, false, 40, 0 },
        { 2.9, false, 49, 0 },
        { 3.05, false, 49, 0 },
        { 3.2, false, 39 + 15 + 9, 15 },
        // Spent: the burst's bubbles and sparkles have no opacity or size left.
        { 3.5, false, 48, 0 },
        { 3.2, true, 39, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const auto ops = recordFrame(scriptCanvas("bubbles", c.t, c.still));
        EXPECT_EQ(rims(ops), c.rims);
        EXPECT_EQ(burstSparkles(ops), c.sparkles);
    }
    // The card's layer: none until the card shows inside the bubble.
    for (const double t : { 1.0, 1.6 }) {
        // The avatar is emptied in both canvases, so its image cannot enter either count, and the
        // difference of one is the card's layer.
        SceneCanvas before = scriptCanvas("bubbles", t);
        before.avatar = QImage();
        SceneCanvas after = scriptCanvas("bubbles", 1.7);
        after.avatar = QImage();
        EXPECT_EQ(images(recordFrame(after)), images(recordFrame(before)) + 1) << t;
    }
}

TEST(BubblesScene, RimSweepsClockwiseFromPink)
{
    const QSize size(200, 200);
    const QImage disc = render(size, 1, [](QPainter &canvas) {
        // The centre of the sweep moves to the middle of the image, so the probes lie 90 units
        // from it: to the right, below and above.
        canvas.translate(100, 100);
        canvas.fillRect(QRectF(-100, -100, 200, 200), QBrush(bubbleRim(1)));
    });
    struct Case
    {
        QPointF at;
        QColor expected;
    };
    // Right is the start of the sweep, below it a quarter turn clockwise and above it three
    // quarters. Qt's conical gradients run counter-clockwise by themselves, and a rim left that
    // way would swap the last two colours.
    const Case cases[] = {
        { { 190, 100 }, QColor(0xFF9EC7) },
        { { 100, 190 }, QColor(227, 226, 154) },
        { { 100, 10 }, QColor(195, 165, 255) },
    };
    for (const Case &c : cases) {
        const QColor found = pixelAt(disc, c.at);
        EXPECT_LE(channelDistance(found, c.expected), 2)
            << c.at.x() << "," << c.at.y() << ": " << found.red() << "," << found.green() << ","
            << found.blue();
    }
}

TEST(BubblesScene, WandRingStaysWithAndWithoutAvatar)
{
    const QSize size(1920, 1080);
    for (const bool avatar : { true, false }) {
        SCOPED_TRACE(avatar);
        SceneCanvas canvas = scriptCanvas("bubbles", 1.0, true);
        if (!avatar)
            canvas.avatar = QImage();
        const QImage frame = renderFrame(canvas, size);
        // The map takes the zoom of the same still frame, so that the design point lands on the
        // ring in the enlarged picture.
        const DesignMap map = designMap(QSizeF(size), bubblesFrame(1.0, true, size).zoom);
        const QColor found = probe(frame, map, { 444, 560 });
        EXPECT_LE(channelDistance(found, QColor(0xB58AD6)), 2)
            << found.red() << "," << found.green() << "," << found.blue();
    }
}

TEST(BubblesScene, NoPartnerVariant)
{
    expectUnchanged("bubbles", Change::Partner, { { 3.2, false }, { 1.0, true } });
}

TEST(BubblesScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside(
        "bubbles",
        Change::NoAvatar,
        { { 0.5, false }, { 2.0, false }, { 3.4, false }, { 2.5, true } },
        bubblesFrame,
        [](const BubblesFrame &v, const DesignMap &map, const Moment &) {
            // The avatar's x comes from the frame, since it moves during the scene, and the area
            // rises with the jump from 3.2. The moment at 3.4 checks the avatar in that jump.
            return actorArea(map, { v.ax, 810 }, 340, jump(v.T, 3.2, { .height = 80 }), v.lean);
        });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(BubblesDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Close pairs stand on both sides of a change: 1.6 and 1.601 for the card's first appearance,
    // 3.05 and 3.051 for the pop, 3.499 and 3.5 for the end of the burst.
    expectCleanSweep(
        "bubbles",
        { 0.15, 0.8, 0.9, 1.6, 1.601, 2.4, 2.6, 2.7, 2.8, 3.05, 3.051, 3.2, 3.499, 3.5, 6.2 });
    expectFramesDependOnInputsAlone("bubbles",
                                    { { 0.5, false, false },
                                      { 1.9, false, true },
                                      { 3.05, false, false },
                                      { 3.3, false, true },
                                      { 2.0, true, false },
                                      { 5.9, false, false } });
}

} // namespace
} // namespace df::scenes
