#include "drawing_support.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <cmath>
#include <df_motion/kit/group_layer.h>
#include <df_motion/kit/path_measure.h>
#include <df_testkit/testkit.h>
#include <stdexcept>

using df::kit::ContourMeasure;
using df::kit::PathMeasure;

namespace {

void expectPoint(QPointF actual, QPointF expected, double eps = 1e-6)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps);
    EXPECT_NEAR(actual.y(), expected.y(), eps);
}

QPainterPath twoContours()
{
    QPainterPath p;
    p.addRect(0, 0, 20, 10); // 60 around, clockwise on screen from the top-left
    p.moveTo(100, 100);
    p.lineTo(100, 130); // open, 30 long
    return p;
}

TEST(PathMeasure, MeasuresEachContourOnItsOwn)
{
    QPainterPath p = twoContours();
    p.moveTo(7, 7); // a lone move has no length and is left out
    const PathMeasure measure(p);
    ASSERT_EQ(measure.contours().size(), 2u);
    const ContourMeasure &rect = measure.contours()[0];
    const ContourMeasure &line = measure.contours()[1];
    EXPECT_DOUBLE_EQ(rect.length(), 60);
    EXPECT_TRUE(rect.isClosed());
    EXPECT_DOUBLE_EQ(line.length(), 30);
    EXPECT_FALSE(line.isClosed());

    struct Case
    {
        double distance;
        QPointF point;
        QPointF tangent;
    };
    for (const Case c : { Case { 0, { 0, 0 }, { 1, 0 } },
                          Case { 12.5, { 12.5, 0 }, { 1, 0 } },
                          Case { 25, { 20, 5 }, { 0, 1 } },
                          Case { 40, { 10, 10 }, { -1, 0 } },
                          Case { 55, { 0, 5 }, { 0, -1 } },
                          Case { -3, { 0, 0 }, { 1, 0 } },
                          Case { 99, { 0, 0 }, { 0, -1 } } }) {
        SCOPED_TRACE(c.distance);
        expectPoint(rect.pointAt(c.distance), c.point);
        expectPoint(rect.tangentAt(c.distance), c.tangent);
    }
    expectPoint(line.pointAt(10), { 100, 110 });
    expectPoint(line.tangentAt(10), { 0, 1 });
}

TEST(PathMeasure, DistanceAlongAnUnevenlyParametrisedCurve)
{
    // A straight cubic whose speed varies with the parameter: distance must not follow t.
    QPainterPath p;
    p.moveTo(0, 0);
    p.cubicTo(25, 0, 30, 0, 30, 0);
    const ContourMeasure c = PathMeasure(p).contours().at(0);
    EXPECT_NEAR(c.length(), 30, 1e-3);
    for (double d : { 1.0, 7.5, 15.0, 22.5, 29.0 })
        expectPoint(c.pointAt(d), { d, 0 }, 1e-2);
    // Its end control point sits on the end point; the direction still comes out.
    expectPoint(c.tangentAt(30), { 1, 0 });
}

TEST(PathMeasure, CircleLengthPointsAndTangents)
{
    QPainterPath p;
    p.addEllipse(QPointF(50, 50), 10, 10);
    const ContourMeasure c = PathMeasure(p).contours().at(0);
    EXPECT_NEAR(c.length(), 2 * M_PI * 10, 0.01);
    EXPECT_TRUE(c.isClosed());
    for (int i = 0; i < 12; ++i) {
        const double d = c.length() * i / 12;
        const QPointF radius = c.pointAt(d) - QPointF(50, 50);
        EXPECT_NEAR(std::hypot(radius.x(), radius.y()), 10, 0.01);
        // The tangent is a unit vector at right angles to the radius.
        const QPointF t = c.tangentAt(d);
        EXPECT_NEAR(std::hypot(t.x(), t.y()), 1, 1e-9);
        EXPECT_NEAR(QPointF::dotProduct(t, radius), 0, 0.02);
    }
    // A quarter of the way round is a quarter turn away.
    const QPointF a = c.pointAt(0) - QPointF(50, 50);
    const QPointF b = c.pointAt(c.length() / 4) - QPointF(50, 50);
    EXPECT_NEAR(QPointF::dotProduct(a, b), 0, 0.05);
}

