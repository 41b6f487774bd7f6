// The rain scene: the sky clearing, the umbrella's shelter and the bouncing drops, the colours it
// paints, what the avatar and the partner tone change, and frames that depend on their inputs
// alone.

#include "tests/scene_script.h"

#include <algorithm>
#include <cmath>
#include <df_scenes/rain.h>
#include <df_testkit/testkit.h>
#include <vector>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// The channel-wise median of a square of pixels around a window point.
QColor rainMedian(const QImage &image, QPoint centre, int side)
{
    // The three channels are gathered and judged apart, so the result can be a colour that no
    // single pixel has.
    std::vector<int> r, g, b;
    // Both ends are inclusive and side / 2 rounds down, so a side of 15 reads 7 pixels either way,
    // 15 by 15 in all; an even side would read one more than asked. Around (960, 8) the rows run
    // from 1 to 15, just inside the top of the picture.
    for (int y = centre.y() - side / 2; y <= centre.y() + side / 2; ++y) {
        for (int x = centre.x() - side / 2; x <= centre.x() + side / 2; ++x) {
            // Pixels beyond the picture are left out, so near an edge the median rests on fewer
            // values. The square must overlap the picture, as the median needs at least one value.
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            r.push_back(c.red());
            g.push_back(c.green());
            b.push_back(c.blue());
        }
    }
    // nth_element puts the middle value in its place without sorting the rest, and reorders the
    // vector. Thin streaks that cover less than half of the square can't move a median far, as
    // they would a mean.
    const auto median = [](std::vector<int> &v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return QColor(median(r), median(g), median(b));
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(RainFrame, TheSkyClearsAndTheRainEases)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        bool still;
        double clear;
        double rain;
        double vignette;
    };
    // The still row shows how the values hang together: with clear at 2/3, the rain is 1 - 0.8 *
    // 2/3 = 0.4667 and the vignette 0.5 - 0.32 * 2/3 = 0.2867. At full clearing the same sums give
    // 0.2 and 0.18.
    const Case cases[] = {
        { 0, false, 0, 1, 0.5 },
        { 4.4, false, 0, 1, 0.5 },
        { 6.2, false, 1, 0.2, 0.18 },
        { 1, true, 2.0 / 3, 0.4667, 0.2867 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const RainFrame v = rainFrame(c.t, c.still, size);
        // The expected values are rounded to four places, hence the 1e-4: 0.46667 against 0.4667
        // is 0.00003 off.
        EXPECT_NEAR(v.clear, c.clear, 1e-4);
        EXPECT_NEAR(v.rain, c.rain, 1e-4);
        EXPECT_NEAR(v.vignette, c.vignette, 1e-4);
    }
    // The drops stop bouncing between these two instants, and in still mode they don't bounce at 3
    // either, a time at which the moving scene is well before that end.
    EXPECT_TRUE(rainFrame(5.97, false, size).bounce);
    EXPECT_FALSE(rainFrame(5.9751, false, size).bounce);
    EXPECT_FALSE(rainFrame(3, true, size).bounce);
    const RainFrame still = rainFrame(0.5, true, size);
    EXPECT_NEAR(still.ax, 330, 1e-9);
    EXPECT_EQ(still.o, 1);
}

TEST(RainFrame, TheUmbrellaSheltersOnlyTheStreetBelowIt)
{
    const QSizeF size(1440, 900);
    // Shelter at (660, 500) begins between these two instants, so the same point is tried with
    // both values of open.
    const double before = rainFrame(1.74, false, size).open;
    const double after = rainFrame(1.76, false, size).open;
    struct Case
    {
        double x;
        double y;
        double open;
        bool sheltered;
    };
    // The points straddle the borders of the shelter: y must be greater than 190, and x must lie
    // strictly between 80 and 1240, which is 580 either side of the canopy's middle at 660.
    const Case cases[] = {
        { 660, 191, after, true },      { 660, 190, after, false },
        { 660, 500, before, false },    { 660, 500, after, true },
        { 1240, 490, after, false },    { 1239, 490, after, true },
        { 80, 190 + 60, after, false }, { 660, 500, rainFrame(1.4, false, size).open, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " open " << c.open);
        EXPECT_EQ(rainSheltered(c.x, c.y, c.open), c.sheltered);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(RainScene, ProbesFindTheSkyAndTheCanopy)
{
    const QImage first = renderFrame(scriptCanvas("rain", 0), QSize(1920, 1080));
    const QColor sky = rainMedian(first, QPoint(960, 8), 15);
    EXPECT_LE(channelDistance(sky, QColor(111, 138, 163)), 3)
        << sky.red() << "," << sky.green() << "," << sky.blue();
    // Both probes look at the same point and moment; the last field turns the partner tone on, so
    // the difference in colour comes from that alone.
    const Probe probes[] = {
        { 3, false, { 600, 250 }, QColor(241, 174, 81), 3 },
        { 3, false, { 600, 250 }, QColor(229, 91, 119), 3, true },
    };
    expectProbes("rain", rainFrame, probes);
}

TEST(RainScene, PartnerToneChangesOnlyTheCanopyAndTheAvatarOnlyItself)
{
    const std::initializer_list<Moment> moments
        = { { 1.0, false }, { 2.4, false }, { 4.7, false }, { 1.0, true } };
    expectChangesOnlyInside(
        "rain",
        Change::Partner,
        moments,
        rainFrame,
        [](const RainFrame &v, const DesignMap &map, const Moment &) {
            if (v.o <= 0)
                return QList<QRectF>(); // the umbrella is still closed
            // The box grows with the opening. At v.o = 1 it runs from x 140 to 1180 and from y 85
            // to 340, and windowArea adds its margin after mapping it to the window.
            const double C = 520 * v.o;
            const double F = 150 * v.o;
            return QList<QRectF> { windowArea(
                map, QRectF(QPointF(660 - C, 190 - 0.7 * F), QPointF(660 + C, 190 + F))) };
        });
    expectChangesOnlyInside("rain",
                            Change::NoAvatar,
                            moments,
                            rainFrame,
                            [](const RainFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { v.ax, 800 }, 340, v.hop, v.rot);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(RainDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The sweep adds the tenths of a second itself, so 1.45, 1.74, 1.76 and 5.975 are the instants
    // this list brings in; they sit close to the changes tested above.
    expectCleanSweep("rain",
                     { 0.2, 1.4, 1.45, 1.74, 1.76, 2, 2.2, 2.8, 3.6, 4.4, 4.6, 5.975, 6.2 });
    expectFramesDependOnInputsAlone("rain", spreadOfTakesWithPartnerAt(3.4));
}

} // namespace
} // namespace df::scenes
