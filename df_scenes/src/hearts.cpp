// The hearts scene. Every value comes from the scene time, so any frame can be painted alone.

#include "script_shapes.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <df_scenes/hearts.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints one frame of a scene in which a heart is drawn by two pens, fills, gains a bow and beats
// behind a message. heartsFrame turns the time into the shared progress values, and hearts passes
// them, with the canvas and stage, to the painters through a Scene. Those painters run from back
// to front, so the call order decides what covers what. Nothing is remembered between frames:
// positions come from the time and from sceneRandom, called with an index and a stream number.
constexpr double kPi = std::numbers::pi;

// Holds references to locals of hearts, so it must not outlive that call.
struct Scene
{
    QPainter &canvas;
    const Stage &stage;
    const HeartsFrame &v;
    QColor H; // the hearts' colour
};

// One population of hearts climbing through the picture, reading the streams stream to
// stream + 4.
void rising(const Scene &s, int count, double size, double alpha, int stream, double blur)
{
    for (int i = 0; i < count; ++i) {
        const RisingHeart place = risingHeart(s.v, i, stream, size, s.stage.bleedX, s.stage.bleedY);
        const QPainterPath heart = heartPath(place.centre.x(), place.centre.y(), place.size);
        // A blurred population keeps the plain colour, so stream + 4 is read only for sharp
        // hearts.
        if (blur > 0) {
            QColor colour = s.H;
            colour.setAlphaF(float(alpha));
            soft(s.canvas, heart, colour, blur);
            continue;
        }
        // Each a little paler, by its own amount.
        QColor colour = mix(s.H, rgb(0xFFFFFF), 0.5 * sceneRandom(i, stream + 4));
        colour.setAlphaF(float(alpha));
        fill(s.canvas, heart, colour);
    }
}

void softLights(const Scene &s)
{
    // The lights spread over the bleed on both sides too, not just the 1440 units of the picture.
    const double width = 1440 + 2 * s.stage.bleedX;
    const double T = s.v.T;
    const double M = s.v.M;
    for (int i = 0; i < 26; ++i) {
        const double x
            = -s.stage.bleedX + sceneRandom(i, 1) * width + 30 * std::sin(0.3 * T * M + i);
        glow(s.canvas,
             rgb(0xFFFFFF, std::clamp(0.1 + 0.05 * std::sin(i + 0.8 * T * M), 0.0, 1.0)),
             x,
             900 * sceneRandom(i, 2),
             40 + 70 * sceneRandom(i, 3));
    }
}

void bigHeart(const Scene &s)
{
    QPainter &canvas = s.canvas;
    const HeartsFrame &v = s.v;
    canvas.save();
    // Moving the origin before scaling makes the beat swell about the heart's own centre.
    canvas.translate(760, 370);
    canvas.scale(v.beat, v.beat);
    const QPainterPath halves[] = { heartHalf(false), heartHalf(true) };
    const bool closed = v.draw >= 1;
    if (closed) {
        QPainterPath whole = halves[0];
        // The right half's curve run backwards, with its control points swapped: the left half
        // ends at the notch (0, -150), and this returns to the point (0, 300) to close one
        // outline.
        whole.cubicTo(330, -330, 520, 20, 0, 300);
        whole.closeSubpath();
        fill(canvas, whole, rgb(0xFFF8F4, v.fill));
    }
    if (v.draw > 0) {
        // The soft glow under the line is a blurred stroke with flat ends.
        QPainterPathStroker glowLine;
        glowLine.setWidth(30);
        glowLine.setCapStyle(Qt::FlatCap);
        QColor haze = s.H;
        haze.setAlphaF(0.35f);
        // Both halves start at the bottom point, so trimming them by the same share makes two
        // lines climb and meet at the notch.
        for (const QPainterPath &half : halves) {
            const QPainterPath drawn = trim(half, v.draw);
            soft(canvas, glowLine.createStroke(drawn), haze, 18);
            stroke(canvas, drawn, s.H, 22);
            stroke(canvas, drawn.translated(-3, -4), rgb(0xFFFFFF, 0.35), 5);
        }
    }
    if (closed) {
        const double b = v.bow;
        if (b > 0) {
            // The loops are mirrored by the sign of side and grow out of the notch with b; at b =
            // 1 their tips reach x = -120 and 120.
            for (const double side : { -1.0, 1.0 }) {
                QPainterPath loop;
                loop.moveTo(0, -150);
                loop.quadTo(90 * side * b, -150 - 100 * b, 120 * side * b, -150);
                loop.quadTo(70 * side * b, -110, 0, -150);
                loop.closeSubpath();
                fill(canvas, loop, s.H);
            }
            fill(canvas, circlePath(0, -150, 20 * b), mix(s.H, rgb(0x000000), 0.12));
        }
    } else {
        for (const QPainterPath &half : halves) {
            const QPointF tip = along(half, v.draw).position;
            sparkle(canvas, rgb(0xFFFFFF, 0.95), tip.x(), tip.y(), 22);
        }
    }
    canvas.restore();
}

