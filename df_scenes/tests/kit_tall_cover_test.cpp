// Tall shapes filled by the scene kit where a clip cuts them, where Qt fills them instead, where
// several are filled together and where later paint covers them: the same pixels as filled
// alone, or as Qt's fill.

#include "src/kit_tall_shapes.h"
#include "tests/kit_tall_shapes_support.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <limits>
#include <vector>

namespace df::scenes {
namespace {

using df::testing::largestDifference;
using tall_testing::canvasImage;
using tall_testing::painted;
using tall_testing::polygon;

// Under a clip of one curved path (a rounded card, an oval) a fill, a shade and added light are
// cut as Qt cuts them: within a few levels along a straight stretch of the clip's edge and
// inside it, and, as for any curve, more at a few pixels where Qt flattens the clip's bends more
// coarsely. A second fill under the same clip is cut alike.
TEST(TallShape, CutByARoundedClipAsQtCutsIt)
{
    // The card's left side stands at x 40.5, halfway through a pixel column, and with corners of
    // radius 14 it runs straight from y 44.25 to 186.25. The area from (20, 60), 60 wide and 100
    // high, thus holds a stretch of that side and no bend.
    QPainterPath card;
    card.addRoundedRect(QRectF(40.5, 30.25, 230, 170), 14, 14);
    QPainterPath oval;
    oval.addEllipse(QRectF(60, 20, 200, 200));
    // Reaches past both sides of either clip. Between x 20 and 80 it spans more than rows 60 to
    // 160, so in the card's close area the clip alone decides where paint ends.
    const QPainterPath band
        = polygon({ { -20, 60 }, { 340, 20 }, { 340, 150 }, { 160, 250 }, { -20, 160 } });
    QLinearGradient down(QPointF(0, 20), QPointF(0, 220));
    down.setColorAt(0, QColor(240, 120, 90, 220));
    down.setColorAt(1, QColor(90, 60, 200, 160));
    struct Case
    {
        const char *name;
        QPainterPath clip;
        QTransform transform;
        QRect close; // where the clip's edge runs straight, or inside it
        std::function<bool(QPainter &)> kit;
        std::function<void(QPainter &)> qt;
    };
    const QColor paint = rgb(0xE889A8, 0.85);
    // The turned case scales and rotates about (160, 120), the oval's own centre, so the oval
    // stays in place with half-axes of 110 and 90. The farthest corner of its close area is 50
    // from that centre, well inside the clip.
    const Case cases[] = {
        { "a translucent band under a rounded card",
          card,
          QTransform(),
          QRect(20, 60, 60, 100),
          [&](QPainter &p) { return fillTallShape(p, band, paint); },
          [&](QPainter &p) { p.fillPath(band, paint); } },
        { "scaled and turned, under an oval",
          oval,
          QTransform().translate(160, 120).rotate(12).scale(1.1, 0.9).translate(-160, -120),
          QRect(130, 100, 60, 60),
          [&](QPainter &p) { return fillTallShape(p, band, QColor(30, 160, 120)); },
          [&](QPainter &p) { p.fillPath(band, QColor(30, 160, 120)); } },
        { "added light",
          card,
          QTransform(),
          QRect(20, 60, 60, 100),
          [&](QPainter &p) {
              // Set inside the callback rather than beside the transform, so the kit and Qt each
              // switch to adding on their own painter.
              p.setCompositionMode(QPainter::CompositionMode_Plus);
              return fillTallShape(p, band, rgb(0xFFF4DC, 0.4));
          },
          [&](QPainter &p) {
              p.setCompositionMode(QPainter::CompositionMode_Plus);
              p.fillPath(band, rgb(0xFFF4DC, 0.4));
          } },
        { "a gradient down",
          oval,
          QTransform(),
          QRect(130, 100, 60, 60),
          [&](QPainter &p) { return shadeTallShapeDown(p, band, down); },
          [&](QPainter &p) { p.fillPath(band, down); } },
    };
    const QImage ground = canvasImage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        const QImage kit = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            // Set after the transform, so the clip is scaled and turned together with the band.
            p.setClipPath(c.clip);
            // Twice: the second is cut by the clip as the first was.
            handled = c.kit(p) && c.kit(p);
        });
        // If the kit declined, its picture would lack the shape, and the differences measured
        // below would say nothing about how it cuts.
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            p.setClipPath(c.clip);
            c.qt(p);
            c.qt(p);
        });
        // Two limits: 3 levels in the close area, where both sides should find the same edge, and
        // 24 over the whole picture, which leaves room for the clip's bends.
        EXPECT_LE(largestDifference(kit.copy(c.close), qt.copy(c.close)), 3);
        EXPECT_LE(largestDifference(kit, qt), 24);
        // The same two fills without the clip. A kit that ignored the clip would reproduce this
        // picture, and one that painted nothing would leave the ground.
        const QImage unclipped = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            c.kit(p);
            c.kit(p);
        });
        // Clipped, it lays less than unclipped, and more than nothing.
        EXPECT_NE(kit, unclipped);
        EXPECT_NE(kit, ground);
    }
}

