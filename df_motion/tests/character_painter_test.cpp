// One frame of a drawn character view: the cached still image moved by the breath and swapped
// during a blink, the live drawing of gestures and sleep, and the emoji symbols.
#include "drawing_support.h"

#include <QFontMetricsF>
#include <df_motion/character/character_painter.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/renderer.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <numbers>

using namespace Qt::StringLiterals;
using df::motion::AnimatedAvatarSymbols;
using df::motion::CharacterLook;
using df::motion::CharacterPainter;
using df::motion::DrawnCharacterState;
using df::motion::IdleImages;
using df::motion::Rig;
using df::motion::SymbolStyle;
using df::testing::PaintOp;

namespace {

const QSizeF kSize(200, 230);

DrawnCharacterState view(const QString &gesture = u"idle"_s)
{
    DrawnCharacterState v;
    v.look = CharacterLook(u"dragon"_s);
    v.gesture = gesture;
    v.size = kSize.width();
    return v;
}

struct Painted
{
    CharacterPainter::Frame frame;
    drawing::Ops ops;
};

Painted paint(const DrawnCharacterState &v, double time, double offset, IdleImages &images)
{
    Painted p;
    p.ops = drawing::record(
        [&](QPainter &canvas) {
            p.frame = CharacterPainter(v, time, offset, 2, images).paint(canvas, kSize);
        },
        kSize.toSize());
    return p;
}

TEST(CharacterPainter, RestingDrawsTheStillImageMovedByTheBreath)
{
    IdleImages images;
    const double k = 0.5; // 200 × 230 of the 400 × 460 design
    struct Case
    {
        QString label;
        DrawnCharacterState view;
        double time, offset;
        bool closed;
    };
    DrawnCharacterState reduced = view();
    reduced.reduced = true;
    DrawnCharacterState peeking = view();
    peeking.peeking = true;
    const Case cases[] = {
        { u"breathing"_s, view(), 1.0, 0.3, false },
        { u"blinking"_s, view(), 4.0, 0.47, true }, // phase 4.47: the eyes at 0.05
        { u"half closed"_s, view(), 4.38, 0, false }, // 0.76 open: still the open image
        { u"reduced"_s, reduced, 4.0, 0.47, false }, // no breath and no blink
        { u"after a gesture"_s, view(u"wave"_s), 6.0, 0, false },
        { u"peeking"_s, peeking, 1.0, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const Painted p = paint(c.view, c.time, c.offset, images);
        EXPECT_EQ(p.frame, CharacterPainter::Frame::Cached);
        ASSERT_EQ(p.ops.size(), 1u);
        ASSERT_EQ(p.ops[0].kind, PaintOp::Kind::Image);
        const Rig rig = Rig::sample(u"idle", c.time + c.offset, c.view.reduced);
        EXPECT_EQ(p.ops[0].transform.mapRect(p.ops[0].target),
                  QRectF(QPointF(0, rig.bob * k), kSize));
        EXPECT_EQ(p.ops[0].image, images.of(c.view.look, kSize, c.closed, c.view.peeking, 2));
    }
}

TEST(CharacterPainter, RestingImagesLaidPixelForPixelGiveTheSmoothedPicture)
{
    // Smoothing is left off where the still image meets the device pixel for pixel; the picture
    // is the one drawn with it, at any breath. Scaled or mirrored images keep it.
    struct Case
    {
        const char *name;
        double width;
        double pixelRatio;
        bool flip;
    };
    const Case cases[] = {
        { "pixel for pixel", 200, 1, false },
        { "pixel for pixel at twice the pixels", 200, 2, false },
        { "stretched", 75, 1, false },
        { "mirrored", 200, 1, true },
    };
    IdleImages images;
    for (const Case &c : cases) {
        DrawnCharacterState v = view();
        v.size = c.width;
        const QSizeF size(c.width, c.width * 460 / 400);
        const double k = c.width / 400;
        for (double time : { 0.4, 1.0, 1.7, 2.9 }) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(time));
            const auto render = [&](const std::function<void(QPainter &)> &draw) {
                QImage image((size * c.pixelRatio).toSize() + QSize(8, 8),
                             QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(c.pixelRatio);
                image.fill(QColor(250, 244, 230));
                QPainter canvas(&image);
                canvas.translate(2, 2.5);
                if (c.flip) {
                    canvas.translate(size.width(), 0);
                    canvas.scale(-1, 1);
                }
                draw(canvas);
                return image;
            };
            const QImage painted = render([&](QPainter &canvas) {
                CharacterPainter(v, time, 0, c.pixelRatio, images).paint(canvas, size);
            });
            const QImage smoothed = render([&](QPainter &canvas) {
                const Rig rig = Rig::sample(u"idle", time);
                canvas.setRenderHint(QPainter::SmoothPixmapTransform);
                canvas.translate(0, rig.bob * k);
                canvas.drawImage(QRectF(QPointF(), size),
                                 images.of(v.look, size, false, false, c.pixelRatio));
            });
            EXPECT_EQ(painted, smoothed);
        }
    }
}

TEST(CharacterPainter, GesturesAndSleepAreDrawnLive)
{
    IdleImages images;
    EXPECT_EQ(paint(view(u"wave"_s), 1.0, 0, images).frame, CharacterPainter::Frame::Live);
    EXPECT_EQ(paint(view(u"wave"_s), 5.49, 0, images).frame, CharacterPainter::Frame::Live);
    EXPECT_EQ(paint(view(u"wave"_s), 5.5, 0, images).frame, CharacterPainter::Frame::Cached);
    DrawnCharacterState asleep = view();
    asleep.sleeping = true;
    EXPECT_EQ(paint(asleep, 1.0, 0.5, images).frame, CharacterPainter::Frame::Live);
    EXPECT_EQ(images.renders(), 1);
}

TEST(CharacterPainter, SymbolStyles)
{
    struct Case
    {
        QString effect;
        SymbolStyle style;
    };
    for (const Case &c : { Case { u"🎉"_s, SymbolStyle::Burst },
                           Case { u"✋"_s, SymbolStyle::Burst },
                           Case { u"🌟"_s, SymbolStyle::Burst },
                           Case { u"💧"_s, SymbolStyle::Fall },
                           Case { u"☁\uFE0F"_s, SymbolStyle::Fall },
                           Case { u"🌅"_s, SymbolStyle::Fall },
                           Case { u"💖"_s, SymbolStyle::Rise },
                           // Two poppers are not in the celebration string: they rise.
                           Case { u"🎉🎉"_s, SymbolStyle::Rise } }) {
        EXPECT_EQ(AnimatedAvatarSymbols::styleOf(c.effect), c.style) << c.effect.toStdString();
    }
}

TEST(CharacterPainter, SymbolsFloatWhileTheGesturePlays)
{
    IdleImages images;
    const auto symbols = [&images](DrawnCharacterState v, double t) {
        std::vector<PaintOp> texts;
        for (const PaintOp &op : paint(v, t, 0, images).ops) {
            if (op.kind == PaintOp::Kind::Text && op.text == v.effect)
                texts.push_back(op);
        }
        return texts;
    };
    DrawnCharacterState v = view(u"wave"_s);
    v.effect = u"💖"_s;
    EXPECT_EQ(symbols(v, 2).size(), 6u);
    EXPECT_EQ(symbols(v, 5.49).size(), 6u);
    EXPECT_TRUE(symbols(v, 5.5).empty()); // exactly at the end they stop
    EXPECT_TRUE(symbols(v, 0).empty()); // faded out at the very start
    DrawnCharacterState idle = view();
    idle.effect = v.effect;
    EXPECT_TRUE(symbols(idle, 2).empty());
    v.effect.clear();
    EXPECT_TRUE(symbols(v, 2).empty());

    // "Rise" at t = 2 in a 200 wide view, symbol i of 6: m = (0.45 t + i / 6) mod 1,
    // centre W / 2 + 0.25 W sin(2π (1.5 m + d)), top (0.45 − 0.5 m) W, size 0.13 W (0.85 + 0.3 d).
    v.effect = u"💖"_s;
    const auto rising = symbols(v, 2);
    const double w = 200, pi = std::numbers::pi;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double d = i / 6.0;
        const double m = std::fmod(0.9 + d, 1.0);
        const QFontMetricsF metrics(rising[i].font);
        const QPointF at = rising[i].transform.map(rising[i].origin);
        EXPECT_NEAR(at.x() + metrics.horizontalAdvance(v.effect) / 2,
                    w / 2 + 0.25 * w * std::sin(2 * pi * (1.5 * m + d)),
                    0.05); // text in 1/64ths
        EXPECT_NEAR(at.y() - metrics.ascent(), (0.45 - 0.5 * m) * w, 0.05);
        EXPECT_NEAR(rising[i].font.pointSizeF() * 96 / 72, 0.13 * w * (0.85 + 0.3 * d), 0.01);
        EXPECT_NEAR(rising[i].opacity, std::clamp(std::sin(pi * m), 0.0, 1.0), 1e-3);
    }

    // Reduced: three symbols standing at 0.3 + 0.4 d, at 0.9 opacity. A reduced view's time
    // stays at 0, where a fade would hide them for good, so they show without one.
    v.reduced = true;
    const auto still = symbols(v, 0);
    ASSERT_EQ(still.size(), 3u);
    for (const PaintOp &op : still)
        EXPECT_NEAR(op.opacity, 0.9, 1e-3);
    const auto later = symbols(v, 3);
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(still[1].transform.map(still[1].origin), later[1].transform.map(later[1].origin));
    EXPECT_TRUE(symbols(v, 5.5).empty());
}

} // namespace
