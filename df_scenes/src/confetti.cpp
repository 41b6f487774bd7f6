// The confetti scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <df_scenes/confetti.h>
#include <numbers>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;
// Users index this with a remainder of 6, so that number must follow the length. White sits at
// index 4, which balloonColour relies on.
constexpr quint32 kColours[] = { 0xE8607D, 0xF2B84B, 0x6CB5A3, 0x8E7CC3, 0xFFFFFF, 0xF58A5B };
constexpr quint32 kString = 0x8A5A6A;

// Balloons take the confetti colours with rose for white.
quint32 balloonColour(int i)
{
    // Balloon 4 would be white and gets the first colour instead; balloon 9 gets index 3.
    return i % 6 == 4 ? kColours[0] : kColours[i % 6];
}

void rays(QPainter &canvas, const ConfettiFrame &v)
{
    const double fade = span(v.T, 0, 0.8);
    if (!(fade > 0))
        return;
    for (int i = 0; i < 9; ++i) {
        const double s = std::sin(i + 0.6 * v.T * v.M);
        // Neighbouring rays are 0.26 radians apart and 0.1 wide. Swinging by at most 0.06 each,
        // they can close the gap of 0.16 by 0.12 at the most, so they never overlap and brighten.
        const double a = (i - 4) * 0.26 - kPi / 2 + 0.06 * s;
        fill(canvas,
             polygonPath({ { 720, 760 },
                           { 720 + 1500 * std::cos(a - 0.05), 760 + 1500 * std::sin(a - 0.05) },
                           { 720 + 1500 * std::cos(a + 0.05), 760 + 1500 * std::sin(a + 0.05) } }),
             rgb(0xFFF6DA, 0.13 * fade));
    }
}

void balloons(QPainter &canvas, const ConfettiFrame &v)
{
    for (int i = 0; i < 10; ++i) {
        // Each balloon starts 0.08 s after the one before and takes slightly longer: the first
        // rises from 0.1 to 2.4, the last from 0.82 to 3.3.
        const double rise = outCubic(span(v.T, 0.1 + 0.08 * i, 2.4 + 0.1 * i));
        // Even balloons gather at the left and odd ones at the right, which leaves the middle to
        // the picture and the banner.
        const double x
            = 260 * sceneRandom(i, 1) + (i % 2 ? 1090 : 90) + 12 * std::sin(0.9 * v.T * v.M + i);
        const double y
            = 980 - rise * (480 + 300 * sceneRandom(i, 2)) + 8 * std::sin(2 * i + 1.3 * v.T * v.M);
        const double b = 44 + 18 * sceneRandom(i, 3);
        // The balloon's lowest point, where the string starts and the knot sits, so all three move
        // together.
        const double h = y + b;
        QPainterPath string;
        string.moveTo(x, h);
        string.quadTo(x + 14, h + 90, x - 6, h + 190);
        stroke(canvas, string, rgb(kString, 0.5), 2);

        const QColor k = rgb(balloonColour(i));
        // The gradient's centre lies up and to the left of the balloon's own, which puts the pale
        // side there.
        QRadialGradient body(QPointF(x - 0.3 * b, y - 0.4 * b), 1.8 * b);
        body.setColorAt(0, mix(k, rgb(0xFFFFFF), 0.55));
        body.setColorAt(1, k);
        canvas.fillPath(ovalPath(QRectF(x - 0.85 * b, y - b, 1.7 * b, 2 * b)), body);
        fill(canvas, polygonPath({ { x - 7, h + 4 }, { x + 7, h + 4 }, { x, h - 6 } }), k);
    }
}

