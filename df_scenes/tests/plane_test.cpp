// The plane scene: the flight, its heading and its dashed trail, the card unfolding and its
// stamp, the colours the plane and the stamp show, what the partner tone and the avatar add, and
// frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_motion/kit/path_measure.h>
#include <df_scenes/plane.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The plane's lower fold: one fill in its own colour while it flies.
const PaintOp *lowerFold(const std::vector<PaintOp> &ops)
{
    // The pointer refers into `ops`, so the caller must keep that vector alive and unchanged while
    // using it. It is null when no fill has this colour, which is how the tests tell that the
    // plane is not drawn.
    const auto found = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == 0xDCE8EC;
    });
    return found == ops.end() ? nullptr : &*found;
}

// Finds the trail by its pen colour. The pointers refer into `ops`, so callers store the recorded
// frame in a variable before they pass it in.
std::vector<const PaintOp *> trailStrokes(const std::vector<PaintOp> &ops)
{
    std::vector<const PaintOp *> found;
    for (const PaintOp &op : ops) {
        if (op.strokes() && (op.pen.color().rgb() & 0xFFFFFF) == 0x5E8794)
            found.push_back(&op);
    }
    return found;
}

// QColor::rgb() carries an opaque alpha byte, which the mask removes. `rgb` must therefore be
// given as six hex digits; a value with its alpha byte set would match nothing.
int planeFillsOf(const std::vector<PaintOp> &ops, QRgb rgb)
{
    return int(std::count_if(ops.begin(), ops.end(), [rgb](const PaintOp &op) {
        return op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
    }));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(PlaneFrame, PlaneFliesFromTheHandToTheCentreAndUnfolds)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool plane;
        bool trail;
        bool card;
    };
    // The rows follow the handovers. At 3.4 s the plane, the trail and the card are there
    // together, at 3.75 s the plane has gone but the trail remains, and by 4.3 s only the card is
    // left.
    const Case cases[] = {
        { 0.5, false, false, false }, { 0.94, false, false, false }, { 1.5, true, true, false },
        { 3.05, true, true, false },  { 3.4, true, true, true },     { 3.75, false, true, true },
        { 4.3, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const PlaneFrame v = planeFrame(c.t, false, size);
        EXPECT_EQ(v.flying, c.plane);
        EXPECT_EQ(v.U > 0, c.card);
        const auto ops = recordFrame(scriptCanvas("plane", c.t));
        EXPECT_EQ(lowerFold(ops) != nullptr, c.plane);
        // The whole trail is one stroke operation however many dashes it has, so the count is
        // either 0 or 1.
        EXPECT_EQ(trailStrokes(ops).size(), c.trail ? 1u : 0u);
    }
    const PlaneFrame arrived = planeFrame(3.05, false, size);
    EXPECT_NEAR(arrived.at.x(), 760, 1e-6);
    EXPECT_NEAR(arrived.at.y(), 345, 1e-6);
    EXPECT_NEAR(arrived.size, 1.9, 1e-12);
    EXPECT_EQ(arrived.U, 0);

    // Still frames hold everything but the zoom and the pan.
    const PlaneFrame early = planeFrame(0.5, true, size);
    const PlaneFrame late = planeFrame(2.5, true, size);
    EXPECT_NE(early.zoom, late.zoom);
    EXPECT_NE(early.camX, late.camX);
    EXPECT_EQ(early.R, late.R);
    EXPECT_EQ(early.U, late.U);
    EXPECT_EQ(early.lean, late.lean);
    EXPECT_EQ(early.at, late.at);
    // A still frame asked for at 1.0 s shows the story at 5.4 s, after the flight, so there is
    // neither a plane nor a trail.
    const PlaneFrame held = planeFrame(1.0, true, size);
    EXPECT_EQ(held.T, 5.4);
    EXPECT_FALSE(held.flying);
    EXPECT_EQ(held.trailOpacity, 0);
    EXPECT_NEAR(held.lean, 0, 1e-12);
    // Zoom and pan follow the shot's time also when still.
    EXPECT_NEAR(planeFrame(3.0, true, size).camX, -40, 1e-12);
    EXPECT_EQ(planeFrame(0, true, size).camX, 0);
}

TEST(PlaneFrame, TheNoseLeadsAlongTheFlight)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double turn;
    };
    // Turns are in radians with y pointing down, so a negative one is anticlockwise on screen:
    // -0.687 is about 39 degrees upwards, 0.471 about 27 downwards, and -1.896 about 109, up and
    // slightly backwards.
    const Case cases[] = { { 1.0, -0.687 }, { 2.0, 0.471 }, { 2.5, -1.896 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const PlaneFrame v = planeFrame(c.t, false, size);
        EXPECT_NEAR(v.turn, c.turn, 2e-3);
        // The turn applied to the plane is the heading itself, not its mirror.
        const auto ops = recordFrame(scriptCanvas("plane", c.t));
        const PaintOp *fold = lowerFold(ops);
        ASSERT_NE(fold, nullptr);
        // In a QTransform the first row of a rotation holds its cosine and sine, and a uniform
        // scale cancels in the quotient. The angle can thus be read whatever size the plane has at
        // that moment. A mirrored turn would come out with the opposite sign.
        EXPECT_NEAR(std::atan2(fold->transform.m12(), fold->transform.m11()), c.turn, 2e-3);
    }
}