TEST(PathMeasure, SegmentsFollowTheContour)
{
    const PathMeasure measure(twoContours());
    const ContourMeasure &rect = measure.contours()[0];

    // Round the corner at (20, 0).
    const QPainterPath corner = rect.segment(18, 22);
    ASSERT_EQ(corner.elementCount(), 3);
    expectPoint(corner.elementAt(0), { 18, 0 });
    expectPoint(corner.elementAt(1), { 20, 0 });
    expectPoint(corner.elementAt(2), { 20, 2 });
    EXPECT_NEAR(corner.length(), 4, 1e-9);

    // Clamped to the contour; nothing when the range is empty.
    EXPECT_NEAR(rect.segment(-5, 3).length(), 3, 1e-9);
    EXPECT_NEAR(rect.segment(58, 70).length(), 2, 1e-9);
    EXPECT_TRUE(rect.segment(5, 5).isEmpty());
    EXPECT_TRUE(rect.segment(9, 4).isEmpty());

    // Appending adds one contour per segment.
    QPainterPath out;
    rect.appendSegment(out, 0, 2);
    rect.appendSegment(out, 30, 32);
    EXPECT_EQ(out.toSubpathPolygons().size(), 2);

    // A piece of a curve is a curve: it starts and ends where the distances say, stays on the
    // circle and is as long as the distance between them.
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 10, 10);
    const ContourMeasure round = PathMeasure(circle).contours().at(0);
    const double half = round.length() / 2;
    const QPainterPath arc = round.segment(3, 3 + half);
    ASSERT_EQ(PathMeasure(arc).contours().size(), 1u);
    const ContourMeasure piece = PathMeasure(arc).contours().at(0);
    EXPECT_NEAR(piece.length(), half, 1e-3);
    expectPoint(piece.pointAt(0), round.pointAt(3), 1e-9);
    expectPoint(piece.pointAt(piece.length()), round.pointAt(3 + half), 1e-9);
    expectPoint(piece.pointAt(half / 2), round.pointAt(3 + half / 2), 0.01);
    for (const QPolygonF &polygon : arc.toSubpathPolygons()) {
        for (QPointF q : polygon)
            EXPECT_NEAR(std::hypot(q.x(), q.y()), 10, 0.01);
    }
}

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

void expectColour(QColor actual, QColor expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << actual.name().toStdString();
}

// Red square (0, 0, 20, 20) under a blue square (10, 10, 20, 20), both opaque.
void overlapping(QPainter &p)
{
    p.fillRect(QRectF(0, 0, 20, 20), QColor(255, 0, 0));
    p.fillRect(QRectF(10, 10, 20, 20), QColor(0, 0, 255));
}

TEST(GroupLayer, CompositesTheGroupAsOne)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        df::kit::paintGroup(p, 0.5, overlapping);
    }
    // Where the squares overlap only the blue one shows, at half strength over white.
    expectColour(pixel(image, 15, 15), QColor(128, 128, 255));
    expectColour(pixel(image, 5, 5), QColor(255, 128, 128));
    expectColour(pixel(image, 25, 25), QColor(128, 128, 255));
    expectColour(pixel(image, 35, 5), QColor(255, 255, 255));
}

TEST(GroupLayer, FollowsTransformClipAndPixelRatio)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.translate(10, 20);
        p.scale(2, 2);
        p.setClipRect(QRectF(0, 0, 12, 40)); // cuts the blue square at x = 12
        df::kit::paintGroup(p, 1.0, overlapping);
    }
    // Logical (10 + 2x, 20 + 2y), device pixels twice that.
    expectColour(pixel(image, 2 * (10 + 2 * 5), 2 * (20 + 2 * 5)), QColor(255, 0, 0));
    expectColour(pixel(image, 2 * (10 + 2 * 11), 2 * (20 + 2 * 15)), QColor(0, 0, 255));
    expectColour(pixel(image, 2 * (10 + 2 * 15), 2 * (20 + 2 * 15)), QColor(255, 255, 255));
    expectColour(pixel(image, 2 * (10 + 2 * 5), 2 * (20 + 2 * 25)), QColor(255, 255, 255));
}

TEST(GroupLayer, OpacityIsClampedAndZeroSkipsTheDrawing)
{
    QImage direct(40, 40, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
        QPainter p(&direct);
        overlapping(p);
    }
    QImage full(40, 40, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::white);
    {
        QPainter p(&full);
        df::kit::paintGroup(p, 3.0, overlapping);
    }
    EXPECT_EQ(full, direct);

    QImage none(40, 40, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::white);
    bool called = false;
    {
        QPainter p(&none);
        df::kit::paintGroup(p, -0.5, [&called](QPainter &) { called = true; });
    }
    EXPECT_FALSE(called);
}

