/*
 * Checks the drawing primitives of Painter in its three styles. Most tests call record, which runs
 * a drawing function against a recording device and returns the paint operations in drawing order;
 * they then pick operations by index, so adding, dropping or reordering a pass in Painter breaks
 * them. Where the blended result matters, as for fading or for stitches on images, the tests paint
 * real images and compare pixels. The last test runs every listed primitive on a canvas with its
 * own transform, clip and opacity and checks that all of it is left as found.
 */
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <df_motion/character/painter.h>
#include <df_motion/character/rig.h>
#include <df_motion/testing/pixel_difference.h>
#include <df_motion/testing/recording_paint_device.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::Painter;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::largestDifference;
using df::testing::PaintOp;
using df::testing::RecordingPaintDevice;

namespace {

// Ink 3D2E33 as fractions.
constexpr double kInkR = 61 / 255.0, kInkG = 46 / 255.0, kInkB = 51 / 255.0;

// An expected colour with channels from 0 to 1, kept as doubles so that mixes can be written as
// plain products without rounding to 8 bits first.
struct Rgba
{
    double r, g, b, a;
};

// Mixes with black are easy to check by hand: black t toward white is grey t, toward ink t × ink.
Rgba grey(double t, double alpha = 1)
{
    return { t, t, t, alpha };
}
// For example, inkish(0.22) has a red of 61 / 255 × 0.22, about 0.053.
Rgba inkish(double t, double alpha = 1)
{
    return { kInkR * t, kInkG * t, kInkB * t, alpha };
}

// The tolerance is wide enough for the channel rounding but below one 8-bit step (1 / 255 is about
// 0.004), so a colour that is off by one step still fails.
void expectRgba(const QColor &c, Rgba e)
{
    constexpr double eps = 1e-3; // QColor keeps 16 bits a channel
    EXPECT_NEAR(c.redF(), e.r, eps);
    EXPECT_NEAR(c.greenF(), e.g, eps);
    EXPECT_NEAR(c.blueF(), e.b, eps);
    EXPECT_NEAR(c.alphaF(), e.a, eps);
}

void expectNear(QPointF actual, QPointF expected, double eps = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps);
    EXPECT_NEAR(actual.y(), expected.y(), eps);
}

void expectRect(const QRectF &actual, const QRectF &expected, double eps = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps);
    EXPECT_NEAR(actual.y(), expected.y(), eps);
    EXPECT_NEAR(actual.width(), expected.width(), eps);
    EXPECT_NEAR(actual.height(), expected.height(), eps);
}

// Antialiasing is switched on here, before Painter gets the canvas. The painter is ended before
// the operations are read, and they are returned by value because the device dies with this
// function.
std::vector<PaintOp> record(int style, const std::function<void(const Painter &)> &draw)
{
    RecordingPaintDevice device;
    QPainter canvas(&device);
    canvas.setRenderHint(QPainter::Antialiasing);
    draw(Painter(canvas, style));
    canvas.end();
    return device.ops();
}

const QColor kBlack = rgb(u"000000");

// Checks the shading that materials and body strokes share: a lighter stop, the plain colour at
// 0.48 and a stop mixed toward ink. Style 1 is flatter, with 0.2 and 0.09 where the others have
// 0.3 and 0.22. It expects the base colour to be black, as the mixes are written for that.
void expectShadeStops(const QGradientStops &stops, int style)
{
    // A failed assertion leaves just this helper and the calling test goes on, but it does prevent
    // indexing past the end of the list.
    ASSERT_EQ(stops.size(), 3);
    EXPECT_DOUBLE_EQ(stops[0].first, 0.0);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.48);
    EXPECT_DOUBLE_EQ(stops[2].first, 1.0);
    expectRgba(stops[0].second, grey(style == 1 ? 0.2 : 0.3));
    expectRgba(stops[1].second, grey(0));
    expectRgba(stops[2].second, inkish(style == 1 ? 0.09 : 0.22));
}

