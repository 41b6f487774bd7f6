// The scene kit's scenery and its whole frame judged by their pixels.

#include "tests/kit_pixels_support.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <df_motion/testing/contact_sheet.h>
#include <df_scenes/cinema_kit.h>
#include <df_scenes/testing/kit_frame.h>
#include <df_scenes/testing/scene_fixture.h>
#include <df_testkit/testkit.h>
#include <vector>

namespace scenes = df::scenes;

namespace {

using kit_pixels::Draw;
using kit_pixels::expectColour;
using kit_pixels::render;
using kit_pixels::speckledGround;

// ---- Scenery ------------------------------------------------------------------------------------

TEST(Scenery, GlowAddsLightOverDarkAndNothingOverWhite)
{
    for (const QColor ground : { QColor(Qt::white), QColor(20, 20, 40) }) {
        const QImage image = render(
            [](QPainter &canvas) { scenes::glow(canvas, scenes::rgb(0xFFC080), 100, 100, 30); },
            QSize(200, 200),
            ground);
        const QRgb centre = image.pixel(100, 100);
        if (ground == QColor(Qt::white)) {
            expectColour(centre, qRgb(255, 255, 255), 0);
        } else {
            EXPECT_GT(qRed(centre), 200);
            EXPECT_GT(qGreen(centre), qGreen(ground.rgb()) + 100);
            // Beyond 1.6 r the glow ends.
            expectColour(image.pixel(100, 100 + 50), ground.rgb(), 0);
        }
    }
}

// The pixels of `rects` on the canvas's device filled opaque, as the scene's next shape does.
void coverWhole(QPainter &canvas, const QRegion &covered)
{
    canvas.save();
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    for (const QRect &rect : covered)
        canvas.fillRect(rect, QColor(10, 200, 90));
    canvas.restore();
}

// A glow or a backdrop told which pixels are covered next paints every other pixel as the whole
// one does: on a canvas whose light the kit lays in cut spans, where it cannot (a centre so near
// the left that distances across lose precision, a turned canvas) and on a window of
// fractional size.
TEST(Scenery, LeavingOutCoveredPixelsChangesNoOtherPixel)
{
    const QSize size(240, 160);
    struct Case
    {
        const char *name;
        QTransform transform;
        QPointF centre;
        bool cut; // the covered pixels are left alone
    };
    const QRegion covered = QRegion(QRect(60, 40, 90, 50)).united(QRect(0, 130, 240, 30));
    for (const Case &c :
         { Case { "scaled", QTransform(1.37, 0, 0, 1.37, 3.3, -7.6), { 107, 60 }, true },
           Case { "near the left", QTransform(), { 0.001, 60 }, false },
           Case { "turned", QTransform().rotate(8), { 100, 60 }, false } }) {
        SCOPED_TRACE(c.name);
        const auto glowOver = [&](bool leaveOut, bool cover) {
            QImage image = speckledGround(size);
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setTransform(c.transform);
            const QColor light = scenes::rgb(0xFFC080, 0.7);
            if (leaveOut)
                scenes::glow(canvas, light, c.centre.x(), c.centre.y(), 70, covered);
            else
                scenes::glow(canvas, light, c.centre.x(), c.centre.y(), 70);
            if (cover)
                coverWhole(canvas, covered);
            return image;
        };
        EXPECT_EQ(glowOver(true, true), glowOver(false, true));
        const QImage uncovered = glowOver(true, false);
        const QImage ground = speckledGround(size);
        EXPECT_EQ(uncovered.pixel(100, 60) == ground.pixel(100, 60), c.cut);
        EXPECT_NE(uncovered.pixel(30, 20), ground.pixel(30, 20));
    }

    for (const QSizeF window : { QSizeF(size), QSizeF(239.5, 160) }) {
        const auto skyOver = [&](bool leaveOut) {
            QImage image = speckledGround(size);
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            const scenes::Shot shot { canvas, window, 0 };
            const QList<QColor> colours { QColor(20, 40, 80), QColor(200, 120, 90, 200) };
            if (leaveOut)
                scenes::backdrop(shot, colours, { 0, 0.7 }, covered);
            else
                scenes::backdrop(shot, colours, { 0, 0.7 });
            coverWhole(canvas, covered);
            return image;
        };
        EXPECT_EQ(skyOver(true), skyOver(false));
    }
}

// The pixels an opaque rectangle lays whole, on an upright canvas, whether Qt or the kit fills
// it; none on a turned canvas.
TEST(Scenery, PixelsInsideAreLaidWholeByTheRectangle)
{
    const QRectF rect(12.3, 8.9, 70.45, 40.2);
    QPainterPath shape;
    shape.addRect(rect);
    const QColor opaque(10, 200, 90);
    const std::vector<std::pair<const char *, Draw>> fills {
        { "Qt", [&](QPainter &canvas) { canvas.fillPath(shape, opaque); } },
        { "kit", [&](QPainter &canvas) { scenes::fill(canvas, shape, opaque); } },
    };
    for (const QTransform &transform :
         { QTransform(), QTransform(1.37, 0, 0, 0.91, 3.3, -2.6), QTransform().rotate(3) }) {
        for (const auto &[name, draw] : fills) {
            SCOPED_TRACE(name);
            QImage image = speckledGround(QSize(160, 100));
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setTransform(transform);
            const QRect inside = scenes::pixelsInside(canvas, rect);
            draw(canvas);
            canvas.end();
            if (transform.isRotating()) {
                EXPECT_TRUE(inside.isEmpty());
                continue;
            }
            const QRectF device = transform.mapRect(rect);
            EXPECT_GT(inside.width(), device.width() - 5);
            EXPECT_GT(inside.height(), device.height() - 5);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    ASSERT_EQ(image.pixel(x, y), opaque.rgba()) << x << "," << y;
        }
    }
}

// A shape said to land within covered pixels paints nothing outside them, its antialiased edge
// included, whether Qt or the kit fills it, on an upright or a turned canvas.
TEST(Scenery, AShapeSaidToLandWithinPaintsNothingOutside)
{
    const QRect covered(40, 30, 100, 60);
    const QImage ground = speckledGround(QSize(200, 140));
    int within = 0;
    int beyond = 0;
    for (const QTransform &transform :
         { QTransform(), QTransform(1.37, 0, 0, 1.37, 3.3, -7.6), QTransform().rotate(10) }) {
        for (double x = 30; x <= 130; x += 0.7) {
            for (const double r : { 3.0, 9.0 }) {
                // A square fills right up to its bounds, where a circle leaves its corners.
                QPainterPath square;
                square.addRect(QRectF(x - r, 50 - r, 2 * r, 2 * r));
                for (const bool kit : { false, true }) {
                    QImage image = ground;
                    QPainter canvas(&image);
                    canvas.setRenderHint(QPainter::Antialiasing);
                    canvas.setTransform(transform);
                    const bool lands
                        = scenes::landsWithin(canvas, QRectF(x - r, 50 - r, 2 * r, 2 * r), covered);
                    if (kit)
                        scenes::fill(canvas, square, QColor(250, 250, 250));
                    else
                        canvas.fillPath(square, QColor(250, 250, 250));
                    canvas.end();
                    const QRect changed = df::scenes::testing::differingArea(image, ground);
                    (lands ? within : beyond) += 1;
                    if (lands) {
                        EXPECT_TRUE(covered.contains(changed)) << x << " " << r;
                    }
                }
            }
        }
    }
    EXPECT_GT(within, 10);
    EXPECT_GT(beyond, 10);
}

// Tall strokes keep the outlines of the last few paths: one stroked again at another width, or
// moved, is its own stroke.
TEST(Scenery, ATallStrokeKeepsToItsOwnPathAndWidth)
{
    const auto line = [](double x) {
        QPainterPath path(QPointF(x, 20));
        path.lineTo(x, 180);
        return path;
    };
    struct Case
    {
        double x;
        double width;
    };
    for (const Case c :
         { Case { 60, 20 }, Case { 60, 40 }, Case { 65, 40 }, Case { 60, 20 }, Case { 130, 10 } }) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.width);
        const QImage image = render(
            [&](QPainter &canvas) { scenes::stroke(canvas, line(c.x), QColor(0, 0, 0), c.width); });
        int from = -1, to = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, 100)) > 127) {
                from = from < 0 ? x : from;
                to = x;
            }
        }
        EXPECT_NEAR(to + 1 - from, c.width, 1);
        EXPECT_NEAR((from + to + 1) / 2.0, c.x, 1);
    }
}

