// The parade scene: the march, the members' places and the banner's ends for every cast size, the
// colours it paints with and without companions, what the avatar and the partner tone change,
// and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <df_scenes/parade.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// The five colours are far apart, so a probed pixel tells which companion stands there. The fifth
// is used only to check that a fifth companion is ignored.
const QColor kParadeCast[5] = { QColor(200, 60, 60),
                                QColor(60, 160, 80),
                                QColor(70, 90, 200),
                                QColor(230, 200, 40),
                                QColor(20, 20, 20) };

// The canvas takes the first `members` colours in order, so companion i can be looked up again as
// kParadeCast[i]. `members` may run from 0, an empty cast, to 5, the length of the table.
SceneCanvas paradeCanvas(double t, bool still = false, bool partner = false, int members = 4)
{
    SceneCanvas canvas = scriptCanvas("parade", t, still, partner);
    for (int i = 0; i < members; ++i)
        canvas.cast << flatAvatar(kParadeCast[i]);
    return canvas;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(ParadeFrame, MembersSpreadOverTheirPlacesAndTheBannerSpansThem)
{
    // Row n - 1 lists the places for n members. The ends stay at 500 and 1260 and the rest share
    // the gap evenly: for four the step is 760 / 3 = 253.3, giving 753.3 and 1006.7. A single
    // member stands at 500. The figures are rounded to a tenth, hence the tolerance of 0.05.
    const std::vector<std::vector<double>> places
        = { { 500 }, { 500, 1260 }, { 500, 880, 1260 }, { 500, 753.3, 1006.7, 1260 } };
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(paradePlace(i, n), places[n - 1][i], 0.05);
        const ParadeBanner ends = paradeBanner(n, 0);
        // The banner reaches 70 beyond the first and last places: for three members that is 500 -
        // 70 = 430 to 1260 + 70 = 1330.
        EXPECT_NEAR(ends.left, 430, 1e-9);
        EXPECT_NEAR(ends.right, places[n - 1].back() + 70, 0.05);
    }
    EXPECT_NEAR(paradeBanner(1, 0).right - paradeBanner(1, 0).left, 140, 1e-9);
    EXPECT_NEAR(paradeBanner(4, 0).right - paradeBanner(4, 0).left - 110, 790, 1e-9);
    // The second argument shifts the banner along with the procession: 430 + 100 = 530.
    EXPECT_NEAR(paradeBanner(4, 100).left, 530, 1e-9);
}

TEST(ParadeFrame, TheProcessionMarchesIn)
{
    const QSizeF size(1440, 900);
    // The value holds at 1800 until at least 0.3 s and is exactly 0 from 2.5 s at the latest. The
    // 1.0 s row pins the curve between them, so a change of easing shows up even when both ends
    // stay right.
    const std::pair<double, double> marches[]
        = { { 0, 1800 }, { 0.3, 1800 }, { 1.0, 570.5 }, { 2.5, 0 }, { 6.6, 0 } };
    for (const auto &[t, D] : marches)
        EXPECT_NEAR(paradeFrame(t, false, size).D, D, 0.05) << t;
    EXPECT_EQ(paradeFrame(1.5, false, size).P, 7.5 * 1.5);
    const ParadeFrame still = paradeFrame(0.5, true, size);
    EXPECT_EQ(still.D, 0);
    EXPECT_EQ(still.P, 0);
    EXPECT_EQ(still.u, 1);
    EXPECT_EQ(still.confetti, 0);
    EXPECT_EQ(paradeFrame(4.5, false, size).pause, 0); // the march hop pauses round the jump
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(ParadeScene, TheBannerShowsOnlyWithCompanions)
{
    const QSize size(1920, 1080);
    struct Case
    {
        bool partner;
        int members;
        QPointF design;
        QColor expected;
        bool shown;
    };
    // At x 430 the probe hits the banner's left edge, whose colour follows the partner tone; 18
    // further in, at 448, it hits the cloth. The last two rows repeat both points without
    // companions, where `expected` is the colour that must not be found.
    const Case cases[] = {
        { false, 4, { 448, 350 }, QColor(255, 247, 234), true },
        { false, 4, { 430, 350 }, QColor(108, 181, 163), true },
        { true, 4, { 430, 350 }, QColor(209, 54, 75), true },
        { false, 0, { 448, 350 }, QColor(255, 247, 234), false },
        { false, 0, { 430, 350 }, QColor(108, 181, 163), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.members << " members" << (c.partner ? " partner" : "") << " at "
                     << c.design.x());
        const QImage frame = renderFrame(paradeCanvas(1, true, c.partner, c.members), size);
        // The probe point goes through the zoom of the same moment as the picture. With the zoom
        // of another time it would land beside the narrow edge.
        const QColor found
            = probe(frame, designMap(QSizeF(size), paradeFrame(1, true, size).zoom), c.design);
        if (c.shown) {
            EXPECT_LE(channelDistance(found, c.expected), 2)
                << found.red() << "," << found.green() << "," << found.blue();
        } else {
            // A hidden banner has to be clearly absent, so the distance must exceed 20 and not
            // merely the 2 allowed for a match.
            EXPECT_GT(channelDistance(found, c.expected), 20)
                << found.red() << "," << found.green() << "," << found.blue();
        }
    }
}

TEST(ParadeScene, OnlyTheFirstFourCompanionsMarchAndAnArrivalJoinsAtOnce)
{
    const QSize size(1440, 900);
    const DesignMap map = designMap(QSizeF(size), paradeFrame(1, true, size).zoom);
    // A fifth picture changes nothing.
    EXPECT_EQ(renderFrame(paradeCanvas(1, true, false, 5), size),
              renderFrame(paradeCanvas(1, true, false, 4), size));
    // However many have arrived, each frame spreads them over the places for their number
    // (still, so no confetti falls over a probe).
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const QImage frame = renderFrame(paradeCanvas(1, true, false, n), size);
        const ParadeFrame v = paradeFrame(1, true, size);
        for (int i = 0; i < n; ++i) {
            // This repeats the hop that sets the companions apart, so it has to change together
            // with the scene. Still frames have v.P = 0, so companion 0 is not lifted, while
            // companion 1 gets -22 * |sin 1.3| = -21.2 and is probed at y 668.8 instead of 690.
            const double lift = -22 * std::abs(std::sin(1.3 * i + v.P));
            const QColor found = probe(frame, map, { paradePlace(i, n), 800 - 110 + lift });
            EXPECT_LE(channelDistance(found, kParadeCast[i]), 3)
                << i << ": " << found.red() << "," << found.green() << "," << found.blue();
        }
    }
}

