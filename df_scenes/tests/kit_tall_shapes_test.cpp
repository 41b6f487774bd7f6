// Tall shapes and strokes filled by the scene kit straight into an image's
// pixels: the same picture as Qt's fill within a few levels at the edges, or Qt's own fill.

#include "src/kit_tall_shapes.h"
#include "tests/kit_tall_shapes_support.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_testkit/testkit.h>
#include <vector>

namespace df::scenes {
namespace {

using df::testing::largestDifference;
using tall_testing::canvasImage;
using tall_testing::painted;
using tall_testing::polygon;

TEST(TallShape, MatchesQtsFillWithinAFewLevels)
{
    struct Case
    {
        const char *name;
        QPainterPath path;
        QTransform transform;
        QColor colour;
    };
    QPainterPath two = polygon({ { 20, 10 }, { 60, 200 }, { 10, 180 } });
    two.addPath(polygon({ { 200, 20 }, { 300, 30 }, { 250, 230 } }));
    const Case cases[] = {
        { "a slanting ray far beyond the canvas",
          polygon({ { 160, 200 }, { -900, -1500 }, { -700, -1500 } }),
          QTransform(),
          QColor(255, 246, 218, 120) },
        { "a band of hills past every side",
          polygon(
              { { -50, 300 }, { -50, 120 }, { 80, 90 }, { 170, 140 }, { 400, 60 }, { 400, 300 } }),
          QTransform(),
          QColor(20, 30, 72) },
        { "turned and scaled",
          polygon({ { 0, 0 }, { 120, 10 }, { 60, 150 } }),
          QTransform().translate(150, 20).rotate(23).scale(1.3, 0.9),
          QColor(200, 40, 90, 200) },
        { "two contours", two, QTransform(), QColor(90, 200, 120, 230) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        const QImage kit = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            handled = fillTallShape(p, c.path, c.colour);
        });
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            p.fillPath(c.path, c.colour);
        });
        EXPECT_LE(largestDifference(kit, qt), 3);
        EXPECT_NE(kit, canvasImage());
    }
}

TEST(TallShape, AddsLightAsQtsPlusWithinAFewLevels)
{
    // A faint beam and a bright one: channels that add past 255 stay there, and the edges mix
    // the sum with what was there by their coverage.
    const QPainterPath beam = polygon(
        { { 150, 260 }, { 170, 260 }, { 300, 120 }, { 300, -10 }, { 20, -10 }, { 20, 120 } });
    for (const QColor &colour : { rgb(0xFFF4DC, 0.05), QColor(250, 200, 120, 230) }) {
        SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
        bool handled = false;
        const QImage kit = painted([&](QPainter &p) {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            handled = fillTallShape(p, beam, colour);
        });
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.fillPath(beam, colour);
        });
        EXPECT_LE(largestDifference(kit, qt), 3);
        EXPECT_NE(kit, canvasImage());
        // Where the beam fully covers, every pixel is exactly Qt's.
        EXPECT_EQ(kit.copy(60, 20, 180, 80), qt.copy(60, 20, 180, 80));
    }
}