// Each case spoils one condition and expects fillTallShape to return false with no pixel touched.
// A caller that then hands the path to Qt would otherwise paint parts of a translucent shape
// twice.
TEST(TallShape, LeavesOtherShapesAndCanvasesToQt)
{
    // Spans rows 10 to 220, so in the cases that use it the height is no reason to decline; only
    // the painter's state or the image format is.
    const QPainterPath tall = polygon({ { 10, 10 }, { 100, 200 }, { 20, 220 } });
    // Curves in more than one contour: flat, their parts might overlap otherwise.
    QPainterPath curved;
    curved.moveTo(10, 10);
    curved.cubicTo(100, 0, 100, 200, 20, 220);
    curved.closeSubpath();
    curved.addEllipse(QRectF(120, 20, 60, 200));
    struct Case
    {
        const char *name;
        QPainterPath path;
        std::function<void(QPainter &)> setUp;
        // Cases that give no format get premultiplied ARGB, the one the fills in the other tests
        // are accepted on.
        QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    };
    // The short triangle covers only rows 10 to 40 and is declined under the default least height,
    // since no fourth argument is passed here.
    const Case cases[] = {
        { "curves in two contours", curved, [](QPainter &) {} },
        { "a short shape", polygon({ { 10, 10 }, { 100, 30 }, { 20, 40 } }), [](QPainter &) {} },
        { "a clipped canvas", tall, [](QPainter &p) { p.setClipRect(0, 0, 50, 50); } },
        { "no antialiasing",
          tall,
          [](QPainter &p) { p.setRenderHint(QPainter::Antialiasing, false); } },
        { "another blend",
          tall,
          [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); } },
        { "another image format", tall, [](QPainter &) {}, QImage::Format_RGB32 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Converted before painting, so the painter works on the format under test and the
        // comparison at the end is between two images of that same format.
        const QImage before = canvasImage().convertToFormat(c.format);
        // Starts as the wrong answer, so the check fails if the callback never runs.
        bool handled = true;
        const QImage after = painted(
            [&](QPainter &p) {
                c.setUp(p);
                handled = fillTallShape(p, c.path, QColor(255, 0, 0));
            },
            before);
        EXPECT_FALSE(handled);
        EXPECT_EQ(after, before);
    }
}