void bunting(QPainter &canvas, const ConfettiFrame &v, const Stage &stage)
{
    for (int i = 0; i < 2; ++i) {
        const double e = buntingEnd(v, i);
        QPainterPath string;
        string.moveTo(-stage.bleedX, e);
        // A quadratic curve sags half as far as its control point: 70 below the ends for the first
        // string, 116 for the second.
        string.quadTo(720, e + 140 + 92 * i, 1440 + stage.bleedX, e);
        stroke(canvas, string, rgb(kString, 0.6), 3);
        // Dividing by 18 for 17 flags leaves both ends of the string bare.
        for (int j = 1; j <= 17; ++j) {
            const Along at = along(string, j / 18.0);
            canvas.save();
            canvas.translate(at.position);
            // Against the string's slope, and swinging while the scene moves.
            canvas.rotate(degrees(-at.angle + 0.1 * std::sin(j + 2.2 * v.T * v.M + i)));
            fill(canvas,
                 polygonPath({ { -24, 0 }, { 24, 0 }, { 0, 54 } }),
                 rgb(kColours[(2 * i + j) % 6]));
            canvas.restore();
        }
    }
}

void podium(QPainter &canvas, const ConfettiFrame &v, const Shot &shot)
{
    fill(canvas, ovalPath(QRectF(QPointF(250, 690), QPointF(1190, 880))), rgb(0xD98B9B, 0.25));
    QLinearGradient top(QPointF(0, 668), QPointF(0, 860));
    top.setColorAt(0, rgb(0xFFF4E2));
    top.setColorAt(1, rgb(0xF6D2C0));
    canvas.fillPath(ovalPath(QRectF(QPointF(250, 668), QPointF(1190, 858))), top);
    actor(canvas,
          shot.avatar,
          720,
          770,
          350,
          { .lift = v.hop.lift,
            .light = rgb(0xFFF1C4),
            .lightAmt = 0.25,
            .lightAt = QPointF(0, -330),
            .rot = 0.03 * std::sin(2 * v.T) * v.M,
            .sx = v.hop.sx,
            .sy = v.hop.sy });
}

// Asks confettiFlake for each flake afresh, so nothing is kept between frames. It passes false for
// `still` because confetti() skips this whole step in a still.
void flakes(QPainter &canvas, const ConfettiFrame &v, const Stage &stage)
{
    for (int i = 0; i < 190; ++i) {
        const Flake flake = confettiFlake(i, v.T, false, stage.bleedY);
        // Edge on, a flake shows nothing.
        if (!flake.shown || flake.tumble == 0)
            continue;
        canvas.save();
        canvas.translate(flake.place);
        canvas.rotate(degrees(flake.turn));
        // Applied after the turn, so it squeezes the flake along its own short side, as if it were
        // tumbling. A negative value mirrors it, which changes nothing in these symmetric shapes.
        canvas.scale(1, flake.tumble);
        const QColor colour = rgb(kColours[i % 6]);
        if (i % 5 != 0)
            fill(canvas, roundedPath(QRectF(-9, -4.5, 18, 9), 2), colour);
        else
            fill(canvas, circlePath(0, 0, 6), colour);
        canvas.restore();
    }
}

void banner(QPainter &canvas, const ConfettiFrame &v, const Shot &shot)
{
    canvas.save();
    canvas.translate(720, v.by);
    // Half the ribbon's width, growing from 0 to 440 as it opens from the middle.
    const double w = 440 * v.c;
    const QPainterPath body = roundedPath(QRectF(QPointF(-w, -112), QPointF(w, 112)), 18);
    soft(canvas, body.translated(0, 16), rgb(0x7A3350, 0.28), 20);
    shade(canvas, body, rgb(0xFFFDF6), rgb(0xFFF0DD));
    // A notched ribbon end at each edge, moving out with it.
    for (const double s : { -1.0, 1.0 })
        fill(canvas,
             polygonPath({ { s * w, -90 },
                           { s * (w + 70), -70 },
                           { s * (w + 40), 0 },
                           { s * (w + 70), 70 },
                           { s * w, 90 } }),
             rgb(0xE8607D));
    canvas.restore();
    // Placed in scene coordinates, so it must come after the restore that undoes the banner's own
    // translation. The words' time starts at 3.3, just before the ribbon is fully open at 3.4.
    words(shot, QPointF(720, v.by), rgb(0x6A2F4E), 780, 190, span(v.T, 3.3, 4.1));
}

} // namespace

