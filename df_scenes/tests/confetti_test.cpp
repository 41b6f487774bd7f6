// The confetti scene: its frame values at the story's beats, the flakes, the balloons' colours,
// the colours it paints, what the avatar adds, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/confetti.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

int shownFlakes(double t, bool still, double bleedY = 60)
{
    int n = 0;
    for (int i = 0; i < 190; ++i)
        n += confettiFlake(i, t, still, bleedY).shown;
    return n;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(ConfettiFrame, BuntingDropsBouncesAndRests)
{
    const QSizeF size(1440, 900);
    const ConfettiFrame start = confettiFrame(0.15, false, size);
    EXPECT_EQ(buntingEnd(start, 0), -260);
    EXPECT_EQ(buntingEnd(start, 1), -260);
    // It touches its place only at an instant, so look for it within a unit.
    double first = -1;
    for (double t = 0.15; t <= 1.1 && first < 0; t += 0.0002) {
        if (buntingEnd(confettiFrame(t, false, size), 0) >= 25)
            first = t;
    }
    EXPECT_NEAR(first, 0.495, 0.002);
    // It springs back up before it rests.
    EXPECT_LT(buntingEnd(confettiFrame(0.75, false, size), 0), 26);
    for (const auto &[t, still] : { std::pair { 1.1, false }, { 5.0, false }, { 0.0, true } }) {
        const ConfettiFrame v = confettiFrame(t, still, size);
        EXPECT_NEAR(buntingEnd(v, 0), 26, 1e-9) << t;
        EXPECT_NEAR(buntingEnd(v, 1), 90, 1e-9) << t;
    }
}

TEST(ConfettiFrame, BannerUnrollsAndStillHoldsItOpen)
{
    const QSizeF size(1440, 900);
    EXPECT_EQ(confettiFrame(2.7, false, size).c, 0);
    EXPECT_NEAR(confettiFrame(3.05, false, size).c, 0.875, 1e-12);
    EXPECT_EQ(confettiFrame(3.4, false, size).c, 1);
    for (const double t : { 0.0, 1.5, 3.0 }) {
        SCOPED_TRACE(t);
        const ConfettiFrame v = confettiFrame(t, true, size);
        EXPECT_EQ(v.T, 4.6);
        EXPECT_EQ(v.M, 0);
        EXPECT_EQ(v.c, 1);
        EXPECT_EQ(v.by, 268);
        EXPECT_EQ(v.hop.lift, 0);
        EXPECT_EQ(v.hop.sx, 1);
        EXPECT_EQ(v.hop.sy, 1);
    }
    // The two jumps combine: the big one at 1.45, the smaller at 3.2.
    EXPECT_NEAR(confettiFrame(1.85, false, size).hop.lift, -150, 1e-9);
    EXPECT_NEAR(confettiFrame(3.51, false, size).hop.lift, -70, 1e-9);
}

TEST(ConfettiFrame, FlakesFlyFromOnePointFiveAndLeaveThePicture)
{
    struct Case
    {
        double t;
        bool still;
        int shown;
    };
    const Case cases[] = { { 1.5, false, 0 }, { 1.76, false, 190 }, { 3.0, true, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(shownFlakes(c.t, c.still), c.shown);
    }
    double last = 0;
    for (double t = 1.5; t <= 6; t += 0.005) {
        if (shownFlakes(t, false) > 0)
            last = t;
    }
    EXPECT_NEAR(last, 5.12, 0.03);
    // A flake that has fallen out is never drawn again; a deeper window keeps them longer.
    EXPECT_EQ(shownFlakes(5.2, false), 0);
    EXPECT_GT(shownFlakes(5.2, false, 60 + 450), 0);
    // Even flakes start on the left, odd ones on the right.
    EXPECT_LT(confettiFlake(0, 1.76, false, 60).place.x(), 720);
    EXPECT_GT(confettiFlake(1, 1.76, false, 60).place.x(), 720);

    // What reaches the painter: every fifth a dot, the others rounded strips.
    const auto ops = recordFrame(scriptCanvas("confetti", 2.0));
    const auto count = [&ops](const QRectF &bounds) {
        return std::count_if(ops.begin(), ops.end(), [&bounds](const PaintOp &op) {
            return op.fills() && op.shape.boundingRect() == bounds;
        });
    };
    EXPECT_EQ(count(QRectF(-6, -6, 12, 12)), 38);
    EXPECT_EQ(count(QRectF(-9, -4.5, 18, 9)), 152);
}

TEST(ConfettiScene, BalloonsTakeThePaletteWithRoseForWhite)
{
    const auto ops = recordFrame(scriptCanvas("confetti", 3.5));
    QList<QRgb> knots;
    for (size_t i = 0; i + 1 < ops.size(); ++i) {
        if (ops[i].brush.style() == Qt::RadialGradientPattern)
            knots << (ops[i + 1].brush.color().rgb() & 0xFFFFFF);
    }
    const QList<QRgb> expected = { 0xE8607D, 0xF2B84B, 0x6CB5A3, 0x8E7CC3, 0xE8607D,
                                   0xF58A5B, 0xE8607D, 0xF2B84B, 0x6CB5A3, 0x8E7CC3 };
    EXPECT_EQ(knots, expected);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(ConfettiScene, ProbesFindThePodiumAndTheBannersTails)
{
    const Probe probes[] = {
        { 2.0, true, { 400, 780 }, QColor(250, 224, 206) },
        { 2.0, true, { 250, 268 }, QColor(0xE8607D) },
        // Unrolled to 0.875 of its width, the tail has moved in with the edge.
        { 3.05, false, { 330, 268 }, QColor(0xE8607D) },
    };
    expectProbes("confetti", confettiFrame, probes);
}

TEST(ConfettiScene, NoPartnerVariant)
{
    expectUnchanged("confetti", Change::Partner, { { 2.2, false }, { 1.0, true } });
}

TEST(ConfettiScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside(
        "confetti",
        Change::NoAvatar,
        { { 0.6, false }, { 1.85, false }, { 2.0, true } },
        confettiFrame,
        [](const ConfettiFrame &v, const DesignMap &map, const Moment &) {
            return actorArea(map, { 720, 770 }, 350, v.hop, 0.03 * std::sin(2 * v.T) * v.M);
        });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(ConfettiDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("confetti", { 0.1, 0.15, 0.4955, 0.8, 1.1, 1.23, 1.45, 1.5, 1.75, 2.25, 2.47,
                                   2.7, 2.98, 3.05,   3.2, 3.3, 3.4,  4.04, 4.1, 5.12, 6.0 });
    expectFramesDependOnInputsAlone("confetti",
                                    { { 0.3, false, false },
                                      { 1.6, false, true },
                                      { 2.4, false, false },
                                      { 3.6, false, true },
                                      { 2.0, true, false },
                                      { 5.0, false, false } });
}

} // namespace
} // namespace df::scenes