TEST(TallShape, ABandCoversWholeTheRowsBelowItsRidge)
{
    // On a 320 x 240 canvas. A band rises from below the canvas left of it, runs its ridge
    // rightwards past its right side and falls back below it.
    constexpr int kNone = std::numeric_limits<int>::max();
    // Both feet are at y 260, 20 below the canvas, so the closing edge stays out of sight. Whether
    // the sides do too depends on the first and last ridge points.
    const auto band = [](std::initializer_list<QPointF> ridge) {
        QPainterPath path;
        path.moveTo(-40, 260);
        for (const QPointF &point : ridge)
            path.lineTo(point);
        path.lineTo(360, 260);
        path.closeSubpath();
        return path;
    };
    // The lowest ridge corner is at y 140.3, which cuts through row 140, so row 141 is the first
    // covered whole. Scaled by 1.5 and moved up 30 it falls at 180.45, which gives 181.
    const QPainterPath hills = band({ { -40, 120 }, { 80, 90 }, { 170, 140.3 }, { 360, 60 } });
    QPainterPath curved;
    curved.moveTo(-40, 260);
    curved.lineTo(-40, 120);
    curved.cubicTo(100, 50, 200, 150, 360, 60);
    curved.lineTo(360, 260);
    curved.closeSubpath();
    struct Case
    {
        const char *name;
        QPainterPath path;
        std::function<void(QPainter &)> setUp;
        // The first row expected to be covered whole, the canvas height when the ridge dips below
        // it, or kNone when the shape or canvas gives no answer.
        int row;
    };
    // The row comes from the ridge's corners, even those off the canvas. In "lowest at its ends"
    // the ridge is no lower than about y 160 on the canvas, yet the corner at (-40, 200) makes the
    // answer 200. That may name too few rows but never one that is partly bare.
    const Case cases[] = {
        { "hills", hills, [](QPainter &) {}, 141 },
        { "lowest at its ends", band({ { -40, 200 }, { 100, 50 }, { 360, 180.0 } }), {}, 200 },
        { "scaled and moved",
          hills,
          [](QPainter &p) { p.setTransform(QTransform(2, 0, 0, 1.5, -20, -30)); },
          181 },
        { "lowest below the canvas", band({ { -40, 100 }, { 360, 250 } }), {}, 240 },
        { "a ridge ending inside", band({ { -40, 100 }, { 300, 100 } }), {}, kNone },
        { "a ridge starting inside", band({ { 20, 100 }, { 360, 100 } }), {}, kNone },
        { "a ridge turning back",
          band({ { -40, 100 }, { 200, 120 }, { 150, 110 }, { 360, 100 } }),
          {},
          kNone },
        { "a bottom within the canvas",
          polygon({ { -40, 230 }, { -40, 100 }, { 360, 100 }, { 360, 260 } }),
          {},
          kNone },
        { "a curve", curved, {}, kNone },
        { "two contours",
          [&] {
              // A path fills by the odd-even rule unless told otherwise, so two equal contours
              // cancel out and cover nothing, although each alone would cover from row 141.
              QPainterPath two = hills;
              two.addPath(hills);
              return two;
          }(),
          {},
          kNone },
        { "a clipped canvas", hills, [](QPainter &p) { p.setClipRect(0, 0, 320, 200); }, kNone },
        { "a faded canvas", hills, [](QPainter &p) { p.setOpacity(0.5); }, kNone },
        { "another blend",
          hills,
          [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Plus); },
          kNone },
        { "a turned canvas", hills, [](QPainter &p) { p.rotate(1); }, kNone },
        { "a mirrored canvas",
          hills,
          [](QPainter &p) { p.setTransform(QTransform(-1, 0, 0, 1, 320, 0)); },
          kNone },
    };
    // Has to be opaque: only then does a wholly covered pixel take exactly this colour, whatever
    // the ground was.
    const QColor opaque(20, 30, 72);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int row = 0;
        const QImage filled = painted([&](QPainter &p) {
            // Cases written with {} hold an empty std::function, and calling one would throw.
            if (c.setUp)
                c.setUp(p);
            // Asked once the transform, clip, opacity and blend are set, because the answer
            // depends on them as well as on the path.
            row = rowsCoveredFrom(p, c.path);
            if (row != kNone)
                fill(p, c.path, opaque);
        });
        EXPECT_EQ(row, c.row);
        // Every pixel of the rows it names is the band's colour, whoever fills it.
        if (row != kNone && row < filled.height()) {
            // Skipped for kNone, where nothing was filled, and for row 240, which is a valid
            // answer but leaves no rows to look at.
            const QImage whole = filled.copy(0, row, filled.width(), filled.height() - row);
            QImage expected = whole;
            expected.fill(opaque);
            EXPECT_EQ(whole, expected);
        }
    }
}

