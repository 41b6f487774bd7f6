// The puzzle scene: the landing order and its timing, the seams closing, the colours it paints,
// what the avatar and the partner tone change, and frames that depend on their inputs alone.

#include "tests/scene_script.h"

#include <cmath>
#include <df_scenes/puzzle.h>
#include <df_testkit/testkit.h>
#include <vector>

namespace df::scenes {
namespace {

using namespace df::scenes::testing;

// ---- Frame values ------------------------------------------------------------------------------

TEST(PuzzleFrame, PiecesLandInTheirOrderAndOvershoot)
{
    const QSizeF size(1440, 900);
    const int pieces[kPuzzlePieces] = { 5, 0, 10, 3, 6, 8, 1, 11, 4, 9, 2, 7 };
    for (int i = 0; i < kPuzzlePieces; ++i) {
        SCOPED_TRACE(i);
        const PuzzleLanding landing = puzzleLanding(i);
        EXPECT_EQ(landing.piece, pieces[i]);
        EXPECT_NEAR(landing.start, i < 11 ? 0.45 + 0.19 * i : 2.55, 1e-12);
        const double h = landing.start;
        // Before its landing a piece waits at its offset; l reaches 1 after 0.2296 s (to four
        // places) and overshoots, and it is home at the end of its 0.62 s.
        const PuzzlePiece before = puzzleFrame(h, false, size).pieces[i];
        EXPECT_NEAR(before.l, 0, 1e-12);
        EXPECT_LT(puzzleFrame(h + 0.2295, false, size).pieces[i].l, 1);
        const PuzzlePiece over = puzzleFrame(h + 0.2297, false, size).pieces[i];
        EXPECT_GE(over.l, 1);
        EXPECT_EQ(over.drift, 0); // no float once l reaches 1
        const PuzzlePiece home = puzzleFrame(h + 0.62, false, size).pieces[i];
        EXPECT_NEAR(home.centre.x(), puzzleCell(pieces[i]).x(), 1e-9);
        EXPECT_NEAR(home.centre.y(), puzzleCell(pieces[i]).y(), 1e-9);
        EXPECT_EQ(home.spin, 0);
    }
    // The last piece rises from below the board; only its float moves it off (670, 790).
    const PuzzlePiece last = puzzleFrame(2.55, false, size).pieces[11];
    EXPECT_NEAR(last.centre.x(), 670, 1e-9);
    EXPECT_NEAR(last.centre.y() - last.drift, 790, 1e-9);
    EXPECT_EQ(puzzleCell(0), QPointF(490, 210));
    EXPECT_EQ(puzzleCell(11), QPointF(1150, 530));
}

TEST(PuzzleFrame, SeamsCloseAndStillHoldsTheFinishedBoard)
{
    const QSizeF size(1440, 900);
    const std::pair<double, double> snaps[] = { { 3.15, 0 }, { 3.325, 0.5 }, { 3.5, 1 }, { 6, 1 } };
    for (const auto &[t, snap] : snaps)
        EXPECT_NEAR(puzzleFrame(t, false, size).snap, snap, 1e-12) << t;
    const PuzzleFrame still = puzzleFrame(0.5, true, size);
    EXPECT_EQ(still.snap, 1);
    EXPECT_NEAR(still.ax, 220, 1e-9);
    EXPECT_EQ(still.rot, 0);
    for (const PuzzlePiece &p : still.pieces)
        EXPECT_EQ(p.centre, puzzleCell(p.g));
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(PuzzleScene, TheSeamShowsUntilTheBoardCloses)
{
    const QColor picture(210, 172, 219);
    const Probe probes[] = {
        { 1, true, { 1040, 600 }, picture, 3 },
        { .t = 3.3, .still = false, .design = { 1040, 600 }, .expected = picture, .apart = 20 },
    };
    expectProbes("puzzle", puzzleFrame, probes);
}

bool puzzleNearMotif(QPointF at)
{
    for (int i = 0; i < 9; ++i) {
        const QPointF motif(440 + 760 * sceneRandom(i, 4), 170 + 400 * sceneRandom(i, 5));
        if (std::abs(at.x() - motif.x()) < 40 && std::abs(at.y() - motif.y()) < 40)
            return true;
    }
    return false;
}

TEST(PuzzleScene, NoHairlineBetweenClosedPieces)
{
    // Across every inner seam of the closed board the picture runs smoothly: a pixel on the seam
    // is the mean of its neighbours two pixels either side, within the gradient's own step. The
    // message's box in the middle and the motifs are left out.
    struct Seam
    {
        QPointF design;
        QPoint across; // one device pixel across the seam
    };
    std::vector<Seam> seams;
    for (const double x : { 600.0, 820.0, 1040.0 }) {
        for (const double y : { 140.0, 160.0, 575.0, 598.0 })
            seams.push_back({ { x, y }, { 1, 0 } });
    }
    for (const double y : { 290.0, 450.0 }) {
        for (const double x : { 400.0, 440.0, 1200.0, 1240.0 })
            seams.push_back({ { x, y }, { 0, 1 } });
    }
    for (const QSize size : { QSize(1920, 1080), QSize(1333, 777) }) {
        SCOPED_TRACE(size.width());
        const QImage frame = renderFrame(scriptCanvas("puzzle", 0.5, true), size);
        const DesignMap map = designMap(QSizeF(size), puzzleFrame(0.5, true, size).zoom);
        for (const Seam &seam : seams) {
            if (puzzleNearMotif(seam.design))
                continue;
            const QPointF at = map.toWindow(seam.design);
            const QPoint centre(int(at.x()), int(at.y()));
            for (const int step : { -1, 0, 1 }) {
                const QPoint p = centre + step * seam.across;
                const QColor here = frame.pixelColor(p);
                const QColor before = frame.pixelColor(p - 2 * seam.across);
                const QColor after = frame.pixelColor(p + 2 * seam.across);
                const QColor mean((before.red() + after.red()) / 2,
                                  (before.green() + after.green()) / 2,
                                  (before.blue() + after.blue()) / 2);
                EXPECT_LE(channelDistance(here, mean), 2)
                    << seam.design.x() << "," << seam.design.y() << " step " << step;
            }
        }
    }
}

TEST(PuzzleScene, PartnerToneChangesOnlyTheMotifs)
{
    expectChangesOnlyInside("puzzle",
                            Change::Partner,
                            { { 3.6, false }, { 1.0, true } },
                            puzzleFrame,
                            [](const PuzzleFrame &, const DesignMap &map, const Moment &) {
                                QList<QRectF> motifs;
                                for (int i = 0; i < 9; ++i) {
                                    const double x = 440 + 760 * sceneRandom(i, 4);
                                    const double y = 170 + 400 * sceneRandom(i, 5);
                                    motifs << windowArea(map, QRectF(x - 30, y - 30, 60, 60));
                                }
                                return motifs;
                            });
}

TEST(PuzzleScene, TheAvatarPaintsOnlyItself)
{
    expectChangesOnlyInside("puzzle",
                            Change::NoAvatar,
                            { { 0.8, false }, { 2.8, false }, { 4.5, false }, { 2.0, true } },
                            puzzleFrame,
                            [](const PuzzleFrame &v, const DesignMap &map, const Moment &) {
                                return actorArea(map, { v.ax, 840 }, 340, v.hop, v.rot);
                            });
}

// ---- A frame depends on its inputs alone -------------------------------------------------------

TEST(PuzzleDeterminism, EveryFrameIsCleanAndTheSameInAnyOrder)
{
    expectCleanSweep("puzzle", { 0.45, 0.95, 2.55, 2.7796, 3.15, 3.2, 3.5, 4.3, 5.6, 6.2 });
    expectFramesDependOnInputsAlone("puzzle",
                                    { { 0.6, false, false },
                                      { 1.7, false, true },
                                      { 2.7, false, false },
                                      { 3.3, false, true },
                                      { 1.0, true, true },
                                      { 5.8, false, false } });
}

} // namespace
} // namespace df::scenes