void expectRoundStroke(const PaintOp &op, double width, Rgba colour)
{
    EXPECT_TRUE(op.strokes());
    EXPECT_FALSE(op.fills());
    EXPECT_NEAR(op.pen.widthF(), width, 1e-9);
    EXPECT_EQ(op.pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(op.pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(op.pen.style(), Qt::SolidLine);
    expectRgba(op.pen.color(), colour);
}

TEST(PainterBase, RgbMixOvalAndRounded)
{
    const QColor cream = rgb(u"FFF1D9");
    expectRgba(cream, { 1.0, 241 / 255.0, 217 / 255.0, 1 });
    expectRgba(rgb(u"FFF1D9", 0.1), { 1.0, 241 / 255.0, 217 / 255.0, 0.1 });
    EXPECT_EQ(rgb(u"12FFF1D9"), cream); // digits above the lowest six are ignored
    expectRgba(rgb(u"3D2E33"), inkish(1));

    // The two colours differ in alpha as well, so the quarter mix below shows that alpha is
    // interpolated along with the channels. At 0 and 1 the ends must come back exactly, without
    // rounding.
    const QColor a = rgb(u"000000", 0), b = rgb(u"FFFFFF");
    EXPECT_EQ(df::motion::mix(a, b, 0), a);
    EXPECT_EQ(df::motion::mix(a, b, 1), b);
    expectRgba(df::motion::mix(a, b, 0.25), { 0.25, 0.25, 0.25, 0.25 });

    // The arguments are the left, top, width and height of the bounds, not a centre and radii.
    expectRect(df::motion::oval(135, 416, 130, 13).boundingRect(), { 135, 416, 130, 13 });
    const QPainterPath card = df::motion::rounded(10, 20, 40, 30, 8);
    expectRect(card.boundingRect(), { 10, 20, 40, 30 });
    // The corner arc has its centre at (18, 28) and radius 8. This point is about 10.6 away from
    // it and so outside, while (18, 20.5) is 7.5 away and inside.
    EXPECT_FALSE(card.contains(QPointF(10.5, 20.5))); // the corner is cut
    EXPECT_TRUE(card.contains(QPointF(18, 20.5)));

    const QPainterPath built = df::motion::path([](QPainterPath &p) {
        p.moveTo(1, 2);
        p.lineTo(3, 4);
    });
    EXPECT_EQ(built.elementCount(), 2);
}

TEST(PainterBase, FlatFillsOneColourInEveryStyle)
{
    std::vector<QImage> renders;
    for (int style = 0; style < 3; ++style) {
        const auto ops = record(style, [](const Painter &p) {
            p.flat(df::motion::oval(10, 10, 50, 30), rgb(u"E89993"));
        });
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_FALSE(ops[0].strokes());
        EXPECT_EQ(ops[0].brush.style(), Qt::SolidPattern);
        expectRgba(ops[0].brush.color(), { 232 / 255.0, 153 / 255.0, 147 / 255.0, 1 });
        EXPECT_TRUE(ops[0].hints.testFlag(QPainter::Antialiasing));

        // The same shape is also painted on a real image in each style, and the three images must
        // be identical pixel for pixel, so no style may add texture, shading or an outline to a
        // flat fill.
        QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        Painter(canvas, style).flat(df::motion::oval(10, 10, 50, 30), rgb(u"E89993"));
        canvas.end();
        renders.push_back(image);
    }
    EXPECT_EQ(renders[1], renders[0]);
    EXPECT_EQ(renders[2], renders[0]);
}

TEST(PainterMaterial, GradientTextureOutlineAndSeamPerStyle)
{
    const QPainterPath box = df::motion::path([](QPainterPath &p) { p.addRect(10, 20, 100, 50); });
    // The operation count is one fill, the texture passes, one outline and perhaps a seam. Style 2
    // with texture gives 1 + 2 + 1 + 1 = 5. Turning texture off removes just the clipped passes,
    // so style 2 keeps its seam.
    struct Case
    {
        int style;
        bool texture;
        int ops;
        int clipped; // texture passes
        double outlineWidth;
        Rgba outline;
        bool seam;
    };
    const Case cases[] = {
        { 0, true, 2, 0, 0.8, inkish(0.2, 0.35), false },
        { 1, true, 3, 1, 1.7, inkish(0.5, 0.75), false },
        { 2, true, 5, 2, 0.8, inkish(0.2, 0.35), true },
        { 0, false, 2, 0, 0.8, inkish(0.2, 0.35), false },
        { 1, false, 2, 0, 1.7, inkish(0.5, 0.75), false },
        { 2, false, 3, 0, 0.8, inkish(0.2, 0.35), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.texture ? " textured" : " plain"));
        const auto ops
            = record(c.style, [&box, &c](const Painter &p) { p.material(box, kBlack, c.texture); });
        ASSERT_EQ(int(ops.size()), c.ops);

        // First the shaded fill, corner to corner of the bounds.
        const PaintOp &fill = ops[0];
        EXPECT_FALSE(fill.strokes());
        EXPECT_FALSE(fill.clipped);
        ASSERT_EQ(fill.brush.style(), Qt::LinearGradientPattern);
        // The cast to the linear type is valid because the assertion above has checked the brush
        // style; gradient() itself returns the base type.
        const auto *g = static_cast<const QLinearGradient *>(fill.brush.gradient());
        expectNear(g->start(), { 10, 20 });
        expectNear(g->finalStop(), { 110, 70 });
        expectShadeStops(fill.gradientStops(), c.style);

        // Then the texture, clipped to the shape.
        for (int i = 1; i <= c.clipped; ++i) {
            EXPECT_TRUE(ops[i].clipped);
            expectRect(ops[i].clip.boundingRect(), { 10, 20, 100, 50 });
        }

        // Then the outline, and last the seam in style 2.
        const PaintOp &outline = ops[1 + c.clipped];
        expectRoundStroke(outline, c.outlineWidth, c.outline);
        EXPECT_EQ(outline.shape, box);
        EXPECT_FALSE(outline.clipped);
        if (c.seam) {
            // The seam is lighter than the base where the outline is darker, and it comes last so
            // that it lies on top of both the fill and the outline.
            expectRoundStroke(ops.back(), 1.1, grey(0.4, 0.7));
            EXPECT_FALSE(ops.back().clipped);
        }
    }
}

TEST(PainterMaterial, StyleOneScattersOneHundredSeventySpecks)
{
    // Bounds 211 by 223 put speck i at whole offsets ((73i + 19) mod 211, (97i + 11) mod 223).
    const auto ops = record(1, [](const Painter &p) {
        // The shape's corners are cut by a radius of 30 while the specks are spread over its whole
        // bounds, which is why the pass has to be clipped.
        p.material(df::motion::rounded(100, 50, 211, 223, 30), kBlack);
    });
    ASSERT_EQ(ops.size(), 3u);
    const PaintOp &specks = ops[1];
    EXPECT_FALSE(specks.strokes());
    expectRgba(specks.brush.color(), inkish(1, 0.055));
    EXPECT_TRUE(specks.clipped);
    // All specks are subpaths of one path and are filled in a single operation, so they are told
    // apart by splitting the path.
    const QList<QPolygonF> each = specks.shape.toSubpathPolygons();
    ASSERT_EQ(each.size(), 170);
    expectRect(each[0].boundingRect(), { 100 + 19, 50 + 11, 1.3, 0.8 });
    expectRect(each[1].boundingRect(), { 100 + 92, 50 + 108, 1.3, 0.8 });
    expectRect(each[2].boundingRect(), { 100 + 165, 50 + 205, 1.3, 0.8 });
    // This is the first speck that wraps in both directions: 73 × 3 + 19 = 238 becomes 27, and 97
    // × 3 + 11 = 302 becomes 79.
    expectRect(each[3].boundingRect(), { 100 + 27, 50 + 79, 1.3, 0.8 });
    expectRect(each[169].boundingRect(), { 100 + 118, 50 + 125, 1.3, 0.8 });
}

TEST(PainterMaterial, StyleTwoKnitsRowsWithOddRowsShifted)
{
    // Bounds (12, 36)–(32, 48): rows at y 32, 38, 44, 50 (y / 6 = 5, 6, 7, 8), stitches from
    // x = 8 every 5 up to 36; the rows at 32 and 44 are odd and shifted by 2.5.
    const auto ops = record(2, [](const Painter &p) {
        // The rectangle is placed so that the rows begin above it and the stitches begin left of
        // it. The grid is therefore anchored to multiples of the row height, not to the shape's
        // corner, and the parts sticking out are removed by the clip.
        p.material(df::motion::path([](QPainterPath &q) { q.addRect(12, 36, 20, 12); }), kBlack);
    });
    ASSERT_EQ(ops.size(), 5u);
    const PaintOp &light = ops[1];
    const PaintOp &dark = ops[2];
    expectRoundStroke(light, 0.9, grey(0.3, 0.6));
    expectRoundStroke(dark, 0.65, inkish(0.3, 0.3));
    EXPECT_TRUE(light.clipped);
    EXPECT_TRUE(dark.clipped);

    QList<QPointF> expected;
    for (const auto &[y, shift] :
         { std::pair(32.0, 2.5), { 38.0, 0.0 }, { 44.0, 2.5 }, { 50.0, 0.0 } }) {
        // Six stitches in each of four rows give 24 starts, listed row by row and left to right.
        // The order matters because the starts are compared by index.
        for (double x : { 8.0, 13.0, 18.0, 23.0, 28.0, 33.0 })
            expected.append(QPointF(x + shift, y));
    }
    const QList<QPointF> starts = df::testing::contourStarts(light.shape);
    ASSERT_EQ(starts.size(), expected.size());
    for (qsizetype i = 0; i < starts.size(); ++i)
        expectNear(starts[i], expected[i]);

    // Each stitch: the light arc runs (d, y) → (d + 2, y + 4), the dark one back.
    const QList<QPolygonF> lightArcs = light.shape.toSubpathPolygons();
    const QList<QPolygonF> darkArcs = dark.shape.toSubpathPolygons();
    ASSERT_EQ(darkArcs.size(), expected.size());
    // Stitch 7 is the second one in the row at 38, starting at (13, 38). Its light arc ends at
    // (15, 42), and the dark arc starts there and returns.
    expectNear(lightArcs[7].last(), expected[7] + QPointF(2, 4));
    expectNear(darkArcs[7].first(), expected[7] + QPointF(2, 4));
    expectNear(darkArcs[7].last(), expected[7]);
}

TEST(PainterMaterial, SeamIsDashedAlongEveryContour)
{
    // Contours of 60, 20 and 1.5 units: dashes every 5 give 12 + 4 + 1, the last one short.
    const QPainterPath shape = df::motion::path([](QPainterPath &p) {
        p.addRect(0, 0, 20, 10);
        p.addRect(40, 0, 6, 4);
        p.moveTo(60, 0);
        p.lineTo(61.5, 0);
    });
    // With texture off the operations are the fill, the outline and the seam, so the seam is at
    // index 2.
    const auto ops = record(2, [&shape](const Painter &p) { p.material(shape, kBlack, false); });
    ASSERT_EQ(ops.size(), 3u);
    const PaintOp &seam = ops[2];
    expectRoundStroke(seam, 1.1, grey(0.4, 0.7));

    const QList<QPolygonF> dashes = seam.shape.toSubpathPolygons();
    ASSERT_EQ(dashes.size(), 17);
    // The spacing starts anew on every contour. On the 6 by 4 rectangle, distances 0, 5, 10 and 15
    // along the edge land on (40, 0), (45, 0), (46, 4) and (41, 4), whatever was left over from
    // the contour before.
    const QList<QPointF> starts
        = { { 0, 0 },   { 5, 0 },   { 10, 0 },  { 15, 0 }, { 20, 0 }, { 20, 5 },
            { 20, 10 }, { 15, 10 }, { 10, 10 }, { 5, 10 }, { 0, 10 }, { 0, 5 },
            { 40, 0 },  { 45, 0 },  { 46, 4 },  { 41, 4 }, { 60, 0 } };
    for (qsizetype i = 0; i < dashes.size(); ++i) {
        SCOPED_TRACE(i);
        expectNear(dashes[i].first(), starts[i]);
        // The length is measured along the dash, not straight from end to end, because dashes bend
        // around corners: the one starting at (45, 0) runs 1 unit to the corner and 1 unit down.
        QPainterPath dash;
        dash.addPolygon(dashes[i]);
        EXPECT_NEAR(dash.length(), i == 16 ? 1.5 : 2.0, 1e-9);
    }

    // The width 1.1 is enough to recognise a seam, since the outlines in these two styles are 0.8
    // and 1.7 wide.
    for (int style : { 0, 1 }) {
        const auto plain = record(style, [&shape](const Painter &p) { p.material(shape, kBlack); });
        for (const PaintOp &op : plain)
            EXPECT_NE(op.pen.widthF(), 1.1) << "style " << style;
    }
}

TEST(PainterMaterial, RasterCanvasesGetTheSameStitchesOneByOne)
{
    // On images the knit and the seam go one contour at a time; replaying the recorded single
    // strokes on an image gives the same picture.
    const QPainterPath blob = df::motion::oval(20, 30, 120, 90);
    const QColor colour = rgb(u"D98C5F");
    // One function draws on both devices, so scale and hints are the same. The scale of 1.5 makes
    // the replay depend on the recorded transforms as well.
    const auto draw = [&](QPainter &canvas) {
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.scale(1.5, 1.5);
        Painter(canvas, 2).material(blob, colour);
    };
    QImage direct(240, 200, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, which finishes drawing before the image is read.
        // The other painters below are scoped for the same reason.
        QPainter canvas(&direct);
        draw(canvas);
    }
    RecordingPaintDevice device(QSize(240, 200));
    {
        QPainter canvas(&device);
        draw(canvas);
    }
    // The recorder must see the stitches joined into whole passes, five operations in all.
    // Otherwise the replay would not be comparing two different ways of drawing.
    ASSERT_EQ(device.ops().size(), 5u);
    QImage replayed(240, 200, QImage::Format_ARGB32_Premultiplied);
    replayed.fill(Qt::transparent);
    {
        QPainter canvas(&replayed);
        canvas.setRenderHint(QPainter::Antialiasing);
        for (const PaintOp &op : device.ops()) {
            canvas.save();
            if (op.clipped)
                canvas.setClipPath(op.clip);
            // The transform is set after the clip because the recorded clip is applied in device
            // coordinates, while the shape, pen and gradient go through the transform. With the
            // order swapped, the clip would be scaled twice.
            canvas.setTransform(op.transform);
            canvas.setPen(op.pen);
            canvas.setBrush(op.brush);
            canvas.drawPath(op.shape);
            canvas.restore();
        }
    }
    int apart = 0;
    for (int y = 0; y < direct.height(); ++y) {
        for (int x = 0; x < direct.width(); ++x) {
            const QRgb p = direct.pixel(x, y), q = replayed.pixel(x, y);
            // A pixel counts once, when its worst channel differs by more than 2 levels; smaller
            // differences are taken as rounding.
            apart += std::max({ std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)),
                                std::abs(qAlpha(p) - qAlpha(q)) })
                > 2;
        }
    }
    // Only where a closed seam's last dash meets its first are two strokes blended in turn.
    EXPECT_LE(apart, 8);
    // Guards against two blank images passing as equal: the oval's centre (80, 75) lands at about
    // (120, 112) after scaling, so this pixel must be painted.
    EXPECT_GT(direct.pixelColor(120, 110).alpha(), 0);
}

