// The scene kit's numbers: curves, randomness, the camera, shapes, paths and the jump, checked
// at hand-computed points.

#include <QImage>
#include <QPainter>
#include <cmath>
#include <df_motion/kit/path_measure.h>
#include <df_motion/testing/recording_paint_device.h>
#include <df_scenes/cinema_kit.h>
#include <df_scenes/testing/kit_frame.h>
#include <df_scenes/testing/scene_fixture.h>
#include <df_testkit/testkit.h>
#include <limits>
#include <numbers>

using namespace df::scenes;
using df::scenes::testing::finiteTransform;
using df::scenes::testing::QtWarnings;

namespace {

constexpr double kPi = std::numbers::pi;

// A failure is reported from inside this helper and not from the calling line, so a caller that
// loops over cases needs a SCOPED_TRACE to tell which one failed. The default tolerance suits
// straight lines; curves pass a wider one.
void expectPoint(QPointF actual, QPointF expected, double eps = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps);
    EXPECT_NEAR(actual.y(), expected.y(), eps);
}

// Turns a window side into an image side of 1 to 4000. The finite check has to come before the
// cast, because converting NaN or infinity to int is undefined. Sides of 0, 0.5 and -5 all become
// 1, so the image is never null and a painter can open on it.
int pixels(double side)
{
    return std::isfinite(side) ? std::clamp(int(side), 1, 4000) : 1;
}

// A shot on a painter over an image of the given size.
struct Frame
{
    // The image gets the clamped size while the shot keeps the size as given. A window of 0, -5 or
    // NaN therefore reaches the kit unchanged, although there is still a real pixel to paint on.
    explicit Frame(QSizeF size, double t = 0, bool still = false)
        : image(QSize(pixels(size.width()), pixels(size.height())),
                QImage::Format_ARGB32_Premultiplied)
        , canvas(&image)
        , shot { canvas, size, t }
    {
        image.fill(Qt::transparent);
        shot.still = still;
    }
    // The order of these three members matters: the painter opens on the image and the shot refers
    // to the painter, so they must be built in this order. Destruction runs backwards, which ends
    // the painter before its image goes.
    QImage image;
    QPainter canvas;
    Shot shot;
};

// ---- Curves, colour and randomness -----------------------------------------------------------

TEST(Curves, MatchTheirFormulasAtKnownPoints)
{
    struct Case
    {
        const char *name;
        double value;
        double expected;
    };
    // The bounce touches 1 at 1/d, 2/d, 2.5/d and d/d. The dips are sampled halfway between
    // touches, at 1.5/d, 2.25/d and 2.625/d, where the curve falls short of 1 by 1/4, 1/16 and
    // 1/64.
    const double d = 2.75;
    // Expected values worked by hand: inOut(0.25) is 4 * 0.25^3 = 0.0625 and inOut(0.75) mirrors
    // it as 1 - 0.0625; outCubic(0.5) is 1 - 0.5^3 = 0.875; outBack(0.5) is 1 - 2.7 * 0.125 + 1.7
    // * 0.25 = 1.0875. A span window without length acts as a step, 0 before its start and 1 from
    // the start on, and NaN counts as 0. Note that lerp, unlike the curves, does not clamp: 10 +
    // 10 * 1.5 = 25.
    for (const Case &c : {
             Case { "span inside", span(1.5, 1, 2), 0.5 },
             Case { "span before", span(0.5, 1, 2), 0 },
             Case { "span after", span(3, 1, 2), 1 },
             Case { "span empty window before", span(0.9, 1, 1), 0 },
             Case { "span empty window at", span(1, 1, 1), 1 },
             Case { "span turned window", span(1.5, 2, 1), 0 },
             Case { "span NaN", span(NAN, 0, 1), 0 },
             Case { "inOut quarter", inOut(0.25), 0.0625 },
             Case { "inOut half", inOut(0.5), 0.5 },
             Case { "inOut three quarters", inOut(0.75), 0.9375 },
             Case { "inOut clamps", inOut(-3), 0 },
             Case { "outCubic", outCubic(0.5), 0.875 },
             Case { "inCubic", inCubic(0.5), 0.125 },
             Case { "inCubic clamps", inCubic(2), 1 },
             Case { "outBack start", outBack(0), 0 },
             Case { "outBack end", outBack(1), 1 },
             Case { "outBack half", outBack(0.5), 1.0875 },
             Case { "outBack past the end", outBack(7), 1 },
             Case { "outBounce first touch", outBounce(1 / d), 1 },
             Case { "outBounce first dip", outBounce(1.5 / d), 0.75 },
             Case { "outBounce second touch", outBounce(2 / d), 1 },
             Case { "outBounce second dip", outBounce(2.25 / d), 0.9375 },
             Case { "outBounce third touch", outBounce(2.5 / d), 1 },
             Case { "outBounce last dip", outBounce(2.625 / d), 0.984375 },
             Case { "outBounce end", outBounce(1), 1 },
             Case { "outBounce before", outBounce(-1), 0 },
             Case { "lerp extrapolates", lerp(10, 20, 1.5), 25 },
             Case { "sceneRandom (0, 1)", sceneRandom(0, 1), 0.8193117 },
         }) {
        EXPECT_NEAR(c.value, c.expected, 1e-7) << c.name;
    }
    // The peak of outBack sits near 0.58 and about 1.099 high.
    double peak = 0, at = 0;
    // Steps of 0.001 place the peak ten times finer than the 0.01 tolerance on its position asks
    // for.
    for (double x = 0; x <= 1; x += 0.001) {
        if (outBack(x) > peak) {
            peak = outBack(x);
            at = x;
        }
    }
    EXPECT_NEAR(peak, 1.099, 0.001);
    EXPECT_NEAR(at, 0.58, 0.01);
}

