// The renderer entry: fitting the design space into any canvas, the pose changes of mood, sleep,
// peeking and closed eyes, and the layers over every figure (tear, birthday outfit, effects).
#include "drawing_support.h"

#include <QSemaphore>
#include <QThreadPool>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/kit/layer_cache.h>
#include <df_testkit/testkit.h>

using namespace Qt::StringLiterals;
using df::motion::CharacterLook;
using df::motion::CharacterRenderer;
using df::motion::DrawOptions;
using df::motion::rgb;
using df::motion::Rig;
using df::testing::PaintOp;

namespace {

DrawOptions options(const QString &gesture, double time)
{
    DrawOptions o;
    o.gesture = gesture;
    o.time = time;
    return o;
}

drawing::Ops frame(const CharacterLook &look, const DrawOptions &o, QSize size = { 400, 460 })
{
    return drawing::record(
        [&](QPainter &canvas) { CharacterRenderer::draw(canvas, QSizeF(size), look, o); }, size);
}

bool isColour(const PaintOp &op, const char16_t *hex)
{
    return op.kind == PaintOp::Kind::Path
        && drawing::sameColour(drawing::colourOf(op), rgb(QStringView(hex)));
}

// The arm ops: outline and tube of each arm, left then right; the hand is where the curve ends.
QList<QPointF> armEnds(const drawing::Ops &ops)
{
    QList<QPointF> ends;
    for (const PaintOp &op : ops) {
        if (op.strokes() && std::abs(op.pen.widthF() - 29.2) < 1e-9) // style 0 tube of width 30
            ends.append(op.deviceShape().elementAt(op.shape.elementCount() - 1));
    }
    return ends;
}

TEST(Renderer, FitsTheDesignSpaceCentredIntoAnyCanvas)
{
    struct Case
    {
        QSize canvas;
        double scale;
        QPointF offset;
    };
    for (const Case &c : { Case { { 800, 460 }, 1, { 200, 0 } },
                           Case { { 400, 920 }, 1, { 0, 230 } },
                           Case { { 200, 230 }, 0.5, { 0, 0 } },
                           Case { { 1000, 460 }, 1, { 300, 0 } } }) {
        SCOPED_TRACE(c.canvas.width());
        DrawOptions still;
        still.still = true;
        const drawing::Ops ops = frame(CharacterLook(u"fox"_s), still, c.canvas);
        // The ground shadow comes first, at (135, 416) in the design space.
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops[0].shape.boundingRect(), QRectF(135, 416, 130, 13));
        EXPECT_EQ(ops[0].transform,
                  QTransform::fromScale(c.scale, c.scale)
                      * QTransform::fromTranslate(c.offset.x(), c.offset.y()));
    }

    // On the pixels: 200 px margins left and right stay empty, the figure is between them.
    const QImage wide = drawing::render(
        [](QPainter &canvas) {
            CharacterRenderer::draw(canvas, QSizeF(800, 460), CharacterLook(u"fox"_s));
        },
        QSize(800, 460));
    const QImage empty(800, 460, QImage::Format_ARGB32_Premultiplied);
    QImage blank = empty;
    blank.fill(Qt::transparent);
    EXPECT_EQ(drawing::differing(wide, blank, QRect(0, 0, 200, 460)), 0);
    EXPECT_EQ(drawing::differing(wide, blank, QRect(600, 0, 200, 460)), 0);
    EXPECT_GT(drawing::differing(wide, blank, QRect(200, 0, 400, 460)), 20000);
    // The body's centre, 200 px in.
    EXPECT_EQ(qAlpha(wide.pixel(400, 328)), 255);
}

