// The gift scene: its frame values at the story's beats, the burst, the colours it paints, what
// the avatar and the partner tone change, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/gift.h>
#include <df_testkit/testkit.h>
#include <numbers>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

constexpr double kPi = std::numbers::pi;

// Tells a heart from a star: QPainterPath keeps curves as CurveToElement, while a star of straight
// edges has only moves and lines. An empty path counts as not curved.
bool curved(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).type == QPainterPath::CurveToElement)
            return true;
    }
    return false;
}

// The rose charms of the burst (every sixth item), split into hearts and stars.
std::pair<int, int> roseCharms(const std::vector<PaintOp> &ops)
{
    int hearts = 0;
    int stars = 0;
    for (const PaintOp &op : ops) {
        // Alpha is masked off, so a fading charm still counts. The counts hold only while nothing
        // else in the gift scene is filled with this plain rose.
        if (op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == 0xE8607D)
            ++(curved(op.shape) ? hearts : stars);
    }
    return { hearts, stars };
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(GiftFrame, BoxSlidesInOvershootsAndSettles)
{
    const QSizeF size(1440, 900);
    // 1900 is well past the right edge of the 1440 wide frame, and the box waits there until 0.2.
    EXPECT_NEAR(giftFrame(0, false, size).bx, 1900, 1e-9);
    EXPECT_NEAR(giftFrame(0.2, false, size).bx, 1900, 1e-9);
    // The box comes from the right, so its overshoot is the smallest bx: 690, which is 110 past
    // the resting place at 800. The scan goes in steps of a millisecond, hence the tolerance of 1.
    double least = 1900;
    for (double t = 0.2; t <= 1.1; t += 0.001)
        least = std::min(least, giftFrame(t, false, size).bx);
    EXPECT_NEAR(least, 690, 1);
    for (const double t : { 1.1, 2.0, 6.2 })
        EXPECT_NEAR(giftFrame(t, false, size).bx, 800, 1e-9) << t;
    // It shakes only between 1.25 and 1.95, at most 7 either way.
    double most = 0;
    for (double t = 0; t <= 6.2; t += 0.005) {
        const double shake = giftFrame(t, false, size).shake;
        most = std::max(most, std::abs(shake));
        if (t < 1.25 || t > 1.95) {
            EXPECT_NEAR(shake, 0, 1e-9) << t;
        }
    }
    // Without this lower bound a box that never shook would pass as well.
    EXPECT_GT(most, 6);
    EXPECT_LE(most, 7);
}

TEST(GiftFrame, LidFliesUpAndComesToRestAtTheBottomRight)
{
    const QSizeF size(1440, 900);
    const GiftFrame seated = giftFrame(1.5, false, size);
    // Until it flies, the lid has to move with the box, shake included, or the two would come
    // apart between 1.25 and 1.95.
    EXPECT_NEAR(seated.lid.x(), seated.bx + seated.shake, 1e-9);
    EXPECT_NEAR(seated.lid.y(), 412, 1e-9);
    double highest = 412;
    double when = 0;
    for (double t = 1.95; t <= 3.0; t += 0.0005) {
        const GiftFrame v = giftFrame(t, false, size);
        if (v.lid.y() < highest) {
            // The smallest y is the highest point. The flight's u is kept with it, to check that
            // the lid peaks early, at about 0.38, and not only how high it goes.
            highest = v.lid.y();
            when = v.u;
        }
    }
    // The lid rises 301 from its seat at 412, to a y of about 111.
    EXPECT_NEAR(412 - highest, 301, 1);
    EXPECT_NEAR(when, 0.38, 0.01);
    // Only the first entry names std::pair, which fixes the list's type for the others. The last
    // one is still, so its time of 0.0 has to give the resting lid too.
    for (const auto &[t, still] : { std::pair { 3.0, false }, { 6.2, false }, { 0.0, true } }) {
        const GiftFrame v = giftFrame(t, still, size);
        EXPECT_NEAR(v.lid.x(), 1280, 1e-9) << t;
        // 1032 is 132 below the bottom edge of the frame, so the lid's own origin rests out of
        // sight.
        EXPECT_NEAR(v.lid.y(), 1032, 1e-9) << t;
        EXPECT_NEAR(v.lidTurn, 5.2, 1e-12) << t;
    }
}

TEST(GiftFrame, LightLetterAndStillKeyframe)
{
    const QSizeF size(1440, 900);
    EXPECT_EQ(giftFrame(1.95, false, size).L, 0);
    EXPECT_NEAR(giftFrame(3.0, false, size).L, 1, 1e-12);
    // The letter's c is exactly 0 up to and including 2.2 and starts to grow right after.
    EXPECT_EQ(giftFrame(2.2, false, size).c, 0);
    EXPECT_GT(giftFrame(2.21, false, size).c, 0);
    for (const double t : { 0.3, 1.7, 3.0 }) {
        SCOPED_TRACE(t);
        const GiftFrame v = giftFrame(t, true, size);
        EXPECT_EQ(v.T, 5.0);
        EXPECT_EQ(v.M, 0);
        // The still keyframe at 5.0 has the light at 0.65, lower than the full 1 it reaches at
        // 3.0.
        EXPECT_NEAR(v.L, 0.65, 1e-12);
        EXPECT_NEAR(v.bx, 800, 1e-9);
        EXPECT_EQ(v.shake, 0);
        EXPECT_EQ(v.c, 1);
        EXPECT_EQ(v.reveal, 1);
    }
    // The byte comparison of still frames below uses these same two times, and it can hold only
    // while their zoom is equal.
    EXPECT_EQ(giftFrame(1.7, true, size).zoom, giftFrame(0.3, true, size).zoom);
}

TEST(GiftBurst, StraightUpItPeaksByItsReach)
{
    struct Case
    {
        double reach;
        double peak;
    };
    // The larger the reach, the higher the peak and the smaller its y: 152 for 920, 406 for 300.
    for (const Case c : { Case { 920, 152 }, Case { 300, 406 } }) {
        SCOPED_TRACE(c.reach);
        double highest = 1e9;
        double when = 0;
        for (double e = 0; e <= 3.2; e += 0.001) {
            const QPointF at = giftBurstPlace(e, -kPi / 2, c.reach);
            // An angle of -pi/2 points up, as y grows downwards. The cosine of the rounded angle
            // is not quite zero, so x is compared with a tolerance.
            EXPECT_NEAR(at.x(), 800, 1e-9);
            if (at.y() < highest) {
                highest = at.y();
                when = e;
            }
        }
        EXPECT_NEAR(highest, c.peak, 1);
        if (c.reach == 920) {
            EXPECT_NEAR(when, 1, 0.1);
            // After its peak the item falls again: by 3.2 it is at 645, some 493 below the top.
            EXPECT_NEAR(giftBurstPlace(3.2, -kPi / 2, c.reach).y(), 645, 1);
        }
    }
}

TEST(GiftBurst, ItemsLeaveTheBoxFromTwoAndAreGoneAfterFivePointFour)
{
    struct Case
    {
        double t;
        bool still;
        int shown;
    };
    // Between 2.0 and 2.2 the burst goes from no item to all 70. A still frame shows none, even at
    // 3.0, when the moving one is full of them.
    const Case cases[] = {
        { 2.0, false, 0 },  { 2.2, false, 70 }, { 4.0, false, 70 },
        { 5.41, false, 0 }, { 3.0, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        int shown = 0;
        for (int i = 0; i < 70; ++i) {
            const BurstItem item = giftBurstItem(i, c.t, c.still);
            shown += item.shown;
            // No item has left before 2.0, so at 4.0 none is more than two seconds old. Later
            // times are left out because fading may have begun.
            if (item.shown && c.t <= 4.0) {
                EXPECT_EQ(item.opacity, 1); // full for its first two seconds
            }
        }
        EXPECT_EQ(shown, c.shown);
        // What reaches the painter: a rose charm for every sixth item shown.
        const auto [hearts, stars] = roseCharms(recordFrame(scriptCanvas("gift", c.t, c.still)));
        EXPECT_EQ(hearts, 0);
        // Items 0, 6, 12 and so on up to 66 are 12 of the 70.
        EXPECT_EQ(stars, c.shown == 70 ? 12 : 0);
    }
    // Partners get hearts instead of stars.
    const auto [hearts, stars] = roseCharms(recordFrame(scriptCanvas("gift", 3.0, false, true)));
    EXPECT_EQ(hearts, 12);
    EXPECT_EQ(stars, 0);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(GiftScene, StillFramesAtEqualZoomAreByteIdentical)
{
    const QSize size(960, 600);
    const QImage early = renderFrame(scriptCanvas("gift", 0.3, true), size);
    EXPECT_EQ(early, renderFrame(scriptCanvas("gift", 1.7, true), size));
    // The moving frame at 1.7 has to differ, so the equality above cannot come from pictures that
    // are always the same.
    EXPECT_NE(early, renderFrame(scriptCanvas("gift", 1.7, false), size));
}

TEST(GiftScene, ProbesFindFloorAndBox)
{
    // At 1.2 the box has settled and does not shake yet. The point is 125 left of its centre at
    // 800 and halfway between 427.5 and 740, the top and bottom used for its area below.
    const Probe probes[] = {
        { 0, false, { 1100, 800 }, QColor(229, 174, 152) },
        { 1.2, false, { 675, 583.75 }, QColor(152, 136, 200) },
        { 1.2, false, { 675, 583.75 }, QColor(213, 72, 91), 2, true },
    };
    expectProbes("gift", giftFrame, probes);
}

TEST(GiftScene, PartnerToneChangesOnlyBoxLidAndCharms)
{
    expectChangesOnlyInside(
        "gift",
        Change::Partner,
        { { 1.6, false }, { 2.5, false }, { 1.0, true } },
        giftFrame,
        [](const GiftFrame &v, const DesignMap &map, const Moment &m) {
            QList<QRectF> areas;
            // The shake belongs in the area because the moment at 1.6 falls within it.
            areas << windowArea(
                map,
                QRectF(QPointF(v.bx + v.shake - 200, 427.5), QPointF(v.bx + v.shake + 200, 740)));
            // The lid and its bow, at any turn.
            const double reach = 1.25 * std::hypot(178, 150);
            // Half the square's side is 1.25 times the diagonal of 178 by 150, about 291, so
            // turning the lid cannot bring a corner outside.
            areas << windowArea(
                map, QRectF(v.lid - QPointF(reach, reach), v.lid + QPointF(reach, reach)));
            // Every third item may change with the partner tone, among them the rose ones, every
            // sixth, that turn from stars into hearts.
            for (int i = 0; i < 70; i += 3) {
                // The still flag has to go along with v.T. The still frame's T is 5.0, before the
                // burst ends at 5.4, so without the flag items could be reported that the frame
                // does not paint.
                const BurstItem item = giftBurstItem(i, v.T, m.still);
                if (item.shown)
                    areas << windowArea(map, QRectF(item.place - QPointF(16, 16), QSizeF(32, 32)));
            }
            return areas;
        });
}

TEST(GiftScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("gift",
                            Change::NoAvatar,
                            { { 1.0, false }, { 2.3, false }, { 2.0, true } },
                            giftFrame,
                            [](const GiftFrame &v, const DesignMap &map, const Moment &) {
                                // The foot stays put here, so only the jump from 2 and the tilt
                                // move the avatar; 2.3 is chosen after that start. With M at 0 the
                                // sway drops out of the still frame and only the span term can
                                // tilt it.
                                return actorArea(map,
                                                 { 330, 790 },
                                                 350,
                                                 jump(v.T, 2, { .height = 70 }),
                                                 -0.04 * span(v.T, 1.2, 1.9)
                                                     + 0.02 * std::sin(1.6 * v.T) * v.M);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(GiftDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The list takes in the beats checked above, such as 1.1 for the settled box, 1.25 and 1.95
    // around the shake and 5.4 for the end of the burst.
    expectCleanSweep("gift",
                     { 0.2, 1.1, 1.25, 1.95, 2.0, 2.2, 2.3, 2.6, 3.0, 3.1, 3.2, 3.3, 5.4, 6.2 });
    // Moments before, during and after the burst, with a still one among them, so that one frame's
    // leftovers would spoil another.
    expectFramesDependOnInputsAlone("gift",
                                    { { 0.5, false, false },
                                      { 1.5, false, true },
                                      { 2.4, false, false },
                                      { 3.5, false, true },
                                      { 1.0, true, true },
                                      { 5.8, false, false } });
}

} // namespace
} // namespace df::scenes