TEST(PlaneFrame, TrailIsCutIntoDashesAlongTheFlownPath)
{
    const QSizeF size(1440, 900);
    for (const double t : { 1.4, 2.2, 3.1 }) {
        SCOPED_TRACE(t);
        const PlaneFrame v = planeFrame(t, false, size);
        // The expected trail is rebuilt from the scene's own path, trimmed to the share flown at
        // this moment, so the test holds no coordinates of the flight.
        const QPainterPath flown = trim(flightPath(), v.R);
        const double length = kit::PathMeasure(flown).contours().front().length();
        const auto ops = recordFrame(scriptCanvas("plane", t));
        const auto strokes = trailStrokes(ops);
        ASSERT_EQ(strokes.size(), 1u);
        // The gaps are cut into the shape and the pen itself is solid. With a dashed pen the shape
        // would be a single contour and the counts below would fail.
        EXPECT_EQ(strokes.front()->pen.style(), Qt::SolidLine);
        EXPECT_EQ(strokes.front()->pen.capStyle(), Qt::RoundCap);
        const kit::PathMeasure dashes(strokes.front()->shape);
        // Dashes start every 26 units and are 11 long, and the last is cut off where the plane is.
        // A flown length of 60 gives ceil(60 / 26) = 3 dashes, the last starting at 52 and only 8
        // long. The check after the loop reads the second dash, so the times must be late enough
        // for a trail longer than 26.
        ASSERT_EQ(int(dashes.contours().size()), int(std::ceil(length / 26)));
        for (size_t i = 0; i < dashes.contours().size(); ++i) {
            const double expected = std::min(11.0, length - 26.0 * double(i));
            EXPECT_NEAR(dashes.contours()[i].length(), expected, 0.05) << i;
        }
        // Each dash starts 26 units along from the last one's start.
        EXPECT_NEAR(dashes.contours()[1].pointAt(0).x(),
                    kit::PathMeasure(flown).contours().front().pointAt(26).x(),
                    0.05);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(PlaneScene, ProbesFindTheUpperWingAndTheStamp)
{
    // The last two rows probe the same point of the same still frame. Only the partner tone
    // differs, which turns the stamp from teal to red.
    const Probe probes[] = {
        { 2.5, false, { 824, 419 }, QColor(0xF3F8FA) },
        { 1.0, true, { 1082.9, 213.6 }, QColor(0x6FB7A8) },
        { 1.0, true, { 1082.9, 213.6 }, QColor(0xD1364B), 2, true },
    };
    expectProbes("plane", planeFrame, probes);
}

TEST(PlaneScene, PartnerToneChangesOnlyTheStamp)
{
    expectChangesOnlyInside(
        "plane",
        Change::Partner,
        { { 4.6, false }, { 1.0, true } },
        planeFrame,
        [](const PlaneFrame &, const DesignMap &map, const Moment &) {
            // The stamp's surroundings form a square of 120 centred on (1105, 250).
            return QList<QRectF> { windowArea(map, QRectF(1105 - 60, 250 - 60, 120, 120)) };
        });
    // Red with a heart, teal with a star.
    EXPECT_EQ(planeFillsOf(recordFrame(scriptCanvas("plane", 5.0, false, true)), 0xD1364B), 1);
    EXPECT_EQ(planeFillsOf(recordFrame(scriptCanvas("plane", 5.0, false, false)), 0x6FB7A8), 1);
    // At 4.3 s the card is already unfolding but the stamp has not been put on it, so its red must
    // not appear yet.
    EXPECT_EQ(planeFillsOf(recordFrame(scriptCanvas("plane", 4.3, false, true)), 0xD1364B), 0);
}

TEST(PlaneScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside(
        "plane",
        Change::NoAvatar,
        { { 0.8, false }, { 1.1, false }, { 4.1, false }, { 2.5, true } },
        planeFrame,
        [](const PlaneFrame &v, const DesignMap &map, const Moment &) {
            // The avatar jumps at 3.9 s, which the sample at 4.1 s catches in the air. The pan
            // v.camX is passed along because the avatar moves with it; without it the area would
            // lag behind in the still frame.
            return actorArea(
                map, { 250, 728 }, 320, jump(v.T, 3.9, { .height = 70 }), v.lean, { v.camX, 0 });
        });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(PlaneDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The times close together stand on both sides of a change: 0.949, 0.95 and 0.951 round the
    // start of the flight, 3.05 and 3.051 round its arrival.
    expectCleanSweep("plane",
                     { 0.55,
                       0.949,
                       0.95,
                       0.951,
                       1.2,
                       2.0,
                       3.05,
                       3.051,
                       3.2,
                       3.25,
                       3.75,
                       3.8,
                       3.9,
                       4.2,
                       4.3,
                       4.6,
                       4.7,
                       6.4 });
    // The takes mix running and still frames, with and without the partner tone, so that anything
    // kept over from one frame would show in another.
    expectFramesDependOnInputsAlone("plane",
                                    { { 0.7, false, false },
                                      { 1.9, false, true },
                                      { 3.3, false, false },
                                      { 4.5, false, true },
                                      { 2.0, true, true },
                                      { 6.0, false, false } });
}

} // namespace
} // namespace df::scenes
