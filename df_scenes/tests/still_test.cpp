// The still scene, its drawing operations, the scene canvas and the dispatch by spark id.

#include <QPainter>
#include <cmath>
#include <df_motion/testing/recording_paint_device.h>
#include <df_scenes/cinema.h>
#include <df_scenes/draw.h>
#include <df_scenes/scenes.h>
#include <df_scenes/testing/scene_fixture.h>
#include <df_testkit/testkit.h>
#include <limits>
#include <numbers>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using df::testing::RecordingPaintDevice;
using namespace df::scenes::testing;

// Tolerance for the avatar's scale factors, which are fractions near 1 rather than pixels.
constexpr double kNear = 1e-6;

// Runs `paint` on a device that keeps the operations instead of pixels, so tests can check exact
// geometry and colours. The device is declared before the painter and so outlives it.
std::vector<PaintOp> record(QSize size, const std::function<void(QPainter &)> &paint)
{
    RecordingPaintDevice device(size);
    QPainter painter(&device);
    paint(painter);
    // Painting has to end before the operations are read.
    painter.end();
    return device.ops();
}

// Goes through `SceneCanvas::paint`, so the dispatch by id is included: the same helper records
// drawn scenes such as the lanterns when the canvas names one.
std::vector<PaintOp> recordStill(const SceneCanvas &canvas, QSize size)
{
    return record(size, [&](QPainter &painter) { canvas.paint(painter, size); });
}

// The id matches no drawn scene, which is what leads to the still scene. No avatar is set; tests
// that need one add it.
SceneCanvas stillCanvas(double t = 0)
{
    SceneCanvas canvas;
    canvas.id = QStringLiteral("no-such-scene");
    canvas.t = t;
    canvas.palette = { QColor(0xFFF5E8), QColor(0xD8EACD), QColor(0x714A57) };
    canvas.title = QStringLiteral("Sunshine");
    canvas.detail = QStringLiteral("Thinking of you");
    return canvas;
}

// Opacity is ignored, so callers check it separately where it matters. The colour wanted must have
// a zero top byte.
bool hasColour(const PaintOp &op, QRgb rgb)
{
    return op.fills() && (op.brush.color().rgb() & 0xFFFFFF) == rgb;
}

// Keeps the painting order, which lets the tests take the i-th match as the i-th drifting item.
std::vector<PaintOp> withColour(const std::vector<PaintOp> &ops, QRgb rgb)
{
    std::vector<PaintOp> found;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(found), [rgb](const PaintOp &op) {
        return hasColour(op, rgb);
    });
    return found;
}

// Gives a path element in device pixels. The index counts control points as well: after the
// starting move, one cubic curve takes elements 1 to 3, so element 3 is where the first curve
// ends.
QPointF element(const PaintOp &op, int index)
{
    const QPainterPath::Element e = op.shape.elementAt(index);
    return op.transform.map(QPointF(e.x, e.y));
}

void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x of " << expected.x();
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y of " << expected.y();
}

// ---- Drawing operations ------------------------------------------------------------------------