TEST(TallShape, ShadesDownAsQtsLinearGradientWithinTwoLevels)
{
    // A light spilling down a trapezoid, and three stops past both ends of a scaled canvas.
    QLinearGradient spill(QPointF(160, 40), QPointF(160, 220));
    spill.setColorAt(0, QColor(255, 208, 138, 92));
    spill.setColorAt(1, QColor(255, 208, 138, 0));
    QLinearGradient water(QPointF(0, 20), QPointF(0, 150));
    water.setColorAt(0, QColor(154, 219, 211, 242));
    water.setColorAt(0.4, QColor(250, 120, 60, 255));
    water.setColorAt(1, QColor(201, 239, 230, 199));
    struct Case
    {
        const char *name;
        QLinearGradient gradient;
        QTransform transform;
    };
    const Case cases[] = {
        { "two stops", spill, QTransform() },
        { "three stops, scaled", water, QTransform::fromScale(1.37, 1.61) },
    };
    const QPainterPath trapezoid = polygon({ { 100, 30 }, { 220, 30 }, { 300, 230 }, { 20, 230 } });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        const QImage kit = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            handled = shadeTallShapeDown(p, trapezoid, c.gradient);
        });
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) {
            p.setTransform(c.transform);
            p.fillPath(trapezoid, c.gradient);
        });
        EXPECT_LE(largestDifference(kit, qt), 3);
        // Inside, away from the edges, within two levels of Qt's.
        EXPECT_LE(largestDifference(kit.copy(150, 60, 40, 150), qt.copy(150, 60, 40, 150)), 2);
        EXPECT_NE(kit, canvasImage());
    }
    // A gradient across, a turned canvas: Qt's.
    QLinearGradient across(QPointF(0, 0), QPointF(100, 0));
    across.setColorAt(0, Qt::red);
    QImage before = canvasImage();
    const QImage after = painted(
        [&](QPainter &p) {
            EXPECT_FALSE(shadeTallShapeDown(p, trapezoid, across));
            p.rotate(10);
            EXPECT_FALSE(shadeTallShapeDown(p, trapezoid, spill));
        },
        before);
    EXPECT_EQ(after, before);
}

// A gradient running any way, on a canvas scaled, turned or slanted: within two levels of Qt's
// fill inside and three at the edges, laid over what is there. Half opacity or a perspective
// are Qt's, untouched.
TEST(TallShape, ShadesAlongAnySlantAsQtsLinearGradientWithinTwoLevels)
{
    QLinearGradient beam(QPointF(150, 10), QPointF(40, 230));
    beam.setColorAt(0, QColor(255, 242, 200, 77));
    beam.setColorAt(1, QColor(255, 242, 200, 18));
    QLinearGradient bands(QPointF(30, 200), QPointF(290, 40));
    bands.setColorAt(0, QColor(238, 107, 123));
    bands.setColorAt(0.5, QColor(120, 200, 90, 160));
    bands.setColorAt(1, QColor(60, 90, 240));
    struct Case
    {
        const char *name;
        QLinearGradient gradient;
        QTransform transform;
    };
    QTransform slanted;
    slanted.shear(0.2, 0);
    const Case cases[] = {
        { "a translucent beam", beam, QTransform() },
        { "three stops, scaled", bands, QTransform::fromScale(0.9, 1.2) },
        { "turned", bands, QTransform().translate(160, 130).rotate(25).translate(-160, -130) },
        { "slanted", beam, slanted },
    };
    const QPainterPath trapezoid = polygon({ { 100, 30 }, { 220, 30 }, { 300, 230 }, { 20, 230 } });
    QImage ground = canvasImage();
    {
        QPainter p(&ground);
        p.fillRect(QRect(0, 0, 160, 260), QColor(40, 30, 90));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        const QImage kit = painted(
            [&](QPainter &p) {
                p.setTransform(c.transform);
                handled = shadeTallShapeAlong(p, trapezoid, c.gradient);
            },
            ground);
        ASSERT_TRUE(handled);
        const QImage qt = painted(
            [&](QPainter &p) {
                p.setTransform(c.transform);
                p.fillPath(trapezoid, c.gradient);
            },
            ground);
        EXPECT_LE(largestDifference(kit, qt), 3);
        EXPECT_LE(largestDifference(kit.copy(150, 60, 40, 150), qt.copy(150, 60, 40, 150)), 2);
        EXPECT_NE(kit, ground);
    }
    QTransform perspective;
    perspective.setMatrix(1, 0, 0.001, 0, 1, 0, 0, 0, 1);
    const QImage after = painted(
        [&](QPainter &p) {
            p.setOpacity(0.5);
            EXPECT_FALSE(shadeTallShapeAlong(p, trapezoid, beam));
            p.setOpacity(1);
            p.setTransform(perspective);
            EXPECT_FALSE(shadeTallShapeAlong(p, trapezoid, beam));
        },
        ground);
    EXPECT_EQ(after, ground);
}

