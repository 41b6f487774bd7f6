// The drawing kit's round lights and opaque linear gradients judged by their pixels, against
// Qt's own fills.

#include "tests/kit_pixels_support.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <df_motion/kit/gradient_fill.h>
#include <df_motion/kit/radial_light.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

using df::testing::largestDifference;

namespace {

using kit_pixels::render;

// ---- Round lights -------------------------------------------------------------------------------

// Written straight into the pixels, a light matches Qt's own radial gradient fill: added or laid
// over, on a shifted, scaled or turned canvas, at the canvas's opacity, padded beyond the rim or
// not. Canvases it cannot write into are left to Qt, untouched.
TEST(RadialLight, MatchesQtsGradientFillOrLeavesTheCanvasToQt)
{
    // Each row sets up one canvas and one blend. The light itself stays the same apart from its
    // last stop, which `padded` changes. `written` is the return value expected from
    // fillRadialLight, and it also decides which reference image the row is compared with.
    struct Case
    {
        const char *name;
        QPainter::CompositionMode mode;
        double scale;
        double turn;
        double opacity;
        bool padded;
        bool written; // straight into the pixels, else left to Qt
        // Defaulted so that only the row that clips has to name it.
        bool clipped = false;
    };
    const Case cases[] = {
        { "added", QPainter::CompositionMode_Plus, 1, 0, 1, false, true },
        { "laid over", QPainter::CompositionMode_SourceOver, 1, 0, 1, false, true },
        { "padded over", QPainter::CompositionMode_SourceOver, 1, 0, 1, true, true },
        { "scaled", QPainter::CompositionMode_Plus, 1.7, 0, 1, false, true },
        { "turned", QPainter::CompositionMode_Plus, 1, 33, 1, false, true },
        { "at half opacity", QPainter::CompositionMode_SourceOver, 1, 0, 0.5, false, true },
        { "atop", QPainter::CompositionMode_SourceAtop, 1, 20, 1, false, true },
        { "padded atop", QPainter::CompositionMode_SourceAtop, 1.3, 0, 1, true, true },
        { "turned and padded", QPainter::CompositionMode_SourceOver, 1, 33, 1, true, false },
        { "clipped", QPainter::CompositionMode_Plus, 1, 0, 1, false, false, true },
        { "other blend", QPainter::CompositionMode_Multiply, 1, 0, 1, false, false },
    };
    // The colour carries its own alpha, 200 of 255, which each stop's opacity multiplies, so even
    // the stop of opacity 1 lets some ground through.
    const QColor colour(255, 180, 90, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A last stop of 0 lets the light fade out at its rim. At 0.3 the rim colour carries on
        // through the rest of the area, as Qt's default pad spread does, so the pixels beyond the
        // rim are tested too.
        const std::initializer_list<df::kit::LightStop> stops
            = { { 0, 1 }, { 0.4, 0.45 }, { 1, c.padded ? 0.3 : 0 } };
        // Both renders go through this one set-up, so they differ only in who fills. Points are
        // turned first, then scaled, then shifted. The clip comes last and is therefore in the
        // moved coordinates: with the shift alone it covers x 90 to 210 and y 80 to 200 of the
        // image.
        const auto setUp = [&c](QPainter &canvas) {
            canvas.translate(150, 140);
            canvas.scale(c.scale, c.scale);
            canvas.rotate(c.turn);
            canvas.setOpacity(c.opacity);
            if (c.clipped)
                canvas.setClipRect(QRectF(-60, -60, 120, 120));
        };
        // The light reaches x -50 to 70 and y -55 to 65, so the area holds all of it and leaves a
        // margin outside the rim where padding, or its absence, shows.
        const QRectF area(-90, -70, 180, 140);
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                // The blend is passed as an argument, not set on the canvas. The result is kept
                // outside the lambda because it is checked after the painting is done.
                written = df::kit::fillRadialLight(
                    canvas, area, QPointF(10, 5), 60, colour, stops, c.mode);
            },
            QSize(300, 280),
            QColor(40, 60, 120, 170));
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            // A refusal must come before the first pixel is changed: the image has to equal a bare
            // ground exactly, since a caller falling back to Qt would otherwise paint over a
            // half-drawn light.
            EXPECT_EQ(direct, render([](QPainter &) {}, QSize(300, 280), QColor(40, 60, 120, 170)));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                QRadialGradient light(QPointF(10, 5), 60);
                for (const df::kit::LightStop &stop : stops) {
                    QColor at = colour;
                    // Rebuilds by hand what the kit derives from colour and stop: at the 0.4 stop,
                    // 200/255 times 0.45 gives an alpha of about 0.35.
                    at.setAlphaF(float(colour.alphaF() * stop.opacity));
                    light.setColorAt(stop.at, at);
                }
                canvas.setCompositionMode(c.mode);
                canvas.fillRect(area, light);
            },
            QSize(300, 280),
            QColor(40, 60, 120, 170));
        // Qt smooths the area's edges where they fall between pixels; compare inside them.
        const QImage inner = direct.copy(QRect(70, 75, 160, 130));
        // On the turned rows this rectangle does cross the area's slanting edges, but those lights
        // are not padded and have faded to nothing before them, so edge smoothing cannot count. A
        // new row that is both turned and padded, and expected to be written, would need a
        // different rectangle.
        EXPECT_LE(largestDifference(inner, qt.copy(QRect(70, 75, 160, 130))), 3);
        // And the light did land: the centre is brighter than the ground.
        EXPECT_GT(qRed(direct.pixel(QTransform()
                                        .translate(150, 140)
                                        .scale(c.scale, c.scale)
                                        .rotate(c.turn)
                                        .map(QPoint(10, 5)))),
                  80);
    }
}