// A bounded group gives the pixels an unbounded one gives, over a canvas turned, scaled and
// shifted or not, also when the group before it left other pixels in the kept layer; what it
// draws beyond its bounds stays off the canvas.
TEST(GroupLayer, ABoundedGroupLaysTheSamePixelsWithinItsBounds)
{
    struct Case
    {
        const char *name;
        QTransform transform;
        QRectF bounds; // in the canvas's coordinates, around everything `overlapping` draws
    };
    const Case cases[] = {
        { "upright", QTransform(), QRectF(-1, -1, 32, 32) },
        { "shifted and scaled",
          QTransform().translate(7.5, 3.25).scale(1.5, 1.25),
          QRectF(0, 0, 30, 30) },
        { "turned", QTransform().translate(30, 2).rotate(30), QRectF(-2, -2, 34, 34) },
    };
    const auto canvas = [] {
        QImage image(60, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(250, 240, 200));
        return image;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage unbounded = canvas();
        {
            QPainter p(&unbounded);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.transform);
            df::kit::paintGroup(p, 0.6, overlapping);
        }
        QImage bounded = canvas();
        {
            QPainter p(&bounded);
            p.setRenderHint(QPainter::Antialiasing);
            // A group elsewhere first, leaving its pixels in the kept layer.
            df::kit::paintGroup(p, 1, QRectF(0, 0, 60, 50), [](QPainter &group) {
                group.fillRect(QRectF(0, 0, 60, 50), QColor(0, 200, 0));
            });
            p.fillRect(QRectF(0, 0, 60, 50), QColor(250, 240, 200));
            p.setTransform(c.transform);
            df::kit::paintGroup(p, 0.6, c.bounds, overlapping);
        }
        EXPECT_EQ(bounded, unbounded);
    }

    // Bounds over half the squares: the other half is left out.
    QImage cut = canvas();
    {
        QPainter p(&cut);
        df::kit::paintGroup(p, 1, QRectF(0, 0, 15, 50), overlapping);
    }
    expectColour(pixel(cut, 5, 5), QColor(255, 0, 0));
    expectColour(pixel(cut, 12, 12), QColor(0, 0, 255));
    expectColour(pixel(cut, 25, 25), QColor(250, 240, 200));

    // A group inside a bounded one still composites as one.
    QImage nested = canvas();
    {
        QPainter p(&nested);
        df::kit::paintGroup(p, 1, QRectF(0, 0, 40, 40), [](QPainter &outer) {
            df::kit::paintGroup(outer, 0.5, QRectF(0, 0, 40, 40), overlapping);
        });
    }
    QImage plain = canvas();
    {
        QPainter p(&plain);
        df::kit::paintGroup(p, 0.5, overlapping);
    }
    EXPECT_EQ(nested, plain);
}

// Antialiased edges, a gradient, a see-through shape over another and a turned one: the kinds of
// operation whose rounding a layer could change.
void shapes(QPainter &p)
{
    QLinearGradient shade(0, 0, 0, 60);
    shade.setColorAt(0, QColor(240, 180, 90));
    shade.setColorAt(1, QColor(120, 60, 140));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(3.3, 4.6, 50.2, 40.7));
    p.setBrush(QColor(40, 120, 200, 140));
    p.drawRect(QRectF(20.5, 15.25, 30, 30));
    p.save();
    p.translate(30, 30);
    p.rotate(17);
    p.setPen(QPen(QColor(30, 30, 30, 200), 2.5));
    p.drawLine(QPointF(-25, 0), QPointF(25, 0));
    p.restore();
}