// Along a slanted gradient with a sharp turn, a wide block takes at each pixel the shade a
// column one pixel wide takes there: the long runs pick their steps as single pixels do, so the
// turn lands on the same pixel in every row, whatever the run's length.
TEST(TallShape, ALongRunShadesEachPixelAsASinglePixelWould)
{
    QLinearGradient sharp(QPointF(37.3, 0), QPointF(291.6, 41));
    sharp.setColorAt(0, QColor(20, 40, 220));
    sharp.setColorAt(0.5, QColor(20, 40, 220));
    sharp.setColorAt(0.5001, QColor(240, 200, 30));
    sharp.setColorAt(1, QColor(240, 200, 30));
    for (const int right : { 300, 301, 302, 303 }) {
        SCOPED_TRACE(right);
        bool handled = false;
        const QImage block = painted([&](QPainter &p) {
            handled = shadeTallShapeAlong(
                p,
                polygon({ { 10, 10 }, { qreal(right), 10 }, { qreal(right), 230 }, { 10, 230 } }),
                sharp);
        });
        ASSERT_TRUE(handled);
        const QImage columns = painted([&](QPainter &p) {
            for (int x = 10; x < right; ++x)
                shadeTallShapeAlong(
                    p,
                    polygon(
                        { { qreal(x), 10 }, { x + 1.0, 10 }, { x + 1.0, 230 }, { qreal(x), 230 } }),
                    sharp);
        });
        EXPECT_EQ(block.copy(10, 10, right - 10, 220), columns.copy(10, 10, right - 10, 220));
    }
}

TEST(TallShape, ATranslucentRunOverRowsOfOneColourLaysAsOverAnyOther)
{
    // A sky: each row of one colour, but for a band of rows whose right part is of another and
    // specks here and there, so that runs of one colour start, stop and change colour within
    // a row. A wide translucent fill must lay each pixel as the same fill a column at a time.
    QImage sky(QSize(320, 120), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < sky.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(sky.scanLine(y));
        std::fill(row, row + sky.width(), qRgba(20 + y, 90, 200 - y, 255));
        if (y >= 40 && y < 60)
            std::fill(row + 150, row + sky.width(), qRgba(240, 120, 30, 255));
    }
    for (const QPoint speck : { QPoint(10, 5),
                                QPoint(25, 5),
                                QPoint(41, 6),
                                QPoint(57, 70),
                                QPoint(58, 70),
                                QPoint(200, 71),
                                QPoint(215, 90),
                                QPoint(299, 91) })
        sky.setPixel(speck, qRgba(10, 250, 10, 255));
    for (const int right : { 283, 290, 299, 300, 301, 307 }) {
        SCOPED_TRACE(right);
        const QColor veil(255, 255, 255, 26);
        bool handled = false;
        const QImage block = painted(
            [&](QPainter &p) {
                handled = fillTallShape(
                    p,
                    polygon({ { 10, 2 }, { qreal(right), 2 }, { qreal(right), 118 }, { 10, 118 } }),
                    veil,
                    4);
            },
            sky);
        ASSERT_TRUE(handled);
        const QImage columns = painted(
            [&](QPainter &p) {
                for (int x = 10; x < right; ++x)
                    fillTallShape(p,
                                  polygon({ { qreal(x), 2 },
                                            { x + 1.0, 2 },
                                            { x + 1.0, 118 },
                                            { qreal(x), 118 } }),
                                  veil,
                                  4);
            },
            sky);
        EXPECT_NE(block, sky);
        EXPECT_EQ(block, columns);
    }
}

TEST(TallShape, EdgePixelsLaidTogetherComeOutAsOneAtATime)
{
    // Shallow edges leave a row's shares in runs of neighbouring cells, laid together; under a
    // clip wider than the canvas the same pixels are laid a column at a time. Slopes from one
    // to forty cells a row leave every remainder of four and runs longer than are gathered.
    const QPainterPath wide = [] {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(-60, -60, 440, 360), 30, 30);
        return clip;
    }();
    for (const QColor &colour : { QColor(200, 40, 90), QColor(255, 246, 218, 120) }) {
        for (int slope = 1; slope <= 40; ++slope) {
            SCOPED_TRACE(slope);
            const double run = slope + 0.37;
            const QPainterPath slanted = polygon({ { 20.3, 20.6 },
                                                   { 70.8, 20.6 },
                                                   { 70.8 + 6 * run, 27.2 },
                                                   { 20.3 + 6 * run, 26.9 } });
            bool together = false;
            bool apart = false;
            const QImage laidTogether
                = painted([&](QPainter &p) { together = fillTallShape(p, slanted, colour, 4); });
            const QImage laidApart = painted([&](QPainter &p) {
                p.setClipPath(wide);
                apart = fillTallShape(p, slanted, colour, 4);
            });
            ASSERT_TRUE(together && apart);
            EXPECT_NE(laidTogether, canvasImage());
            EXPECT_EQ(laidTogether, laidApart);
        }
    }
}

