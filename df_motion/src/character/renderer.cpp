/*
 * Draws one frame of a character. CharacterRenderer::draw passes the canvas to drawFrame, which
 * fits the fixed drawing area into the given size, samples a Rig for the gesture and lets
 * adjustForState override parts of it. The figure, its props, birthday clothes, tear and effects
 * are then painted in that order, each over the one before. They share the canvas transform, so
 * they bob and lean together. The methods human, species and creature, called from here, draw the
 * body itself.
 */
#include "df_motion/character/renderer.h"

#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/props.h"
#include "df_motion/character/rig.h"
#include "df_motion/character/species.h"
#include "df_motion/kit/group_layer.h"
#include "df_motion/kit/layer_cache.h"

#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::sin;

constexpr double kDegrees = 180 / std::numbers::pi;

void adjustForState(Rig &rig, const CharacterLook &look, const CharacterRenderer::Options &o)
{
    // The blocks run from weakest to strongest, and a later one overwrites what an earlier one
    // set: a sleeping figure that peeks keeps the hands placed here but gets the head tilt and
    // mouth of sleep.
    if (o.peeking) {
        rig.leftHand = { 145, 241 };
        rig.rightHand = { 255, 241 };
        rig.leftElbow = { 131, 281 };
        rig.rightElbow = { 269, 281 };
        rig.headTilt = o.reduced ? 0.04 : 0.04 + 0.035 * sin(0.8 * o.time);
        rig.mouth = u"soft"_s;
    }
    if (o.gesture == u"idle" && !o.sleeping) {
        const QString mood = look[u"mood"_s];
        if (mood == u"sad") {
            rig.mouth = u"sad"_s;
            rig.headTilt = 0.08;
            rig.eyeOpen = 0.65;
        } else if (mood == u"happy") {
            rig.eyeOpen = 0.3; // a squint
            rig.mouth = u"open"_s;
        } else if (mood == u"plans") {
            rig.mouth = u"oh"_s;
            rig.headTilt = -0.08;
        }
    }
    if (o.sleeping) {
        rig.eyeOpen = 0.06;
        rig.mouth = u"soft"_s;
        rig.headTilt = 0.12;
        rig.bob = o.reduced ? 0 : sin(1.1 * o.time);
        // effects draws nothing at level 0, so without this the sleep letters would not appear.
        rig.effectLevel = 1;
    }
    // Taking the minimum leaves eyes that are already more closed as they are.
    if (o.eyesClosed)
        rig.eyeOpen = std::min(rig.eyeOpen, 0.06);
}

void figure(const CharacterLook &look, const Painter &p, const Rig &rig, double t)
{
    if (look.isHuman()) {
        CharacterRenderer::human(look, p, rig);
        return;
    }
    // Names without a species entry fall through to creature, so a character that is not human
    // still gets a body.
    if (const Species *animal = findSpecies(look.character()))
        CharacterRenderer::species(look, p, rig, *animal, t);
    else
        CharacterRenderer::creature(look, p, rig, t);
}

void confetti(const Painter &p, double t)
{
    static const QPainterPath flake = rounded(-2, -4, 4, 8, 1);
    static const QColor colours[]
        = { rgb(u"B9A4D2"), rgb(u"E6B578"), rgb(u"A6B98D"), rgb(u"E2A0AA") };
    for (int i = 0; i < 20; ++i) {
        // Stepping by 47 and wrapping at 300 scatters the flakes without random numbers, so a
        // given time gives the same picture.
        const double x = 50 + (47 * i) % 300 + 12 * sin(2 * t + i);
        const double fall = 0.071 * i + 0.25 * t;
        // The whole part is dropped, so each flake falls 290 pixels in 4 s and starts again at the
        // top. For i = 7 and t = 1, fall is 0.747 and y is about 277.
        const double y = 60 + 290 * (fall - std::floor(fall));
        QTransform place;
        place.translate(x, y);
        place.rotateRadians(i + t);
        const QColor &colour = colours[i % 4];
        // The colour is part of the key, so twenty flakes need four images; position and turn are
        // in the transform.
        p.layer(
            u"flake/"_s + colour.name(),
            QRectF(-4, -6, 8, 12),
            [&colour](const Painter &q) { q.material(flake, colour, false); },
            place);
    }
}