// Scenes draw their scatter from this hash, so a changed constant would move what they place. The
// formula is written out here to pin it down.
TEST(Curves, SceneRandomIsTheHashInZeroToOne)
{
    for (const double i : { 0.0, 1.0, 7.0, 123.0, -4.0 }) {
        for (const double k : { 1.0, 2.0, 30.0 }) {
            // The factor of 43758.5453 magnifies tiny differences in the sine, so the argument has
            // to be computed with the same terms in the same order for the results to agree to the
            // last few bits.
            const double v = std::sin(127.1 * i + 311.7 * k) * 43758.5453;
            const double r = sceneRandom(i, k);
            // Subtracting the floor, rather than cutting off the decimals, keeps negative products
            // in range: -0.3 - (-1) gives 0.7.
            EXPECT_DOUBLE_EQ(r, v - std::floor(v)) << i << "," << k;
            EXPECT_GE(r, 0);
            EXPECT_LT(r, 1);
        }
    }
}

TEST(Curves, ColoursClampTheirOpacityAndBlend)
{
    // An opacity of 1.4 is held at 1 and gives alpha 255, -1 is held at 0, and NaN below also ends
    // at 0, so a broken fade makes a colour vanish rather than become invalid.
    EXPECT_EQ(rgb(0xD1364B, 1.4), QColor(0xD1, 0x36, 0x4B, 255));
    EXPECT_EQ(rgb(0xFFFFFF, -1), QColor(255, 255, 255, 0));
    EXPECT_EQ(rgb(0xAB123456), QColor(0x12, 0x34, 0x56)); // bits above 24 are not colour
    EXPECT_EQ(rgb(0x102030, NAN).alpha(), 0);
    EXPECT_EQ(mix(Qt::black, Qt::white, 2), QColor(Qt::white));
    // Channels are blended as they stand, not weighted by alpha: 0xC8 is 200, so halfway from 0 is
    // 100, where a premultiplied blend would have stayed at 200. Alpha is 127.5, rounded to 128.
    EXPECT_EQ(mix(rgb(0x000000, 0), rgb(0xC8C8C8, 1), 0.5).rgba(), qRgba(100, 100, 100, 128));
    // A fraction that is NaN gives the first colour, the same as a fraction of 0.
    EXPECT_EQ(mix(Qt::black, Qt::white, NAN), QColor(Qt::black));
}

// ---- The camera ------------------------------------------------------------------------------

TEST(Stage, LetterboxesTheDesignSpaceIntoTheWindow)
{
    struct Case
    {
        QSizeF window;
        double scale;
        double bleedX;
        double bleedY;
        QPointF origin; // where the design point (0, 0) lands
    };
    // The scale is the smaller of width / 1440 and height / 900, and the spare room is halved on
    // both sides. For 1920 x 900 the scale is 1 and 480 units are spare, so the origin lands at
    // 240 and the bleed is 240 + 60 = 300. For 720 x 900 the scale is 0.5, the window is 1800
    // units high, and the vertical bleed is (1800 - 900) / 2 + 60 = 510. The bleed is in design
    // units, the origin in pixels.
    for (const Case &c :
         { Case { { 1440, 900 }, 1, 60, 60, { 0, 0 } },
           Case { { 1920, 900 }, 1, 300, 60, { 240, 0 } },
           Case { { 720, 900 }, 0.5, 60, 510, { 0, 225 } },
           Case { { 1000, 1000 }, 1000.0 / 1440, 60, 60 + (1440 - 900) / 2.0, { 0, 187.5 } } }) {
        SCOPED_TRACE(::testing::Message() << c.window.width() << "x" << c.window.height());
        Frame frame(c.window);
        // The arguments after the shot are the zoom and the keyframe time used for still pictures.
        // A zoom of 1 leaves the letterbox alone to be measured.
        Stage stage(frame.shot, 1, 0);
        EXPECT_NEAR(stage.scale, c.scale, 1e-12);
        EXPECT_NEAR(stage.bleedX, c.bleedX, 1e-9);
        EXPECT_NEAR(stage.bleedY, c.bleedY, 1e-9);
        EXPECT_EQ(stage.width, c.window.width());
        EXPECT_EQ(stage.height, c.window.height());
        // Read from the painter and not from the stage, since the constructor's effect on the
        // canvas is what scenes draw through.
        const QTransform m = frame.canvas.transform();
        expectPoint(m.map(QPointF(0, 0)), c.origin);
        expectPoint(m.map(QPointF(1440, 900)), c.origin + QPointF(1440, 900) * c.scale);
        // The bleed rectangle covers the window.
        const QRectF all = m.mapRect(stage.all());
        EXPECT_TRUE(all.contains(QRectF(QPointF(), c.window)));
    }
    Frame wide({ 1920, 900 });
    Stage stage(wide.shot, 1, 0);
    // The rectangle runs from minus the bleed to the design size plus the bleed: 1440 + 300 = 1740
    // across and 900 + 60 = 960 down.
    EXPECT_EQ(stage.all(), QRectF(QPointF(-300, -60), QPointF(1740, 960)));
}