TEST(StillDrawing, HeartIsPlacedByTheCornerOfItsBox)
{
    struct Case
    {
        double x, y, size;
        QPointF tip, notch;
    };
    // The tip lies at half the size across and 0.9 down, the notch at 0.125 down. For size 20 at
    // (100, 100) that is (110, 118) and (110, 102.5). The negative x shows that the corner is
    // simply added.
    const Case cases[] = {
        { 0, 0, 40, { 20, 36 }, { 20, 5 } },
        { 100, 100, 20, { 110, 118 }, { 110, 102.5 } },
        { -30, 12, 80, { 10, 84 }, { 10, 22 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const auto ops = record(QSize(400, 400), [&](QPainter &painter) {
            D(painter).heart(QColor(0xD1364B), c.x, c.y, c.size);
        });
        ASSERT_EQ(ops.size(), 2u); // the fill, then its highlight band
        expectNear(element(ops[0], 0), c.tip);
        expectNear(element(ops[0], 3), c.notch);
        // `boundingRect` measures the curves themselves rather than their control points. The
        // heart fills its box from side to side within 2% of the size, and its top lies slightly
        // below the corner.
        const QRectF box = ops[0].deviceShape().boundingRect();
        EXPECT_NEAR(box.left(), c.x, 0.02 * c.size);
        EXPECT_NEAR(box.right(), c.x + c.size, 0.02 * c.size);
        EXPECT_NEAR(box.top(), c.y + 0.018 * c.size, 0.01 * c.size);
    }
    // A size of zero or less paints nothing at all, not even the highlight band.
    for (double size : { 0.0, -12.0 }) {
        const auto none = record(QSize(100, 100), [size](QPainter &painter) {
            D(painter).heart(QColor(0xD1364B), 10, 10, size);
        });
        EXPECT_TRUE(none.empty()) << size;
    }
}

TEST(StillDrawing, StarRunsClockwiseFromItsTopTip)
{
    const auto ops = record(QSize(100, 100),
                            [](QPainter &painter) { D(painter).star(QColor(0xE8BC67), 0, 0, 10); });
    ASSERT_EQ(ops.size(), 1u);
    const QPainterPath &star = ops[0].shape;
    // Ten vertices are needed before indexing; closing the outline may add another element.
    ASSERT_GE(star.elementCount(), 10);
    expectNear(element(ops[0], 0), { 0, -10 });
    // 36 degrees, half the step between two tips. Element k stands at k x a from the top: even
    // ones are tips at radius 10, odd ones inner corners at 0.43 of it. Element 5 is thus the
    // lowest inner corner, at (0, 4.3).
    const double a = std::numbers::pi / 5;
    expectNear(element(ops[0], 1), { 4.3 * std::sin(a), -4.3 * std::cos(a) });
    expectNear(element(ops[0], 2), { 10 * std::sin(2 * a), -10 * std::cos(2 * a) });
    expectNear(element(ops[0], 5), { 4.3 * std::sin(5 * a), -4.3 * std::cos(5 * a) });
}

TEST(StillDrawing, MaterialLightsTheUpperBandInsideTheShapeOnly)
{
    const auto ops = record(QSize(400, 400), [](QPainter &painter) {
        D(painter).material(D::oval(100, 50, 200, 100), QColor(40, 60, 200, 128));
    });
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].brush.color(), QColor(40, 60, 200, 128)); // no opacity of its own
    EXPECT_FALSE(ops[0].clipped);
    // White at 26 of 255, about a tenth. It is the same here although the base colour is half
    // transparent.
    EXPECT_EQ(ops[1].brush.color(), QColor(255, 255, 255, 0x1A));
    // The band covers the top 32 of the shape's 100 and its full width of 200, which is wider than
    // the ellipse is up there. Only the clip checked next keeps it inside the outline.
    EXPECT_EQ(ops[1].deviceShape().boundingRect(), QRectF(100, 50, 200, 32));
    ASSERT_TRUE(ops[1].clipped);
    EXPECT_EQ(ops[1].clip.boundingRect(), QRectF(100, 50, 200, 100));

    // The same material in pixels. The first point is in the band but outside the ellipse. The
    // second is inside both, where a tenth of white lifts red from 40 to about 62. The third lies
    // below the band's end at y = 82 and keeps the plain colour.
    const QImage image = render(QSize(400, 200), 1, [](QPainter &painter) {
        D(painter).material(D::oval(100, 50, 200, 100), QColor(40, 60, 200));
    });
    EXPECT_EQ(pixelAt(image, { 105, 55 }).alpha(), 0) << "outside the ellipse, in its band";
    EXPECT_GT(pixelAt(image, { 200, 60 }).red(), pixelAt(image, { 200, 120 }).red());
    EXPECT_EQ(pixelAt(image, { 200, 120 }), QColor(40, 60, 200));
}

TEST(StillDrawing, OperationsLeaveTransformAndClipAsFound)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // An offset, an uneven scale and a clip are set first, so an operation that reset the painter
    // to its defaults instead of restoring it would be noticed.
    painter.translate(7, 9);
    painter.scale(1.5, 0.5);
    painter.setClipRect(QRectF(0, 0, 80, 300));
    const QTransform transform = painter.transform();
    const QPainterPath clip = painter.clipPath();
    const D d(painter);
    const QColor colour(0x80, 0x20, 0x40, 200);
    // The heart of size 0 is included because a call that draws nothing must leave the painter as
    // it was too. All operations share one painter, so a leftover from one is caught right after
    // it.
    const std::function<void()> operations[] = {
        [&] { d.flat(D::oval(0, 0, 30, 20), colour); },
        [&] { d.material(D::oval(0, 0, 30, 20), colour); },
        [&] { d.star(colour, 20, 20, 10); },
        [&] { d.heart(colour, 20, 20, 28); },
        [&] { d.heart(colour, 20, 20, 0); },
    };
    for (const auto &operation : operations) {
        operation();
        EXPECT_EQ(painter.transform(), transform);
        EXPECT_EQ(painter.clipPath(), clip);
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    }
}