// Upright and scaled unevenly, the light is an ellipse as Qt's gradient is; turned and scaled
// unevenly it is left to Qt, as it is by fillRadialLight under any uneven scale.
TEST(RadialLight, AnEllipseOnAnUnevenCanvasMatchesQtsGradientFill)
{
    const QColor colour(255, 180, 90, 200);
    const std::vector<df::kit::LightStop> stops = { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } };
    const QRectF area(-90, -70, 180, 140);
    const QColor ground(40, 60, 120, 170);
    // `written` is what fillEllipticLight should return. fillRadialLight is expected to refuse
    // every row, so it needs no field.
    struct Case
    {
        const char *name;
        QTransform transform;
        bool written;
    };
    // In the last row points are scaled before they are turned, so the ellipse's axes end up
    // slanting. In the upright rows they stay along the image's axes: squeezed, the radius of 60
    // becomes 84 across and 48 down.
    const Case cases[] = {
        { "squeezed", QTransform().translate(150, 140).scale(1.4, 0.8), true },
        { "stretched", QTransform().translate(150.3, 139.6).scale(0.9, 1.2), true },
        { "turned and squeezed",
          QTransform().translate(150, 140).rotate(20).scale(1.4, 0.8),
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                written = df::kit::fillEllipticLight(canvas,
                                                     area,
                                                     QPointF(10, 5),
                                                     60,
                                                     colour,
                                                     stops,
                                                     QPainter::CompositionMode_SourceOver);
            },
            QSize(300, 280),
            ground);
        EXPECT_EQ(written, c.written);
        // Starts true so that the check below passes only if the call really ran and returned
        // false. The image from this render is dropped; only the answer matters here.
        bool round = true;
        render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                round = df::kit::fillRadialLight(canvas,
                                                 area,
                                                 QPointF(10, 5),
                                                 60,
                                                 colour,
                                                 { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
                                                 QPainter::CompositionMode_SourceOver);
            },
            QSize(300, 280),
            ground);
        EXPECT_FALSE(round);
        if (!c.written) {
            EXPECT_EQ(direct, render([](QPainter &) {}, QSize(300, 280), ground));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                canvas.setTransform(c.transform);
                QRadialGradient light(QPointF(10, 5), 60);
                for (const df::kit::LightStop &stop : stops) {
                    QColor at = colour;
                    at.setAlphaF(float(colour.alphaF() * stop.opacity));
                    light.setColorAt(stop.at, at);
                }
                // No blend is set here because a painter's default is SourceOver, the mode handed
                // to fillEllipticLight above.
                canvas.fillRect(area, light);
            },
            QSize(300, 280),
            ground);
        // The inset is taken before mapping and toAlignedRect then rounds outwards, so the margin
        // must outlast the rounding. Squeezed, the area's top edge is at 84 and the inset one at
        // 85.6, which rounds out to 85, still inside. Only upright transforms get this far, so the
        // mapped rectangle is exact and not a bounding box.
        const QRect inner = c.transform.mapRect(area.adjusted(2, 2, -2, -2)).toAlignedRect();
        EXPECT_LE(largestDifference(direct.copy(inner), qt.copy(inner)), 3);
        EXPECT_NE(direct, render([](QPainter &) {}, QSize(300, 280), ground));
    }
}