TEST(PainterStrokes, LineIsTheSameInEveryStyle)
{
    const QPainterPath bend = df::motion::path([](QPainterPath &p) {
        p.moveTo(0, 0);
        p.quadTo(10, 20, 30, 0);
    });
    for (int style = 0; style < 3; ++style) {
        const auto ops = record(style, [&bend](const Painter &p) { p.line(bend, kBlack, 2.5); });
        ASSERT_EQ(ops.size(), 1u);
        // The stroke has the given colour unmixed, with no shading, texture or outline added.
        expectRoundStroke(ops[0], 2.5, grey(0));
        EXPECT_EQ(ops[0].shape, bend);
    }
}

TEST(PainterStrokes, BodyStrokeIsOutlineThenShadedTube)
{
    const QPainterPath limb = df::motion::path([](QPainterPath &p) {
        p.moveTo(10, 10);
        p.lineTo(110, 10);
    });
    for (int style = 0; style < 3; ++style) {
        SCOPED_TRACE(style);
        // The outline is a wider stroke underneath, and the tube covers all but its rim. For a
        // width of 10 in style 1 the strokes are 11.7 and 8.3 wide, which leaves (11.7 - 8.3) / 2
        // = 1.7 showing on each side, the same as a material's outline.
        const double e = style == 1 ? 1.7 : 0.8;
        const auto ops
            = record(style, [&limb](const Painter &p) { p.strokeBody(limb, kBlack, 10); });
        ASSERT_EQ(ops.size(), 2u);
        expectRoundStroke(ops[0], 10 + e, style == 1 ? inkish(0.5, 0.75) : inkish(0.2, 0.35));

        const PaintOp &tube = ops[1];
        EXPECT_NEAR(tube.pen.widthF(), 10 - e, 1e-9);
        EXPECT_EQ(tube.pen.capStyle(), Qt::RoundCap);
        // The shading sits in the pen's brush, because the limb is stroked and not filled.
        ASSERT_EQ(tube.pen.brush().style(), Qt::LinearGradientPattern);
        // Over the bounds (10, 10)–(110, 10) grown by half the width.
        const auto *g = static_cast<const QLinearGradient *>(tube.pen.brush().gradient());
        // The limb is horizontal, so its own bounds have no height. Growing them by 5 on every
        // side gives the gradient a real diagonal and covers the round caps.
        expectNear(g->start(), { 5, 5 });
        expectNear(g->finalStop(), { 115, 15 });
        expectShadeStops(tube.gradientStops(), style);
    }
}

