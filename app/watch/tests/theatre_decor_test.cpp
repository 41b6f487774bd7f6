// The theatre's decorations on the recording paint device: folds, scallops and bulbs counted and
// the bulbs' brightness checked against hand-computed numbers; with the still flag nothing ticks
// and the curtains jump.

#include "tests/themed.h"
#include "watch/theatre_decor.h"
#include "widgets/theme_theatre.h"

#include <QDir>
#include <QPainter>
#include <cmath>
#include <df_build/paths.h>
#include <df_motion/testing/recording_paint_device.h>
#include <df_testkit/fake_clock.h>
#include <gtest/gtest.h>
#include <numbers>

namespace df {
namespace {

using testing::PaintOp;
using testing::RecordingPaintDevice;

std::vector<PaintOp> recorded(const std::function<void(QPainter &)> &paint)
{
    RecordingPaintDevice device(QSize(1200, 400));
    QPainter painter(&device);
    paint(painter);
    painter.end();
    return device.ops();
}

int gradientFills(const std::vector<PaintOp> &ops)
{
    int count = 0;
    for (const PaintOp &op : ops)
        count += op.brush.style() == Qt::LinearGradientPattern;
    return count;
}

TEST(TheatreDecor, CurtainsFoldByWidthButNeverBelowThree)
{
    EXPECT_TRUE(
        recorded([](QPainter &p) { theatre::paintCurtain(p, QSizeF(0, 300), true); }).empty());
    const std::pair<double, int> rows[] = { { 50, 3 }, { 78, 3 }, { 90, 3 }, { 520, 20 } };
    for (const auto &[width, folds] : rows) {
        EXPECT_EQ(theatre::curtainFolds(width), folds) << width;
        const auto ops = recorded(
            [w = width](QPainter &p) { theatre::paintCurtain(p, QSizeF(w, 300), true); });
        EXPECT_EQ(gradientFills(ops), folds) << width;
    }
    // The tie-back faces the middle: the left curtain's on its right edge, the right's on its left.
    for (const bool left : { true, false }) {
        const auto ops
            = recorded([left](QPainter &p) { theatre::paintCurtain(p, QSizeF(100, 300), left); });
        bool found = false;
        for (const PaintOp &op : ops) {
            if (op.brush.color().rgb() == theatreColors().gold.rgb()) {
                const QRectF tie = op.deviceShape().boundingRect();
                EXPECT_NEAR(tie.center().x(), left ? 96 : 4, 0.01);
                EXPECT_NEAR(tie.center().y(), 0.62 * 300, 0.01);
                EXPECT_NEAR(tie.width(), 8, 0.01);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
}

// The Vezor page's small curtain: three folds wherever its box stands, each closed by a hem whose
// curve rises 8 + 4 sin i at its control point, in the five stops of the velvet across the fold;
// nothing of the big curtain's tie-back or shade.
TEST(TheatreDecor, TheSmallCurtainHangsInThreeFoldsWithCurvedHems)
{
    const TheatreColors &c = theatreColors();
    const QColor velvet[] = { c.deepWine, c.velvet, c.velvetHighlight, c.velvet, c.deepWine };
    for (const QRectF box : { QRectF(0, 0, 46, 150), QRectF(600, 20, 60, 200) }) {
        SCOPED_TRACE(box.left());
        const auto ops = recorded([box](QPainter &p) { theatre::paintMiniCurtain(p, box); });
        ASSERT_EQ(ops.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const PaintOp &op = ops[i];
            const double a = box.left() + i * box.width() / 3;
            const double right = box.left() + (i + 1) * box.width() / 3;
            const QPainterPath fold = op.deviceShape();
            ASSERT_EQ(fold.elementCount(), 7) << i; // move, two lines, a curve of three, close
            EXPECT_EQ(QPointF(fold.elementAt(0)), QPointF(a, box.top()));
            EXPECT_EQ(QPointF(fold.elementAt(1)), QPointF(right + 0.5, box.top()));
            const QPointF from = fold.elementAt(2);
            EXPECT_EQ(from, QPointF(right + 0.5, box.bottom()));
            ASSERT_EQ(fold.elementAt(3).type, QPainterPath::CurveToElement);
            // The quadratic's control point, back from the cubic that holds it.
            const QPointF control = from + 1.5 * (QPointF(fold.elementAt(3)) - from);
            EXPECT_NEAR(control.x(), (a + right) / 2, 1e-9) << i;
            EXPECT_NEAR(control.y(), box.bottom() - 8 - 4 * std::sin(double(i)), 1e-9) << i;
            EXPECT_EQ(QPointF(fold.elementAt(5)), QPointF(a, box.bottom()));

            ASSERT_EQ(op.brush.style(), Qt::LinearGradientPattern) << i;
            const auto *gradient = static_cast<const QLinearGradient *>(op.brush.gradient());
            EXPECT_EQ(gradient->start(), QPointF(a, 0));
            EXPECT_EQ(gradient->finalStop(), QPointF(right, 0));
            const QGradientStops stops = op.gradientStops();
            ASSERT_EQ(stops.size(), 5);
            for (int s = 0; s < 5; ++s) {
                EXPECT_DOUBLE_EQ(stops[s].first, s / 4.0);
                EXPECT_EQ(stops[s].second, velvet[s]) << i << " stop " << s;
            }
        }
    }
}

TEST(TheatreDecor, NarrowValanceAndGarlandKeepSix)
{
    for (const double width : { 100.0, 239.0, 240.0 }) {
        EXPECT_EQ(theatre::valanceScallops(width), 6);
        const auto ops = recorded(
            [width](QPainter &p) { theatre::paintValance(p, QSizeF(width, Curtains::kValance)); });
        ASSERT_FALSE(ops.empty());
        const QPainterPath outline = ops.front().shape;
        int curves = 0;
        for (int i = 0; i < outline.elementCount(); ++i)
            curves += outline.elementAt(i).type == QPainterPath::CurveToElement;
        EXPECT_EQ(curves, 6) << width;
        // Each scallop reaches 0.925 of the band at its middle.
        EXPECT_NEAR(outline.boundingRect().bottom(), 0.925 * Curtains::kValance, 0.05);
    }
    EXPECT_EQ(theatre::valanceScallops(520), 13);
    EXPECT_EQ(theatre::bulbCount(275), 6);
    EXPECT_EQ(theatre::bulbCount(276), 6);
    EXPECT_EQ(theatre::bulbCount(1280), 27);
}

TEST(TheatreDecor, BulbsAtAQuarterOfTheWave)
{
    const double width = 200;
    const auto ops = recorded([width](QPainter &p) { theatre::paintLights(p, width, 0.25); });
    QList<PaintOp> cores;
    for (const PaintOp &op : ops) {
        const QRectF box = op.deviceShape().boundingRect();
        if (op.fills() && std::abs(box.width() - 6) < 0.01)
            cores.append(op);
    }
    ASSERT_EQ(cores.size(), 6);
    const TheatreColors &c = theatreColors();
    const QColor colours[] = { c.gold, c.bulbPink, c.bulbMint, c.bulbLilac };
    for (int i = 0; i < 6; ++i) {
        // At t = 0.25 the wave is at its crest for bulb 0: sin(π/2 − 0.7 i).
        const double s = std::sin(std::numbers::pi / 2 - 0.7 * i) * 0.45 + 0.55;
        EXPECT_NEAR(theatre::bulbBrightness(i, 0.25), s, 1e-12);
        const QColor core = cores[i].brush.color();
        EXPECT_NEAR(core.alphaF(), s * 0.5 + 0.5, 1.0 / 255) << i;
        EXPECT_EQ(core.rgb(), colours[i % 4].rgb()) << i;
        const QPointF centre = cores[i].deviceShape().boundingRect().center();
        EXPECT_NEAR(centre.x(), (i + 0.5) * width / 6, 0.01);
        EXPECT_NEAR(centre.y(), 11, 0.01);
    }
    // Bulb 0 at its brightest, bulb 4 near its dimmest.
    EXPECT_NEAR(theatre::bulbBrightness(0, 0.25), 1.0, 1e-12);
    EXPECT_LT(theatre::bulbBrightness(4, 0.25), 0.2);
}

TEST(TheatreDecor, StillMeansNothingTicksAndCurtainsJump)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    QWidget window;
    window.resize(600, 400);
    auto *lights = new FairyLights(true, frames, &window);
    auto *popcorn = new Popcorn(QStringLiteral("Getting the film ready…"), true, frames, &window);
    auto *curtains = new Curtains(false, true, frames, &window);
    window.show();
    EXPECT_FALSE(lights->isTwinkling());
    EXPECT_FALSE(popcorn->isHopping());
    curtains->setOpen(true, true);
    EXPECT_FALSE(curtains->isMoving());
    EXPECT_DOUBLE_EQ(curtains->fraction(), Curtains::kOpen);
    EXPECT_EQ(frames.runningTickers(), 0);
    EXPECT_FALSE(frames.isTicking());

    // Without the flag the curtains take 1.4 s and the garland twinkles while it shows.
    lights->setStill(false);
    EXPECT_TRUE(lights->isTwinkling());
    curtains->setOpen(false, false);
    EXPECT_TRUE(curtains->isMoving());
    clock.advance(Millis(700));
    EXPECT_GT(curtains->fraction(), Curtains::kOpen);
    EXPECT_LT(curtains->fraction(), Curtains::kClosed);
    clock.advance(Millis(800));
    EXPECT_FALSE(curtains->isMoving());
    EXPECT_DOUBLE_EQ(curtains->fraction(), Curtains::kClosed);
    window.hide();
    EXPECT_FALSE(lights->isTwinkling());
}

// Where a picture is lighter than its dark plum ground (and the message's darker shadow).
QRect drawnIn(const QImage &image, const QRect &within)
{
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (qGray(image.pixel(x, y)) > 70)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A popcorn that stands still stands in its own shape, not squashed as if it had just landed; a
// hopping one squashes only as it lands and stretches in the air.
TEST(TheatreDecor, APopcornAtRestKeepsItsShape)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    testing::Themed themed;
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #2a1830;"));
    window.resize(300, 200);
    auto *popcorn = new Popcorn(QStringLiteral("Finding your seats…"), true, frames, &window);
    popcorn->setGeometry(QRect(QPoint(0, 0), popcorn->sizeHint()));
    window.show();
    // The same glyph as the popcorn draws it, unscaled.
    QImage plain(200, 120, QImage::Format_RGB32);
    plain.fill(QColor(0x2a1830));
    {
        QPainter painter(&plain);
        QFont emoji = popcorn->font();
        emoji.setPixelSize(40);
        painter.setFont(emoji);
        painter.drawText(QRectF(0, 0, 200, 120), Qt::AlignCenter, QStringLiteral("🍿"));
    }
    const QRect natural = drawnIn(plain, plain.rect());
    ASSERT_GT(natural.width(), 10);
    const QImage shot = window.grab().toImage();
    QDir().mkpath(paths::screenshots());
    EXPECT_TRUE(shot.save(paths::screenshots() + QStringLiteral("/theatre-popcorn-still.png")));
    // The popcorn's box: the 70 points above the message.
    const QRect still = drawnIn(shot, QRect(0, 0, popcorn->width(), 70));
    ASSERT_FALSE(still.isEmpty());
    EXPECT_NEAR(double(still.width()) / natural.width(), 1.0, 0.05);
    EXPECT_NEAR(double(still.height()) / natural.height(), 1.0, 0.05);
}

} // namespace
} // namespace df