void drawFrame(QPainter &canvas,
               QSizeF size,
               const CharacterLook &look,
               const CharacterRenderer::Options &o)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    // The smaller ratio keeps the proportions and fits both sides; the translation below splits
    // the space left over evenly.
    const double k = std::min(size.width() / CharacterRenderer::kWidth,
                              size.height() / CharacterRenderer::kHeight);
    canvas.translate((size.width() - CharacterRenderer::kWidth * k) / 2,
                     (size.height() - CharacterRenderer::kHeight * k) / 2);
    canvas.scale(k, k);
    Painter p(canvas, look.style());
    // Live frames reuse images of the parts that only move as a whole; still frames, drawn once
    // for the idle images, are drawn exactly.
    if (!o.still)
        p.setLayerCache(&kit::LayerCache::instance());

    // Sampling has to come first, since adjustForState edits the result.
    Rig rig = Rig::sample(o.gesture, o.still ? 0 : o.time, o.reduced);
    adjustForState(rig, look, o);

    // The ground shadow stays put while the figure bobs and leans.
    p.layer(u"shadow"_s, QRectF(131, 412, 138, 21), [](const Painter &q) {
        q.flat(oval(135, 416, 130, 13), rgb(u"796754", 0.1));
    });
    // Moves the pivot to the origin, turns, and moves back, so the figure leans about the point
    // (200, 400) near its feet. The bob is added before the turn and so stays vertical at any
    // lean.
    canvas.translate(200, 400 + rig.bob);
    canvas.rotate(rig.lean * kDegrees);
    canvas.translate(-200, -400);

    figure(look, p, rig, o.time);
    // Reduced motion shows the extras at one fixed moment. At 2.5 s the breathing ring, for
    // example, has a radius of about 53.6, close to its largest.
    Props::details(o.gesture, look, rig, p, o.reduced ? 2.5 : o.time);
    if (look[u"birthday"_s] == u"yes")
        p.layer(u"birthday"_s, QRectF(120, -4, 160, 378), [](const Painter &q) {
            CharacterRenderer::birthday(q);
        });
    if (look[u"mood"_s] == u"sad")
        p.flat(oval(246, 188, 7, 14), rgb(u"81B6D5"));
    // Sleep replaces the effects of the gesture, and with reduced motion its letters stand still.
    // Awake with reduced motion, no effects are drawn.
    if (o.sleeping)
        CharacterRenderer::effects(p, u"goodnight", rig, o.reduced ? 0 : o.time);
    else if (!o.reduced)
        CharacterRenderer::effects(p, o.gesture, rig, o.time);
    canvas.restore();
}

} // namespace

void CharacterRenderer::draw(QPainter &canvas,
                             QSizeF size,
                             const CharacterLook &look,
                             const Options &o)
{
    // Drawn in one piece: Qt would otherwise hand each large fill of the frame to its thread
    // pool and wait for it.
    kit::paintInOnePiece(canvas, [&](QPainter &c) { drawFrame(c, size, look, o); });
}

void CharacterRenderer::effects(const Painter &p, QStringView gesture, const Rig &rig, double t)
{
    if (rig.effectLevel <= 0)
        return;
    if (gesture == u"missyou") {
        // As the level goes from 0 to 1 the heart drifts from (280, 170) to (332, 108), grows from
        // 22 to 31 and fades to 0.45.
        const double e = rig.effectLevel;
        p.faded(
            [e](const Painter &q) {
                q.heart(rgb(u"DC8695"), 280 + 52 * e, 170 - 62 * e, 22 + 9 * e);
            },
            1 - 0.55 * e);
    } else if (gesture == u"loveyou") {
        // The opposite signs make one heart rise while the other sinks.
        p.heart(rgb(u"DEA0AA"), 79, 163 + 5 * sin(2 * t), 21);
        p.heart(rgb(u"DEA0AA"), 303, 129 - 5 * sin(2 * t), 16);
    } else if (gesture == u"goodnight") {
        p.text(u"z"_s, rgb(u"9D98B9"), 286, 120 - 5 * sin(t), 22);
        p.text(u"z"_s, rgb(u"9D98B9", 0.7), 310, 93 - 7 * sin(t), 16);
    } else if (gesture == u"confetti") {
        confetti(p, t);
    }
}

// Takes no rig or time, so the clothes do not follow the arms or head. That fixed picture is what
// lets drawFrame put it in a layer under one key.
void CharacterRenderer::birthday(const Painter &p)
{
    static const QPainterPath shirt = path([](QPainterPath &q) {
        q.moveTo(165, 265);
        q.quadTo(200, 277, 235, 265);
        q.quadTo(253, 268, 268, 294);
        q.lineTo(246, 309);
        q.lineTo(242, 357);
        q.quadTo(200, 370, 158, 357);
        q.lineTo(154, 309);
        q.lineTo(132, 294);
        q.quadTo(147, 268, 165, 265);
        q.closeSubpath();
    });
    static const QPainterPath collar = path([](QPainterPath &q) {
        q.moveTo(174, 270);
        q.quadTo(200, 291, 226, 270);
    });
    static const QPainterPath hat = path([](QPainterPath &q) {
        q.moveTo(155, 91);
        q.lineTo(200, 8);
        q.lineTo(245, 91);
        q.closeSubpath();
    });
    static const QPainterPath band = path([](QPainterPath &q) {
        q.moveTo(158, 91);
        q.lineTo(241, 91);
    });
    static const QPainterPath sparkle = path([](QPainterPath &q) {
        // A four-pointed star around (177, 316): the tips are 14 away, and the notches are 4 away
        // on both axes.
        q.moveTo(177, 302);
        for (QPointF v : { QPointF(181, 312),
                           QPointF(191, 316),
                           QPointF(181, 320),
                           QPointF(177, 330),
                           QPointF(173, 320),
                           QPointF(163, 316),
                           QPointF(173, 312) })
            q.lineTo(v);
        q.closeSubpath();
    });
    const QColor pink = rgb(u"D985BC"), pale = rgb(u"FFF1BC");
    p.material(shirt, pink);
    p.line(collar, rgb(u"F8D8E9"), 5);
    p.flat(hat, rgb(u"EAC25D"));
    // The ball comes after the hat to cover its tip, and the band below hides the lower edge.
    p.flat(oval(188, 0, 24, 24), pink);
    p.line(band, rgb(u"A888D4"), 9);
    for (int y : { 281, 306, 331 })
        p.flat(oval(195, y, 10, 10), rgb(u"F7DA80"));
    p.flat(sparkle, pale);
    for (QPointF dot : { QPointF(184, 50), QPointF(205, 66), QPointF(196, 28) })
        p.flat(oval(dot.x(), dot.y(), 7, 7), pale);
}

} // namespace df::motion