TEST(PainterShapes, HeartTipAndScale)
{
    // The given x and y are the top left corner. The tip lies half the size to the right and nine
    // tenths of it down: size 40 at (100, 50) gives (120, 86), and size 20 gives (110, 68).
    struct Case
    {
        double x, y, size;
        QPointF tip;
    };
    for (const Case c : { Case { 100, 50, 40, { 120, 86 } }, Case { 100, 50, 20, { 110, 68 } } }) {
        SCOPED_TRACE(c.size);
        const auto ops
            = record(1, [&c](const Painter &p) { p.heart(rgb(u"E0475B"), c.x, c.y, c.size); });
        ASSERT_EQ(ops.size(), 2u); // no texture on hearts, even in style 1
        // Points are compared in device coordinates because the heart is a fixed template drawn
        // through a scaled transform.
        expectNear(ops[0].deviceShape().elementAt(0), c.tip);
        // The dip between the lobes sits 5 units of the template below the top.
        const QPainterPath shape = ops[0].deviceShape();
        // Qt stores a cubic curve as three path elements, so after the starting point at 0 the
        // first curve ends at element 3. For size 20 the dip is at (110, 52.5).
        expectNear(shape.elementAt(3), { c.x + 20 * c.size / 40, c.y + 5 * c.size / 40 });
        // The outline scales with the heart.
        EXPECT_NEAR(ops[1].pen.widthF() * ops[1].transform.m11(), 1.7 * c.size / 40, 1e-9);
    }
}