TEST(TallShape, ARowsPixelsShadedTogetherTakeTheColoursOfTheirRuns)
{
    // Colours that hang on where a pixel's run starts and how far into it the pixel lies, so
    // that a pixel told the wrong run, or laid at another's coverage, shows. Shallow edges leave
    // runs of edge pixels of every length; a ring's hole splits its rows in two.
    const auto shadeOf = [](int y, int first, int into) {
        return qPremultiply(qRgba((7 * first + 13 * into + y) & 255,
                                  (first + 3 * into) & 255,
                                  (5 * y) & 255,
                                  60 + (first + 2 * into) % 190));
    };
    const RunShades byRun = [&](int y, int x, int count, QRgb *out) {
        for (int i = 0; i < count; ++i)
            out[i] = shadeOf(y, x, i);
    };
    const RowShades byRow
        = [&](int y, int count, const int *columns, const int *intoRun, QRgb *out) {
              for (int i = 0; i < count; ++i)
                  out[i] = shadeOf(y, columns[i] - intoRun[i], intoRun[i]);
          };
    QPainterPath ring;
    ring.setFillRule(Qt::WindingFill);
    ring.addEllipse(QPointF(160, 120), 100, 90);
    QPainterPath hole;
    hole.addEllipse(QPointF(158, 121), 93, 84);
    ring.addPath(hole.toReversed());
    std::vector<QPainterPath> shapes { ring };
    for (const int slope : { 1, 3, 4, 5, 8, 9, 17, 33, 40 }) {
        const double run = slope + 0.37;
        shapes.push_back(polygon({ { 20.3, 20.6 },
                                   { 70.8, 20.6 },
                                   { 70.8 + 6 * run, 27.2 },
                                   { 20.3 + 6 * run, 26.9 } }));
    }
    for (const auto mode :
         { QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Plus }) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "shape " << i << ", mode " << int(mode));
            bool together = false;
            bool apart = false;
            const QImage laidTogether = painted([&](QPainter &p) {
                p.setCompositionMode(mode);
                together = shadeTallShapeBy(p, shapes[i], byRun, 4, &byRow);
            });
            const QImage laidApart = painted([&](QPainter &p) {
                p.setCompositionMode(mode);
                apart = shadeTallShapeBy(p, shapes[i], byRun, 4);
            });
            ASSERT_TRUE(together && apart);
            EXPECT_NE(laidTogether, canvasImage());
            EXPECT_EQ(laidTogether, laidApart);
        }
    }
}

TEST(TallShape, AShapeAsWideAsTheWindowFillsAsWhenAlone)
{
    // A narrow shape alone is laid in one go; with a speck far to its right the same shape
    // spans the window and is laid a band of rows at a time, each edge resumed where the last
    // band stopped: its pixels come out the same.
    struct Case
    {
        const char *name;
        QPainterPath path;
    };
    QPainterPath round;
    round.addEllipse(QRectF(12.3, 8.6, 80.5, 290.1));
    round.addEllipse(QRectF(30.2, 40.7, 60, 60));
    round.setFillRule(Qt::WindingFill);
    const Case cases[] = {
        { "a steep ray",
          polygon({ { 10.4, 5.2 }, { 20.9, 5.2 }, { 95.3, 300.7 }, { 70.1, 300.7 } }) },
        { "puffs", round },
    };
    const QPainterPath speck = polygon({ { 1880, 150 }, { 1890, 160 }, { 1881, 165 } });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage wide = canvasImage(QSize(1900, 320));
        const QImage alone = painted(
            [&](QPainter &p) { fillTallShape(p, c.path, QColor(200, 40, 90, 200)); }, wide);
        QPainterPath both = c.path;
        both.addPath(speck);
        bool handled = false;
        const QImage spanning = painted(
            [&](QPainter &p) { handled = fillTallShape(p, both, QColor(200, 40, 90, 200)); }, wide);
        ASSERT_TRUE(handled);
        EXPECT_NE(alone, wide);
        EXPECT_EQ(alone.copy(0, 0, 120, 320), spanning.copy(0, 0, 120, 320));
    }
}

