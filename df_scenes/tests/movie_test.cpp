// The movie scene: the opening, the countdown leader and its digit, the colours it paints under
// the beam, what the avatar and the partner tone change, and frames that depend on their inputs
// alone.

#include "tests/scene_script.h"

#include <QFontMetricsF>
#include <cmath>
#include <cstring>
#include <df_scenes/movie.h>
#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The texts that reach the painter, in order.
QStringList movieTexts(const std::vector<PaintOp> &ops)
{
    QStringList texts;
    for (const PaintOp &op : ops) {
        // Shapes and images are skipped, so a test can look for a digit without knowing what is
        // painted around it.
        if (op.kind == PaintOp::Kind::Text)
            texts << op.text;
    }
    return texts;
}

// ---- Frame values ------------------------------------------------------------------------------

TEST(MovieFrame, TheCurtainsOpenAndTheFilmStarts)
{
    const QSizeF size(1440, 900);
    struct Case
    {
        double t;
        double curtain;
        double f;
    };
    // Each curtain covers 500 of the 1000 units between 220 and 1220, so closed they meet at 720;
    // open, 96 remain on each side. f goes from 0 to 1 between 3.25 s and 3.5 s.
    const Case cases[]
        = { { 0, 500, 0 }, { 0.5, 500, 0 }, { 2, 96, 0 }, { 3.25, 96, 0 }, { 3.5, 96, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const MovieFrame v = movieFrame(c.t, false, size);
        EXPECT_NEAR(v.curtain, c.curtain, 1e-9);
        EXPECT_NEAR(v.f, c.f, 1e-12);
    }
    // Still values at two times differ only in the zoom.
    MovieFrame early = movieFrame(0.5, true, size);
    const MovieFrame late = movieFrame(2.5, true, size);
    EXPECT_NE(early.zoom, late.zoom);
    // With the zoom made equal, the remaining fields can be compared byte for byte.
    early.zoom = late.zoom;
    // The comparison runs in pieces because the bytes between the leader flag and the digit may be
    // padding with no defined value. The first piece relies on T being the first member, and a new
    // field between leader and wedge would need a check of its own.
    EXPECT_EQ(std::memcmp(&early.T, &late.T, offsetof(MovieFrame, leader)), 0);
    EXPECT_EQ(early.leader, late.leader);
    EXPECT_EQ(std::memcmp(&early.digit, &late.digit, sizeof(int)), 0);
    EXPECT_EQ(
        std::memcmp(&early.wedge, &late.wedge, sizeof(MovieFrame) - offsetof(MovieFrame, wedge)),
        0);
    EXPECT_FALSE(late.leader);
    EXPECT_EQ(late.flicker, 1);
}

TEST(MovieFrame, TheLeaderCountsThreeTwoOneUntilTheFilmStarts)
{
    const QSizeF size(1440, 900);
    // It comes once the opening passes 0.6, at about 1.304 s.
    double first = -1;
    // The scan goes in steps of half a millisecond and stops at the first hit, well within the
    // tolerance of 0.002. If the leader never comes, first stays -1 and the check fails.
    for (double t = 1.0; t <= 2; t += 0.0005) {
        if (movieFrame(t, false, size).leader) {
            first = t;
            break;
        }
    }
    EXPECT_NEAR(first, 1.304, 0.002);
    struct Case
    {
        double t;
        bool still;
        bool leader;
        int digit;
    };
    // The count divides the 1.25 s from 2 to 3.25 into thirds, so the digit changes at about
    // 2.4167 s and 2.8333 s. The 1e-9 offsets test both sides of the first change. The 3 already
    // stands before the count begins, and 3.25 s itself still belongs to the leader.
    const Case cases[] = {
        { 1.5, false, true, 3 },
        { 2 + 1.25 / 3 - 1e-9, false, true, 3 },
        { 2 + 1.25 / 3 + 1e-9, false, true, 2 },
        { 2 + 2.5 / 3 + 1e-9, false, true, 1 },
        { 3.25, false, true, 1 },
        { 3.26, false, false, 0 },
        { 2.5, true, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << (c.still ? " still" : ""));
        const MovieFrame v = movieFrame(c.t, c.still, size);
        EXPECT_EQ(v.leader, c.leader);
        const QStringList texts = movieTexts(recordFrame(scriptCanvas("movie", c.t, c.still)));
        const bool digitShown = texts.contains(QString::number(c.digit));
        if (c.leader) {
            EXPECT_EQ(v.digit, c.digit);
            EXPECT_TRUE(digitShown) << texts.join('|').toStdString();
        } else {
            // Without a leader the table's digit of 0 says nothing, so each of the three digits is
            // ruled out by itself.
            for (const char *d : { "1", "2", "3" })
                EXPECT_FALSE(texts.contains(QLatin1String(d))) << d;
        }
    }
    EXPECT_EQ(movieFrame(3.25, false, size).wedge, 0);
}

TEST(MovieFrame, TheDigitIsHeavyLargeAndCentredOnTheScreen)
{
    // One time for each digit: 3 at 1.6 s, 2 at 2.5 s and 1 at 3.0 s.
    for (const double t : { 1.6, 2.5, 3.0 }) {
        SCOPED_TRACE(t);
        const MovieFrame v = movieFrame(t, false, QSizeF(1440, 900));
        const QString expected = QString::number(v.digit);
        SceneCanvas canvas = scriptCanvas("movie", t);
        canvas.font = QStringLiteral("DejaVu Sans");
        // Without this flag the test would pass when no digit is painted, because the checks in
        // the loop would never run.
        bool found = false;
        for (const PaintOp &op : recordFrame(canvas)) {
            if (op.kind != PaintOp::Kind::Text || op.text != expected)
                continue;
            found = true;
            EXPECT_EQ(op.font.pixelSize(), 220);
            EXPECT_EQ(op.font.weight(), QFont::Weight(800));
            EXPECT_EQ(op.font.family(), canvas.font);
            // The line's box, from its baseline: centred on the screen's middle.
            const QFontMetricsF metrics(op.font);
            // The recorded origin is the left end of the baseline, so the top of the box lies one
            // ascent above it.
            const QRectF box(op.origin.x(),
                             op.origin.y() - metrics.ascent(),
                             metrics.horizontalAdvance(op.text),
                             metrics.ascent() + metrics.descent());
            // Both points go through the operation's own transform, so the distance is measured in
            // painted pixels and the camera's zoom shifts both alike.
            const QPointF centre = op.transform.map(box.center());
            const QPointF middle = op.transform.map(QPointF(720, 355));
            EXPECT_NEAR(centre.x(), middle.x(), 1.5);
            EXPECT_NEAR(centre.y(), middle.y(), 1.5);
        }
        EXPECT_TRUE(found);
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(MovieScene, ProbesFindCurtainLeaderWedgeAndScreen)
{
    // The point at x 239.4 lies in the left curtain, which reaches from 220 to 720 when closed. At
    // 2.5 s that curtain ends at 316, so x 400 and x 900 both lie on the open screen, where they
    // must show different colours.
    const Probe probes[] = {
        { 0, false, { 239.4, 400 }, QColor(142, 42, 74) },
        { 0, false, { 239.4, 400 }, QColor(154, 36, 64), 2, true },
        { 2.5, false, { 400, 200 }, QColor(230, 217, 195) },
        { 2.5, false, { 900, 200 }, QColor(197, 184, 163) },
        { 0.5, true, { 330, 140 }, QColor(255, 255, 231) },
    };
    expectProbes("movie", movieFrame, probes);
}

TEST(MovieScene, PartnerToneChangesOnlyTheSideCurtains)
{
    expectChangesOnlyInside(
        "movie",
        Change::Partner,
        { { 0.3, false }, { 1.2, false }, { 1.0, true } },
        movieFrame,
        [](const MovieFrame &v, const DesignMap &map, const Moment &) {
            // The two areas follow the curtains' current width. At 0.3 s they meet at 720 and
            // cover the whole opening, while at 1.2 s they are moving apart, so a change to the
            // screen between them would be caught.
            return QList<QRectF> {
                windowArea(map, QRectF(QPointF(220, 80), QPointF(220 + v.curtain, 640))),
                windowArea(map, QRectF(QPointF(1220 - v.curtain, 80), QPointF(1220, 640))),
            };
        });
}

TEST(MovieScene, TheAvatarPaintsOnlyItself)
{
    expectChangesOnlyInside("movie",
                            Change::NoAvatar,
                            { { 1.0, false }, { 4.7, false }, { 2.0, true } },
                            movieFrame,
                            [](const MovieFrame &v, const DesignMap &map, const Moment &) {
                                // The area is built from this frame's hop and lean, so it follows
                                // the avatar as it moves.
                                return actorArea(map, { 330, 900 }, 330, v.hop, v.lean);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(MovieDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    // The times include the moments where the picture switches: the leader's arrival near 1.304,
    // both digit changes, the last leader frame at 3.25 and the first one without it at 3.26.
    expectCleanSweep("movie",
                     { 0.5, 1.304, 2.0, 2.4167, 2.8333, 3.25, 3.26, 3.5, 4.3, 4.55, 5.75, 6.6 });
    expectFramesDependOnInputsAlone("movie");
}

} // namespace
} // namespace df::scenes