// ---- The still scene ---------------------------------------------------------------------------

const double kRiseAtStart[14]
    = { 700, 629, 558, 487, 416, 345, 274, 203, 132, 61, 630, 559, 488, 417 };
// Columns advance by 211 and wrap at 1340: item 5 is at 1145, and item 6 at 1356 - 1340 = 16. The
// heights above go up by 71 and wrap at 640: item 9 is at 700 - 639 = 61, and item 10 at 700 - 70
// = 630.
const double kColumns[14]
    = { 90, 301, 512, 723, 934, 1145, 16, 227, 438, 649, 860, 1071, 1282, 153 };

TEST(StillScene, ItemsStartAtTheirHeightsAndSway)
{
    const auto stars = withColour(recordStill(stillCanvas(0), QSize(1440, 900)), 0xE8BC67);
    ASSERT_EQ(stars.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        // Radii repeat as 8, 12 and 16. At time 0 the sway is 18 sin(i), so the items are already
        // spread out of step with one another.
        const double r = 8 + 4 * (i % 3);
        // The first vertex is the top tip, r above the centre.
        expectNear(element(stars[i], 0), { kColumns[i] + 18 * std::sin(i), kRiseAtStart[i] - r });
        EXPECT_NEAR(stars[i].brush.color().alphaF(), 0.8, 0.005);
    }
}

TEST(StillScene, AnItemAtTheTopStartsAgainAtTheBottom)
{
    // Item 9 starts at 61, one unit short of the wrap at 60, and items rise 36 units a second. It
    // therefore wraps after 1/36 s, and 0.01 s later is at 700 - 0.36 = 699.64.
    const double justAfter = 1.0 / 36 + 0.01;
    const auto stars = withColour(recordStill(stillCanvas(justAfter), QSize(1440, 900)), 0xE8BC67);
    ASSERT_EQ(stars.size(), 14u);
    // Adding the radius turns the top tip back into the centre; items 9 and 0 both have radius 8.
    const double r = 8 + 4 * (9 % 3);
    EXPECT_NEAR(element(stars[9], 0).y() + r, 700 - 36 * 0.01, 1e-6);
    // Item 0 has been rising from 700 since time 0 and has not wrapped, so it is a full unit
    // higher than item 9, at 698.64.
    EXPECT_NEAR(element(stars[0], 0).y() + 8, 700 - 36 * justAfter, 1e-6);
}

TEST(StillScene, PartnerHeartsSitByTheirCornerWhereTheStarsWere)
{
    SceneCanvas partner = stillCanvas(0.7);
    partner.partner = true;
    const auto ops = recordStill(partner, QSize(1440, 900));
    EXPECT_TRUE(withColour(ops, 0xE8BC67).empty());
    const auto hearts = withColour(ops, 0xD1364B);
    ASSERT_EQ(hearts.size(), 14u); // their highlight bands are white
    // Plain stars at the same moment serve as the reference, so drift and sway need not be worked
    // out again.
    const auto stars = withColour(recordStill(stillCanvas(0.7), QSize(1440, 900)), 0xE8BC67);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const PaintOp &heart = hearts[i];
        const double size = 16 + 6 * (i % 3);
        const double r = 8 + 4 * (i % 3);
        const QPointF starCentre = element(stars[i], 0) + QPointF(0, r);
        // The star's centre becomes the corner of the heart's box, not its middle. For item 1, of
        // size 22, the tip is therefore 11 to the right of that centre and 19.8 below it.
        expectNear(element(heart, 0), starCentre + QPointF(0.5 * size, 0.9 * size));
        EXPECT_NEAR(heart.brush.color().alphaF(), 0.55, 0.005);
    }
}