TEST(TallShape, CurvedContoursUnderTheWindingRuleFillAsQtsFill)
{
    // Puffs overlapping once or twice, as a cloud's.
    QPainterPath puffs;
    puffs.setFillRule(Qt::WindingFill);
    puffs.addEllipse(QRectF(30, 60, 130, 90));
    puffs.addEllipse(QRectF(90, 20, 150, 130));
    puffs.addRoundedRect(QRectF(40, 110, 240, 50), 25, 25);
    // A ring: the inner contour runs the other way round and leaves a hole.
    QPainterPath inner;
    inner.addEllipse(QRectF(100, 70, 120, 100));
    QPainterPath ring;
    ring.addEllipse(QRectF(40, 20, 240, 200));
    ring.addPath(inner.toReversed());
    ring.setFillRule(Qt::WindingFill);
    for (const QPainterPath &path : { puffs, ring }) {
        bool handled = false;
        const QImage kit
            = painted([&](QPainter &p) { handled = fillTallShape(p, path, rgb(0xFFFFFF, 0.7)); });
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) { p.fillPath(path, rgb(0xFFFFFF, 0.7)); });
        // As for any curve, Qt's coarser flattening shows at a few edge pixels; an overlap
        // filled twice or a hole filled would differ by far more.
        EXPECT_LE(largestDifference(kit, qt), 24);
    }
}

TEST(TallShape, ACurvedOutlineIsFlattenedFinelyInTheDevice)
{
    // Qt flattens tight bends a little more coarsely: a few edge pixels differ more there.
    const QPainterPath heart = heartPath(160, 130, 300);
    for (const QTransform &transform :
         { QTransform(), QTransform().translate(160, 120).scale(0.4, 0.4).translate(-160, -120) }) {
        bool handled = false;
        const QImage kit = painted([&](QPainter &p) {
            p.setTransform(transform);
            handled = fillTallShape(p, heart, rgb(0xE0718F, 0.9), 40);
        });
        ASSERT_TRUE(handled);
        const QImage qt = painted([&](QPainter &p) {
            p.setTransform(transform);
            p.fillPath(heart, rgb(0xE0718F, 0.9));
        });
        EXPECT_LE(largestDifference(kit, qt), 24);
    }
}