// Filling together may change how the work is done but not the result: the pixels must be equal,
// not just close, to those of separate calls in list order.
TEST(TallShape, ShapesFilledTogetherComeOutAsEachAfterTheOther)
{
    // 400 rows come a few bands at a time; the shapes overlap, start and end on other rows, and
    // one is curved.
    QPainterPath puff;
    puff.addEllipse(QRectF(30.5, 20.2, 130, 330.4));
    // Order shows in the result: the opaque fourth shape hides what the first three laid beneath
    // it. The last colour is fully transparent, so its shape must be accepted and yet leave no
    // trace.
    const std::vector<Filled> fills = {
        { polygon({ { 20, 5 }, { 80, 5 }, { 300, 395 }, { 40, 395 } }), QColor(255, 255, 255, 26) },
        { polygon({ { 200, 30 }, { 260, 30 }, { 150, 380 }, { 60, 380 } }),
          QColor(255, 255, 255, 26) },
        { puff, QColor(200, 40, 90, 200) },
        { polygon({ { 0, 200 }, { 320, 210 }, { 320, 260 }, { 0, 250 } }), QColor(20, 30, 72) },
        { polygon({ { 100, 100 }, { 110, 100 }, { 110, 300 } }), QColor(0, 0, 0, 0) },
    };
    const auto oneAfterAnother = [&](QPainter &p) {
        for (const Filled &each : fills)
            fillTallShape(p, each.path, each.colour, 4);
    };
    struct Case
    {
        const char *name;
        // Takes the drawing as a callback so that a case can keep objects alive around it; the
        // covers below work only while they exist.
        std::function<void(QPainter &, const std::function<void(QPainter &)> &)> around;
    };
    const Case cases[] = {
        { "upright", [](QPainter &p, const auto &draw) { draw(p); } },
        { "turned and faded",
          [](QPainter &p, const auto &draw) {
              // Turns and scales about (160, 200), the middle of this 320 x 400 canvas, which
              // keeps the shapes largely on it.
              p.translate(160, 200);
              p.rotate(7);
              p.scale(0.9, 1.1);
              p.translate(-160, -200);
              p.setOpacity(0.7);
              draw(p);
          } },
        { "under covers",
          [](QPainter &p, const auto &draw) {
              // Both are locals that last until draw returns. Together they leave out rows 330
              // down and the block of columns 70 to 219 in rows 120 to 209.
              const CoveredLater rows(p, 330);
              const CoveredLater pixels(p, QRect(70, 120, 150, 90));
              draw(p);
          } },
    };
    const QImage before = canvasImage(QSize(320, 400));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected = painted([&](QPainter &p) { c.around(p, oneAfterAnother); }, before);
        bool together = false;
        const QImage got = painted(
            [&](QPainter &p) {
                c.around(p, [&](QPainter &q) { together = fillTallShapes(q, fills, 4); });
            },
            before);
        EXPECT_TRUE(together);
        EXPECT_EQ(got, expected);
        // Without this, two runs that both painted nothing would count as equal.
        EXPECT_NE(got, before);
    }
}

