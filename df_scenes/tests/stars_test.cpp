// The stars scene: its frame values at the story's beats, the comet and the shooting stars, the
// colours under the tilting camera, what the avatar adds, and frames that depend on their inputs
// alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/stars.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// `rgb` must have a zero top byte: the brush colour is masked to 24 bits before the comparison, so
// a value with its alpha set would match nothing. Fills of any opacity count.
int solidFillsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
    }));
}

// Streaks: open two-point paths stroked in star white.
int streaks(const std::vector<PaintOp> &ops)
{
    // QPainterPath stores a line as a move and a line-to, hence two elements. Other outlines
    // stroked in the same white have more and are left out.
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0xFFF4D8
            && op.shape.elementCount() == 2;
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(StarsFrame, CometCrossesBetweenOnePointThreeAndThree)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        int heads; // the comet's head is a sparkle in its own white
    };
    // Both ends are excluded, as 1.3 and 3.0 show no head while 1.31 already does. The last row
    // has the time of the third but is still, so the comet has already passed.
    const Case cases[] = {
        { 1.3, false, 0 }, { 1.31, false, 1 }, { 2.2, false, 1 },
        { 3.0, false, 0 }, { 2.2, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const double e = starsFrame(c.t, c.still, size).e;
        EXPECT_EQ(e > 0 && e < 1, c.heads == 1);
        EXPECT_EQ(solidFillsOf(recordFrame(scriptCanvas("stars", c.t, c.still)), 0xFFFBEA),
                  c.heads);
    }
    // Exact ends matter because a head is expected for any `e` strictly between 0 and 1. A still
    // frame gives 1 even at time 0, so it never catches the comet on its way.
    EXPECT_EQ(starsFrame(1.3, false, size).e, 0);
    EXPECT_EQ(starsFrame(3.0, false, size).e, 1);
    EXPECT_EQ(starsFrame(0, true, size).e, 1);
    // The path runs from the upper left to the right.
    const QPainterPath path = cometPath();
    EXPECT_EQ(along(path, 0).position, QPointF(-160, 60));
    EXPECT_EQ(along(path, 1).position, QPointF(1500, 250));
}

TEST(StarsFrame, ShootingStarsStreakOneAfterAnother)
{
    struct Case
    {
        int i;
        double t;
        bool still;
        bool shown;
    };
    // Star 0 is hidden at exactly 3.8 and 4.4 and shown halfway, at 4.1, unless the frame is
    // still. Stars 1 and 2 are sampled in their own later turns, and star 2 is gone by 5.81.
    const Case cases[] = {
        { 0, 3.8, false, false },  { 0, 4.4, false, false }, { 0, 4.1, false, true },
        { 0, 4.1, true, false },   { 1, 4.8, false, true },  { 2, 5.5, false, true },
        { 2, 5.81, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << " at " << c.t);
        EXPECT_EQ(shootingStar(c.i, c.t, c.still).shown, c.shown);
    }
    // 4.1 is the middle of star 0's turn from 3.8 to 4.4, so this pins the head's place and the
    // opacity at half way.
    const ShootingStar first = shootingStar(0, 4.1, false);
    EXPECT_NEAR(first.head.x(), 310, 1e-9);
    EXPECT_NEAR(first.head.y(), 95, 1e-9);
    EXPECT_NEAR(first.opacity, 0.7, 1e-12);

    // What reaches the painter: one streak at a time, none when still.
    EXPECT_EQ(streaks(recordFrame(scriptCanvas("stars", 3.8))), 0);
    // Exactly one streak here also proves that the two later stars are not painted early.
    EXPECT_EQ(streaks(recordFrame(scriptCanvas("stars", 4.1))), 1);
    EXPECT_EQ(streaks(recordFrame(scriptCanvas("stars", 4.4))), 0);
    EXPECT_EQ(streaks(recordFrame(scriptCanvas("stars", 4.1, true))), 0);
}