TEST(Stage, ZoomsAboutTheCentreAndMovesLayersByDepth)
{
    Frame frame({ 1440, 900 });
    // The options hold the shift of a layer at depth 1. They must not move the stage itself, which
    // is why the centre is still expected at (720, 450) although -40 and 10 are set.
    Stage stage(frame.shot, 1.05, 0, StageOptions { -40, 10 });
    const QTransform zoomed = frame.canvas.transform();
    expectPoint(zoomed.map(QPointF(720, 450)), { 720, 450 });
    // The corner moves out from the centre by the zoom: 720 - 720 * 1.05 = -36 and 450 - 450 *
    // 1.05 = -22.5.
    expectPoint(zoomed.map(QPointF(0, 0)), { -36, -22.5 });

    struct Case
    {
        double depth;
        QPointF shift; // in design units
    };
    // The shift is the depth times (-40, 10), so 0.5 gives (-20, 5) and 1.5 gives (-60, 15), while
    // depth 0 stays fixed.
    for (const Case c :
         { Case { 0, { 0, 0 } }, Case { 0.5, { -20, 5 } }, Case { 1.5, { -60, 15 } } }) {
        QTransform inside;
        // The layer runs its callback before it returns, with the shifted transform on the canvas,
        // so the transform has to be captured inside the callback.
        stage.layer([&] { inside = frame.canvas.transform(); }, c.depth);
        // The shift is added before the zoom is applied, as it counts in design units: -20 units
        // become -21 pixels at a zoom of 1.05.
        expectPoint(inside.map(QPointF(100, 100)), zoomed.map(QPointF(100, 100) + c.shift));
        // The layer leaves the canvas as it found it.
        EXPECT_EQ(frame.canvas.transform(), zoomed);
    }
}

TEST(Stage, HoldsTheKeyframeWhenStill)
{
    struct Case
    {
        bool still;
        double t;
        double time;
        double motion;
    };
    // With still set, the shot's own time is ignored: 2.5 and 5.9 both give the keyframe 1.7, and
    // a motion of 0 lets scenes multiply away their swaying. Otherwise the time passes through and
    // motion is 1.
    for (const Case c :
         { Case { false, 2.5, 2.5, 1 }, Case { true, 2.5, 1.7, 0 }, Case { true, 5.9, 1.7, 0 } }) {
        Frame frame({ 1440, 900 }, c.t, c.still);
        const Stage stage(frame.shot, 1, 1.7);
        EXPECT_EQ(stage.time, c.time);
        EXPECT_EQ(stage.motion, c.motion);
    }
}

TEST(Stage, EndsOnceAndRestoresTheCanvas)
{
    Frame frame({ 800, 600 });
    // A transform other than the identity makes the test tell a proper restore from a reset of the
    // canvas.
    frame.canvas.translate(5, 7);
    const QTransform before = frame.canvas.transform();
    {
        Stage stage(frame.shot, 1.2, 0);
        EXPECT_NE(frame.canvas.transform(), before);
        stage.end();
        EXPECT_EQ(frame.canvas.transform(), before);
        // A second end (and the destructor) must not restore the caller's own state.
        frame.canvas.save();
        frame.canvas.translate(100, 0);
        stage.end();
    }
    EXPECT_EQ(frame.canvas.transform(), QTransform(before).translate(100, 0));
    // Pops the save made inside the block, so the next stage starts from the first state again.
    frame.canvas.restore();
    {
        // Here end is never called, so the destructor alone has to give the canvas back.
        const Stage forgotten(frame.shot, 1.2, 0);
    }
    EXPECT_EQ(frame.canvas.transform(), before);
}