// All or nothing: one unsuitable shape makes the whole call return false before any pixel changes,
// so the caller can still draw the full list another way without laying the first shapes twice.
TEST(TallShape, ShapesThatCannotAllBeFilledTogetherAreLeftAlone)
{
    // The first triangle is 225 rows high, the second only 2, below the 4 passed to the call.
    const std::vector<Filled> tallAndShort = {
        { polygon({ { 20, 5 }, { 80, 5 }, { 300, 230 } }), QColor(255, 255, 255, 26) },
        { polygon({ { 20, 100 }, { 80, 100 }, { 60, 102 } }), QColor(255, 255, 255, 26) },
    };
    // Only the first, tall shape, so the two cases using it are declined for the painter's state
    // alone.
    const std::vector<Filled> tall(tallAndShort.begin(), tallAndShort.begin() + 1);
    struct Case
    {
        const char *name;
        const std::vector<Filled> &fills;
        std::function<void(QPainter &)> set;
    };
    const Case cases[] = {
        { "one too short", tallAndShort, [](QPainter &) {} },
        { "clipped", tall, [](QPainter &p) { p.setClipRect(QRect(10, 10, 100, 100)); } },
        { "adding",
          tall,
          [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Plus); } },
    };
    const QImage before = canvasImage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool together = true;
        const QImage got = painted(
            [&](QPainter &p) {
                c.set(p);
                together = fillTallShapes(p, c.fills, 4);
            },
            before);
        EXPECT_FALSE(together);
        EXPECT_EQ(got, before);
    }
}