// Bounded groups one after another on one thread share the kept layer: each lays the pixels a
// fresh layer gives, laid straight into an image canvas or through Qt, at an odd place on a
// canvas whose width is no multiple of eight, after a group that drew beyond its bounds, failed
// half way or was laid through Qt, and left its pixels in the layer.
TEST(GroupLayer, BoundedGroupsInARowEachLayTheirOwnPixels)
{
    struct Step
    {
        const char *name;
        QPointF at;
        double opacity = 1;
        bool clipped = false;
        bool strays = false; // draws beyond its bounds too, where the next one lies
        bool fails = false;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    };
    const Step steps[] = {
        { "first", QPointF(3, 5) },
        { "overlapping it", QPointF(20.5, 11.25) },
        { "straying", QPointF(41, 30), 1, false, true },
        { "over the stray pixels", QPointF(90, 58) },
        { "failing", QPointF(61, 20), 1, false, false, true },
        { "where the failed one drew", QPointF(62, 21) },
        { "at an opacity", QPointF(10, 40), 0.6 },
        { "over it", QPointF(11, 41) },
        { "all but opaque", QPointF(12, 39), 0.999 },
        { "faint", QPointF(13, 38), 0.05 },
        { "added", QPointF(50, 10), 1, false, false, false, QPainter::CompositionMode_Plus },
        { "over the added one", QPointF(51, 12) },
        { "on a clipped canvas", QPointF(30, 33), 1, true },
        { "after it", QPointF(31, 34) },
    };
    const QSize size(157, 113);
    const auto canvas = [size] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(250, 240, 200));
        return image;
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const QRectF bounds(step.at, QSizeF(58, 50));
        const auto draw = [&step](bool bounded) {
            return [&step, bounded](QPainter &group) {
                if (bounded && step.strays)
                    group.fillRect(QRectF(100, 70, 30, 30), QColor(0, 200, 0));
                group.translate(step.at);
                shapes(group);
                if (bounded && step.fails)
                    throw std::runtime_error("failed half way");
            };
        };
        const auto paintOn = [&](QImage &image, bool bounded) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (step.clipped)
                p.setClipRect(QRect(35, 38, 40, 30));
            p.setCompositionMode(step.mode);
            if (bounded)
                df::kit::paintGroup(p, step.opacity, bounds, draw(true));
            else
                df::kit::paintGroup(p, step.opacity, draw(false));
        };
        QImage bounded = canvas();
        if (step.fails) {
            EXPECT_THROW(paintOn(bounded, true), std::runtime_error);
            EXPECT_EQ(bounded, canvas());
            continue;
        }
        paintOn(bounded, true);
        QImage fresh = canvas();
        paintOn(fresh, false);
        EXPECT_EQ(bounded, fresh);
        EXPECT_NE(bounded, canvas());
    }
}

bool onPoolThread()
{
    return QThreadPool::globalInstance()->contains(QThread::currentThread());
}

TEST(PaintInOnePiece, RasterCanvasesGetThePictureMadeOnAPoolThread)
{
    // An image without a clip is drawn on in place, so exactly. Through a layer, see-through
    // edges round up to two steps of 255 differently over a background, as the finished layer
    // is blended instead of each shape.
    struct Case
    {
        const char *name;
        QColor background;
        double pixelRatio;
        std::function<void(QPainter &)> setUp;
        int tolerance;
    };
    const QColor paper(250, 244, 230);
    const Case cases[] = {
        { "plain", Qt::transparent, 1, [](QPainter &) {}, 0 },
        { "over a background", paper, 1, [](QPainter &) {}, 0 },
        { "at twice the pixels", paper, 2, [](QPainter &p) { p.translate(2.5, 1); }, 0 },
        { "through a layer",
          Qt::transparent,
          1,
          [](QPainter &p) { p.setClipRect(0, 0, 80, 80); },
          0 },
        { "flipped, scaled and clipped through a layer",
          paper,
          1,
          [](QPainter &p) {
              p.translate(70, 5);
              p.scale(-1.3, 1.3);
              p.setClipRect(QRectF(4, 0, 40, 50));
          },
          2 },
        { "at twice the pixels through a layer",
          paper,
          2,
          [](QPainter &p) {
              p.translate(2.5, 1);
              p.setClipRect(QRectF(0, 0, 60, 70));
          },
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&c](bool inOnePiece, bool *pooled) {
            QImage image(QSize(80, 80) * c.pixelRatio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.pixelRatio);
            image.fill(c.background);
            QPainter p(&image);
            c.setUp(p);
            const auto draw = [pooled](QPainter &q) {
                *pooled = onPoolThread();
                shapes(q);
            };
            if (inOnePiece)
                df::kit::paintInOnePiece(p, draw);
            else
                draw(p);
            return image;
        };
        bool directPooled = true, piecePooled = false;
        const QImage direct = render(false, &directPooled);
        const QImage piece = render(true, &piecePooled);
        EXPECT_FALSE(directPooled);
        EXPECT_TRUE(piecePooled);
        EXPECT_EQ(drawing::differing(piece, direct, piece.rect(), c.tolerance), 0);
    }
}