// Turns the time into the values the painters share. A still is held at 4.6, when the bunting has
// dropped and the banner is open, with the idle swaying taken out by M = 0.
ConfettiFrame confettiFrame(double t, bool still, QSizeF)
{
    ConfettiFrame v;
    v.T = still ? 4.6 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.03 * inOut(span(t, 0, 6));
    const double T = v.T;
    v.drop = outBounce(span(T, 0.15, 1.1));
    v.c = outCubic(span(T, 2.7, 3.4));
    v.by = 268 + 5 * std::sin(1.4 * T) * v.M;
    const Jump big = jump(T, 1.45, { .air = 0.8, .height = 150 });
    const Jump small = jump(T, 3.2, { .height = 70 });
    // Joins both jumps into one pose: lifts add and stretches multiply, so a jump at rest, with no
    // lift and a stretch of 1, leaves the other unchanged.
    v.hop = { big.lift + small.lift, big.sx * small.sx, big.sy * small.sy };
    return v;
}

double buntingEnd(const ConfettiFrame &v, int i)
{
    // The height of a string's ends. Both strings start at -260, above the canvas, and come to
    // rest at 26 and 90 when `drop` is 1.
    return (286 + 64 * i) * v.drop - 260;
}

// Gives a flake's pose at time T by formula instead of by steps, so any frame can be asked for in
// any order. Stills, flakes not yet launched and flakes that have fallen out of sight return a
// default Flake, which flakes() passes over through `shown`.
Flake confettiFlake(int i, double T, bool still, double bleedY)
{
    const double h = T - 1.5 - 0.25 * sceneRandom(i, 4);
    if (still || !(h > 0))
        return {};
    // Even flakes fly from the left up to the right, odd ones from the right up to the left.
    const bool left = i % 2 == 0;
    const double x0 = left ? 120 : 1320;
    // The angles are in radians with y pointing down: -1.05 is about 60 degrees up to the right,
    // and -2.09 its mirror image up to the left.
    const double a = (left ? -1.05 : -2.09) + 0.9 * (sceneRandom(i, 5) - 0.5);
    const double m = 760 + 780 * sceneRandom(i, 6);
    // The distance covered when a starting speed m dies away at a rate of 1.7 per second. It
    // approaches m / 1.7 and never passes it: 850 gives at most 500. The term 95 * h * h below
    // then pulls the flake down ever faster.
    const double travel = m * (1 - std::exp(-1.7 * h)) / 1.7;
    const double x = x0 + travel * std::cos(a) + 22 * std::sin(3 * h + i);
    const double y = 800 + travel * std::sin(a) + 95 * h * h;
    if (y > 960 + bleedY)
        return {};
    return { true,
             QPointF(x, y),
             (3 + 5 * sceneRandom(i, 7)) * h + i,
             std::cos(h * (5 + 6 * sceneRandom(i, 8))) };
}

// Paints back to front from one ConfettiFrame: rays, balloons, bunting, podium, flakes, banner.
// The flakes therefore fall in front of the picture but behind the banner, and the vignette is
// laid over everything after the stage has ended.
void confetti(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const ConfettiFrame v = confettiFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xFFE9C4), rgb(0xFBC9B6), rgb(0xF0A3B4) });
    {
        Stage stage(shot, v.zoom, 4.6);
        stage.layer([&] { rays(canvas, v); }, 0.1);
        stage.layer([&] { balloons(canvas, v); }, 0.5);
        stage.layer([&] { bunting(canvas, v, stage); }, 0.7);
        stage.layer([&] { podium(canvas, v, shot); }, 1);
        if (!shot.still)
            flakes(canvas, v, stage);
        // Until the opening starts at 2.7 the ribbon has no width, but its notched ends would
        // still show, so the whole banner is left out.
        if (v.c > 0)
            banner(canvas, v, shot);
        stage.end();
    }
    vignette(shot, rgb(0x8A3A55), 0.22);
}

} // namespace df::scenes