TEST(ParadeScene, PartnerToneChangesOnlyTheBannerEdgeAndTheAvatarOnlyItself)
{
    const QSize size(1440, 900);
    for (const auto &[t, still] : { std::pair { 1.2, false },
                                    std::pair { 3.4, false },
                                    std::pair { 4.4, false },
                                    std::pair { 2.0, true } }) {
        SCOPED_TRACE(t);
        const ParadeFrame v = paradeFrame(t, still, size);
        const DesignMap map = designMap(QSizeF(size), v.zoom);
        const SceneCanvas with = paradeCanvas(t, still);
        const QImage normal = renderFrame(with, size);
        const QImage partner = renderFrame(paradeCanvas(t, still, true), size);
        if (v.u <= 0) {
            EXPECT_EQ(normal, partner); // no banner yet
        } else {
            // If the tone changed nothing at all, the check for changes outside the banner would
            // pass without testing anything, so a difference is required first.
            ASSERT_NE(normal, partner);
            const ParadeBanner ends = paradeBanner(4, v.D);
            // The allowed area follows the banner as it marches in and unrolls: its ends move with
            // v.D and its height grows with v.u. Fully unrolled and arrived it spans x 420 to
            // 1340, which is the banner from 430 to 1330 with a margin of 10.
            const QRect outside = differingOutside(
                normal,
                partner,
                { windowArea(map,
                             QRectF(QPointF(ends.left - 10, v.top - 10),
                                    QPointF(ends.right + 10, v.top + 232 * v.u + 20))) });
            EXPECT_TRUE(outside.isEmpty()) << outside.x() << "," << outside.y() << " "
                                           << outside.width() << "x" << outside.height();
        }
        SceneCanvas without = with;
        // Only the avatar is cleared in a copy of the same canvas, so every difference between the
        // two pictures comes from it.
        without.avatar = QImage();
        const QImage b = renderFrame(without, size);
        ASSERT_NE(normal, b);
        // The avatar's pose is its jump plus a marching bob, which v.pause scales down to nothing
        // round the jump. Lift is negative upwards, so the bob is subtracted. If the scene's bob
        // or tilt changes, the area computed here must follow, or the avatar will count as
        // painting outside it.
        const Jump pose { v.hop.lift - 26 * std::abs(std::sin(v.P)) * v.pause, v.hop.sx, v.hop.sy };
        const QRect outside = differingOutside(
            normal, b, actorArea(map, { v.D + 230, 830 }, 340, pose, 0.05 * std::sin(v.P)));
        EXPECT_TRUE(outside.isEmpty()) << outside.x() << "," << outside.y() << " "
                                       << outside.width() << "x" << outside.height();
    }
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(ParadeDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("parade", { 0.3, 1.6, 2.3, 2.5, 2.9, 3.0, 3.8, 4.1, 4.2, 4.3, 5.0, 5.2, 6.6 });
    expectFramesDependOnInputsAlone("parade", spreadOfTakesWithPartnerAt(3.4));
}

} // namespace
} // namespace df::scenes
