// The plush scene: its frame values at the story's beats, the burst, the colours it paints, what
// the avatar and the partner tone change, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <cstring>
#include <df_scenes/plush.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The burst's hearts as they reach the painter.
int plushHearts(const std::vector<PaintOp> &ops)
{
    // The mask drops the alpha byte, so a heart that is fading in or out still matches its colour.
    // The style check leaves out fills by gradient or texture, and each match adds 1 because the
    // whole && chain is a bool.
    int hearts = 0;
    for (const PaintOp &op : ops) {
        hearts += op.fills() && op.brush.style() == Qt::SolidPattern
            && (op.brush.color().rgb() & 0xFFFFFF) == 0xE8607D;
    }
    return hearts;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(PlushFrame, TheTeddyFliesFromTheBoxAndLandsUprightBesideIt)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        QPointF feet;
        double scale;
        double turn;
    };
    // The still row asks for 1.0 s, when the moving teddy has yet to set off, and expects the
    // landed pose of 2.9 s.
    const Case cases[] = {
        { 1.6, false, { 560, 600 }, 0.5, -5.2 },
        { 2.9, false, { 930, 806 }, 1, 0 },
        { 1.0, true, { 930, 806 }, 1, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const PlushFrame v = plushFrame(c.t, c.still, size);
        EXPECT_NEAR(v.teddy.x(), c.feet.x(), 1e-9);
        EXPECT_NEAR(v.teddy.y(), c.feet.y(), 1e-9);
        EXPECT_NEAR(v.teddyScale, c.scale, 1e-12);
        EXPECT_NEAR(v.teddyTurn, c.turn, 1e-12);
    }
    // The pose above is already defined at 1.6 s, but a flight of exactly 0 means the teddy isn't
    // out yet.
    EXPECT_EQ(plushFrame(1.6, false, size).flight, 0); // no teddy yet
    // On the way it climbs well above the box's top.
    double highest = 600;
    // y grows downwards, so the highest point is the smallest y. Starting from 600, the teddy has
    // to climb more than 150 units to get under 450.
    for (double t = 1.6; t <= 2.9; t += 0.002)
        highest = std::min(highest, plushFrame(t, false, size).teddy.y());
    EXPECT_LT(highest, 450);
    // From 3 s it sways a little about upright.
    double most = 0;
    for (double t = 3.0; t <= 6.2; t += 0.01)
        most = std::max(most, std::abs(plushFrame(t, false, size).teddyTurn));
    // The lower bound fails if the sway is lost or too weak; the upper one caps it at 0.05 to
    // either side.
    EXPECT_GT(most, 0.04);
    EXPECT_LE(most, 0.05);
}

TEST(PlushFrame, TheBoxRattlesThenItsFlapsSpringOpen)
{
    const QSizeF size(1440, 900);
    double most = 0;
    for (double t = 0; t <= 6.2; t += 0.005) {
        const PlushFrame v = plushFrame(t, false, size);
        most = std::max(most, std::abs(v.rattle));
        // The rattle is confined to 0.5 to 1.5 s, and the flaps stay fully shut until it ends.
        if (t < 0.5 || t > 1.5) {
            EXPECT_NEAR(v.rattle, 0, 1e-12) << t;
        }
        if (t <= 1.5) {
            EXPECT_EQ(v.flaps, 0) << t;
        }
    }
    EXPECT_GT(most, 0.045);
    EXPECT_LE(most, 0.05);
    EXPECT_EQ(plushFrame(2.1, false, size).flaps, 1);
    // One time lies before the flaps open and one after, yet a still frame has to give the same
    // settled values for both.
    for (const double t : { 0.5, 2.5 }) {
        SCOPED_TRACE(t);
        const PlushFrame v = plushFrame(t, true, size);
        EXPECT_EQ(v.T, 5.2);
        EXPECT_EQ(v.M, 0);
        EXPECT_EQ(v.rattle, 0);
        EXPECT_EQ(v.flaps, 1);
        EXPECT_NEAR(v.ax, 250, 1e-9);
        EXPECT_NEAR(v.lean, 0.07, 1e-12);
    }
}

TEST(PlushFrame, StillValuesAtTwoTimesDifferOnlyInZoom)
{
    const QSizeF size(1920, 1080);
    PlushFrame early = plushFrame(0.5, true, size);
    const PlushFrame late = plushFrame(2.5, true, size);
    EXPECT_NE(early.zoom, late.zoom);
    early.zoom = late.zoom;
    // Comparing bytes covers each field of PlushFrame, including ones added later, with no list to
    // keep up. It is stricter than ==: 0.0 and -0.0 differ, and any padding counts too.
    EXPECT_EQ(std::memcmp(&early, &late, sizeof early), 0);
}