// A long, low stroke (a garland across the window) lays exactly the pixels Qt's own stroke
// lays, through upright scales and shifts by parts of a pixel, mirrored too, with its ends off
// the canvas, its joins and curves, over a ground that shows every blend.
TEST(Scenery, AWideLowStrokeLaysQtsOwnPixels)
{
    QImage ground(1500, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y) {
        for (int x = 0; x < ground.width(); ++x) {
            ground.setPixel(x,
                            y,
                            qPremultiply(qRgba(
                                (x * 7) % 256, (y * 3) % 256, (x + y) % 256, 128 + (x * y) % 128)));
        }
    }
    QPainterPath garland(QPointF(-80, 30));
    garland.quadTo(700, 56, 1580, 30);
    QPainterPath wave(QPointF(20, 40));
    wave.cubicTo(500, 22, 900, 50, 1480, 36);
    QPainterPath zigzag(QPointF(-30, 20));
    for (const QPointF corner : { QPointF(400, 44), QPointF(800, 25), QPointF(1200, 45) })
        zigzag.lineTo(corner);
    zigzag.lineTo(1530, 30);
    struct Case
    {
        QTransform transform;
        double width;
        QColor colour;
        double opacity;
    };
    const double third = 4.0 / 3;
    const Case cases[] = {
        { QTransform(), 3, QColor(20, 40, 58), 1 },
        { QTransform(third, 0, 0, third, 0.37, -12.6), 3, QColor(20, 40, 58), 1 },
        { QTransform(third, 0, 0, third, -41.19, 3.3), 1.5, QColor(250, 200, 120, 140), 1 },
        { QTransform(0.8888888888888888, 0, 0, 0.8888888888888888, 13.71, 3.2),
          6.5,
          QColor(20, 40, 58),
          0.6 },
        { QTransform(1.07, 0, 0, 1.12, 0.5, 0.25), 4, QColor(90, 10, 200, 200), 1 },
        { QTransform(-1.07, 0, 0, 0.93, 1510.3, 2.9), 3, QColor(20, 40, 58), 1 },
    };
    for (const QPainterPath &path : { garland, wave, zigzag }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.transform.m11());
            SCOPED_TRACE(c.transform.dx());
            SCOPED_TRACE(path.elementCount());
            const auto draw = [&](bool kit) {
                QImage image = ground;
                QPainter canvas(&image);
                canvas.setRenderHint(QPainter::Antialiasing);
                canvas.setTransform(c.transform);
                canvas.setOpacity(c.opacity);
                if (kit)
                    scenes::stroke(canvas, path, c.colour, c.width);
                else
                    canvas.strokePath(
                        path, QPen(c.colour, c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                canvas.end();
                return image;
            };
            const QImage qt = draw(false);
            ASSERT_NE(qt, ground);
            EXPECT_EQ(df::scenes::testing::differingArea(draw(true), qt), QRect());
        }
    }
}