TEST(PaintInOnePiece, OtherCanvasesGetTheDrawingItself)
{
    struct Case
    {
        const char *name;
        std::function<void(QPainter &)> setUp;
    };
    const Case cases[] = {
        { "see-through", [](QPainter &p) { p.setOpacity(0.5); } },
        { "multiplying",
          [](QPainter &p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); } },
        { "clipped away", [](QPainter &p) { p.setClipRect(QRect(200, 200, 10, 10)); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage direct(80, 80, QImage::Format_ARGB32_Premultiplied);
        direct.fill(QColor(250, 244, 230));
        QImage piece = direct;
        {
            QPainter p(&direct);
            c.setUp(p);
            shapes(p);
        }
        bool pooled = true;
        {
            QPainter p(&piece);
            c.setUp(p);
            df::kit::paintInOnePiece(p, [&pooled](QPainter &q) {
                pooled = onPoolThread();
                shapes(q);
            });
        }
        EXPECT_FALSE(pooled);
        EXPECT_EQ(piece, direct);
    }

    // A recorder sees each operation as drawn.
    bool pooled = true;
    const drawing::Ops direct = drawing::record(shapes);
    const drawing::Ops piece = drawing::record([&pooled](QPainter &p) {
        df::kit::paintInOnePiece(p, [&pooled](QPainter &q) {
            pooled = onPoolThread();
            shapes(q);
        });
    });
    EXPECT_FALSE(pooled);
    ASSERT_EQ(piece.size(), direct.size());
    for (size_t i = 0; i < piece.size(); ++i)
        EXPECT_EQ(piece[i].deviceShape(), direct[i].deviceShape());
}

// A widget that fills itself through a layer.
class LayeredSquare : public QWidget
{
public:
    LayeredSquare(QWidget *parent, bool group)
        : QWidget(parent)
        , _group(group)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const auto fill = [this](QPainter &q) { q.fillRect(rect(), QColor(200, 30, 60)); };
        if (_group)
            df::kit::paintGroup(p, 1.0, fill);
        else
            df::kit::paintInOnePiece(p, fill);
    }

private:
    bool _group;
};

TEST(PaintInOnePiece, AWidgetAwayFromItsWindowsCornerKeepsItsLayerInPlace)
{
    // A child widget paints into its window's surface at its offset there; its layer must cover
    // those pixels, not the window's corner.
    for (const bool group : { true, false }) {
        SCOPED_TRACE(group ? "group" : "one piece");
        QWidget window;
        window.resize(200, 160);
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(QColor(250, 244, 230)));
        LayeredSquare square(&window, group);
        square.setGeometry(120, 70, 40, 40);
        const QImage shot = window.grab().toImage();
        ASSERT_EQ(shot.size(), QSize(200, 160));
        EXPECT_EQ(shot.pixelColor(140, 90), QColor(200, 30, 60));
        EXPECT_EQ(shot.pixelColor(20, 20), QColor(250, 244, 230));
    }
}

TEST(PaintInOnePiece, DrawingInsideItOnAPoolOfOneThreadDoesNotWaitOnItself)
{
    // Pinned to one core, Qt's pool has one thread; a nested drawing queued behind the one that
    // waits for it would never run.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QThread *outer = nullptr, *inner = nullptr;
    {
        QPainter p(&image);
        df::kit::paintInOnePiece(p, [&](QPainter &q) {
            outer = QThread::currentThread();
            df::kit::paintInOnePiece(q, [&](QPainter &r) {
                inner = QThread::currentThread();
                r.fillRect(QRect(10, 10, 10, 10), Qt::red);
            });
        });
    }
    pool->setMaxThreadCount(threads);
    EXPECT_NE(outer, QThread::currentThread());
    EXPECT_EQ(inner, outer);
    EXPECT_EQ(pixel(image, 15, 15), QColor(Qt::red));
}

TEST(PaintInOnePiece, AFailureInTheDrawingReachesTheCaller)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    EXPECT_THROW(df::kit::paintInOnePiece(p,
                                          [](QPainter &q) {
                                              q.fillRect(QRect(0, 0, 10, 10), Qt::red);
                                              throw std::runtime_error("no ink");
                                          }),
                 std::runtime_error);
    // The canvas draws on.
    p.fillRect(QRect(20, 20, 10, 10), Qt::blue);
    p.end();
    EXPECT_EQ(pixel(image, 25, 25), QColor(Qt::blue));
}

} // namespace