// A light of its own (a bubble's body) fills its table from its stops by halves rather than
// entry by entry: on a round canvas, where both ways draw, its pixels are the round light's, byte
// for byte, whatever its stops, size, opacity or blend.
TEST(RadialLight, AnEllipseFromItsOwnStopsLaysTheRoundLightsPixels)
{
    struct Case
    {
        const char *name;
        // The list only points at its elements. They live as long as `cases` because the rows are
        // initialised in place; a Case copied out to outlive the array would be left with dangling
        // stops.
        std::initializer_list<df::kit::LightStop> stops;
        double radius;
        QColor colour;
        QPainter::CompositionMode mode;
    };
    // The rows bend the stops in different ways: a narrow fall at the rim, two stops at the same
    // place (0.3, jumping from 0.2 to 0.9), last stops short of 1, and a list whose third stop
    // lies before its second.
    const Case cases[] = {
        { "a bubble's faint body, its rim smoothed",
          { { 0, 0 }, { 0.713, 0.04 }, { 0.983, 0.335 }, { 1, 0 } },
          95,
          QColor(255, 255, 255, 180),
          QPainter::CompositionMode_SourceOver },
        { "a glow, small",
          { { 0, 1 }, { 0.4, 0.45 }, { 1, 0 } },
          3.5,
          QColor(255, 170, 84, 77),
          QPainter::CompositionMode_Plus },
        { "flat, then a step of no width",
          { { 0, 0.2 }, { 0.3, 0.2 }, { 0.3, 0.9 }, { 0.8, 0.1 } },
          40,
          QColor(90, 200, 120),
          QPainter::CompositionMode_SourceAtop },
        { "falling then rising, stops out of order, padded beyond",
          { { 0.2, 0.7 }, { 0.5, 0 }, { 0.35, 0.5 }, { 0.9, 0.6 } },
          70,
          QColor(120, 60, 220, 230),
          QPainter::CompositionMode_SourceOver },
    };
    const QColor ground(40, 60, 120, 170);
    const QSize size(300, 280);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reaches 20 units past the radius on each side, more than the centre's offset of (4, -3),
        // so some area always lies beyond the rim. At radius 95 the scaled area also runs off the
        // top and bottom of the image, which tests the cut at its edges.
        const QRectF area(-c.radius - 20, -c.radius - 20, 2 * c.radius + 40, 2 * c.radius + 40);
        const auto setUp = [](QPainter &canvas) {
            canvas.translate(150.3, 139.6);
            // Both scales must stay equal, or fillRadialLight refuses and there is nothing to
            // compare with. The fractional shift keeps the centre off whole pixels.
            canvas.scale(1.3, 1.3);
        };
        bool elliptic = false;
        const QImage own = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                elliptic = df::kit::fillEllipticLight(
                    canvas,
                    area,
                    QPointF(4, -3),
                    c.radius,
                    c.colour,
                    std::span<const df::kit::LightStop>(c.stops.begin(), c.stops.size()),
                    c.mode);
            },
            size,
            ground);
        bool round = false;
        const QImage kept = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                round = df::kit::fillRadialLight(
                    canvas, area, QPointF(4, -3), c.radius, c.colour, c.stops, c.mode);
            },
            size,
            ground);
        // Has to come before the comparison: if both fills refused, two untouched canvases would
        // be equal and the row would pass without testing anything.
        ASSERT_TRUE(elliptic && round);
        EXPECT_EQ(own, kept);
        // Catches the case where both report success yet draw nothing, which equality alone would
        // let through.
        EXPECT_NE(own, render([](QPainter &) {}, size, ground));
    }
}