TEST(PainterShapes, BlushIsASqueezedRadialFade)
{
    const auto ops = record(0, [](const Painter &p) { p.blush(150, 230); });
    ASSERT_EQ(ops.size(), 1u);
    const PaintOp &op = ops[0];
    EXPECT_FALSE(op.strokes());
    ASSERT_EQ(op.brush.style(), Qt::RadialGradientPattern);
    const auto *g = static_cast<const QRadialGradient *>(op.brush.gradient());
    // The gradient is a plain circle around the origin; moving it into place and squeezing it are
    // left to the transform. The device bounds at the end show the result: 40 wide but 40 × 0.72 =
    // 28.8 high, still centred on (150, 230).
    expectNear(g->center(), { 0, 0 });
    EXPECT_DOUBLE_EQ(g->radius(), 20);
    const QGradientStops stops = op.gradientStops();
    ASSERT_EQ(stops.size(), 2);
    expectRgba(stops[0].second, { 233 / 255.0, 143 / 255.0, 139 / 255.0, 0.55 });
    // Both stops have the same colour and differ just in alpha, from 0.55 to 0, so the edge fades
    // out without a change of hue.
    expectRgba(stops[1].second, { 233 / 255.0, 143 / 255.0, 139 / 255.0, 0 });
    expectRect(op.deviceShape().boundingRect(), { 130, 230 - 20 * 0.72, 40, 40 * 0.72 });
}

TEST(PainterShapes, EllipseIsTexturedMaterial)
{
    const auto ops = record(1, [](const Painter &p) { p.ellipse(kBlack, 30, 40, 20, 10); });
    ASSERT_EQ(ops.size(), 3u);
    expectRect(ops[0].shape.boundingRect(), { 30, 40, 20, 10 });
    // The clipped pass shows that texture is on without being asked for.
    EXPECT_TRUE(ops[1].clipped);
}

