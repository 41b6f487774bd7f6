// Sweeps of colour round a centre laid by the scene kit straight into an image's pixels: Qt's
// conical gradient within a few levels, or Qt's own fill.

#include "src/kit_round_shades.h"
#include "src/kit_tall_shapes.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <df_motion/testing/pixel_difference.h>
#include <df_scenes/cinema_kit.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <numbers>
#include <vector>

namespace df::scenes {
namespace {

using df::testing::largestDifference;

QImage sweepCanvas()
{
    QImage image(300, 260, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 70, 120, 220));
    return image;
}

QImage sweptWith(const std::function<void(QPainter &)> &draw)
{
    QImage image = sweepCanvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

// Six colours round the turn, see-through, with a seam where the last meets the first.
QConicalGradient rainbowSweep(QPointF centre, double angle)
{
    QConicalGradient sweep(centre, angle);
    const QRgb colours[] = { 0xFF9EC7, 0xFFE08A, 0x8EE6C8, 0x8EB8FF, 0xD59EFF, 0xFF9EC7 };
    for (int i = 0; i < 6; ++i)
        sweep.setColorAt(0.2 * i, QColor::fromRgba(0xB3000000 | colours[i]));
    return sweep;
}

QPainterPath ringAround(QPointF centre, double radius, double width)
{
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    QPainterPathStroker outline;
    outline.setWidth(width);
    return outline.createStroke(circle);
}

TEST(Sweep, ShadesAsQtsConicalGradientWithinAFewLevels)
{
    struct Case
    {
        const char *name;
        QPainterPath path;
        QTransform transform;
        double angle;
        QRect inside; // device pixels the shape covers whole, all round its centre or not
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    };
    QPainterPath disc;
    disc.addEllipse(QPointF(0, 0), 110, 110);
    const Case cases[] = {
        { "a disc", disc, QTransform().translate(150, 130), 0, QRect(80, 60, 140, 140) },
        { "a ring squeezed unevenly",
          ringAround(QPointF(0, 0), 100, 24),
          QTransform().translate(150.4, 129.7).scale(1.06, 0.94),
          0,
          QRect(250, 120, 6, 20) },
        { "from a turned start",
          disc,
          QTransform().translate(140, 120).scale(1.1, 1.1),
          75,
          QRect(70, 50, 140, 140) },
        { "added as light",
          ringAround(QPointF(0, 0), 90, 30),
          QTransform().translate(150, 130),
          200,
          QRect(140, 30, 20, 15),
          QPainter::CompositionMode_Plus },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QConicalGradient sweep = rainbowSweep(QPointF(0, 0), c.angle);
        bool handled = false;
        const QImage kit = sweptWith([&](QPainter &p) {
            p.setTransform(c.transform);
            p.setCompositionMode(c.mode);
            handled = shadeTallShapeSweep(p, c.path, sweep);
        });
        ASSERT_TRUE(handled);
        const QImage qt = sweptWith([&](QPainter &p) {
            p.setTransform(c.transform);
            p.setCompositionMode(c.mode);
            p.fillPath(c.path, sweep);
        });
        // Where the shape covers whole pixels each has Qt's step of the sweep or the next; at
        // its curved edges Qt's coarser flattening shows, as for any curve the kit fills.
        EXPECT_LE(largestDifference(kit.copy(c.inside), qt.copy(c.inside)), 2);
        EXPECT_LE(largestDifference(kit, qt), 24);
        EXPECT_NE(kit, sweepCanvas());
    }
}

TEST(Sweep, AStrokeOfTheKitMatchesQtsStroke)
{
    // A bubble's rim: a ring many rows tall, squeezed by its wobble.
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 100, 100);
    const QConicalGradient sweep = rainbowSweep(QPointF(0, 0), 0);
    const auto setUp = [](QPainter &p) {
        p.translate(150, 130);
        p.scale(1.04, 0.96);
    };
    const QImage kit = sweptWith([&](QPainter &p) {
        setUp(p);
        stroke(p, circle, sweep, 9);
    });
    const QImage qt = sweptWith([&](QPainter &p) {
        setUp(p);
        p.strokePath(circle, QPen(QBrush(sweep), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    });
    // Qt's stroker and flattening draw the rim's curved edges a little differently.
    EXPECT_LE(largestDifference(kit, qt), 24);
    EXPECT_LE(largestDifference(kit.copy(240, 120, 8, 20), qt.copy(240, 120, 8, 20)), 2);
    EXPECT_NE(kit, sweepCanvas());
    // Nothing at all for a pen of no width: Qt would draw a hairline.
    EXPECT_EQ(sweptWith([&](QPainter &p) { stroke(p, circle, sweep, 0); }), sweepCanvas());
}

// A bubble's body: a disc of light, squeezed by its wobble or round, as Qt fills a circle with
// the radial gradient of those stops; its rim smoothed as Qt smooths a circle's edge.
TEST(LightDisc, FillsAsQtsCircleWithTheGradient)
{
    struct Case
    {
        const char *name;
        QTransform transform;
        double radius;
    };
    const Case cases[] = {
        { "a wide body squeezed", QTransform().translate(150.3, 130.2).scale(1.04, 0.96), 110 },
        { "a small one, round", QTransform().translate(60.5, 50.25).scale(1.2, 1.2), 20 },
        { "on a turned canvas", QTransform().translate(150, 130).rotate(30), 90 },
    };
    const QColor white = rgb(0xFFFFFF, 0.8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage kit = sweptWith([&](QPainter &p) {
            p.setTransform(c.transform);
            lightDisc(p, QPointF(0, 0), c.radius, white, { { 0, 0 }, { 0.72, 0.04 }, { 1, 0.34 } });
        });
        const QImage qt = sweptWith([&](QPainter &p) {
            p.setTransform(c.transform);
            QRadialGradient body(QPointF(0, 0), c.radius);
            body.setColorAt(0, rgb(0xFFFFFF, 0));
            body.setColorAt(0.72, rgb(0xFFFFFF, 0.04 * 0.8));
            body.setColorAt(1, rgb(0xFFFFFF, 0.34 * 0.8));
            QPainterPath circle;
            circle.addEllipse(QPointF(0, 0), c.radius, c.radius);
            p.fillPath(circle, body);
        });
        // Within a level or two of Qt's colours inside; at the rim, smoothed over a pixel by its
        // distance where Qt covers its flattened outline, a few pixels differ by more.
        const QRect inside
            = c.transform
                  .mapRect(
                      QRectF(-0.45 * c.radius, -0.45 * c.radius, 0.9 * c.radius, 0.9 * c.radius))
                  .toAlignedRect();
        EXPECT_LE(largestDifference(kit.copy(inside), qt.copy(inside)), 2);
        EXPECT_LE(largestDifference(kit, qt), 24);
        EXPECT_NE(kit, sweepCanvas());
    }
    // Nothing at all for no radius.
    EXPECT_EQ(sweptWith([&](QPainter &p) {
                  lightDisc(p, QPointF(100, 100), 0, white, { { 0, 0 }, { 1, 1 } });
              }),
              sweepCanvas());
}

TEST(Sweep, RunsFourOrEightAtATimePickTheStepsOfOneAtATime)
{
    // Each step's colour its own number, so a step picked wrongly shows as another number.
    std::vector<QRgb> steps(kGradientSteps);
    for (int i = 0; i < kGradientSteps; ++i)
        steps[size_t(i)] = QRgb(i);
    // A row's points on the edges between steps, through the centre, along the seam where the
    // turn goes round, far from the centre, and turned by several starts.
    const double edge = 2 * std::numbers::pi / (kGradientSteps - 1);
    struct Case
    {
        const char *name;
        QPointF from;
        QPointF step;
        double start;
    };
    const Case cases[] = {
        { "across a ring's rim", QPointF(-40.5, -97.25), QPointF(1, 0), 0 },
        { "through the centre", QPointF(-20, 0), QPointF(1, 0), 0 },
        { "along the seam", QPointF(-60.5, 0), QPointF(1.0 / 3, 0), 0 },
        { "just below the seam", QPointF(-60.5, -1e-9), QPointF(1.5, 1e-12), 1.25 },
        { "squeezed and slanted", QPointF(-33.3, 12.7), QPointF(0.96, -0.04), -2.5 },
        { "far from the centre", QPointF(-1.5e4, 3.1e3), QPointF(1.04, 0), 0.7 },
        { "on the edges between steps",
          QPointF(100 * std::cos(0.5 * edge), 100 * std::sin(0.5 * edge)),
          QPointF(-std::sin(edge) * 1e-7, 0),
          0 },
        { "a start far round", QPointF(-5, -7), QPointF(1, 0.5), 1e9 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const int count : { 1, 7, 8, 13, 64, 301 }) {
            std::vector<QRgb> wide(static_cast<size_t>(count));
            std::vector<QRgb> narrow(static_cast<size_t>(count));
            sweepRun(steps.data(), c.from, c.step, c.start, count, wide.data(), true);
            sweepRun(steps.data(), c.from, c.step, c.start, count, narrow.data(), false);
            EXPECT_EQ(wide, narrow) << count << " points";
        }
    }
}

TEST(Sweep, AnOutlinesRunsTakeTheStepsOfEachPixelWorkedOutAlone)
{
    std::vector<QRgb> steps(kGradientSteps);
    for (int i = 0; i < kGradientSteps; ++i)
        steps[size_t(i)] = QRgb(i);
    // Rows of a ring's outline as a fill asks for them: single pixels of its edges, short runs
    // and long ones, left to right, some rows through the centre.
    struct Run
    {
        int y;
        int x;
        int count;
    };
    const Run runs[] = { { 30, 40, 1 },  { 30, 41, 1 },  { 30, 42, 2 },   { 30, 44, 12 },
                         { 30, 56, 1 },  { 30, 60, 3 },  { 30, 70, 1 },   { 31, 39, 1 },
                         { 31, 40, 5 },  { 31, 45, 40 }, { 31, 85, 1 },   { 100, 96, 1 },
                         { 100, 97, 1 }, { 100, 98, 7 }, { 100, 105, 1 }, { 100, 140, 2 } };
    struct Case
    {
        const char *name;
        QTransform back;
        QPointF centre;
        double start;
    };
    const Case cases[] = {
        { "upright", QTransform(), QPointF(100.5, 100.5), 0 },
        { "squeezed and moved",
          QTransform().scale(0.96, 1.04).translate(-3.25, 7.5),
          QPointF(92, 98),
          1.3 },
        { "turned", QTransform().rotate(30), QPointF(80, 120), -0.4 },
        { "on the edges between steps", QTransform().scale(1e-7, 1e-7), QPointF(-2e-6, 0), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SweepShades wide(steps.data(), c.back, c.centre, c.start, true);
        SweepShades narrow(steps.data(), c.back, c.centre, c.start, false);
        for (const Run &run : runs) {
            std::vector<QRgb> quick(static_cast<size_t>(run.count));
            std::vector<QRgb> alone(static_cast<size_t>(run.count));
            wide(run.y, run.x, run.count, quick.data());
            narrow(run.y, run.x, run.count, alone.data());
            EXPECT_EQ(quick, alone) << run.y << ", " << run.x;
        }
        // A row's runs asked for together, each pixel told how far into its run it lies, take
        // the colours each run takes alone.
        for (const int y : { 30, 31, 100 }) {
            std::vector<int> columns;
            std::vector<int> intoRun;
            std::vector<QRgb> alone;
            for (const Run &run : runs) {
                if (run.y != y)
                    continue;
                std::vector<QRgb> colours(static_cast<size_t>(run.count));
                narrow(run.y, run.x, run.count, colours.data());
                alone.insert(alone.end(), colours.begin(), colours.end());
                for (int i = 0; i < run.count; ++i) {
                    columns.push_back(run.x + i);
                    intoRun.push_back(i);
                }
            }
            const int count = static_cast<int>(columns.size());
            columns.resize(columns.size() + 7, 0);
            for (SweepShades *shades : { &wide, &narrow }) {
                std::vector<QRgb> together(alone.size());
                shades->row(y, count, columns.data(), intoRun.data(), together.data());
                EXPECT_EQ(together, alone) << "row " << y << (shades == &wide ? ", wide" : "");
            }
        }
    }
}

TEST(Sweep, LeavesOtherCanvasesToQt)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(150, 130), 100, 100);
    const QConicalGradient sweep = rainbowSweep(QPointF(150, 130), 0);
    struct Case
    {
        const char *name;
        std::function<void(QPainter &)> setUp;
    };
    const Case cases[] = {
        { "a clipped canvas", [](QPainter &p) { p.setClipRect(0, 0, 150, 150); } },
        { "at half opacity", [](QPainter &p) { p.setOpacity(0.5); } },
        { "another blend",
          [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); } },
        { "in perspective",
          [](QPainter &p) { p.setTransform(QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = true;
        const QImage image = sweptWith([&](QPainter &p) {
            c.setUp(p);
            handled = shadeTallShapeSweep(p, disc, sweep);
        });
        EXPECT_FALSE(handled);
        EXPECT_EQ(image, sweepCanvas());
    }
}

} // namespace
} // namespace df::scenes