TEST(Stage, StaysFiniteInWindowsUnderAPixel)
{
    // The list of warnings is reached without an object, so it can still hold messages from an
    // earlier test, and those would fail the last check.
    QtWarnings::seen().clear();
    const QtWarnings warnings;
    // The sizes cover no area, one side missing, a single pixel, an extreme shape, a negative side
    // and NaN. A scale of 0 would make the transform impossible to invert, so it must stay above 0
    // in all of them.
    for (const QSizeF window : { QSizeF(0, 0),
                                 QSizeF(0, 720),
                                 QSizeF(1, 1),
                                 QSizeF(1440, 1),
                                 QSizeF(-5, 300),
                                 QSizeF(NAN, 900) }) {
        SCOPED_TRACE(::testing::Message() << window.width() << "x" << window.height());
        Frame frame(window);
        {
            Stage stage(frame.shot, 1.03, 0, StageOptions { 20, 0 });
            EXPECT_GT(stage.scale, 0);
            EXPECT_TRUE(std::isfinite(stage.scale));
            EXPECT_TRUE(std::isfinite(stage.bleedX));
            EXPECT_TRUE(std::isfinite(stage.bleedY));
            EXPECT_TRUE(std::isfinite(stage.width) && std::isfinite(stage.height));
            EXPECT_TRUE(finiteTransform(frame.canvas.transform()));
            EXPECT_TRUE(frame.canvas.transform().isInvertible());
            const QPainterPath band = hills(stage, 700, 50, 0.01, 0);
            // The ridge has to be capped. A window of 1440 x 1 would get a scale of 1/900 and be
            // 1,296,000 units wide, which at a point every 24 units would mean 54,000 points.
            EXPECT_LE(band.elementCount(), 2100);
            for (int i = 0; i < band.elementCount(); ++i)
                ASSERT_TRUE(std::isfinite(band.elementAt(i).x)
                            && std::isfinite(band.elementAt(i).y));
        }
        // A whole scene through such a stage: no trouble, no warning.
        frame.shot.detail = QStringLiteral("Hello");
        frame.shot.t = 2;
        df::scenes::testing::kitFrame(frame.shot);
    }
    EXPECT_EQ(QtWarnings::seen(), QStringList());
}

// ---- Shapes and paths ------------------------------------------------------------------------

TEST(Shapes, StarCornersAlternateFromTheTopTip)
{
    // Without further arguments the star has five tips and an inner radius of 0.45 of the outer,
    // hence the 4.5 below for a radius of 10.
    const QPainterPath star = starPath(0, 0, 10);
    // Ten corners and the closing point back at the first.
    ASSERT_EQ(star.elementCount(), 11);
    expectPoint(star.elementAt(0), { 0, -10 });
    // Ten corners share the full turn, 36 degrees apart, measured clockwise from the top. The y
    // terms are negated because y grows downwards on screen.
    const double a = 36 * kPi / 180;
    expectPoint(star.elementAt(1), { 4.5 * std::sin(a), -4.5 * std::cos(a) });
    expectPoint(star.elementAt(2), { 10 * std::sin(2 * a), -10 * std::cos(2 * a) });
    expectPoint(star.elementAt(10), { 0, -10 });

    // Four tips make eight corners 45 degrees apart plus the closing point. Corner 2 is at 90
    // degrees, a tip at 50 + 20 = 70; corner 3 is at 135 degrees on the inner radius 0.22 * 20 =
    // 4.4.
    const QPainterPath twinkle = starPath(50, 60, 20, 4, 0.22);
    ASSERT_EQ(twinkle.elementCount(), 9);
    expectPoint(twinkle.elementAt(2), { 70, 60 }); // the second tip points right
    expectPoint(twinkle.elementAt(3),
                { 50 + 4.4 * std::sin(kPi * 3 / 4), 60 + 4.4 * std::sin(kPi / 4) });
    // A star without tips is an empty path, so the angle between corners is never asked of zero
    // tips.
    EXPECT_TRUE(starPath(0, 0, 10, 0).isEmpty());
}

TEST(Shapes, HeartTipPointsDownBelowItsNotch)
{
    for (const double size : { 40.0, 80.0 }) {
        // The heart is laid out on a grid of 40 units. For size 80 the unit is 2, which puts the
        // tip at 200 + 32 = 232 and the notch at 200 - 30 = 170.
        const double s = size / 40;
        const QPainterPath heart = heartPath(100, 200, size);
        expectPoint(heart.elementAt(0), { 100, 200 + 16 * s }); // the tip
        // A cubic curve takes three elements in a QPainterPath, two controls and its end, so the
        // ends of the first two curves are elements 3 and 6.
        expectPoint(heart.elementAt(3), { 100, 200 - 15 * s }); // the notch
        expectPoint(heart.elementAt(6), { 100, 200 + 16 * s });
        // boundingRect follows the curves themselves, whereas controlPointRect would include the
        // control points and reach too far.
        const QRectF bounds = heart.boundingRect();
        EXPECT_NEAR(bounds.bottom(), 200 + 16 * s, 1e-9);
        EXPECT_NEAR(bounds.center().x(), 100, 1e-9);
        // The lobes rise above the notch.
        EXPECT_LT(bounds.top(), 200 - 15 * s);
        EXPECT_TRUE(heart.contains(QPointF(100, 200)));
        // Two units above the notch lies the gap between the lobes, inside the bounds but outside
        // the outline.
        EXPECT_FALSE(heart.contains(QPointF(100, 200 - 17 * s)));
    }
}