TEST(Renderer, SadLookShowsItsTearInEveryGesture)
{
    const CharacterLook sad(u"bunny"_s, 0, { { u"mood"_s, u"sad"_s } });
    QStringList gestures = Rig::gestureIds();
    gestures.prepend(u"idle"_s);
    for (const QString &g : gestures) {
        for (const auto &[reduced, sleeping] :
             { std::pair(false, false), { true, false }, { false, true } }) {
            SCOPED_TRACE(g.toStdString() + (reduced ? " reduced" : "")
                         + (sleeping ? " asleep" : ""));
            DrawOptions o = options(g, 2.5);
            o.reduced = reduced;
            o.sleeping = sleeping;
            const drawing::Ops ops = frame(sad, o);
            const int tears = drawing::countOps(ops, [](const PaintOp &op) {
                return op.fills() && op.shape.boundingRect() == QRectF(246, 188, 7, 14)
                    && isColour(op, u"81B6D5");
            });
            EXPECT_EQ(tears, 1);
        }
    }
    // Any other mood has none.
    const drawing::Ops happy
        = frame(CharacterLook(u"bunny"_s, 0, { { u"mood"_s, u"happy"_s } }), DrawOptions());
    EXPECT_EQ(drawing::countOps(happy, [](const PaintOp &op) { return isColour(op, u"81B6D5"); }),
              0);
}

TEST(Renderer, MoodShowsOnlyWhileIdleAndAwake)
{
    // The sad mouth is a frown from (184, 217) over (200, 198) to (216, 217), width 2.8.
    const auto frowns = [](const drawing::Ops &ops) {
        return drawing::countOps(ops, [](const PaintOp &op) {
            return op.strokes() && std::abs(op.pen.widthF() - 2.8) < 1e-9
                && op.shape.elementAt(0) == QPointF(184, 217);
        });
    };
    const CharacterLook sad(u"fox"_s, 0, { { u"mood"_s, u"sad"_s } });
    DrawOptions idle;
    EXPECT_EQ(frowns(frame(sad, idle)), 1);
    EXPECT_EQ(frowns(frame(sad, options(u"wave"_s, 2.5))), 0);
    DrawOptions sleeping;
    sleeping.sleeping = true;
    EXPECT_EQ(frowns(frame(sad, sleeping)), 0);
    EXPECT_EQ(frowns(frame(CharacterLook(u"fox"_s), idle)), 0);
}

TEST(Renderer, ClosedEyesNeverOpenThem)
{
    // Closed eyes are two strokes of width 3.4; open ones draw none.
    const auto closed = [](const CharacterLook &look, const DrawOptions &o) {
        return drawing::countOps(frame(look, o), [](const PaintOp &op) {
            return op.strokes() && op.pen.widthF() == 3.4;
        });
    };
    const CharacterLook fox(u"fox"_s);
    const CharacterLook happy(u"fox"_s, 0, { { u"mood"_s, u"happy"_s } });
    DrawOptions o;
    EXPECT_EQ(closed(fox, o), 0);
    o.eyesClosed = true;
    EXPECT_EQ(closed(fox, o), 2);
    EXPECT_EQ(closed(happy, o), 2);
    o.sleeping = true; // sleep's 0.06 is already closed and stays so
    EXPECT_EQ(closed(fox, o), 2);
    o.eyesClosed = false;
    EXPECT_EQ(closed(fox, o), 2);
}

TEST(Renderer, StillDrawsTheRestPoseWhateverTheTime)
{
    DrawOptions still = options(u"wave"_s, 2.5);
    still.still = true;
    EXPECT_EQ(armEnds(frame(CharacterLook(u"cat"_s), still)),
              (QList<QPointF> { { 134, 311 }, { 266, 311 } }));
    // Without it the wave's raised hand shows; with bob and lean in the figure transform.
    const Rig wave = Rig::sample(u"wave", 2.5);
    const QList<QPointF> live = armEnds(frame(CharacterLook(u"cat"_s), options(u"wave"_s, 2.5)));
    ASSERT_EQ(live.size(), 2);
    QTransform figure;
    figure.translate(200, 400 + wave.bob).rotateRadians(wave.lean).translate(-200, -400);
    EXPECT_LT(QLineF(live[1], figure.map(wave.rightHand)).length(), 1e-6);
}

TEST(Renderer, PeekingPosesHandsAtTheFaceWithASoftMouth)
{
    DrawOptions peeking;
    peeking.peeking = true;
    peeking.reduced = true; // no bob
    const drawing::Ops ops = frame(CharacterLook(u"fox"_s), peeking);
    EXPECT_EQ(armEnds(ops), (QList<QPointF> { { 145, 241 }, { 255, 241 } }));
    // The soft mouth: a curve from (187, 207) through (200, 220) to (213, 207), width 2.4.
    EXPECT_EQ(drawing::countOps(ops,
                                [](const PaintOp &op) {
                                    return op.strokes() && op.pen.widthF() == 2.4
                                        && op.shape.elementAt(0) == QPointF(187, 207);
                                }),
              1);
}