TEST(PainterFace, EyesOpenClosedFullAndButton)
{
    struct Case
    {
        int style;
        bool human;
        double openness;
        int ops;
        QRectF first; // device bounds of the first shape
        Rgba firstColour; // the middle gradient stop, or the stroke
    };
    const Rgba white { 1, 249 / 255.0, 234 / 255.0, 1 };
    // The eye closes below 0.2: 0.19 gives a single stroked lid, while 0.2 still gives the full
    // eye, squashed to a height of 34 × 0.2 = 6.8. Style 2 swaps the full eye for a smaller dark
    // button, except on humans. The full eye holds two textured materials, so its 8 operations
    // grow to 10 in style 1 and to 14 in style 2.
    const Case cases[] = {
        { 0, false, 0.19, 1, { 90, 51, 20, 4.5 }, inkish(1) },
        { 0, false, 0.2, 8, { 86, 50 - 17 * 0.2, 28, 34 * 0.2 }, white },
        { 1, false, 1.0, 10, { 86, 33, 28, 34 }, white },
        { 2, false, 1.0, 6, { 92, 40, 16, 21 }, inkish(1) },
        { 2, false, 0.5, 6, { 92, 45, 16, 10.5 }, inkish(1) },
        { 2, true, 1.0, 14, { 86, 33, 28, 34 }, white },
        { 2, true, 0.1, 1, { 90, 51, 20, 4.5 }, inkish(1) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.human ? " human " : " ")
                     + std::to_string(c.openness));
        const auto ops = record(c.style, [&c](const Painter &p) {
            p.eye(rgb(u"4A7BB7"), c.human, 100, 50, c.openness);
        });
        ASSERT_EQ(int(ops.size()), c.ops);
        expectRect(ops[0].deviceShape().boundingRect(), c.first, 1e-3);
        // A single operation means the closed lid, which has a plain stroke colour. The open
        // shapes are shaded, and their unmixed colour is found in the middle stop.
        if (c.ops == 1) {
            expectRoundStroke(ops[0], 3.4, c.firstColour);
        } else {
            ASSERT_EQ(ops[0].gradientStops().size(), 3);
            expectRgba(ops[0].gradientStops()[1].second, c.firstColour);
        }
    }

    // The full eye's pupil and lash, about the centre and squashed by the openness.
    const auto ops
        = record(0, [](const Painter &p) { p.eye(rgb(u"4A7BB7"), false, 100, 50, 0.5); });
    // In style 0 each material takes two operations, a fill and an outline, so the second material
    // begins at index 2 and the flat parts at index 4.
    ASSERT_EQ(ops.size(), 8u);
    expectRgba(ops[2].gradientStops()[1].second, { 74 / 255.0, 123 / 255.0, 183 / 255.0, 1 });
    // Openness squashes heights and leaves widths alone: this shape keeps its 14 units across
    // while its height drops from 22 to 11.
    expectRect(ops[4].deviceShape().boundingRect(), { 94, 50 - 5.5, 14, 11 });
    expectRgba(ops[4].brush.color(), { 37 / 255.0, 27 / 255.0, 34 / 255.0, 1 });
    expectRgba(ops[6].brush.color(), { 1, 1, 1, 0.6 });
    expectRoundStroke(ops[7], 2, inkish(1, 0.65));
    expectNear(ops[7].deviceShape().elementAt(0), { 87, 50 - 2.5 });
}

TEST(PainterFace, MouthShapesByName)
{
    struct Case
    {
        const char16_t *mouth;
        bool human;
        int ops;
        QPointF start;
        double strokeWidth; // 0 for the filled shapes
    };
    // "open", an empty name and the unknown "grin" must all give the same shape as "smile", so a
    // misspelt name still draws a mouth. For humans the mouth sits 19 units higher, at 188 instead
    // of 207.
    const Case cases[] = {
        { u"sad", false, 1, { 184, 217 }, 2.8 },
        { u"kiss", false, 1, { 194, 204 }, 2.8 },
        { u"soft", false, 1, { 187, 207 }, 2.4 },
        { u"soft", true, 1, { 187, 188 }, 2.4 },
        { u"oh", false, 2, {}, 0 },
        { u"smile", false, 4, { 182, 207 }, 0 },
        { u"open", true, 4, { 182, 188 }, 0 },
        { u"", false, 4, { 182, 207 }, 0 },
        { u"grin", false, 4, { 182, 207 }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.mouth).toStdString() + (c.human ? " human" : ""));
        Rig rig;
        rig.mouth = QString::fromUtf16(c.mouth);
        const auto ops = record(0, [&rig, &c](const Painter &p) { p.mouth(rig, c.human); });
        ASSERT_EQ(int(ops.size()), c.ops);
        // A width of 0 sends the row to the filled shapes, and the operation count then separates
        // the round mouth from the wide one. The empty start of the "oh" row is never read.
        if (c.strokeWidth > 0) {
            expectRoundStroke(ops[0], c.strokeWidth, inkish(1));
            expectNear(ops[0].shape.elementAt(0), c.start);
        } else if (c.ops == 2) {
            expectRect(ops[0].shape.boundingRect(), { 195, 207, 10, 13 });
            expectRgba(ops[0].gradientStops()[1].second, inkish(1));
        } else {
            // The inner shapes are placed relative to the start of the opening, so the same
            // offsets hold at both heights: for 207 they are at 209 and 222, for 188 at 190 and
            // 203.
            const double m = c.start.y();
            expectNear(ops[0].shape.elementAt(0), c.start);
            expectRgba(ops[0].gradientStops()[1].second,
                       { 100 / 255.0, 53 / 255.0, 47 / 255.0, 1 });
            EXPECT_TRUE(ops[1].strokes()); // the opening's outline
            expectNear(ops[2].shape.elementAt(0), { 186, m + 2 });
            expectRgba(ops[2].brush.color(), { 1, 249 / 255.0, 234 / 255.0, 1 });
            expectRect(ops[3].shape.boundingRect(), { 193, m + 15, 16, 7 });
            expectRgba(ops[3].brush.color(), { 232 / 255.0, 153 / 255.0, 147 / 255.0, 1 });
        }
    }
}