// The lengths add up to 100, so a fraction of the whole reads directly as a length. The jump from
// (30, 0) to (0, 10) is a moveTo and adds nothing.
QPainterPath contoursOf30And70()
{
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(30, 0);
    p.moveTo(0, 10);
    p.lineTo(0, 80);
    return p;
}

double lengthOf(const QPainterPath &p)
{
    double total = 0;
    const df::kit::PathMeasure measure(p);
    for (const auto &contour : measure.contours())
        total += contour.length();
    return total;
}

TEST(Paths, TrimKeepsTheLeadingFractionOverAllContours)
{
    const QPainterPath p = contoursOf30And70();
    struct Case
    {
        double fraction;
        double length;
        int contours;
        QPointF end;
    };
    // Half of the path is 50: all 30 of the first contour and 20 of the second, which ends at y =
    // 10 + 20 = 30. At 0.3 the cut falls exactly on the end of the first contour, and no second
    // contour without length may appear.
    for (const Case c : { Case { 0, 0, 0, {} },
                          Case { -1, 0, 0, {} },
                          Case { 0.2, 20, 1, { 20, 0 } },
                          Case { 0.3, 30, 1, { 30, 0 } },
                          Case { 0.5, 50, 2, { 0, 30 } },
                          Case { 1, 100, 2, { 0, 80 } },
                          Case { 4, 100, 2, { 0, 80 } } }) {
        SCOPED_TRACE(c.fraction);
        const QPainterPath part = trim(p, c.fraction);
        EXPECT_NEAR(lengthOf(part), c.length, 1e-6);
        EXPECT_EQ(df::testing::contourCount(part), c.contours);
        if (c.contours > 0) {
            expectPoint(part.currentPosition(), c.end);
            // Unshifted: the second contour starts where it did.
            if (c.contours == 2) {
                EXPECT_EQ(df::testing::contourStarts(part).at(1), QPointF(0, 10));
            }
        }
    }
    EXPECT_TRUE(trim(p, NAN).isEmpty());
    EXPECT_TRUE(trim(QPainterPath(), 0.5).isEmpty());
}

// Measures are kept for the paths walked last: walking and cutting many paths in turn, more
// than are kept, each answer is that path's own, and a path changed in one point is measured
// anew.
TEST(Paths, KeptMeasuresAnswerForTheirOwnPath)
{
    std::vector<QPainterPath> paths;
    for (int i = 0; i < 20; ++i) {
        // Lines of length 10 + i from (i, 0) to the right.
        QPainterPath line(QPointF(i, 0));
        line.lineTo(i + 10 + i, 0);
        paths.push_back(line);
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            // Turning the order in the middle round asks for path 19 right after it was walked,
            // and path 0 likewise when the last round begins. Both recently kept and long dropped
            // measures are thus asked for.
            const QPainterPath &path = paths[size_t(round % 2 ? 19 - i : i)];
            const double length = path.elementAt(1).x - path.elementAt(0).x;
            expectPoint(along(path, 0.5).position, { path.elementAt(0).x + length / 2, 0 });
            EXPECT_NEAR(lengthOf(trim(path, 0.25)), length / 4, 1e-9);
        }
    }
    QPainterPath bent = paths[0];
    // The changed copy still has the same start, element count and length of 10. A lookup that
    // compared no more than these would answer with the line to the right instead of the one going
    // down.
    bent.setElementPositionAt(1, 0, 10);
    expectPoint(along(paths[0], 1).position, { 10, 0 });
    expectPoint(along(bent, 1).position, { 0, 10 });
    EXPECT_NEAR(along(bent, 0.5).angle, kPi / 2, 1e-9);
}