TEST(TallShape, TallStrokesMatchQtsStroke)
{
    QPainterPath ray;
    ray.moveTo(160, 230);
    ray.lineTo(40, -400);
    QPainterPath stem;
    stem.moveTo(200, 230);
    stem.quadTo(180, 120, 230, 20);
    // A long thin orbit across a window wider than a thousand pixels: most of each row lies
    // between its two sides, and its far side lies past the first thousand columns.
    const QPainterPath orbit = polygon({ { 20.3, 150 },
                                         { 600.6, 45.2 },
                                         { 1600.1, 50.7 },
                                         { 2180.4, 150 },
                                         { 1600.1, 255.3 },
                                         { 600.6, 250.9 } });
    struct Case
    {
        const char *name;
        QPainterPath path;
        double width;
        QSize canvas;
        int levels; // a pixel-thin stroke's round joins differ a little more
    };
    const Case cases[] = {
        { "a ray", ray, 30, QSize(320, 240), 8 },
        { "a stem", stem, 30, QSize(320, 240), 8 },
        { "a thin orbit", orbit, 1.5, QSize(2200, 300), 12 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage kit
            = painted([&](QPainter &p) { stroke(p, c.path, rgb(0xFFF6D8, 0.4), c.width); },
                      canvasImage(c.canvas));
        const QImage qt = painted(
            [&](QPainter &p) {
                p.strokePath(
                    c.path,
                    QPen(rgb(0xFFF6D8, 0.4), c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            },
            canvasImage(c.canvas));
        EXPECT_LE(largestDifference(kit, qt), c.levels);
        EXPECT_NE(kit, canvasImage(c.canvas));
    }
}

// The share of pixel (x, y) that a simple polygon covers, worked out exactly: the polygon cut
// to the pixel's square, then measured.
double coveredShareOfPixel(const QPolygonF &shape, int x, int y)
{
    std::vector<QPointF> cut(shape.begin(), shape.end());
    // Each side of the square as the points kept: along x or y, below or above a bound.
    const auto keepSide = [&cut](bool alongX, double bound, bool below) {
        const auto inside = [&](QPointF p) {
            const double v = alongX ? p.x() : p.y();
            return below ? v <= bound : v >= bound;
        };
        std::vector<QPointF> kept;
        for (size_t i = 0; i < cut.size(); ++i) {
            const QPointF a = cut[i];
            const QPointF b = cut[(i + 1) % cut.size()];
            if (inside(a))
                kept.push_back(a);
            if (inside(a) != inside(b)) {
                const double av = alongX ? a.x() : a.y();
                const double bv = alongX ? b.x() : b.y();
                kept.push_back(a + (b - a) * ((bound - av) / (bv - av)));
            }
        }
        cut = kept;
    };
    keepSide(true, x, false);
    keepSide(true, x + 1, true);
    keepSide(false, y, false);
    keepSide(false, y + 1, true);
    double area = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
        const QPointF a = cut[i];
        const QPointF b = cut[(i + 1) % cut.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(area) / 2;
}

TEST(TallShape, RowsWithStraightSidesFillAsTheirCoveredAreas)
{
    // Sides going straight down give row after row the same shares, laid again without being
    // worked out again; a side that jogs within one pixel, a slit opening below, a thin bar
    // within one column and a band past the window's sides each change a row's shares where
    // the cells it reaches stay the same.
    const struct
    {
        const char *name;
        QPolygonF shape;
    } cases[] = {
        { "rectangle",
          QPolygonF({ { 12.3, 10.6 }, { 61.8, 10.6 }, { 61.8, 90.2 }, { 12.3, 90.2 } }) },
        { "jog",
          QPolygonF({ { 12.3, 10.6 },
                      { 61.8, 10.6 },
                      { 61.8, 50.5 },
                      { 61.3, 50.5 },
                      { 61.3, 90.2 },
                      { 12.3, 90.2 } }) },
        { "slit",
          QPolygonF({ { 12.3, 10.6 },
                      { 61.8, 10.6 },
                      { 61.8, 90.2 },
                      { 37.4, 90.2 },
                      { 37.4, 40.5 },
                      { 36.9, 40.5 },
                      { 36.9, 90.2 },
                      { 12.3, 90.2 } }) },
        { "bar", QPolygonF({ { 50.2, 5.5 }, { 50.8, 5.5 }, { 50.8, 95.5 }, { 50.2, 95.5 } }) },
        { "band",
          QPolygonF({ { -20.5, 30.3 }, { 150.2, 30.3 }, { 150.2, 70.7 }, { -20.5, 70.7 } }) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage white(120, 100, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        QPainterPath path;
        path.addPolygon(c.shape);
        path.closeSubpath();
        bool filled = false;
        const QImage got
            = painted([&](QPainter &p) { filled = fillTallShape(p, path, Qt::black, 4); }, white);
        ASSERT_TRUE(filled);
        // Black over white leaves each pixel white but for its covered share.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const int expected
                    = 255 - int(std::lround(255 * coveredShareOfPixel(c.shape, x, y)));
                const int off = std::abs(qRed(got.pixel(x, y)) - expected);
                if (off > worst) {
                    worst = off;
                    at = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(worst, 1) << "at " << at.x() << ", " << at.y();
    }
}

} // namespace
} // namespace df::scenes