// ---- Opaque linear gradients --------------------------------------------------------------------

// Written straight into the pixels, an opaque slanting gradient matches Qt's own fill, edges that
// fall between pixels included, smooth or not, shifted, scaled, partly off the canvas or thinner
// than a pixel. Anything it cannot write exactly is left to Qt, the canvas untouched.
TEST(RadialLight, AWholeImageFillMatchesQtsOrLeavesTheCanvasToQt)
{
    struct Case
    {
        const char *name;
        QPainter::CompositionMode mode;
        double opacity;
        bool written;
        bool clipped = false;
    };
    const Case cases[] = {
        { "atop", QPainter::CompositionMode_SourceAtop, 1, true },
        { "over at half opacity", QPainter::CompositionMode_SourceOver, 0.5, true },
        { "added", QPainter::CompositionMode_Plus, 1, true },
        { "clipped", QPainter::CompositionMode_SourceAtop, 1, false, true },
        { "other blend", QPainter::CompositionMode_Screen, 1, false },
    };
    // A ground of every opacity, clear pixels included, which atop must leave clear.
    const auto ground = [](QPainter &canvas) {
        // Source replaces colour and alpha outright, so the fade's own alpha goes in as it is,
        // from 0 at x 10 to full at x 120. The columns left of x 10 are not painted.
        canvas.setCompositionMode(QPainter::CompositionMode_Source);
        QLinearGradient fade(QPointF(10, 0), QPointF(120, 0));
        fade.setColorAt(0, QColor(200, 40, 90, 0));
        fade.setColorAt(1, QColor(20, 160, 220, 255));
        canvas.fillRect(QRectF(10, 0, 110, 90), fade);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    const QColor tint(34, 26, 84, 140);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto setUp = [&](QPainter &canvas) {
            // Must come first: the ground would otherwise be turned, faded or clipped along with
            // the rest.
            ground(canvas);
            // Whatever the transform, the whole image takes it.
            canvas.translate(60, 45);
            canvas.rotate(17);
            canvas.setOpacity(c.opacity);
            if (c.clipped)
                canvas.setClipRect(QRectF(-10, -10, 20, 20));
        };
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                written = df::kit::fillWholeImage(canvas, tint, c.mode);
            },
            QSize(120, 90));
        EXPECT_EQ(written, c.written);
        // The ground is painted inside setUp here, so the reference for a refusal has to run setUp
        // too; an empty render would lack it.
        const QImage untouched = render([&](QPainter &canvas) { setUp(canvas); }, QSize(120, 90));
        if (!c.written) {
            EXPECT_EQ(direct, untouched);
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                // fillRect follows the transform, so the turned canvas would leave corners bare.
                // Resetting it makes the rectangle the whole image, while the opacity set in setUp
                // stays in force.
                canvas.resetTransform();
                canvas.setCompositionMode(c.mode);
                canvas.fillRect(QRectF(0, 0, 120, 90), tint);
            },
            QSize(120, 90));
        EXPECT_LE(largestDifference(direct, qt), 1);
        EXPECT_NE(direct, untouched);
        // Atop keeps the alpha already there, so a clear pixel stays clear. The other blends add
        // the tint's alpha, hence the check for this mode alone. Column 4 lies left of the fade.
        if (c.mode == QPainter::CompositionMode_SourceAtop) {
            EXPECT_EQ(qAlpha(direct.pixel(4, 40)), 0);
        }
    }
}