TEST(StarsFrame, CameraTiltsAndZoomsOnTheShotsTimeAlsoWhenStill)
{
    const QSizeF size(1440, 900);
    for (const bool still : { false, true }) {
        SCOPED_TRACE(still);
        // The tilt starts after 1.2 and ends at 60 by 3.2. It has almost settled at 3.0, where the
        // looser tolerance of 0.05 allows for the rounded 59.8.
        EXPECT_EQ(starsFrame(1.2, still, size).camY, 0);
        EXPECT_NEAR(starsFrame(3.0, still, size).camY, 59.8, 0.05);
        EXPECT_NEAR(starsFrame(3.2, still, size).camY, 60, 1e-12);
        EXPECT_EQ(starsFrame(0, still, size).zoom, 1);
        EXPECT_NEAR(starsFrame(6.4, still, size).zoom, 1.03, 1e-12);
    }
    // The pose is held at T = 5.0 with the walk complete, although the shot's time is only 0.5;
    // the camera checks above use that shot time instead.
    const StarsFrame held = starsFrame(0.5, true, size);
    EXPECT_EQ(held.T, 5.0);
    EXPECT_EQ(held.M, 0);
    EXPECT_EQ(held.walk, 1);
    // The avatar walks in from the left onto the hilltop.
    EXPECT_EQ(480 * starsFrame(0.2, false, size).walk - 180, -180);
    // `walk` runs from 0 to 1, so x = 480 x walk - 180 goes from -180 to 300. The avatar's area
    // further down uses the same formula and must change along with it.
    EXPECT_NEAR(480 * starsFrame(1.3, false, size).walk - 180, 300, 1e-9);
    EXPECT_NEAR(starsGround(300), 722, 1e-12);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(StarsScene, GroundGivesWayToTheFarHillsAsTheCameraTilts)
{
    // One design point is probed under different tilts. With `depth` left at 0 it does not follow
    // the camera, so the ground moves away beneath it: `camY` is 0 in the first row, 60 in the
    // second and 59.8 in the third. The third is still, which shows that the tilt works there too.
    const Probe probes[] = {
        { 0, false, { 1100, 800 }, QColor(0x0E1232) },
        { 3.2, false, { 1100, 800 }, QColor(0x1A1E48) },
        { 3.0, true, { 1100, 800 }, QColor(0x1A1E48) },
    };
    expectProbes("stars", starsFrame, probes);
}

TEST(StarsScene, NoPartnerVariant)
{
    // Partner frames must equal plain ones byte for byte, once moving and once still.
    expectUnchanged("stars", Change::Partner, { { 2.4, false }, { 1.0, true } });
}

TEST(StarsScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    // The moments cover the walk (0.7), the time after it (2.1), the hop (4.0) and the held pose.
    // Each must show a difference, and only inside the area worked out below.
    expectChangesOnlyInside(
        "stars",
        Change::NoAvatar,
        { { 0.7, false }, { 2.1, false }, { 4.0, false }, { 2.5, true } },
        starsFrame,
        [](const StarsFrame &v, const DesignMap &map, const Moment &) {
            const double x = 480 * v.walk - 180;
            // The hop leaves the ground at 3.7 and lasts 0.7 s, so the moment at 4.0 is 0.3 s into
            // the air. Using `v.T` rather than the moment's time keeps a still frame on its held
            // pose.
            Jump hop = jump(v.T, 3.7, { .air = 0.7, .height = 90 });
            // While walking, the avatar bobs by up to 12, less and less as `walk` nears 1, so the
            // bob ends without a jump. This has to match the scene, or the area would miss the
            // painted avatar.
            if (v.walk < 1)
                hop.lift -= 12 * std::abs(std::sin(13 * v.T)) * (1 - v.walk);
            // This camera moves vertically, so `camY` is the second part of the offset. The lean
            // is worked out from `v.T` as well, so both still and moving frames get the lean of
            // their pose.
            return actorArea(
                map, { x, starsGround(x) }, 320, hop, -0.07 * span(v.T, 1.3, 2.0), { 0, v.camY });
        });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(StarsDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Besides the beats themselves, 1.301 catches the comet just after it sets out, when it has
    // covered almost none of its path.
    expectCleanSweep("stars",
                     { 0.2,
                       1.2,
                       1.3,
                       1.301,
                       2.0,
                       2.4,
                       3.0,
                       3.2,
                       3.3,
                       3.7,
                       3.8,
                       4.1,
                       4.4,
                       4.5,
                       5.1,
                       5.2,
                       5.8,
                       6.4 });
    // 1.6 and 2.5 fall in the comet's crossing and 4.2 in the first shooting star, so state left
    // over from either would show when the order changes.
    expectFramesDependOnInputsAlone("stars",
                                    { { 0.4, false, false },
                                      { 1.6, false, true },
                                      { 2.5, false, false },
                                      { 4.2, false, true },
                                      { 2.0, true, false },
                                      { 6.1, false, false } });
}

} // namespace
} // namespace df::scenes