TEST(StillScene, GroundTakesThePaletteAtItsOwnOpacity)
{
    SceneCanvas canvas = stillCanvas();
    // An alpha of 40, about 0.16, is far from the expected 0.55, so the test can tell whether the
    // ground uses the palette's opacity or its own.
    canvas.palette[1] = QColor(10, 120, 30, 40);
    const auto ops = recordStill(canvas, QSize(1440, 900));
    ASSERT_GE(ops.size(), 2u);
    // Operation 0 is the wash and operation 1 the ground. At 1440 x 900 the design scale is 1, so
    // design units can be read as pixels.
    EXPECT_EQ(ops[1].deviceShape().boundingRect(), QRectF(80, 545, 1280, 290));
    const QColor ground = ops[1].brush.color();
    EXPECT_EQ(ground.rgb() & 0xFFFFFF, 0x0A781Eu);
    EXPECT_NEAR(ground.alphaF(), 0.55, 0.005);
}

// One pose of the avatar: `pivot` is the fixed point in window pixels, and `breath` the fraction
// by which the picture grows taller and narrower around it.
struct AvatarCase
{
    const char *name;
    double t;
    bool still;
    QPointF pivot;
    double breath;
};

TEST(StillScene, AvatarPivotsAboveItsBottomEdgeAndBobs)
{
    const double quarter = std::numbers::pi / 4; // sin(2t) = 1: 8 units up
    // Both still rows expect the resting pose whatever their time. In the last row the pivot has
    // risen from 531 to 523 and the breath is 0.012 sin(1.728), about 0.0119.
    const AvatarCase cases[] = {
        { "still at 0", 0, true, { 720, 531 }, 0 },
        { "still at 2.9", 2.9, true, { 720, 531 }, 0 },
        { "moving at 0", 0, false, { 720, 531 }, 0 },
        { "moving at a bob's top", quarter, false, { 720, 523 }, 0.012 * std::sin(2.2 * quarter) },
    };
    for (const AvatarCase &c : cases) {
        SCOPED_TRACE(c.name);
        SceneCanvas canvas = stillCanvas(c.t);
        canvas.still = c.still;
        // Deliberately not square, to show that the target does not keep the picture's
        // proportions.
        canvas.avatar = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
        canvas.avatar.fill(Qt::red);
        const auto ops = recordStill(canvas, QSize(1440, 900));
        // The avatar comes last, so it lies on top of everything else in the scene.
        ASSERT_EQ(ops.back().kind, PaintOp::Kind::Image);
        const PaintOp &avatar = ops.back();
        // Relative to the pivot: centred across, and reaching 28 below it. At rest the bottom edge
        // is thus at 531 + 28 = 559.
        EXPECT_EQ(avatar.target, QRectF(-175, -322, 350, 350)); // stretched to a square
        EXPECT_EQ(avatar.image.size(), QSize(64, 48));
        expectNear(avatar.transform.map(QPointF(0, 0)), c.pivot);
        // With a design scale of 1 the matrix holds the breath alone: what the height gains, the
        // width loses.
        EXPECT_NEAR(avatar.transform.m11(), 1 - c.breath, kNear);
        EXPECT_NEAR(avatar.transform.m22(), 1 + c.breath, kNear);
        EXPECT_TRUE(avatar.hints.testFlag(QPainter::SmoothPixmapTransform));
    }
}

TEST(StillScene, StillFramesAreOneFrameAtAnyTime)
{
    SceneCanvas early = stillCanvas(0.2);
    early.still = true;
    early.avatar = sampleAvatar(64);
    // Copied from `early`, so the avatar is the same image and only the time differs.
    SceneCanvas late = early;
    late.t = 2.8;
    SceneCanvas moving = late;
    moving.still = false;
    const QImage a = renderFrame(early, QSize(720, 450));
    EXPECT_EQ(a, renderFrame(late, QSize(720, 450)));
    // The same moment without `still` has to differ; otherwise the equality above would also hold
    // for a scene that never moves.
    EXPECT_NE(a, renderFrame(moving, QSize(720, 450)));
}