TEST(Paths, AlongGivesThePlaceAndDirectionOnTheFirstContour)
{
    const QPainterPath p = contoursOf30And70();
    struct Case
    {
        double fraction;
        QPointF position;
        double angle;
    };
    // Unlike trim, along looks at the first contour alone: fraction 1 is its end at (30, 0), not
    // the end of the whole path. Fractions below 0 are held at the start.
    for (const Case c : { Case { 0, { 0, 0 }, 0 },
                          Case { -1, { 0, 0 }, 0 },
                          Case { 0.5, { 15, 0 }, 0 },
                          Case { 1, { 30, 0 }, 0 } }) {
        const Along a = along(p, c.fraction);
        expectPoint(a.position, c.position);
        EXPECT_NEAR(a.angle, c.angle, 1e-9);
    }
    // Downwards on screen is a quarter turn clockwise; leftwards is pi.
    QPainterPath down;
    down.moveTo(5, 5);
    down.lineTo(5, 45);
    EXPECT_NEAR(along(down, 0.5).angle, kPi / 2, 1e-9);
    // The upper half of a circle, left to right: up, right at the top, then down.
    const QRectF circle(0, -100, 200, 200);
    QPainterPath arc;
    // Qt counts arc angles counter-clockwise from three o'clock, so 180 is the left end at (0, 0)
    // and a sweep of -180 runs over the top to (200, 0).
    arc.arcMoveTo(circle, 180);
    arc.arcTo(circle, 180, -180);
    // Qt keeps arcs as Bezier curves that only approximate the circle, hence the wider tolerances
    // from here on.
    EXPECT_NEAR(along(arc, 0).angle, -kPi / 2, 0.02);
    expectPoint(along(arc, 0.5).position, { 100, -100 }, 0.05);
    EXPECT_NEAR(along(arc, 0.5).angle, 0, 0.02);
    EXPECT_NEAR(along(arc, 1).angle, kPi / 2, 0.02);

    // Without length there is nowhere to go: a defined place, never NaN.
    QPainterPath lone;
    // isEmpty is true for a path with nothing but a moveTo, just as for one without elements. The
    // two still need different answers: the point that was set, and the origin.
    lone.moveTo(7, 9);
    for (const auto &[path, place] :
         { std::pair { QPainterPath(), QPointF() }, std::pair { lone, QPointF(7, 9) } }) {
        const Along a = along(path, 0.5);
        expectPoint(a.position, place);
        EXPECT_EQ(a.angle, 0);
    }
}

TEST(Paths, HillsSpanTheBleedBetweenTheirBounds)
{
    Frame frame({ 1440, 900 });
    Stage stage(frame.shot, 1, 0);
    const double baseY = 700, amp = 50;
    const QPainterPath band = hills(stage, baseY, amp, 0.013, 0.7);
    // Down at the bottom left, the ridge at x = -60, -36, ..., 1500, down at the bottom right.
    const int ridge = (1500 + 60) / 24 + 1;
    ASSERT_EQ(band.elementCount(), ridge + 3);
    expectPoint(band.elementAt(0), { -60, 960 });
    for (int i = 0; i < ridge; ++i) {
        const QPointF p = band.elementAt(i + 1);
        const double x = -60 + 24.0 * i;
        EXPECT_DOUBLE_EQ(p.x(), x);
        EXPECT_NEAR(p.y(),
                    baseY - (0.5 + 0.5 * std::sin(x * 0.013 + 0.7)) * amp
                        - 0.35 * amp * std::sin(2.3 * x * 0.013 + 1.7 * 0.7),
                    1e-9);
        // The first wave takes between 0 and amp off the base, the second swings by 0.35 of amp
        // either way. With 700 and 50 the ridge stays between 632.5 and 717.5.
        EXPECT_GE(p.y(), baseY - 1.35 * amp - 1e-9);
        EXPECT_LE(p.y(), baseY + 0.35 * amp + 1e-9);
    }
    expectPoint(band.elementAt(ridge + 1), { 1500, 960 });
    expectPoint(band.elementAt(ridge + 2), { -60, 960 });
}

// ---- The jump --------------------------------------------------------------------------------

