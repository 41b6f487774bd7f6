// The birthday scene: its frame values at the story's beats, the colours it paints, what the
// avatar adds, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/birthday.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// Solid fills of a colour whose shape's bounds match.
int fillsOf(const std::vector<PaintOp> &ops, QRgb rgb, const QRectF &bounds = QRectF())
{
    // The mask drops the alpha byte, so a translucent fill of the colour counts as well. A null
    // bounds, the default, matches a shape of any size.
    return int(std::count_if(ops.begin(), ops.end(), [&](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb
            && (bounds.isNull() || op.shape.boundingRect() == bounds);
    }));
}

// One flake's box in its own units, centred on the origin. Every flake is compared with this same
// box, whatever its place and turn in the picture.
const QRectF kFlake(-8, -4, 16, 8);

int flakes(const std::vector<PaintOp> &ops)
{
    int n = 0;
    // The four party colours are distinct, so no flake is counted twice. The box keeps other
    // shapes in these colours out of the sum.
    for (const QRgb party : { 0xE8607D, 0xF2C46B, 0x8CC4B2, 0xB79AD6 })
        n += fillsOf(ops, party, kFlake);
    return n;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(BirthdayFrame, CakeSlidesInOvershootsAndSettles)
{
    const QSizeF size(1440, 900);
    // The cake waits at 2000, beyond the right edge of the 1440 wide design, until 0.25.
    EXPECT_NEAR(birthdayFrame(0, false, size).cakeX, 2000, 1e-9);
    EXPECT_NEAR(birthdayFrame(0.25, false, size).cakeX, 2000, 1e-9);
    // The overshoot has no beat of its own, so the loop walks the slide in steps of a millisecond
    // and keeps the leftmost place and its instant.
    double least = 2000;
    double when = 0;
    for (double t = 0.25; t <= 1.4; t += 0.001) {
        const double x = birthdayFrame(t, false, size).cakeX;
        if (x < least) {
            least = x;
            when = t;
        }
    }
    // The slide covers 2000 - 1010 = 990 units. Going a tenth too far gives 2000 - 1089 = 911. The
    // low point comes at 0.58 of the slide, about 0.25 + 0.58 * 1.15 = 0.917 s.
    EXPECT_NEAR(least, 911, 1);
    EXPECT_NEAR(span(when, 0.25, 1.4), 0.58, 0.01);
    for (const double t : { 1.4, 3.0, 6.4 })
        EXPECT_NEAR(birthdayFrame(t, false, size).cakeX, 1010, 1e-9) << t;
}

TEST(BirthdayFrame, CandlesLightOneAfterAnotherAsTheRoomDims)
{
    const QSizeF size(1440, 900);
    // 1.7 is the very start of the first candle's span, so its light must be exactly zero there,
    // with no flame.
    const BirthdayFrame unlit = birthdayFrame(1.7, false, size);
    EXPECT_EQ(unlit.L[0], 0);
    EXPECT_EQ(birthdayFlame(unlit, 0), 0);
    const BirthdayFrame half = birthdayFrame(1.825, false, size);
    EXPECT_NEAR(half.L[0], 0.5, 1e-12);
    // The flame is the light times a flicker of up to 16 percent. Halfway through the span from
    // 1.7 to 1.95 the light is 0.5. The second candle starts only at 1.9 and is still dark.
    EXPECT_NEAR(birthdayFlame(half, 0), 0.5 * (1 + 0.16 * std::sin(19 * 1.825)), 1e-12);
    EXPECT_EQ(half.L[1], 0);
    // Candle j starts 0.2 j after the first; the last is lit at 2.75.
    struct Case
    {
        double t;
        std::array<double, 5> L;
        double D;
    };
    // Each candle takes 0.25 s: at 2.0 the second has burned for 0.1 s, hence 0.1 / 0.25 = 0.4.
    // The dimming D climbs evenly from 1.6 to 2.8 up to 0.34, so at 2.0 it has covered 0.4 of its
    // 1.2 seconds.
    const Case cases[] = {
        { 0, { 0, 0, 0, 0, 0 }, 0 },
        { 2.0, { 1, 0.4, 0, 0, 0 }, 0.34 * 0.4 / 1.2 },
        { 2.625, { 1, 1, 1, 1, 0.5 }, 0.34 * 1.025 / 1.2 },
        { 2.75, { 1, 1, 1, 1, 1 }, 0.34 * 1.15 / 1.2 },
        { 2.8, { 1, 1, 1, 1, 1 }, 0.34 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const BirthdayFrame v = birthdayFrame(c.t, false, size);
        for (size_t j = 0; j < 5; ++j)
            EXPECT_NEAR(v.L[j], c.L[j], 1e-12) << j;
        EXPECT_NEAR(v.D, c.D, 1e-12);
    }
}

TEST(BirthdayFrame, AFlameGrowsUpFromItsBaseAndNeverDipsUnderIt)
{
    const QSizeF size(1440, 900);
    const QPointF wick(0, 0); // the candle's top; the flame's base is 48 above it
    // Instants while each candle lights (its flame below 0.585 of full size, where a tip drawn
    // at 82 f would sit under the base), and after, when every flame burns and flickers.
    struct Case
    {
        double t;
        bool still;
    };
    // 0.585 is 48 / 82: below that size a tip at -82 f would lie under the base at -48. The times
    // are chosen so that successive candles are caught while small; at 2.33, for instance, the
    // fourth has burned for 0.03 s of its 0.25.
    const Case cases[] = { { 1.70, false },  { 1.71, false }, { 1.75, false }, { 1.80, false },
                           { 1.825, false }, { 1.95, false }, { 2.0, false },  { 2.33, false },
                           { 2.52, false },  { 2.6, false },  { 2.74, false }, { 2.75, false },
                           { 3.1, false },   { 4.9, false },  { 6.4, false },  { 0.0, true } };
    int growing = 0;
    for (const Case &c : cases) {
        const BirthdayFrame v = birthdayFrame(c.t, c.still, size);
        for (int j = 0; j < 5; ++j) {
            SCOPED_TRACE(::testing::Message() << "t " << c.t << " candle " << j);
            const double f = birthdayFlame(v, j);
            const QPainterPath flame = birthdayFlamePath(v, j, wick);
            // A candle that is not lit yet must give an empty path. The checks below need a real
            // box, so they are skipped for it.
            if (!(f > 0)) {
                EXPECT_TRUE(flame.isEmpty());
                continue;
            }
            const QRectF box = flame.boundingRect();
            EXPECT_NEAR(box.bottom(), -48, 1e-9); // nothing below the base
            EXPECT_LT(box.top(), -48); // the tip above it
            // The path starts at the tip, so element 0 is its move there. Its height must equal
            // the top of the box, or the flame would bulge above its own tip.
            EXPECT_NEAR(flame.elementAt(0).y, box.top(), 1e-9); // the tip is the top
            EXPECT_NEAR(box.width(), 12 * f, 1e-6); // as wide as ever
            // The comparison is exact: a light even slightly under 1 counts as still growing, and
            // the plain height of 82 f is not demanded of it.
            if (v.L[size_t(j)] == 1) {
                // A lit flame keeps its height and flicker.
                EXPECT_NEAR(box.top(), -82 * f, 1e-9);
            } else {
                growing += f < 0.585;
            }
        }
    }
    // Without this count the test could pass on large flames alone. At a light of 0.5 the flicker
    // lifts a flame to 0.58 at most, so it still counts as small.
    EXPECT_GT(growing, 5); // the table reaches the small flames

    // The scene paints these paths: in the cake's units the candles' tops are at y = -312.
    for (const double t : { 1.75, 2.0, 2.6, 4.0 }) {
        SCOPED_TRACE(t);
        const BirthdayFrame v = birthdayFrame(t, false, size);
        // The expected list follows the candles from left to right, at x = -60, -30, 0, 30 and 60,
        // and leaves out those not lit. Comparing whole lists checks the number of flames and
        // their painting order along with their shapes.
        std::vector<QPainterPath> expected;
        for (int j = 0; j < 5; ++j)
            if (birthdayFlame(v, j) > 0)
                expected.push_back(birthdayFlamePath(v, j, QPointF(30 * j - 60, -312)));
        std::vector<QPainterPath> painted;
        for (const PaintOp &op : recordFrame(scriptCanvas("birthday", t)))
            if (op.fills() && op.brush.style() == Qt::SolidPattern
                && (op.brush.color().rgb() & 0xFFFFFF) == 0xFFE9A8)
                painted.push_back(op.shape);
        EXPECT_EQ(painted, expected);
    }
}

TEST(BirthdayFrame, CardPopsInAndItsRingSwellsLightByLight)
{
    const QSizeF size(1440, 900);
    EXPECT_EQ(birthdayFrame(2.69, false, size).appear, 0);
    // The card starts after 2.69, and by 2.9 its eased size is already 0.956. The ring's first
    // light starts only then, so all 34 must still be at zero.
    const BirthdayFrame v = birthdayFrame(2.9, false, size);
    EXPECT_NEAR(outBack(v.appear), 0.956, 0.001);
    for (int i = 0; i < 34; ++i)
        EXPECT_NEAR(birthdayRingLight(2.9, i), 0, 1e-12) << i;
    // Light i starts at 2.9 + 0.015 i and takes 0.4 s to settle at 9. For the last, i = 33, that
    // is 2.9 + 0.495 = 3.395 to 3.795; for the first, 2.9 to 3.3.
    EXPECT_NEAR(birthdayRingLight(3.395, 33), 0, 1e-12);
    EXPECT_GT(birthdayRingLight(3.4, 33), 0);
    EXPECT_NEAR(birthdayRingLight(3.795, 33), 9, 1e-9);
    EXPECT_GT(birthdayRingLight(3.6, 33), 9); // it overshoots, as the card does
    EXPECT_NEAR(birthdayRingLight(3.3, 0), 9, 1e-9);
}

TEST(BirthdayFrame, ConfettiFallsFromThreePointThreeAndFadesIn)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        bool confetti;
        double fade;
    };
    // The fade takes 0.6 s, so 3.6 is its middle. At 3.3 the confetti is already on with a fade of
    // 0. The still row has a full fade but no confetti, so the flag and not the fade decides
    // whether flakes are painted.
    const Case cases[] = {
        { 3.29, false, false, 0 }, { 3.3, false, true, 0 }, { 3.6, false, true, 0.5 },
        { 6.4, false, true, 1 },   { 3.0, true, false, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const BirthdayFrame v = birthdayFrame(c.t, c.still, size);
        EXPECT_EQ(v.confetti, c.confetti);
        // The fade matters only while the confetti is on, so the fades in the other rows are not
        // compared.
        if (c.confetti) {
            EXPECT_NEAR(v.fade, c.fade, 1e-12);
        }
        // What reaches the painter: forty flakes or none.
        const auto ops = recordFrame(scriptCanvas("birthday", c.t, c.still));
        EXPECT_EQ(flakes(ops), c.confetti ? 40 : 0);
    }
}

TEST(BirthdayFrame, StillModeHoldsTheKeyframeWhileTheZoomRuns)
{
    const QSizeF size(1440, 900);
    for (const double t : { 0.0, 1.1, 3.0 }) {
        SCOPED_TRACE(t);
        const BirthdayFrame v = birthdayFrame(t, true, size);
        // Still mode pins the scene's clock T at 5.2 whatever the shot time, and M = 0 takes the
        // swaying out. The three times, one of them before the cake even moves, must therefore
        // give the same pose.
        EXPECT_EQ(v.T, 5.2);
        EXPECT_EQ(v.M, 0);
        EXPECT_NEAR(0.6 * v.D, 0.204, 1e-12);
        EXPECT_EQ(v.lean, 0);
        EXPECT_NEAR(v.cakeX, 1010, 1e-9);
        // With the motion stopped only each candle's own phase is left in the flicker: 1 + 0.16
        // sin(2 j). For j = 1 that is 1 + 0.16 * 0.909 = 1.1455.
        const double flames[] = { 1, 1.1455, 0.8789, 0.9553, 1.1583 };
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(birthdayFlame(v, j), flames[j], 5e-5) << j;
        const Pennant first = birthdayPennant(v, 60, 1);
        EXPECT_NEAR(first.position.x(), 36.5, 0.1);
        EXPECT_NEAR(first.position.y(), 57.4, 0.1);
        EXPECT_NEAR(first.turn, -0.0996, 5e-4);
    }
    // The zoom stays at 1 until 1.2 and reaches 1.045 at 6.4. An even climb would give 1.0156 at
    // 3.0; the expected 1.0075 shows that it starts slowly.
    EXPECT_EQ(birthdayFrame(1.2, true, size).zoom, 1);
    EXPECT_NEAR(birthdayFrame(3.0, true, size).zoom, 1.0075, 5e-4);
    EXPECT_NEAR(birthdayFrame(6.4, false, size).zoom, 1.045, 1e-12);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(BirthdayScene, StillFramesAtEqualZoomAreByteIdentical)
{
    const QSize size(960, 600);
    // Both still frames lie before 1.2, where the zoom is 1, so nothing may differ between them.
    // The third frame, in motion at the same 1.1, shows that still mode has an effect at all.
    const QImage early = renderFrame(scriptCanvas("birthday", 0.2, true), size);
    EXPECT_EQ(early, renderFrame(scriptCanvas("birthday", 1.1, true), size));
    EXPECT_NE(early, renderFrame(scriptCanvas("birthday", 1.1, false), size));
}

TEST(BirthdayScene, ProbesFindTheRoomsColours)
{
    const Probe probes[] = {
        { 0, false, { 720, 450 }, QColor(0xFBD9CE) },
        // The wall under the shelf, dimmed by 0.34.
        { 3.0, false, { 150, 600 }, QColor(184, 145, 153) },
        { 3.0, true, { 150, 600 }, QColor(184, 145, 153) },
    };
    expectProbes("birthday", birthdayFrame, probes);
}

TEST(BirthdayScene, CardAndRingOnlyFromTheirTimes)
{
    struct Case
    {
        double t;
        int pinkLights; // the even lights of the ring
    };
    // Light i starts at 2.9 + 0.015 i, so by 3.1 lights 0 to 13 have begun, and the even ones
    // among them are 0, 2, up to 12: seven. By 3.8 all 34 have begun, which makes 17.
    const Case cases[] = { { 2.69, 0 }, { 2.9, 0 }, { 3.1, 7 }, { 3.8, 17 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(fillsOf(recordFrame(scriptCanvas("birthday", c.t)), 0xF7A8BC), c.pinkLights);
    }
}

TEST(BirthdayScene, NoPartnerVariant)
{
    expectUnchanged("birthday", Change::Partner, { { 3.7, false }, { 1.0, true } });
}

TEST(BirthdayScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("birthday",
                            Change::NoAvatar,
                            { { 0.5, false }, { 3.8, false }, { 2.0, true } },
                            birthdayFrame,
                            [](const BirthdayFrame &v, const DesignMap &map, const Moment &) {
                                // The allowed area is built from the same frame values as the
                                // pose: the jump from 3.5 and the sway, which M = 0 removes in
                                // still mode. A change to the avatar's movement in the scene must
                                // be repeated here, or its pixels fall outside the area.
                                return actorArea(map,
                                                 { 520, 752 },
                                                 350,
                                                 jump(v.T, 3.5, { .height = 80 }),
                                                 v.lean + 0.015 * std::sin(1.5 * v.T) * v.M);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(BirthdayDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Most of these are instants where a span starts or ends, such as 0.25 and 1.4 for the cake,
    // 3.3 for the confetti, and 3.395 and 3.795 for the last light of the ring.
    expectCleanSweep("birthday",
                     { 0.25, 1.4, 1.7, 1.825, 1.95, 2.7, 2.9, 3.28, 3.3, 3.395, 3.795, 4.34, 6.4 });
    expectFramesDependOnInputsAlone("birthday",
                                    { { 0.3, false, false },
                                      { 1.9, false, true },
                                      { 3.35, false, false },
                                      { 4.2, false, true },
                                      { 1.0, true, false },
                                      { 6.0, false, false } });
}

} // namespace
} // namespace df::scenes