TEST(PainterText, OneLineFromItsTopLeftCorner)
{
    const auto ops
        = record(0, [](const Painter &p) { p.text(u"Hi there"_s, rgb(u"79618A"), 10, 20, 30); });
    ASSERT_EQ(ops.size(), 1u);
    const PaintOp &op = ops[0];
    ASSERT_EQ(op.kind, PaintOp::Kind::Text);
    EXPECT_EQ(op.text, u"Hi there"_s);
    EXPECT_EQ(op.font.weight(), QFont::Medium);
    // The size is given in canvas units but the font carries points: 30 × 72 / 96 = 22.5 points.
    EXPECT_NEAR(op.font.pointSizeF() * 96 / 72, 30, 1e-6); // 30 units on a 96 dpi device
    expectRgba(op.pen.color(), { 121 / 255.0, 97 / 255.0, 138 / 255.0, 1 });
    // The baseline lies one ascent below the top.
    EXPECT_DOUBLE_EQ(op.origin.x(), 10);
    // The ascent depends on the font found on the machine, so just a plausible range is checked:
    // the baseline must lie between 35 and 53.
    EXPECT_GT(op.origin.y(), 20 + 30 * 0.5);
    EXPECT_LT(op.origin.y(), 20 + 30 * 1.1);
}

// Two overlapping opaque squares and an antialiased textured shape.
void group(const Painter &p)
{
    // The squares overlap from 30 to 50 in both directions, with blue on top. That overlap is
    // where fading a whole group differs from fading its parts.
    p.flat(df::motion::path([](QPainterPath &q) { q.addRect(10, 10, 40, 40); }), rgb(u"FF0000"));
    p.flat(df::motion::path([](QPainterPath &q) { q.addRect(30, 30, 40, 40); }), rgb(u"0000FF"));
    p.material(df::motion::oval(60, 10, 30, 20), rgb(u"E0475B"));
}

// The white background makes faded colours easy to work out, and the image is compared only after
// the painter has ended.
QImage render(int style, const std::function<void(const Painter &)> &draw)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    draw(Painter(canvas, style));
    canvas.end();
    return image;
}

TEST(PainterFaded, IsARealGroupLayer)
{
    for (int style = 0; style < 3; ++style) {
        SCOPED_TRACE(style);
        const QImage plain = render(style, group);
        // Above 1 it is drawn at full strength, as if not faded; the layer's 8-bit pixels round
        // the antialiased edges a little differently.
        const QImage full = render(style, [](const Painter &p) { p.faded(group, 1.7); });
        EXPECT_LE(largestDifference(full, plain), 2);
        // At 0 or below nothing of it shows.
        QImage blank(100, 100, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        EXPECT_EQ(render(style, [](const Painter &p) { p.faded(group, 0); }), blank);
        EXPECT_EQ(render(style, [](const Painter &p) { p.faded(group, -2); }), blank);
    }

    // At half strength the blue square still covers the red one inside the group.
    const QImage half = render(0, [](const Painter &p) { p.faded(group, 0.5); });
    // Allows 2 levels for 8-bit rounding on the layer and again when it is blended.
    auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2
            && std::abs(c.blue() - b) <= 2;
    };
    // Blue at half strength over white gives (128, 128, 255). If each square were faded
    // separately, red would first give (255, 128, 128) and blue over that about (128, 64, 192), so
    // the red would show through.
    EXPECT_TRUE(near(half.pixelColor(40, 40), 128, 128, 255))
        << half.pixelColor(40, 40).name().toStdString();
    EXPECT_TRUE(near(half.pixelColor(20, 20), 255, 128, 128));
    EXPECT_TRUE(near(half.pixelColor(60, 60), 128, 128, 255));
}