TEST(StillScene, WithoutAvatarOnlyTheAvatarsSquareChanges)
{
    SceneCanvas with = stillCanvas(1.2);
    with.avatar = sampleAvatar(128);
    const QImage withAvatar = renderFrame(with, QSize(1440, 900));
    const QImage without = renderFrame(stillCanvas(1.2), QSize(1440, 900));
    // At 1.2 s the bob is 8 sin(2.4), about 5.4 units up.
    const double lift = -8 * std::sin(2.4);
    // The resting square starts at 720 - 175 = 545 and 531 - 322 = 209. The margin of 6 on each
    // side covers a breath of at most 0.012, which moves the top edge by less than 4.
    const QRectF square(545 - 6, 209 + lift - 6, 362, 362); // the breath narrows and stretches
    // Without this an avatar that was never painted would pass the next check.
    EXPECT_FALSE(differingArea(withAvatar, without).isEmpty());
    EXPECT_TRUE(differOnlyInside(withAvatar, without, square))
        << "differ in " << differingArea(withAvatar, without).x() << ","
        << differingArea(withAvatar, without).y();
    const auto ops = recordStill(stillCanvas(1.2), QSize(1440, 900));
    EXPECT_TRUE(std::none_of(
        ops.begin(), ops.end(), [](const PaintOp &op) { return op.kind == PaintOp::Kind::Image; }));
}

// ---- The scene canvas --------------------------------------------------------------------------