TEST(Renderer, BirthdayOutfitOnlyForYes)
{
    const auto shirts = [](const QString &birthday) {
        const CharacterLook look(u"penguin"_s, 1, { { u"birthday"_s, birthday } });
        return drawing::countOps(frame(look, DrawOptions()), [](const PaintOp &op) {
            return op.fills() && isColour(op, u"D985BC");
        });
    };
    EXPECT_EQ(shirts(u"yes"_s), 2); // the shirt and the hat's pompom
    for (const QString &other : { u"no"_s, u"None"_s, u"Yes"_s, u""_s })
        EXPECT_EQ(shirts(other), 0) << other.toStdString();

    // The hat sits on the head: its tip at (200, 8), its band across y = 91.
    const CharacterLook look(u"penguin"_s, 0, { { u"birthday"_s, u"yes"_s } });
    DrawOptions still;
    still.still = true;
    const drawing::Ops ops = frame(look, still);
    const auto hat = std::find_if(ops.begin(), ops.end(), [](const PaintOp &op) {
        return op.fills() && isColour(op, u"EAC25D");
    });
    ASSERT_NE(hat, ops.end());
    EXPECT_EQ(hat->deviceShape().boundingRect(), QRectF(155, 8, 90, 83));
}

TEST(Renderer, EffectsByGestureAndTheirAbsenceWhenReduced)
{
    const CharacterLook look(u"fox"_s);
    const auto hearts = [](const drawing::Ops &ops, const char16_t *hex) {
        QList<QPointF> tips; // the heart's tip, (20, 36) of its 40-unit template
        for (const PaintOp &op : ops) {
            if (op.fills() && isColour(op, hex))
                tips.append(op.deviceShape().elementAt(0));
        }
        return tips;
    };
    // "loveyou" at t = 1: hearts of 21 at (79, 163 + 5 sin 2) and 16 at (303, 129 − 5 sin 2),
    // inside the figure transform.
    const Rig love = Rig::sample(u"loveyou", 1);
    const QList<QPointF> loveTips = hearts(frame(look, options(u"loveyou"_s, 1)), u"DEA0AA");
    ASSERT_EQ(loveTips.size(), 2);
    QTransform figure;
    figure.translate(200, 400 + love.bob).rotateRadians(love.lean).translate(-200, -400);
    const double s2 = std::sin(2.0);
    EXPECT_LT(
        QLineF(loveTips[0], figure.map(QPointF(79 + 20 * 21 / 40.0, 163 + 5 * s2 + 36 * 21 / 40.0)))
            .length(),
        1e-6);
    EXPECT_LT(QLineF(loveTips[1],
                     figure.map(QPointF(303 + 20 * 16 / 40.0, 129 - 5 * s2 + 36 * 16 / 40.0)))
                  .length(),
              1e-6);

    // Confetti: twenty flakes.
    const auto flakes = [](const drawing::Ops &ops) {
        return drawing::countOps(ops, [](const PaintOp &op) {
            return op.fills() && op.shape.boundingRect() == QRectF(-2, -4, 4, 8);
        });
    };
    EXPECT_EQ(flakes(frame(look, options(u"confetti"_s, 2))), 20);

    // Reduced and awake: no effect layer at all.
    for (const QString &g : { u"loveyou"_s, u"confetti"_s, u"goodnight"_s, u"missyou"_s }) {
        DrawOptions reduced = options(g, 2.5);
        reduced.reduced = true;
        const drawing::Ops ops = frame(look, reduced);
        EXPECT_TRUE(hearts(ops, u"DEA0AA").isEmpty()) << g.toStdString();
        EXPECT_EQ(flakes(ops), 0) << g.toStdString();
        EXPECT_EQ(drawing::countOps(
                      ops, [](const PaintOp &op) { return op.kind != PaintOp::Kind::Path; }),
                  0)
            << g.toStdString(); // neither letters nor faded layers
    }
}

