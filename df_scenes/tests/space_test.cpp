// The space scene: its frame values at the story's beats, the comet and its trail, the still
// anchor, a small planet's lit side, what the avatar adds, and frames that depend on their
// inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/space.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The comet's head is the only sparkle in opaque white.
int cometHeads(const std::vector<PaintOp> &ops)
{
    // Whole QColors are compared, alpha included, so a translucent white fill is not a head.
    // Gradient brushes are left out first, since a brush's plain colour does not tell what a
    // gradient paints.
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && op.brush.color() == QColor(Qt::white);
    }));
}

// Glows start from their colour at the centre: the trail's in comet blue.
int cometGlows(const std::vector<PaintOp> &ops)
{
    // The stop list is tested for emptiness before `first()`, which needs an element. Masking off
    // the alpha lets a glow count however far it has faded.
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        const QGradientStops stops = op.gradientStops();
        return op.fills() && !stops.isEmpty() && stops.first().first == 0
            && (stops.first().second.rgb() & 0xFFFFFF) == 0xBFE3FF;
    }));
}

// Counts strokes by colour alone, whatever their opacity or shape, so a second stroke in this tint
// would break the expected count of one.
int rimStrokes(const std::vector<PaintOp> &ops)
{
    return int(std::count_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0xE6F3FF;
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(SpaceFrame, CometFliesOnlyBetweenOnePointNineAndThreePointTwo)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        int heads;
        int glows; // the trail stops at the path's start
    };
    // The flight excludes both its ends: no head at exactly 1.9 or 3.2, one at 1.95 and 3.15. The
    // trail grows from 1 glow to 30 and then stays at 30. The still row falls in mid-flight by its
    // time, yet shows nothing because `f` is held at 1.
    const Case cases[] = {
        { 1.9, false, 0, 0 },   { 1.95, false, 1, 1 },  { 2.1, false, 1, 2 }, { 2.3, false, 1, 9 },
        { 2.55, false, 1, 30 }, { 3.15, false, 1, 30 }, { 3.2, false, 0, 0 }, { 2.55, true, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const double f = spaceFrame(c.t, c.still, size).f;
        // Ties the frame value to the picture: a head is painted exactly when `f` lies strictly
        // between 0 and 1.
        EXPECT_EQ(f > 0 && f < 1, c.heads == 1);
        const auto ops = recordFrame(scriptCanvas("space", c.t, c.still));
        EXPECT_EQ(cometHeads(ops), c.heads);
        EXPECT_EQ(cometGlows(ops), c.glows);
    }
    // Compared exactly, because the flight test is strict: a rounding remainder such as 0.9999 at
    // 3.2 would still count as flying.
    EXPECT_EQ(spaceFrame(1.9, false, size).f, 0);
    EXPECT_EQ(spaceFrame(3.2, false, size).f, 1);
    const QPainterPath path = spaceCometPath();
    EXPECT_EQ(along(path, 0).position, QPointF(1700, -80));
    // It ends where the card's centre stands.
    EXPECT_EQ(along(path, 1).position, QPointF(830, 340));
}

TEST(SpaceFrame, AvatarDriftsInTiltingUpAndStillHoldsTheAnchor)
{
    const QSizeF size(1440, 900);
    const SpaceFrame first = spaceFrame(0.3, false, size);
    // The two moving samples fit one sway of 14 sin(0.7 t): 0.7 x 0.3 = 0.21 here and 0.7 x 2.6 =
    // 1.82 on arrival, around a base that has moved from -220 to 330.
    EXPECT_NEAR(first.ax, -220 + 14 * std::sin(0.21), 1e-9);
    EXPECT_NEAR(first.rot, -0.5 + 0.06 * std::sin(0.24), 1e-9);
    const SpaceFrame arrived = spaceFrame(2.6, false, size);
    EXPECT_NEAR(arrived.ax, 330 + 14 * std::sin(1.82), 1e-9);

    // Two different times must give the same held pose. With `M` at 0 the sway is gone too: at T =
    // 5.6 it would otherwise move `ax` by 14 sin(3.92), about -9.8, away from 330.
    const SpaceFrame early = spaceFrame(0.5, true, size);
    const SpaceFrame late = spaceFrame(2.5, true, size);
    for (const SpaceFrame &v : { early, late }) {
        EXPECT_EQ(v.T, 5.6);
        EXPECT_EQ(v.M, 0);
        EXPECT_EQ(v.f, 1);
        EXPECT_NEAR(v.ax, 330, 1e-12);
        EXPECT_EQ(v.ay, 560);
        EXPECT_NEAR(v.rot, -0.08, 1e-12);
    }
    // Pan and zoom follow the shot's time also when still, and only they.
    EXPECT_NE(early.zoom, late.zoom);
    EXPECT_NE(early.camX, late.camX);
    EXPECT_EQ(early.c, late.c);
    // The camera takes the same course in both modes: from no pan and zoom 1 at the start to -70
    // and 1.05 at 6.6 s, the scene's full length.
    for (const bool still : { false, true }) {
        EXPECT_EQ(spaceFrame(0, still, size).camX, 0);
        EXPECT_EQ(spaceFrame(0, still, size).zoom, 1);
        EXPECT_NEAR(spaceFrame(6.6, still, size).camX, -70, 1e-12);
        EXPECT_NEAR(spaceFrame(6.6, still, size).zoom, 1.05, 1e-12);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(SpaceScene, SmallPlanetIsLitAtItsHighlight)
{
    // A probe's view carries zoom and `camY` but no sideways pan. At time 0 `camX` is 0 and the
    // zoom is 1, so the design point needs no shift; a later time would move the planet away from
    // it.
    const Probe probes[] = { { 0, true, { 286.6, 206.6 }, QColor(241, 184, 203) } };
    expectProbes("space", spaceFrame, probes);
}

TEST(SpaceScene, NoPartnerVariant)
{
    expectUnchanged("space", Change::Partner, { { 2.5, false }, { 1.0, true } });
}

TEST(SpaceScene, TheAvatarPaintsOnlyItselfAndTheHelmetStays)
{
    // Named because both halves of the test walk the same moments; the list's backing array lives
    // as long as this variable.
    const std::initializer_list<Moment> moments
        = { { 0.8, false }, { 2.4, false }, { 4.4, false }, { 2.5, true } };
    expectChangesOnlyInside(
        "space",
        Change::NoAvatar,
        moments,
        spaceFrame,
        [](const SpaceFrame &v, const DesignMap &map, const Moment &) {
            // The pan goes in as a sideways offset and the tilt comes from the frame, so the
            // allowed area follows the drifting avatar. An empty `Jump` means no lift or squash is
            // taken into account.
            return actorArea(map, { v.ax, v.ay }, 330, Jump {}, v.rot, { v.camX, 0 });
        });
    // The comparison above accepts any change inside the actor's area, so a rim that vanished
    // there with the avatar would pass. Counting its stroke in the recorded operations closes that
    // gap.
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.t);
        SceneCanvas without = scriptCanvas("space", m.t, m.still);
        without.avatar = QImage();
        EXPECT_EQ(rimStrokes(recordFrame(without)), 1);
    }
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(SpaceDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The close pairs 1.9 and 1.901, 3.199 and 3.2 stand on either side of the flight's ends,
    // which steps of 0.1 s would not separate.
    expectCleanSweep(
        "space", { 0.25, 0.3, 1.9, 1.901, 1.95, 2.4, 2.6, 3.1, 3.199, 3.2, 3.6, 3.7, 4.5, 6.6 });
    expectFramesDependOnInputsAlone("space",
                                    { { 0.4, false, false },
                                      { 2.2, false, true },
                                      { 2.9, false, false },
                                      { 3.9, false, true },
                                      { 2.0, true, false },
                                      { 6.3, false, false } });
}

} // namespace
} // namespace df::scenes
