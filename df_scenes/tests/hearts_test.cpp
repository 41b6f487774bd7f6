// The hearts scene: its frame values at the story's beats, the little and rising hearts, the
// colours it paints, what the avatar and the partner tone change, and frames that depend on their
// inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/hearts.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The pen tips: sparkles' stars in white at 0.95.
int penTips(const std::vector<PaintOp> &ops)
{
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        // The whole colour is compared, alpha included, so white fills at another opacity are not
        // taken for pen tips.
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && op.brush.color() == rgb(0xFFFFFF, 0.95);
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(HeartsFrame, PenTipsCloseTheOutlineThenFillAndBowFollow)
{
    const QSizeF size(1440, 900);
    const HeartsFrame before = heartsFrame(1.89, false, size);
    EXPECT_LT(before.draw, 1);
    // A hundredth of a second before closing, the outline is nearly whole but both tips are still
    // painted, one for each half.
    EXPECT_GT(before.draw, 0.99);
    EXPECT_EQ(before.fill, 0);
    EXPECT_EQ(before.bow, 0);
    EXPECT_EQ(penTips(recordFrame(scriptCanvas("hearts", 1.89))), 2);

    const HeartsFrame closed = heartsFrame(1.9, false, size);
    EXPECT_EQ(closed.draw, 1);
    // The fill does not grow from 0: it is 0.15 as soon as the outline closes and reaches 0.9 at
    // 2.4, while the bow does start from 0.
    EXPECT_NEAR(closed.fill, 0.15, 1e-12);
    EXPECT_NEAR(closed.bow, 0, 1e-12);
    EXPECT_EQ(penTips(recordFrame(scriptCanvas("hearts", 1.9))), 0);

    EXPECT_NEAR(heartsFrame(2.4, false, size).fill, 0.9, 1e-12);
    EXPECT_NEAR(heartsFrame(2.4, false, size).bow, 1, 1e-12);
    // The tips start together at the bottom point and meet at the dip.
    for (const bool right : { false, true }) {
        // Both halves run from the bottom point (0, 300) up to the dip (0, -150) in the heart's
        // own coordinates. If one ran the other way, the tips would not meet and the outline would
        // close in the wrong place.
        const QPainterPath half = heartHalf(right);
        EXPECT_EQ(along(half, 0).position, QPointF(0, 300));
        EXPECT_EQ(along(half, 1).position, QPointF(0, -150));
    }
    // The ends are the same for both halves, so only a point on the way shows which side each one
    // takes.
    EXPECT_LT(along(heartHalf(false), 0.5).position.x(), 0);
    EXPECT_GT(along(heartHalf(true), 0.5).position.x(), 0);
}

TEST(HeartsFrame, AvatarSlidesInOvershootingAndRests)
{
    const QSizeF size(1440, 900);
    // -200 lies left of the frame, where the avatar waits until 0.5.
    EXPECT_NEAR(heartsFrame(0.5, false, size).avatarX, -200, 1e-9);
    double most = -200;
    for (double t = 0.5; t <= 1.3; t += 0.001)
        most = std::max(most, heartsFrame(t, false, size).avatarX);
    // The overshoot goes 44 past the resting place at 240.
    EXPECT_NEAR(most, 284, 1);
    EXPECT_NEAR(heartsFrame(1.3, false, size).avatarX, 240, 1e-9);
    EXPECT_NEAR(heartsFrame(6.2, false, size).avatarX, 240, 1e-9);
}

TEST(HeartsFrame, StillHoldsTheFinishedHeartAndItsRisingHearts)
{
    const QSizeF size(1440, 900);
    for (const double t : { 0.0, 1.0, 3.0 }) {
        SCOPED_TRACE(t);
        const HeartsFrame v = heartsFrame(t, true, size);
        EXPECT_EQ(v.T, 5.0);
        // A beat of 1 leaves the big heart at its plain size.
        EXPECT_EQ(v.beat, 1);
        EXPECT_EQ(v.draw, 1);
        EXPECT_NEAR(v.fill, 0.9, 1e-12);
        EXPECT_NEAR(v.bow, 1, 1e-12);
        EXPECT_NEAR(v.avatarX, 240, 1e-9);
        // The jump starts at 3.8 and must be over by the still moment 5.0, or the held avatar
        // would hang in the air or stay squashed.
        const Jump hop = jump(v.T, 3.8, { .height = 55 });
        EXPECT_EQ(hop.lift, 0);
        EXPECT_EQ(hop.sx, 1);
        EXPECT_EQ(hop.sy, 1);
        // Every rising heart stays at its starting height.
        const RisingHeart first = risingHeart(v, 0, 10, 20, 60, 60);
        // The draw comes from stream 11, one above the stream 10 passed in. A draw of 0.5 would
        // put the heart at 1040 - 610 = 430.
        EXPECT_NEAR(first.centre.y(), 980 + 60 - sceneRandom(0, 11) * (1100 + 120), 1e-9);
    }
    // The zoom follows the time asked for and not the held T, so still frames at different times
    // are not bound to be the same picture.
    EXPECT_NEAR(heartsFrame(3.0, true, size).zoom, 1 + 0.045 * inOut(3.0 / 6.2), 1e-12);
    // Moving, the hearts climb and wrap round to the bottom.
    const HeartsFrame moving = heartsFrame(4.0, false, size);
    const RisingHeart a = risingHeart(moving, 3, 10, 20, 60, 60);
    const RisingHeart b = risingHeart(heartsFrame(4.1, false, size), 3, 10, 20, 60, 60);
    // A heart that leaves at the top comes back below the frame's bottom at 900, so a larger y is
    // right only there.
    EXPECT_TRUE(b.centre.y() < a.centre.y() || b.centre.y() > 900) << a.centre.y();
}

TEST(HeartsFrame, LittleHeartsFloatOneAfterAnotherUntilFourPointSix)
{
    struct Case
    {
        int i;
        double t;
        bool still;
        bool shown;
    };
    // Heart 0 flies for one second from 1.5, and heart 5 lands at 4.6. If the starts are evenly
    // spaced they are 0.42 s apart, so heart 2 would be in the air at 3.0 and only the still flag
    // hides it.
    const Case cases[] = {
        { 0, 1.5, false, false }, { 0, 1.51, false, true },  { 0, 2.5, false, false },
        { 5, 4.59, false, true }, { 5, 4.61, false, false }, { 2, 3.0, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << " at " << c.t);
        EXPECT_EQ(littleHeart(c.i, c.t, c.still).shown, c.shown);
    }
    // From beside the avatar up into the big heart, swelling mid-flight.
    const LittleHeart start = littleHeart(0, 1.5001, false);
    // Just after the start and just before the end, because at exactly 1.5 and 2.5 the heart is
    // not shown. The tolerance of 0.1 covers the little way it has gone by then.
    EXPECT_NEAR(start.centre.x(), 330, 0.1);
    EXPECT_NEAR(start.centre.y(), 590, 0.1);
    const LittleHeart middle = littleHeart(0, 2.0, false);
    // Halfway through its second of flight.
    EXPECT_NEAR(middle.size, 46, 1e-9);
    EXPECT_NEAR(middle.opacity, 0.75, 1e-12);
    const LittleHeart end = littleHeart(0, 2.4999, false);
    EXPECT_NEAR(end.centre.x(), 600, 0.1);
    EXPECT_NEAR(end.centre.y(), 330, 0.1);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(HeartsScene, ProbesFindTheHeartsColourAndTheAvatar)
{
    // An avatar of one flat colour gives the probe a known pixel to compare, which a detailed
    // picture would not. The probe is 90 left of the resting place at 240.
    const QColor flat(0x3C, 0x8D, 0x5A);
    const Probe probes[] = {
        { 2.0, true, { 760, 676 }, QColor(0xE0718F) },
        { 2.0, true, { 760, 676 }, QColor(0xD1364B), 2, true },
        { 2.0, true, { 150, 560 }, flat, 2, false, flatAvatar(flat) },
    };
    expectProbes("hearts", heartsFrame, probes);
}

TEST(HeartsScene, PartnerToneChangesOnlyTheHearts)
{
    expectChangesOnlyInside(
        "hearts",
        Change::Partner,
        { { 1.2, false }, { 2.2, false }, { 1.0, true } },
        heartsFrame,
        [](const HeartsFrame &v, const DesignMap &map, const Moment &m) {
            QList<QRectF> areas;
            // The big heart with its bow, its line's glow and the beat.
            const double b = v.beat;
            // The area is scaled by the beat about (760, 370), since a fixed one would be too
            // small whenever the beat goes above 1.
            areas << windowArea(map,
                                QRectF(QPointF(760 - 400 * b, 370 - 400 * b),
                                       QPointF(760 + 400 * b, 370 + 380 * b)));
            for (int i = 0; i < 6; ++i) {
                // Taken at v.T with the moment's still flag, as the scene's time and the moment's
                // differ when still. At 2.2 heart 0 is on its way, so its square is needed.
                const LittleHeart heart = littleHeart(i, v.T, m.still);
                if (heart.shown)
                    areas << windowArea(map,
                                        QRectF(heart.centre - QPointF(heart.size, heart.size),
                                               QSizeF(2 * heart.size, 2 * heart.size)));
            }
            // The rising hearts come in two groups, and each must be listed with the count, stream
            // and size the scene uses, or the areas would lie beside the painted hearts.
            struct Population
            {
                int count, stream;
                double size, reach; // the heart's reach and its blur's
            };
            // 26 small hearts without a blur and 7 large ones, whose soft edge needs another 48
            // all round.
            for (const Population p :
                 { Population { 26, 10, 20, 0 }, Population { 7, 20, 110, 48 } }) {
                for (int i = 0; i < p.count; ++i) {
                    // The whole frame goes in, so the hearts climb when moving and keep their
                    // starting heights when still.
                    const RisingHeart heart = risingHeart(v, i, p.stream, p.size, 60, 60);
                    const double r = heart.size + p.reach;
                    areas << windowArea(map,
                                        QRectF(heart.centre - QPointF(r, r), QSizeF(2 * r, 2 * r)));
                }
            }
            return areas;
        });
}

TEST(HeartsScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("hearts",
                            Change::NoAvatar,
                            { { 0.9, false }, { 4.0, false }, { 2.0, true } },
                            heartsFrame,
                            [](const HeartsFrame &v, const DesignMap &map, const Moment &) {
                                // The avatar's x is read from the frame because at 0.9 it is still
                                // sliding in, while 4.0 falls after the jump's start at 3.8. The
                                // still frame keeps the fixed tilt of 0.05, as M at 0 removes only
                                // the sway.
                                return actorArea(map,
                                                 { v.avatarX, 800 },
                                                 340,
                                                 jump(v.T, 3.8, { .height = 55 }),
                                                 0.05 + 0.025 * std::sin(1.7 * v.T) * v.M);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(HeartsDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The pair 1.89 and 1.9 stands on either side of the outline's closing, and 1.5, 2.5 and 4.6
    // are edges of the little hearts' flights.
    expectCleanSweep(
        "hearts", { 0.3, 0.5, 1.3, 1.5, 1.89, 1.9, 2.0, 2.4, 2.5, 2.6, 3.5, 3.8, 4.6, 4.64, 6.2 });
    // Times before and after the outline closes, with a still one after four moving ones, so a
    // heart or tip kept from an earlier frame would be noticed.
    expectFramesDependOnInputsAlone("hearts",
                                    { { 0.6, false, false },
                                      { 1.7, false, true },
                                      { 2.2, false, false },
                                      { 3.9, false, true },
                                      { 2.0, true, true },
                                      { 5.5, false, false } });
}

} // namespace
} // namespace df::scenes