TEST(Renderer, SleepingShowsTheLettersStandingStillWhenReduced)
{
    const auto letters = [](double time, bool reduced) {
        DrawOptions o;
        o.sleeping = true;
        o.reduced = reduced;
        o.time = time;
        QList<QPointF> at;
        for (const PaintOp &op : frame(CharacterLook(u"cat"_s), o)) {
            if (op.kind == PaintOp::Kind::Text && op.text == u"z")
                at.append(op.transform.map(op.origin));
        }
        return at;
    };
    const QList<QPointF> still = letters(0, true);
    ASSERT_EQ(still.size(), 2);
    EXPECT_DOUBLE_EQ(still[0].x(), 286);
    EXPECT_DOUBLE_EQ(still[1].x(), 310);
    EXPECT_EQ(letters(1.3, true), still);
    EXPECT_EQ(letters(4, true), still);
    EXPECT_NE(letters(1.3, false), still); // awake motion drifts them
}

TEST(Renderer, LiveFramesThroughLayerImagesMatchTheExactDrawing)
{
    // At scale 1 and rest the layer images land on whole pixels, so a live frame is the exact
    // drawing up to the rounding of the knit's tiny loops; a layer cut short would leave whole
    // shapes missing. The hands, turned along the forearm, and the bunny's leaning ears are
    // resampled and left out.
    df::kit::LayerCache::instance().clear();
    for (const QString &id :
         { u"fox"_s, u"cat"_s, u"dragon"_s, u"bunny"_s, u"panda"_s, u"penguin"_s }) {
        for (int style = 0; style < 3; ++style) {
            SCOPED_TRACE(id.toStdString() + " style " + std::to_string(style));
            const CharacterLook look(id, style, { { u"birthday"_s, u"yes"_s } });
            QPainterPath ears;
            if (id == u"bunny")
                ears.addRect(0, 0, 400, 150);
            EXPECT_EQ(drawing::differingBesideHands(
                          drawing::restFrame(look, false), drawing::restFrame(look, true), ears),
                      0);
        }
    }
    EXPECT_GT(df::kit::LayerCache::instance().size(), 0);
}

TEST(Renderer, FramesMadeOnAPoolThreadAreTheDirectDrawing)
{
    // Called on a thread of Qt's pool the renderer draws straight onto the canvas; called from
    // this one it draws the frame on such a thread, in place on an image and through a layer on
    // a clipped canvas such as a widget's. The pictures are the same; through a layer over a
    // background up to the rounding of see-through edges, two steps of 255.
    struct Case
    {
        const char *name;
        CharacterLook look;
        DrawOptions options;
        QColor background;
        bool flip;
        bool clip;
    };
    DrawOptions sleeping = options(u"idle"_s, 2.5);
    sleeping.sleeping = true;
    const QColor window(250, 244, 230);
    const Case cases[] = {
        { "resting fox",
          CharacterLook(u"fox"_s, 2),
          options(u"idle"_s, 1.3),
          Qt::transparent,
          false,
          false },
        { "flipped cat over the window",
          CharacterLook(u"cat"_s, 1),
          options(u"wave"_s, 1.1),
          window,
          true,
          true },
        { "heart fading in a group",
          CharacterLook(u"bunny"_s, 0),
          options(u"missyou"_s, 2),
          window,
          false,
          true },
        { "confetti",
          CharacterLook(u"panda"_s, 2),
          options(u"confetti"_s, 2.2),
          window,
          false,
          false },
        { "sleeping with its letters",
          CharacterLook(u"penguin"_s, 1),
          sleeping,
          Qt::transparent,
          true,
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&c] {
            QImage image(240, 276, QImage::Format_ARGB32_Premultiplied);
            image.fill(c.background);
            QPainter canvas(&image);
            if (c.clip)
                canvas.setClipRect(image.rect());
            if (c.flip) {
                canvas.translate(240, 0);
                canvas.scale(-1, 1);
            }
            CharacterRenderer::draw(canvas, QSizeF(240, 276), c.look, c.options);
            return image;
        };
        QImage direct;
        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            direct = render();
            done.release();
        });
        done.acquire();
        const QImage piece = render();
        EXPECT_EQ(
            drawing::differing(piece, direct, piece.rect(), c.clip && c.background.alpha() ? 2 : 0),
            0);
        QImage blank(piece.size(), piece.format());
        blank.fill(c.background);
        EXPECT_GT(drawing::differing(piece, blank, piece.rect()), 10000); // the figure is there
    }
}

} // namespace