// The expected picture is the uncovered drawing with the original ground copied back over the area
// left out. A fill that spared too little or too much would differ from it.
TEST(TallShape, FillsUnderACoverLeaveOutOnlyWhatItCovers)
{
    // 400 rows of 320 pixels come a few bands at a time.
    const QImage before = canvasImage(QSize(320, 400));
    // The two ellipses overlap; winding fill keeps the overlap solid where the odd-even rule would
    // cut a hole.
    QPainterPath puffs;
    puffs.setFillRule(Qt::WindingFill);
    puffs.addEllipse(QRectF(30.5, 20.2, 130, 330.4));
    puffs.addEllipse(QRectF(90.1, 150.7, 150, 130));
    const QPainterPath ray = polygon({ { 160, 10 }, { 300, 390 }, { 250, 395 } });
    const QPainterPath beam = polygon({ { 200, 20 }, { 310, 40 }, { 60, 380 }, { 20, 360 } });
    // Starts at row 300, so under a cover from row 233 it must vanish entirely.
    const QPainterPath below = polygon({ { 10, 300 }, { 200, 310 }, { 100, 390 } });
    QLinearGradient sky(QPointF(0, 0), QPointF(300, 90));
    sky.setColorAt(0, QColor(20, 40, 220, 200));
    sky.setColorAt(1, QColor(240, 200, 30));
    const QPainterPath band = polygon({ { 5.5, 100.2 }, { 310.5, 120.7 }, { 300.2, 200.4 } });
    // Solid fills laying over and adding, a stroke and a shade, which is laid whole.
    const auto draw = [&](QPainter &p) {
        fillTallShape(p, puffs, QColor(200, 40, 90, 200));
        fillTallShape(p, ray, QColor(255, 246, 218, 120));
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        fillTallShape(p, beam, QColor(60, 50, 20, 60));
        // Back to laying over, so the stroke and the last fill do not add their light as the beam
        // does.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath stem;
        stem.moveTo(40, 390);
        stem.quadTo(10, 200, 80, 15);
        stroke(p, stem, QColor(90, 200, 120), 7);
        fillTallShape(p, below, QColor(20, 30, 72));
    };
    // Reaches from about row 100 to 200. Covers from row 233 therefore miss it, and only the case
    // starting at row 180 cuts it. It also crosses the block of pixels, so leaving those out by
    // mistake would show.
    const auto shadeBand = [&](QPainter &p) { shadeTallShapeAlong(p, band, sky, 4); };
    const QImage whole = painted(draw, before);
    const QImage shaded = painted(shadeBand, before);
    constexpr int kNone = std::numeric_limits<int>::max();
    struct Case
    {
        const char *name;
        int row; // the first row left out
        QRect pixels; // and the pixels
        std::function<void(QPainter &)> cover;
    };
    const QRect hole(70, 120, 150, 90);
    const Case cases[] = {
        { "rows",
          233,
          {},
          [&](QPainter &p) {
              const CoveredLater covered(p, 233);
              draw(p);
          } },
        { "rows within wider ones",
          233,
          {},
          [&](QPainter &p) {
              const CoveredLater wider(p, 300);
              // The covers add up: the lower of the two row numbers counts, whichever was made
              // first.
              const CoveredLater covered(p, 233);
              draw(p);
          } },
        { "rows within narrower ones",
          180,
          {},
          [&](QPainter &p) {
              const CoveredLater narrower(p, 180);
              // The inner cover must not replace the outer one: rows 180 to 232 stay left out
              // although this one starts at 233.
              const CoveredLater covered(p, 233);
              draw(p);
          } },
        { "pixels",
          kNone,
          hole,
          [&](QPainter &p) {
              const CoveredLater covered(p, hole);
              draw(p);
          } },
        { "pixels within rows",
          233,
          hole,
          [&](QPainter &p) {
              const CoveredLater rows(p, 233);
              const CoveredLater covered(p, hole);
              draw(p);
          } },
        { "rows within pixels",
          233,
          hole,
          [&](QPainter &p) {
              const CoveredLater covered(p, hole);
              const CoveredLater rows(p, 233);
              draw(p);
          } },
        { "pixels reaching past the canvas",
          kNone,
          QRect(-40, 300, 500, 200),
          [&](QPainter &p) {
              // Only its part on the canvas matters, columns 0 to 319 and rows 300 to 399; the
              // overhang must not disturb neighbouring rows.
              const CoveredLater covered(p, QRect(-40, 300, 500, 200));
              draw(p);
          } },
        { "past the cover's end",
          kNone,
          {},
          [&](QPainter &p) {
              {
                  // Both covers end with this inner block, so the drawing after it must come out
                  // whole.
                  const CoveredLater rows(p, 233);
                  const CoveredLater covered(p, hole);
              }
              draw(p);
          } },
        { "covering another image",
          kNone,
          {},
          [&](QPainter &p) {
              // As large as the canvas under test, so a cover that applied to every painter rather
              // than to its own image would show.
              QImage other(320, 400, QImage::Format_ARGB32_Premultiplied);
              QPainter elsewhere(&other);
              const CoveredLater rows(elsewhere, 10);
              const CoveredLater covered(elsewhere, hole);
              draw(p);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected = whole;
        QPainter copy(&expected);
        // Source replaces pixels instead of blending, so the ground returns exactly even where it
        // is translucent.
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        // Clamping to 400 turns kNone into a strip of no height; row 233 gives the 167 rows from
        // 233 to 399.
        const QRect rows(0, std::min(c.row, 400), 320, 400 - std::min(c.row, 400));
        for (const QRect &out : { rows, c.pixels & before.rect() })
            copy.drawImage(out, before, out);
        copy.end();
        EXPECT_EQ(painted(c.cover, before), expected);
        // A shade leaves out rows, not pixels.
        QImage expectedShade = shaded;
        // Only the rows are put back here; the case's pixels are passed over on purpose, as a
        // shade still paints them.
        QPainter copyShade(&expectedShade);
        copyShade.setCompositionMode(QPainter::CompositionMode_Source);
        copyShade.drawImage(rows, before, rows);
        copyShade.end();
        const QImage shadedUnder = painted(
            [&](QPainter &p) {
                // Built from the case's values rather than its cover function, so some cases pass
                // kNone or an empty rectangle. Those must act as if there were no cover.
                const CoveredLater rowsLeft(p, c.row);
                const CoveredLater pixelsLeft(p, c.pixels);
                shadeBand(p);
            },
            before);
        EXPECT_EQ(shadedUnder, expectedShade);
    }
}

} // namespace
} // namespace df::scenes