TEST(Jump, SquashesStretchesAndLands)
{
    struct Case
    {
        const char *name;
        double t;
        double lift;
        double sx;
        double sy;
    };
    const double at = 2, air = 0.62;
    // The depth of the crouch 0.11 before take-off, where its sine has reached an eighth of a
    // turn: 0.09 * 0.7071 = 0.0636. The width grows by 0.6 of what the height loses.
    const double k = 0.09 * std::sin(kPi / 4);
    // Upward lift is negative, as y grows downwards. The crouch is deepest just before take-off, 1
    // + 0.6 * 0.09 = 1.054 wide and 0.91 high, and snaps to 1 at the take-off itself, so the
    // sample 1e-9 earlier must not be moved. Landing takes 0.07 off the height and adds 0.6 * 0.07
    // = 0.042 to the width.
    for (const Case &c : {
             Case { "long before", 0, 0, 1, 1 },
             Case { "crouching", at - 0.11, 0, 1 + 0.6 * k, 1 - k },
             Case { "deepest crouch", at - 1e-9, 0, 1.054, 0.91 },
             Case { "take-off", at, 0, 1, 1 },
             Case { "top of the arc", at + air / 2, -80, 0.96, 1.06 },
             Case { "touch-down", at + air, 0, 1, 1 },
             Case { "landing squash", at + air + 0.11, 0, 1.042, 0.93 },
             Case { "standing after", at + air + 0.22, 0, 1, 1 },
             Case { "long after", 9, 0, 1, 1 },
         }) {
        SCOPED_TRACE(c.name);
        const Jump j = jump(c.t, at);
        EXPECT_NEAR(j.lift, c.lift, 1e-6);
        EXPECT_NEAR(j.sx, c.sx, 1e-6);
        EXPECT_NEAR(j.sy, c.sy, 1e-6);
    }
    // Rounded figures worked out apart from k, so that a mistake in k itself would show.
    EXPECT_NEAR(jump(at - 0.11, at).sx, 1.038, 0.001);
    EXPECT_NEAR(jump(at - 0.11, at).sy, 0.936, 0.001);
    // The options are the time in the air and the height, so with 1 second the top comes 0.5 after
    // take-off.
    const Jump high = jump(at + 0.5, at, JumpOptions { 1, 200 });
    EXPECT_NEAR(high.lift, -200, 1e-9);
}

// ---- What reaches the painter ---------------------------------------------------------------

// Every colour and transform handed to the painter is finite.
void expectFinite(const std::vector<df::testing::PaintOp> &ops)
{
    // Takes the recorded operations rather than pixels, since a bad number may leave no visible
    // trace in an image.
    for (const auto &op : ops) {
        EXPECT_TRUE(finiteTransform(op.transform));
        for (const auto &stop : op.gradientStops()) {
            EXPECT_TRUE(std::isfinite(stop.first));
            EXPECT_TRUE(stop.second.isValid());
        }
        const QRectF bounds = op.shape.boundingRect();
        EXPECT_TRUE(std::isfinite(bounds.width()) && std::isfinite(bounds.height()));
    }
}

TEST(Scenery, OneColourAndNoColoursStayFinite)
{
    df::testing::RecordingPaintDevice device(QSize(300, 200));
    {
        QPainter canvas(&device);
        Shot shot { canvas, QSizeF(300, 200), 0 };
        backdrop(shot, { rgb(0x336699) });
        backdrop(shot, {});
        // The given stops are unusable: NaN has to become 0 and 2 has to become 1, as the last two
        // checks show.
        backdrop(shot, { rgb(0x000000), rgb(0xFFFFFF) }, { NAN, 2 });
        vignette(shot, rgb(0x000000), 0);
    }
    expectFinite(device.ops());
    ASSERT_EQ(device.ops().size(), 2u); // the vignette of strength 0 and no colours draw nothing
    // A single colour leaves no distance to spread over, so it has to arrive as a plain brush.
    EXPECT_EQ(device.ops()[0].brush.color(), rgb(0x336699));
    const QGradientStops stops = device.ops()[1].gradientStops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].first, 0);
    EXPECT_EQ(stops[1].first, 1);
}

TEST(Scenery, BackdropSpreadsItsColoursEvenly)
{
    df::testing::RecordingPaintDevice device(QSize(300, 200));
    {
        QPainter canvas(&device);
        Shot shot { canvas, QSizeF(300, 200), 0 };
        backdrop(shot, { rgb(0xFF0000), rgb(0x00FF00), rgb(0x0000FF) });
        vignette(shot, rgb(0x101010), 0.5);
    }
    ASSERT_EQ(device.ops().size(), 2u);
    // With three colours the stops are i / 2, which gives 0, 0.5 and 1, running from the top to
    // the bottom edge at y = 200.
    const QGradientStops sky = device.ops()[0].gradientStops();
    ASSERT_EQ(sky.size(), 3);
    EXPECT_EQ(sky[0].first, 0);
    EXPECT_EQ(sky[1].first, 0.5);
    EXPECT_EQ(sky[2].first, 1);
    const auto *linear = static_cast<const QLinearGradient *>(device.ops()[0].brush.gradient());
    EXPECT_EQ(linear->finalStop(), QPointF(0, 200));

    const auto *radial = static_cast<const QRadialGradient *>(device.ops()[1].brush.gradient());
    ASSERT_NE(radial, nullptr);
    // The centre sits a little above the middle, at 0.46 * 200 = 92, and the radius is 0.74 * 300
    // = 222. The edge is still clear at 0.55 of that radius and reaches alpha 0.5 * 255, rounded
    // to 128, at the end.
    EXPECT_EQ(radial->center(), QPointF(150, 0.46 * 200));
    EXPECT_NEAR(radial->radius(), 0.74 * 300, 1e-9);
    const QGradientStops edge = radial->stops();
    ASSERT_EQ(edge.size(), 3);
    EXPECT_EQ(edge[1].first, 0.55);
    EXPECT_EQ(edge[1].second.alpha(), 0);
    EXPECT_EQ(edge[2].second.alpha(), 128);
}