TEST(LinearGradient, MatchesQtsFillOrLeavesTheCanvasToQt)
{
    struct Case
    {
        const char *name;
        QRectF area;
        double scale = 1;
        bool smooth = true;
        bool written = true; // straight into the pixels, else left to Qt
        // Runs at the end of setUp and may alter the canvas or the gradient. Left empty, the row
        // is used as it stands.
        std::function<void(QPainter &, QLinearGradient &)> change = {};
    };
    // With the shift of 3.5, the thin row spans x 53.7 to 54.2, covering 0.3 of one column and 0.2
    // of the next. The far row's 1e12 is beyond a 32-bit int, so its edges must be cut to the
    // canvas before they become pixel numbers.
    const Case cases[] = {
        { "whole pixels", QRectF(20, 30, 200, 150) },
        { "edges between pixels", QRectF(20.3, 30.6, 200.45, 150.2) },
        { "scaled", QRectF(10.2, 15.7, 120.3, 90.9), 1.7 },
        { "not smoothed", QRectF(20.3, 30.6, 200.45, 150.2), 1, false },
        { "partly off the canvas", QRectF(-40.5, 200.25, 500, 300) },
        { "far off the canvas", QRectF(-1e12, -1e12, 2e12, 2e12) },
        { "thinner than a pixel", QRectF(50.2, 60.1, 0.5, 80.4) },
        { "a translucent colour",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &, QLinearGradient &g) { g.setColorAt(0.5, QColor(255, 0, 0, 128)); } },
        { "reflected",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &, QLinearGradient &g) { g.setSpread(QGradient::ReflectSpread); } },
        { "turned canvas",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.rotate(10); } },
        { "clipped",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.setClipRect(QRectF(0, 0, 90, 90)); } },
        { "half opacity",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) { canvas.setOpacity(0.5); } },
        { "another blend",
          QRectF(20, 30, 200, 150),
          1,
          true,
          false,
          [](QPainter &canvas, QLinearGradient &) {
              canvas.setCompositionMode(QPainter::CompositionMode_Multiply);
          } },
    };
    const QSize size(300, 280);
    const QColor ground(40, 60, 120, 170);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lake's kind of gradient: slanting, padded at both ends within the area.
        QLinearGradient lake(QPointF(160, 60), QPointF(30, 170));
        // All three colours are opaque, which the written rows depend on: the row that adds a
        // single translucent stop expects a refusal.
        lake.setColorAt(0, QColor(0xB9, 0x78, 0x8F));
        lake.setColorAt(0.6, QColor(0x4A, 0x34, 0x68));
        lake.setColorAt(1, QColor(0x15, 0x14, 0x3A));
        // The gradient is captured by reference, so a row's change reaches the very one that is
        // filled. It is built anew for each row, so a changed stop or spread does not carry over
        // to the next.
        const auto setUp = [&](QPainter &canvas) {
            canvas.setRenderHint(QPainter::Antialiasing, c.smooth);
            canvas.translate(3.5, 2.25);
            canvas.scale(c.scale, c.scale);
            // Calling an empty std::function throws, so rows without a change must skip it.
            if (c.change)
                c.change(canvas, lake);
        };
        bool written = false;
        const QImage direct = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                written = df::kit::fillLinearGradient(canvas, c.area, lake);
            },
            size,
            ground);
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            EXPECT_EQ(direct, render([](QPainter &) {}, size, ground));
            continue;
        }
        const QImage qt = render(
            [&](QPainter &canvas) {
                setUp(canvas);
                canvas.fillRect(c.area, lake);
            },
            size,
            ground);
        // Unlike the round lights, the whole image is compared, so partly covered edge pixels and
        // the ground outside the area count as well.
        EXPECT_LE(largestDifference(direct, qt), 3);
    }
}

} // namespace
