// The rainbow scene. Every value comes from the scene time, so any frame can be painted alone.

#include "script_shapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/rainbow.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a shower that gives way to a rainbow, on which the avatar pops up, slides down the right
// side and lands beside a cloud carrying the message. rainbow takes one RainbowFrame from
// rainbowFrame and passes it to the helpers, which paint from the far sun to the near avatar. The
// bands, the sparkle at their tip, the twinkles and the slide are all built around the same
// centre, (720, 800), so a change to it has to be made in each place.
constexpr double kPi = std::numbers::pi;
// Ordered from the outermost band inwards. There must be one colour per band: a missing entry
// would become 0.
constexpr quint32 kBandColours[kRainbowBands]
    = { 0xEE6B7B, 0xF59F5B, 0xF7D267, 0x8DCB8E, 0x6FB7E3, 0x8E8ADB, 0xC08AD6 };

// An offset from the message's centre and a size, both for the fully grown cloud; message
// multiplies all three by its growth.
struct Puff
{
    double dx, dy, scale;
};
constexpr Puff kPuffs[] = {
    { -330, 40, 1.9 }, { 300, 50, 1.7 }, { -60, 96, 2.4 }, { -180, -70, 1.5 }, { 160, -80, 1.6 }
};

void sun(QPainter &canvas, const RainbowFrame &v)
{
    glow(canvas, rgb(0xFFF1B8, 0.5 * span(v.T, 0.3, 1.6)), 1150, 170, 230);
    const double shown = span(v.T, 0.3, 1.2);
    if (shown > 0)
        fill(canvas, circlePath(1150, 170, 66), rgb(0xFFF6D6, shown));
}

void rain(QPainter &canvas, const RainbowFrame &v)
{
    // The shower fades from the first moment and is gone at 1.4, after which nothing is painted.
    const double r = 1 - span(v.T, 0, 1.4);
    if (r <= 0)
        return;
    for (int i = 0; i < 60; ++i) {
        const double x = 1640 * sceneRandom(i, 1) - 100;
        // Streaks fall 900 per unit of T and wrap at 900, so a random value of 0.5 at T = 0.75
        // gives 1125, which wraps to 225.
        const double y = floorMod(900 * sceneRandom(i, 2) + 900 * v.T, 900);
        QPainterPath streak;
        streak.moveTo(x, y);
        streak.lineTo(x - 8, y + 30);
        stroke(canvas, streak, rgb(0x7FA6C9, std::clamp(0.4 * r, 0.0, 1.0)), 2.5);
    }
}

void arcs(QPainter &canvas, const RainbowFrame &v)
{
    for (int i = 0; i < kRainbowBands; ++i) {
        // The stroke is 35 wide while bands lie 34 apart, so neighbours overlap by 1 and leave no
        // gap.
        if (v.bands[i] > 0)
            stroke(canvas, trim(rainbowBand(i), v.bands[i]), rgb(kBandColours[i]), 35);
    }
    // The sparkle runs with the first band's timing along radius 500, near the middle of the
    // bands. At c = 0.5 it is at the top, (720, 300).
    if (v.c > 0 && v.c < 1) {
        const double a = kPi + kPi * v.c;
        sparkle(canvas, rgb(0xFFFFFF), 720 + 500 * std::cos(a), 800 + 500 * std::sin(a), 40);
    }
    glow(canvas, rgb(0xFFFFFF, 0.1 * span(v.T, 2, 3)), 720, 500, 500);
}

void clouds(QPainter &canvas, const RainbowFrame &v)
{
    const double s = std::sin(0.3 * v.T);
    // The upper two clouds draw apart, to x = 60 and 1330. The lower two stay over the rainbow's
    // feet and only sway.
    cloud(canvas, rgb(0xFFFFFF, 0.95), 420 - 360 * v.v, 250, 2.3);
    cloud(canvas, rgb(0xFFFFFF, 0.95), 900 + 430 * v.v, 300, 2);
    cloud(canvas, rgb(0xFFFFFF), 120 + 14 * s * v.M, 770, 2.4);
    cloud(canvas, rgb(0xFFFFFF), 1310 - 14 * s * v.M, 780, 2.4);
}

void message(QPainter &canvas, const RainbowFrame &v, const Shot &shot)
{
    // Puffs, paper and words share q and y0, so the message grows and drifts as one piece.
    const double q = outBack(v.d);
    const double y0 = 520 + 6 * std::sin(1.2 * v.T) * v.M;
    for (const Puff &puff : kPuffs)
        cloud(canvas, rgb(0xFFFFFF, 0.96), 720 + puff.dx * q, y0 + puff.dy * q, puff.scale * q);
    paper(canvas, QPointF(720, y0), 720, 210, { .radius = 60, .scale = q, .shadow = 0.12 });
    words(shot, QPointF(720, y0), rgb(0x435C76), 640, 180, span(v.T, 3.9, 4.7), { .scale = q });
}