TEST(PainterFaded, DrawsWithTheSameStyleOnTheLayer)
{
    // Starts outside the range of styles, so the test also fails if the inner function is never
    // called.
    int seen = -1;
    render(2, [&seen](const Painter &p) {
        p.faded([&seen](const Painter &inner) { seen = inner.style(); }, 0.5);
    });
    EXPECT_EQ(seen, 2);
}

// Every primitive, for checks that apply to all of them.
const std::vector<std::pair<const char *, std::function<void(const Painter &)>>> &primitives()
{
    // The list is built once and shared. A primitive that is missing here is not covered by the
    // state test below, so new ones need an entry.
    static const std::vector<std::pair<const char *, std::function<void(const Painter &)>>> all = {
        { "flat", [](const Painter &p) { p.flat(df::motion::oval(0, 0, 10, 10), kBlack); } },
        { "material",
          [](const Painter &p) { p.material(df::motion::rounded(0, 0, 40, 30, 6), kBlack); } },
        { "material plain",
          [](const Painter &p) { p.material(df::motion::oval(0, 0, 40, 30), kBlack, false); } },
        { "line",
          [](const Painter &p) {
              // A path that starts with lineTo begins at the origin, so no moveTo is needed.
              p.line(df::motion::path([](QPainterPath &q) { q.lineTo(10, 10); }), kBlack, 2);
          } },
        { "strokeBody",
          [](const Painter &p) {
              p.strokeBody(df::motion::path([](QPainterPath &q) { q.lineTo(40, 10); }), kBlack, 9);
          } },
        { "ellipse", [](const Painter &p) { p.ellipse(kBlack, 0, 0, 30, 20); } },
        { "heart", [](const Painter &p) { p.heart(kBlack, 10, 10, 24); } },
        { "blush", [](const Painter &p) { p.blush(20, 20); } },
        { "faded", [](const Painter &p) { p.faded(group, 0.6); } },
        { "text", [](const Painter &p) { p.text(u"Aa"_s, kBlack, 0, 0, 12); } },
        { "mouth smile", [](const Painter &p) { p.mouth(Rig()); } },
        { "mouth oh",
          [](const Painter &p) {
              Rig r;
              r.mouth = u"oh"_s;
              p.mouth(r, true);
          } },
        { "eye open", [](const Painter &p) { p.eye(kBlack, false, 20, 20, 0.7); } },
        { "eye closed", [](const Painter &p) { p.eye(kBlack, false, 20, 20, 0.1); } },
    };
    return all;
}

// A Qt message handler is a plain function and can't capture anything, so the counter and the
// handler to forward to have to live outside the test.
QtMessageHandler previousHandler = nullptr;
int unbalanced = 0;

// QPainter does not fail on a restore without a matching save; it just prints a warning with this
// word. Counting these warnings is how the test notices a primitive that restores too often. Every
// message is passed on, so the usual output is kept.
void countUnbalanced(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(u"Unbalanced"_s))
        ++unbalanced;
    previousHandler(type, context, message);
}

TEST(PainterPrimitives, LeaveTransformClipAndSaveDepthAsFound)
{
    previousHandler = qInstallMessageHandler(countUnbalanced);
    unbalanced = 0;
    const QTransform outer = QTransform::fromTranslate(3, 4);
    // Scaling, shear and an offset together make it unlikely that a primitive which resets or
    // rebuilds the transform ends up with the same one by chance.
    const QTransform inner = QTransform(1.5, 0.2, -0.1, 1.25, 50, 60);
    for (int style = 0; style < 3; ++style) {
        for (const auto &[name, draw] : primitives()) {
            SCOPED_TRACE(std::string(name) + " style " + std::to_string(style));
            RecordingPaintDevice device;
            QPainter canvas(&device);
            canvas.setTransform(outer);
            canvas.save();
            canvas.setTransform(inner);
            // The clip is set after the save and is part of the saved state, so the outer level
            // has none. That lets the checks tell the two levels apart by clip as well as by
            // transform.
            canvas.setClipRect(QRectF(-5, -5, 90, 70));
            const QPainterPath clip = canvas.clipPath();
            const double opacity = 0.8;
            canvas.setOpacity(opacity);

            draw(Painter(canvas, style));

            EXPECT_EQ(canvas.transform(), inner);
            EXPECT_TRUE(canvas.hasClipping());
            EXPECT_EQ(canvas.clipPath().boundingRect(), clip.boundingRect());
            EXPECT_EQ(canvas.opacity(), opacity);
            // One restore must land on the state saved before the primitive ran.
            canvas.restore();
            // A primitive with one save too many would make that restore return to the inner
            // state, and the outer transform would not be back yet.
            EXPECT_EQ(canvas.transform(), outer);
            EXPECT_FALSE(canvas.hasClipping());
            // A primitive that drew nothing would pass all the checks above without proving
            // anything.
            EXPECT_FALSE(device.ops().empty());
        }
    }
    // The handler is global to the process and must be put back before the test ends. The checks
    // in the loop are all EXPECT ones for that reason: an ASSERT would return early and leave it
    // installed for later tests.
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(unbalanced, 0);
}

} // namespace