// An opaque ground rectangle past the stage's sides and bottom covers every row whole from the
// one the kit names down, the first row below its top; one short of the window's bottom or
// inside its sides covers none.
TEST(Scenery, AGroundCoversItsRowsWholeFromTheRowTheKitNames)
{
    struct Case
    {
        const char *name;
        QSize size;
        double zoom;
        double top;
        double inset; // of its sides and bottom from the stage's bleed
        bool covers;
    };
    for (const Case &c : { Case { "wide", QSize(480, 270), 1, 770, 0, true },
                           Case { "zoomed", QSize(400, 225), 1.043, 790.37, 0, true },
                           Case { "tall", QSize(200, 300), 1.02, 720, 0, true },
                           Case { "short of the sides", QSize(480, 270), 1, 770, 80, false } }) {
        SCOPED_TRACE(c.name);
        QImage image = speckledGround(c.size);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        const scenes::Shot shot { canvas, QSizeF(c.size), 0 };
        scenes::Stage stage(shot, c.zoom, 0);
        const QRectF ground(QPointF(-stage.bleedX + c.inset, c.top),
                            QPointF(1440 + stage.bleedX - c.inset, 900 + stage.bleedY - c.inset));
        const int row = scenes::rowsCoveredBy(canvas, ground);
        const double top = canvas.deviceTransform().map(ground.topLeft()).y();
        QPainterPath shape;
        shape.addRect(ground);
        scenes::fill(canvas, shape, QColor(74, 58, 114));
        stage.end();
        canvas.end();
        if (!c.covers) {
            EXPECT_GE(row, image.height());
            continue;
        }
        EXPECT_EQ(row, int(std::ceil(top)));
        for (int y = row; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(74, 58, 114)) << x << " " << y;
        }
    }
}