TEST(SceneCanvasPaint, LetterboxesTheDesignSpace)
{
    struct Case
    {
        QSize window;
        double scale;
        QPointF origin;
    };
    // The smaller of the two ratios is the scale, and the space left over is halved. 1000 x 1000
    // gives a design height of 625, leaving 375 and so 187.5 on top; 2880 x 1200 gives a width of
    // 1920, leaving 960 and so 480 on the left.
    const Case cases[] = {
        { { 1000, 1000 }, 1000.0 / 1440, { 0, 187.5 } },
        { { 1440, 900 }, 1, { 0, 0 } },
        { { 2880, 1200 }, 1200.0 / 900, { 480, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window.width());
        const auto ops = recordStill(stillCanvas(), c.window);
        ASSERT_GE(ops.size(), 2u);
        // The palette covers the whole window from corner to corner.
        EXPECT_EQ(ops[0].deviceShape().boundingRect(), QRectF(QPointF(), c.window));
        // The wash runs across the window rather than the design space, so its colours continue
        // through the bars at the sides. The type is checked before the cast below relies on it.
        const auto *wash = ops[0].brush.gradient();
        ASSERT_NE(wash, nullptr);
        ASSERT_EQ(wash->type(), QGradient::LinearGradient);
        const auto *linear = static_cast<const QLinearGradient *>(wash);
        EXPECT_EQ(linear->start(), QPointF(0, 0));
        EXPECT_EQ(linear->finalStop(), QPointF(c.window.width(), c.window.height()));
        EXPECT_EQ(wash->stops().front().second, QColor(0xFFF5E8));
        EXPECT_EQ(wash->stops().back().second, QColor(0xD8EACD));
        // The ground's box, design (80, 545) to (1360, 835).
        const QRectF ground = ops[1].deviceShape().boundingRect();
        EXPECT_NEAR(ground.left(), c.origin.x() + 80 * c.scale, 1e-6);
        EXPECT_NEAR(ground.top(), c.origin.y() + 545 * c.scale, 1e-6);
        EXPECT_NEAR(ground.width(), 1280 * c.scale, 1e-6);
        // The map that other code uses to place design points must agree with what was painted.
        const DesignMap map = designMap(c.window);
        EXPECT_NEAR(map.toWindow(QPointF(80, 545)).y(), ground.top(), 1e-6);
    }
}

TEST(SceneCanvasPaint, NothingUnderAPixelOrAtNoTimeAndTinyWindowsStayFinite)
{
    // Static because Qt takes a plain function pointer as its handler, so the lambda cannot
    // capture. It is set to zero again below for runs that repeat the test in one process.
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
              if (type != QtDebugMsg && type != QtInfoMsg)
                  ++warnings;
          });
    struct Case
    {
        QSize window;
        bool paints;
    };
    // A side of 0 in either direction means nothing is painted, while a single pixel is enough to
    // paint and must still give finite numbers.
    const Case cases[] = {
        { { 0, 0 }, false }, { { 0, 720 }, false }, { { 1440, 0 }, false },
        { { 1, 1 }, true },  { { 1440, 1 }, true }, { { 1, 900 }, true },
    };
    // One id takes the path of the still scene, the other that of a drawn scene, so the limits are
    // checked for both.
    for (const char *id : { "no-such-scene", "lanterns" }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << id << " " << c.window.width() << "x" << c.window.height());
            SceneCanvas canvas = stillCanvas(3.3);
            canvas.id = QString::fromLatin1(id);
            canvas.avatar = sampleAvatar(32);
            canvas.partner = true;
            const auto ops = recordStill(canvas, c.window);
            EXPECT_EQ(!ops.empty(), c.paints);
            for (const PaintOp &op : ops) {
                const QTransform &m = op.transform;
                for (double value : { m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy() })
                    ASSERT_TRUE(std::isfinite(value));
                ASSERT_TRUE(std::isfinite(op.brush.color().alphaF()));
            }
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    // A time that is not finite paints nothing, not even the wash, since it would spoil every
    // position derived from it.
    for (double t : { std::nan(""), inf, -inf }) {
        for (const char *id : { "no-such-scene", "lanterns" }) {
            SceneCanvas canvas = stillCanvas(t);
            canvas.id = QString::fromLatin1(id);
            EXPECT_TRUE(recordStill(canvas, QSize(1440, 900)).empty()) << id << " at " << t;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
}

TEST(SceneCanvasRepaint, ComparesTheMomentAndThePicturesOnly)
{
    // Built by a lambda called on the spot so that it can be const: every case starts from this
    // one canvas.
    const SceneCanvas old = [] {
        SceneCanvas c = stillCanvas(1.5);
        c.avatar = sampleAvatar(16);
        c.cast = { sampleAvatar(8), sampleAvatar(9) };
        return c;
    }();
    struct Case
    {
        const char *name;
        std::function<void(SceneCanvas &)> change;
        bool repaints;
    };
    // Pictures are compared by identity, not by pixels: a copied list shares its images and needs
    // no repaint, while a newly made avatar with equal pixels does. A change of palette, texts or
    // font alone asks for none, so it appears only when something else causes a repaint.
    const Case cases[] = {
        { "nothing", [](SceneCanvas &) {}, false },
        { "a copy of the same pictures", [](SceneCanvas &c) { c.cast = QList(c.cast); }, false },
        { "a later moment", [](SceneCanvas &c) { c.t += 1.0 / 60; }, true },
        { "another id", [](SceneCanvas &c) { c.id = QStringLiteral("lanterns"); }, true },
        { "partner", [](SceneCanvas &c) { c.partner = true; }, true },
        { "still", [](SceneCanvas &c) { c.still = true; }, true },
        { "an avatar with equal pixels",
          [](SceneCanvas &c) { c.avatar = sampleAvatar(16); },
          true },
        { "the avatar arrived", [](SceneCanvas &c) { c.avatar = QImage(); }, true },
        { "another companion", [](SceneCanvas &c) { c.cast[1] = sampleAvatar(9); }, true },
        { "one companion more", [](SceneCanvas &c) { c.cast.append(c.cast[0]); }, true },
        { "palette, texts and font",
          [](SceneCanvas &c) {
              c.palette[0] = Qt::black;
              c.title = QStringLiteral("Other");
              c.detail = QStringLiteral("Other");
              c.font = QStringLiteral("Serif");
          },
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copying a QImage shares its data, so before the change the pictures count as the same
        // ones.
        SceneCanvas next = old;
        c.change(next);
        EXPECT_EQ(next.shouldRepaint(old), c.repaints);
    }
}

// ---- The scene table and dispatch --------------------------------------------------------------

TEST(SceneTable, ListsTheScenesInDispatchOrderWithTheirLengths)
{
    // Compared by position, so order counts: a new scene needs its row here at the place it has in
    // the table.
    const std::pair<const char *, double> expected[] = {
        { "lanterns", 6.6 }, { "flowers", 6.2 },     { "confetti", 6.0 }, { "hearts", 6.2 },
        { "stars", 6.4 },    { "gift", 6.2 },        { "birthday", 6.4 }, { "rainbow", 6.4 },
        { "plane", 6.4 },    { "bubbles", 6.2 },     { "picnic", 6.2 },   { "beach", 6.6 },
        { "space", 6.6 },    { "awards", 6.2 },      { "movie", 6.6 },    { "window", 6.4 },
        { "tree", 6.4 },     { "butterflies", 6.4 }, { "plush", 6.2 },    { "parade", 6.6 },
        { "rain", 6.4 },     { "painting", 6.4 },    { "puzzle", 6.2 },   { "fairground", 6.6 },
    };
    const auto table = sceneTable();
    // The sizes must match before the loop indexes both lists by one counter.
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].id, expected[i].first);
        EXPECT_EQ(table[i].seconds, expected[i].second) << expected[i].first;
        // Every id of the table plays its own scene at its length.
        const QString id = QString::fromLatin1(expected[i].first);
        EXPECT_NE(table[i].routine, nullptr) << expected[i].first;
        EXPECT_TRUE(isCinema(id)) << expected[i].first;
        EXPECT_EQ(sceneSeconds(id), expected[i].second) << expected[i].first;
    }
}