TEST(Scenery, NothingForEmptyGlowsSparklesAndActors)
{
    QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    df::testing::RecordingPaintDevice device(QSize(300, 200));
    {
        QPainter canvas(&device);
        // The picture and the colour are good here, so the size alone must stop the drawing. The
        // calls after the loop turn this round: a usable size with a clear colour, a NaN position,
        // a null image or a scale of 0.
        for (const double r : { 0.0, -3.0, double(NAN) }) {
            glow(canvas, rgb(0xFFFFFF), 50, 50, r);
            sparkle(canvas, rgb(0xFFFFFF), 50, 50, r);
            actor(canvas, picture, 50, 50, r);
        }
        glow(canvas, rgb(0xFFFFFF, 0), 50, 50, 10);
        sparkle(canvas, rgb(0xFFFFFF, 0), 50, 50, 10);
        glow(canvas, rgb(0xFFFFFF), NAN, 50, 10);
        actor(canvas, QImage(), 50, 50, 100);
        cloud(canvas, rgb(0xFFFFFF), 50, 50, 0);
    }
    EXPECT_TRUE(device.ops().empty());
}

TEST(Scenery, NumbersThatAreNotFiniteNeverReachThePainter)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    QtWarnings::seen().clear();
    // Debug builds of Qt warn about path points that are not finite and drop them. The recorded
    // shapes would then look fine, so the warnings have to be checked as well as the operations.
    const QtWarnings warnings;
    for (const double bad : { nan, inf, -inf }) {
        SCOPED_TRACE(bad);
        df::testing::RecordingPaintDevice device(QSize(400, 300));
        {
            QPainter canvas(&device);
            Shot shot { canvas, QSizeF(400, 300), bad };
            shot.detail = QStringLiteral("Hello");
            fill(canvas, starPath(bad, 10, 10), rgb(0xFFFFFF));
            fill(canvas, heartPath(10, bad, 10), rgb(0xFFFFFF, bad));
            stroke(canvas, heartPath(10, 10, 10), rgb(0xFFFFFF), bad);
            shade(canvas, heartPath(10, 10, 10), mix(Qt::black, Qt::white, bad), Qt::white);
            soft(canvas, heartPath(10, 10, 10), rgb(0x000000), bad);
            sparkle(canvas, rgb(0xFFFFFF), 10, 10, bad);
            cloud(canvas, rgb(0xFFFFFF), 10, bad, 1);
            stroke(canvas, trim(heartPath(50, 50, 40), bad), rgb(0x000000), 2);
            const Along a = along(heartPath(50, 50, 40), bad);
            // Passes the place and the angle on to a drawing call, so that what along makes of a
            // bad fraction is tried where a scene would use it.
            glow(canvas, rgb(0xFFFFFF), a.position.x(), a.position.y(), 5 + a.angle);
            vignette(shot, rgb(0x000000), bad);
            {
                // Zoom, keyframe and both shifts are bad at once, and all that follows is drawn
                // through the resulting transform, so the stage has to replace them and not just
                // pass them on.
                Stage stage(shot, bad, bad, StageOptions { bad, bad });
                stage.layer([&] { fill(canvas, hills(stage, bad, 10, 0.01, 0), rgb(0)); }, bad);
                fill(canvas, hills(stage, 700, 10, bad, 0), rgb(0));
                paper(canvas, QPointF(100, 100), 100, 80, PaperOptions { rgb(0xFFFFFF), {}, bad });
                PaperOptions turned;
                turned.rot = bad;
                paper(canvas, QPointF(100, 100), 100, 80, turned);
                words(shot, QPointF(200, 150), rgb(0), 200, 100, bad);
                WordsOptions big;
                big.big = bad;
                words(shot, QPointF(200, 150), rgb(0), 200, 100, 1, big);
                noteCard(shot, QPointF(200, 150), rgb(0), bad, 200, 300, 1);
                noteCard(shot, QPointF(200, 150), rgb(0), 1, bad, 300, 1);
                // The jump's results feed the actor's pose, which tests the chain a scene uses:
                // bad time, air and height in, a pose that can be drawn out.
                const Jump j = jump(bad, 1, JumpOptions { bad, bad });
                ActorOptions pose;
                pose.lift = j.lift;
                pose.sx = j.sx;
                pose.sy = j.sy;
                actor(canvas, picture, 200, 250, 100, pose);
                ActorOptions lit;
                lit.lightAmt = bad;
                lit.rot = bad;
                actor(canvas, picture, 200, 250, 100, lit);
                actor(canvas, picture, bad, 250, 100);
            }
        }
        expectFinite(device.ops());
    }
    EXPECT_EQ(QtWarnings::seen(), QStringList());
}

} // namespace