TEST(PlushBurst, HeartsAndSparklesFlyFromOnePointFiveFiveToFourPointFourFive)
{
    struct Case
    {
        double t;
        bool still;
        bool some;
    };
    // The first and fourth rows sit exactly on the ends of the burst, where nothing shows. 3.0 s
    // appears twice: full of items when moving, empty when still.
    const Case cases[] = {
        { 1.55, false, false }, { 1.9, false, true }, { 3.0, false, true },
        { 4.45, false, false }, { 3.0, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        int shown = 0;
        int hearts = 0;
        for (int i = 0; i < 26; ++i) {
            const PlushBurstItem item = plushBurstItem(i, c.t, c.still);
            shown += item.shown;
            // Even indexes are the hearts, so at most 13 of the 26 items count here.
            hearts += item.shown && i % 2 == 0;
            if (item.shown) {
                EXPECT_GT(item.opacity, 0);
                EXPECT_LE(item.opacity, 1);
                // The limit works out as 560 + 338 = 898.
                EXPECT_LT(item.place.y(), 560 + 50 * 2.6 * 2.6);
            }
        }
        EXPECT_EQ(shown > 0, c.some);
        // This ties the computed items to the painted ones. Where no item shows, the count must be
        // 0, so nothing else in the scene may use a solid fill of the heart colour.
        EXPECT_EQ(plushHearts(recordFrame(scriptCanvas("plush", c.t, c.still))), hearts);
    }
    // Every item is out by 1.85 s and still there just before 4.15 s.
    for (int i = 0; i < 26; ++i) {
        EXPECT_TRUE(plushBurstItem(i, 1.86, false).shown) << i;
        EXPECT_TRUE(plushBurstItem(i, 4.14, false).shown) << i;
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(PlushScene, ProbesFindTheBoxItsFlapsAndTheTeddy)
{
    // The flap point (770, 535) has the flap colour at 5 s when moving, but already at 0 s when
    // still, because still frames have their flaps open at any time.
    const Probe probes[] = {
        { 0, false, { 430, 770 }, QColor(185, 157, 215) },
        { 0, false, { 430, 770 }, QColor(233, 140, 163), 2, true },
        { 5, false, { 770, 535 }, QColor(201, 179, 224) },
        { 0, true, { 770, 535 }, QColor(201, 179, 224) },
        { 5, false, { 770, 535 }, QColor(238, 167, 184), 2, true },
        { .t = 0,
          .still = false,
          .design = { 770, 535 },
          .expected = QColor(201, 179, 224),
          .apart = 10 },
        { 0, true, { 930, 722 }, QColor(243, 221, 192) },
        { 0, true, { 930, 722 }, QColor(209, 54, 75), 2, true },
    };
    expectProbes("plush", plushFrame, probes);
}

TEST(PlushScene, PartnerToneChangesOnlyTheBoxItsFlapsAndTheTeddy)
{
    expectChangesOnlyInside(
        "plush",
        Change::Partner,
        { { 1.0, false }, { 2.2, false }, { 3.5, true } },
        plushFrame,
        [](const PlushFrame &v, const DesignMap &map, const Moment &) {
            // The box with its flaps at any opening, and the teddy at its size.
            QList<QRectF> areas { windowArea(map, QRectF(QPointF(250, 420), QPointF(870, 812))) };
            // Until the flight starts only the box area is allowed, so a change where the teddy
            // will later be fails the test.
            if (v.flight > 0) {
                // The reach shrinks with the teddy: 310 at full size, 155 at scale 0.5. The square
                // extends that far to each side of the teddy's position, which leaves room for its
                // turn.
                const double r = 310 * v.teddyScale;
                areas << windowArea(map, QRectF(v.teddy - QPointF(r, r), v.teddy + QPointF(r, r)));
            }
            return areas;
        });
}

TEST(PlushScene, TheAvatarPaintsOnlyItselfAndItsShadow)
{
    expectChangesOnlyInside("plush",
                            Change::NoAvatar,
                            { { 1.0, false }, { 2.3, false }, { 2.0, true } },
                            plushFrame,
                            [](const PlushFrame &v, const DesignMap &map, const Moment &) {
                                // The area is built from the frame's own position, hop and lean,
                                // so it follows the avatar as it moves instead of allowing one
                                // wide region for all three moments.
                                return actorArea(map, { v.ax, 800 }, 340, v.hop, v.lean);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(PlushDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // Several times fall right on a change: 1.5 s ends the rattle, 1.55 and 4.45 s bound the
    // burst, and 1.6 and 2.9 s bound the teddy's flight.
    expectCleanSweep("plush", { 0.2, 0.5, 1.0, 1.5, 1.55, 1.6, 2.1, 2.9, 3.4, 4.3, 4.45, 6.2 });
    expectFramesDependOnInputsAlone("plush");
}

} // namespace
} // namespace df::scenes