// ---- The kit frame ------------------------------------------------------------------------------

QImage
kitFrameAt(double t, QSize size, bool still = false, bool partner = false, bool avatar = true)
{
    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xF2, 0xB2, 0x7A));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(48, 40, 160, 170));
        p.setBrush(QColor(0x3A, 0x25, 0x40));
        p.drawEllipse(QRectF(92, 110, 18, 22));
        p.drawEllipse(QRectF(146, 110, 18, 22));
    }
    return render(
        [&](QPainter &canvas) {
            scenes::Shot shot { canvas, QSizeF(size), t };
            shot.title = QStringLiteral("A LITTLE SPARK");
            shot.detail = QStringLiteral("Thinking of you on this sunny day!");
            shot.still = still;
            shot.partner = partner;
            if (avatar)
                shot.avatar = picture;
            df::scenes::testing::kitFrame(shot);
        },
        size,
        Qt::transparent);
}

TEST(KitFrame, PaintsTheWholeWindowTheSameEveryTime)
{
    df::testing::ContactSheet sheet(QStringLiteral("kit_frame"), QSize(320, 180));
    sheet.addRow(QStringLiteral("normal"));
    for (const double t : { 0.0, 0.8, 1.5, 2.2, 3.9, 5.9 }) {
        const QImage frame = kitFrameAt(t, QSize(1280, 720));
        // Opaque everywhere: the backdrop covers the window whatever the camera does.
        for (const QPoint p : { QPoint(0, 0), QPoint(1279, 0), QPoint(0, 719), QPoint(1279, 719) })
            EXPECT_EQ(qAlpha(frame.pixel(p)), 255) << t;
        EXPECT_EQ(kitFrameAt(t, QSize(1280, 720)), frame) << t;
        sheet.addCell(QStringLiteral("%1 s").arg(t), QRectF(0, 0, 1280, 720), [frame](QPainter &p) {
            p.drawImage(0, 0, frame);
        });
    }
    sheet.addRow(QStringLiteral("partner, still, no avatar"));
    for (const double t : { 0.5, 3.0 }) {
        const QImage frame = kitFrameAt(t, QSize(1280, 720), true, true, false);
        sheet.addCell(QStringLiteral("still %1 s").arg(t),
                      QRectF(0, 0, 1280, 720),
                      [frame](QPainter &p) { p.drawImage(0, 0, frame); });
    }
    const QImage wide = kitFrameAt(2.5, QSize(1920, 800));
    sheet.addCell(QStringLiteral("1920 x 800"), QRectF(0, 0, 1920, 800), [wide](QPainter &p) {
        p.drawImage(0, 0, wide);
    });
    EXPECT_FALSE(sheet.write().isEmpty());
    kitFrameAt(2.5, QSize(1920, 1080))
        .save(df::testing::ContactSheet::directory() + QStringLiteral("/kit_frame_1080p.png"));
}

TEST(KitFrame, HoldsItsKeyframeWhenStill)
{
    // Still: everything that reads the stage's time holds; only the zoom and camera move.
    const auto a = df::scenes::testing::kitFrameValues(0.3, true);
    const auto b = df::scenes::testing::kitFrameValues(5.1, true);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.appear, 1);
    EXPECT_EQ(a.reveal, 1);
    EXPECT_EQ(a.hop.lift, 0); // the keyframe falls between the jumps
    EXPECT_EQ(a.drift, 0);
    EXPECT_NE(a.zoom, b.zoom);
    // A frame is a function of its inputs: rendering in another order changes nothing.
    const QImage late = kitFrameAt(4, QSize(640, 360), true);
    kitFrameAt(1, QSize(640, 360), true);
    EXPECT_EQ(kitFrameAt(4, QSize(640, 360), true), late);
}

} // namespace