void twinkles(QPainter &canvas, const RainbowFrame &v)
{
    const double A = 0.9 * span(v.T, 2.2, 3);
    for (int i = 0; i < 24; ++i) {
        // Angles from kPi to 2 * kPi cover the upper half circle, and radii from 380 to 620 keep
        // the twinkles about on the bands.
        const double a = kPi + kPi * sceneRandom(i, 3);
        const double R = 380 + 240 * sceneRandom(i, 4);
        const double r = 7 * (0.5 + 0.5 * std::sin(2 * i + 3 * v.T));
        sparkle(canvas, rgb(0xFFFFFF, A), 720 + R * std::cos(a), 800 + R * std::sin(a), r);
    }
}

} // namespace

RainbowFrame rainbowFrame(double t, bool still, QSizeF)
{
    RainbowFrame v;
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.035 * inOut(span(t, 0, 6.4));
    v.v = outCubic(span(v.T, 0, 1.5));
    // Each band starts 0.09 after the one outside it.
    for (int i = 0; i < kRainbowBands; ++i)
        v.bands[i] = inOut(span(v.T, 0.7 + 0.09 * i, 2.2 + 0.09 * i));
    v.c = inOut(span(v.T, 0.7, 2.2));
    if (v.T < 2.4) {
        // It pops up on the rainbow's top.
        const double k = outBack(span(v.T, 1.8, 2.3));
        v.at = QPointF(720, 182 + 120 * (1 - k));
        v.size = 250 * k;
    } else {
        const double b = inCubic(span(v.T, 2.5, 3.5));
        v.hop = jump(v.T, 3.55, { .air = 0.5, .height = 70 });
        // The avatar grows from 250 to 310 once the slide has ended at 3.5, and the hop follows at
        // 3.55.
        v.size = 250 + 60 * span(v.T, 3.5, 3.9);
        if (b < 1) {
            // It slides clockwise down the right side, just outside the outer band.
            const double a = 3 * kPi / 2 + 0.47 * kPi * b;
            // Radius 610 keeps the avatar near the outer band, whose edge is at 617.5. It turns by
            // 0.7 of the angle it has travelled.
            v.at = QPointF(720 + 610 * std::cos(a), 800 + 610 * std::sin(a));
            v.rot = 0.7 * (a - 3 * kPi / 2);
        } else {
            // The shadow is set only here, when the avatar stands on the ground. A still, at T =
            // 5.4, ends up in this branch.
            v.at = QPointF(1300, 808);
            v.shadow = 1;
        }
    }
    v.d = span(v.T, 3.4, 4);
    return v;
}

QPainterPath rainbowBand(int i)
{
    // This is the middle of the stroke: 600 for the outermost band, 396 for the seventh.
    const double r = 600 - 34 * i;
    const QRectF box(720 - r, 800 - r, 2 * r, 2 * r);
    // Qt counts arc angles the other way: from the left end over the top is a negative sweep.
    QPainterPath arc;
    // Without this move, arcTo would join the arc to the path's origin with a line. Starting at
    // the left end also lets the trimmed band grow in the sparkle's direction.
    arc.arcMoveTo(box, 180);
    arc.arcTo(box, 180, -180);
    return arc;
}

void rainbow(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const RainbowFrame v = rainbowFrame(shot.t, shot.still, shot.size);
    backdrop(
        shot, { rgb(0xBFE3F7), rgb(0xDDEBFA), rgb(0xEFE3F6), rgb(0xFBEFE2) }, { 0, 0.4, 0.75, 1 });
    {
        Stage stage(shot, v.zoom, 5.4);
        stage.layer([&] { sun(canvas, v); }, 0.08);
        if (!shot.still)
            rain(canvas, v);
        stage.layer([&] { fill(canvas, hills(stage, 700, 70, 0.004, 0.8), rgb(0xBFE0B4)); }, 0.3);
        stage.layer([&] { arcs(canvas, v); }, 0.5);
        stage.layer([&] { fill(canvas, hills(stage, 770, 46, 0.0052, 2.6), rgb(0xA6D29C)); }, 0.75);
        stage.layer([&] { clouds(canvas, v); }, 0.9);
        stage.layer(
            [&] {
                actor(canvas,
                      shot.avatar,
                      v.at.x(),
                      v.at.y(),
                      v.size,
                      { .lift = v.hop.lift,
                        .rot = v.rot,
                        .shadow = v.shadow,
                        .sx = v.hop.sx,
                        .sy = v.hop.sy });
            },
            1);
        // The message comes after the avatar's layer and so lies in front of it.
        if (v.d > 0)
            message(canvas, v, shot);
        if (!shot.still)
            twinkles(canvas, v);
        stage.end();
    }
    vignette(shot, rgb(0x7A8FB5), 0.16);
}

} // namespace df::scenes