TEST(SceneTable, OnlyADrawnSceneIdMatchedExactlyPlays)
{
    struct Case
    {
        const char *id;
        std::optional<double> seconds;
    };
    // Ids match by exact text: another case or a trailing space is no scene, and neither is the
    // empty id. No value stands for an id that has no length of its own.
    const Case cases[] = {
        { "lanterns", 6.6 },  { "Lanterns", std::nullopt }, { "lanterns ", std::nullopt },
        { "birthday", 6.4 },  { "rainbow", 6.4 },           { "fairground", 6.6 },
        { "puzzle", 6.2 },    { "painting", 6.4 },          { "rain", 6.4 },
        { "parade", 6.6 },    { "Parade", std::nullopt },   { "Birthday", std::nullopt },
        { "", std::nullopt }, { "sunshine", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        // The two lookups must agree: an id has a length exactly when it is a drawn scene.
        EXPECT_EQ(isCinema(id), c.seconds.has_value());
        EXPECT_EQ(sceneSeconds(id), c.seconds);

        // A scene draws its own sky; everything else gets the palette's wash and the ground.
        SceneCanvas canvas = stillCanvas(1);
        canvas.id = id;
        const auto ops = recordStill(canvas, QSize(1440, 900));
        ASSERT_GE(ops.size(), 2u);
        // The ground's box as second operation is the mark of the still scene, so this tells which
        // of the two was painted.
        const bool stillScene = ops[1].deviceShape().boundingRect() == QRectF(80, 545, 1280, 290);
        EXPECT_EQ(stillScene, !c.seconds.has_value());
    }
}

TEST(SceneTable, DispatchOfAnIdWithoutASceneLeavesTheCanvasUntouched)
{
    // Called directly, `paintCinema` has no fallback: the still scene for unknown ids comes from
    // the canvas, not from here.
    for (const char *id : { "Birthday", "Parade", "unknown", "" }) {
        SCOPED_TRACE(id);
        RecordingPaintDevice device(QSize(1440, 900));
        QPainter painter(&device);
        paintCinema(QString::fromLatin1(id), Shot { .canvas = painter, .size = QSizeF(1440, 900) });
        painter.end();
        EXPECT_TRUE(device.ops().empty());

        const QImage before = render(QSize(200, 120), 1, [](QPainter &p) {
            p.fillRect(0, 0, 200, 120, QColor(12, 34, 56));
        });
        // The copy shares its pixels until the painter opens on it and detaches it, so `before`
        // keeps the original picture for the comparison.
        QImage after = before;
        QPainter onImage(&after);
        paintCinema(QString::fromLatin1(id), Shot { .canvas = onImage, .size = QSizeF(200, 120) });
        onImage.end();
        EXPECT_EQ(after, before);
    }
    // The counterpart with a known id: the same setup does record operations, so the empty results
    // above come from the ids.
    RecordingPaintDevice device(QSize(1440, 900));
    QPainter painter(&device);
    paintCinema(u"lanterns", Shot { .canvas = painter, .size = QSizeF(1440, 900) });
    painter.end();
    EXPECT_FALSE(device.ops().empty());
}

TEST(StillSceneSheet, WritesPicturesForALook)
{
    SceneCanvas canvas = stillCanvas(1.1);
    canvas.avatar = sampleAvatar();
    // Only the writing is checked, by the path that comes back; how the pictures look is judged by
    // eye.
    EXPECT_FALSE(writeScreenshot(renderFrame(canvas, QSize(1440, 900)), "still-scene").isEmpty());
    canvas.partner = true;
    canvas.palette = { QColor(0xFFE3EC), QColor(0xF6B8C8), QColor(0x7A2E45) };
    // The partner picture is rendered at scale 2 and in another window size, so the sheet also
    // shows the scene at a higher pixel density.
    EXPECT_FALSE(
        writeScreenshot(renderFrame(canvas, QSize(1280, 720), 2), "still-scene-partner").isEmpty());
}

} // namespace
} // namespace df::scenes