void avatarAndLittleHearts(const Scene &s, const Shot &shot)
{
    const HeartsFrame &v = s.v;
    const Jump hop = jump(v.T, 3.8, { .height = 55 });
    actor(s.canvas,
          shot.avatar,
          v.avatarX,
          800,
          340,
          { .lift = hop.lift,
            .rot = 0.05 + 0.025 * std::sin(1.7 * v.T) * v.M,
            .sx = hop.sx,
            .sy = hop.sy });
    for (int i = 0; i < 6; ++i) {
        const LittleHeart heart = littleHeart(i, v.T, shot.still);
        if (!heart.shown)
            continue;
        QColor colour = s.H;
        colour.setAlphaF(float(heart.opacity));
        fill(s.canvas, heartPath(heart.centre.x(), heart.centre.y(), heart.size), colour);
    }
}

} // namespace

HeartsFrame heartsFrame(double t, bool still, QSizeF)
{
    HeartsFrame v;
    // At 5.0 the line, fill, bow and words have finished their ramps, and the last little heart's
    // flight ended at 4.6.
    v.T = still ? 5.0 : t;
    // Multiplying the time by 0 inside the sines and the climb freezes them without a separate
    // branch.
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.045 * inOut(span(t, 0, 6.2));
    const double T = v.T;
    v.draw = inOut(span(T, 0.3, 1.9));
    v.beat = 1 + 0.018 * std::sin(3.2 * T * v.M) * span(T, 2, 2.6);
    // Waits for the closed line, since bigHeart fills the whole outline only then.
    v.fill = v.draw >= 1 ? 0.9 * span(T, 1.8, 2.4) : 0;
    v.bow = v.draw >= 1 ? outBack(span(T, 1.9, 2.4)) : 0;
    v.avatarX = 440 * outBack(span(T, 0.5, 1.3)) - 200;
    return v;
}

// Both halves must run from the bottom point to the notch: bigHeart's trimming and its closing
// curve rely on that direction.
QPainterPath heartHalf(bool right)
{
    const double s = right ? 1 : -1;
    QPainterPath half;
    half.moveTo(0, 300);
    half.cubicTo(520 * s, 20, 330 * s, -330, 0, -150);
    return half;
}

// Uses streams stream to stream + 3 for pace, starting height, column and size; populations need
// ranges that don't overlap, as 10 and 20 do here.
RisingHeart
risingHeart(const HeartsFrame &v, int i, int stream, double size, double bleedX, double bleedY)
{
    const int k = stream;
    // Each climbs at its own pace from its own height, and starts again from below.
    const double u
        = floorMod((0.07 + 0.06 * sceneRandom(i, k)) * v.T * v.M + sceneRandom(i, k + 1), 1);
    const double x
        = -bleedX + sceneRandom(i, k + 2) * (1440 + 2 * bleedX) + 34 * std::sin(8 * u + i);
    // u = 0 puts the centre at 980 + bleedY and u near 1 at about -120 - bleedY, so the wrap
    // happens beyond the bled picture's edges.
    const double y = 980 + bleedY - u * (1100 + 2 * bleedY);
    return { QPointF(x, y), size * (0.7 + 0.8 * sceneRandom(i, k + 3)) };
}

LittleHeart littleHeart(int i, double T, bool still)
{
    // Flights last one second and start 0.42 apart: heart 0 flies from 1.5 to 2.5, heart 5 from
    // 3.6 to 4.6.
    const double p = span(T, 1.5 + 0.42 * i, 2.5 + 0.42 * i);
    if (still || !(p > 0 && p < 1))
        return {};
    // An arc from beside the avatar up into the big heart, swelling mid-flight and fading out.
    const double w = std::sin(kPi * p);
    // Halfway, p = 0.5 and w = 1 give centre (465, 350), size 46 and opacity 0.75.
    return { true, QPointF(330 + 270 * p, 590 - 260 * p - 110 * w), 30 + 16 * w, 1 - p * p };
}

void hearts(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const HeartsFrame v = heartsFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xFDEDEE), rgb(0xF7CBD6), rgb(0xE9A3BB) });
    {
        Stage stage(shot, v.zoom, 5.0);
        const Scene s { canvas, stage, v, shot.partner ? rgb(0xD1364B) : rgb(0xE0718F) };
        stage.layer([&] { softLights(s); }, 0.1);
        stage.layer([&] { rising(s, 26, 20, 0.5, 10, 0); }, 0.3);
        stage.layer([&] { bigHeart(s); }, 0.8);
        // Outside the heart's layer, so the beat does not scale the words.
        words(shot, QPointF(760, 345), rgb(0x8A2F50), 540, 320, span(v.T, 2.5, 3.5), { .big = 60 });
        stage.layer([&] { avatarAndLittleHearts(s, shot); }, 1);
        stage.layer([&] { rising(s, 7, 110, 0.3, 20, 16); }, 1.5);
        stage.end();
    }
    vignette(shot, rgb(0x9A3A5E), 0.25);
}

} // namespace df::scenes
