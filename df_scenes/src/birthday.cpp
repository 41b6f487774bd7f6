// The birthday scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/birthday.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a party in which the room darkens, candles light one after another and a card ringed with
// lights brings the message. birthdayFrame fixes the timings and positions. birthday paints the
// wall, lays the darkness over it and only then adds table, avatar and cake, so the darkness does
// not cover them and the avatar is dimmed by a tint of its own. Helpers for the flames, ring
// lights and pennants work out one item at a time, and the painters take sizes and places from
// them. Confetti is the last thing on the stage.
constexpr quint32 kParty[] = { 0xE8607D, 0xF2C46B, 0x8CC4B2, 0xB79AD6 };
constexpr quint32 kJars[] = { 0xF7C8D0, 0xFBE3B5, 0xCFE3D2, 0xE3D3EE, 0xF9D2BE };
constexpr quint32 kCandles[] = { 0xE8607D, 0x8CC4B2, 0xF2C46B, 0xB79AD6, 0xE8607D };

struct Tier
{
    double half;
    double height;
    quint32 colour;
};
// Listed from the bottom up, the order in which cake stacks them. half is half the width, measured
// from the cake's centre line.
constexpr Tier kTiers[] = { { 170, 110, 0xF7C8D0 }, { 125, 96, 0xFFF3DE }, { 82, 84, 0xE3D3EE } };

// One curve serves both the drawn string and the pennants that birthdayPennant hangs on it, so
// they cannot drift apart. The control point at 190 pulls the middle down to (40 + 2 * 190 + 40) /
// 4 = 115.
QPainterPath bunting(double bleedX)
{
    QPainterPath string;
    string.moveTo(-bleedX, 40);
    string.quadTo(720, 190, 1440 + bleedX, 40);
    return string;
}

void wall(QPainter &canvas, const BirthdayFrame &v, const Stage &stage)
{
    fill(canvas, roundedPath(QRectF(QPointF(80, 250), QPointF(500, 266)), 8), rgb(0xD9A58C));
    for (int i = 0; i < 5; ++i) {
        const double left = 120 + 82 * i;
        // Odd jars are 16 taller; their base stays at 250, on the shelf.
        const double step = i % 2 ? 16 : 0;
        fill(canvas,
             roundedPath(QRectF(QPointF(left, 172 - step), QPointF(left + 54, 250)), 12),
             rgb(kJars[i], 0.9));
        fill(canvas,
             rectPath(QRectF(QPointF(left + 6, 160 - step), QPointF(left + 48, 172 - step))),
             rgb(0xB98A7A));
    }
    stroke(canvas, bunting(stage.bleedX), rgb(0x9A6A6A, 0.5), 3);
    for (int i = 1; i <= 15; ++i) {
        const Pennant pennant = birthdayPennant(v, stage.bleedX, i);
        canvas.save();
        canvas.translate(pennant.position);
        canvas.rotate(degrees(pennant.turn));
        fill(canvas, polygonPath({ { -22, 0 }, { 22, 0 }, { 0, 50 } }), rgb(kParty[i % 4]));
        canvas.restore();
    }
}

void cake(QPainter &canvas, const BirthdayFrame &v)
{
    canvas.save();
    // y 708 is the table's upper edge in set. Candles and flames are placed in these coordinates
    // too, so they move with the cake and are enlarged by the same 1.12.
    canvas.translate(v.cakeX, 708);
    canvas.scale(1.12, 1.12);
    soft(canvas, ovalPath(QRectF(QPointF(-210, -6), QPointF(210, 24))), rgb(0x5A2E3A, 0.22), 8);
    fill(canvas, roundedPath(QRectF(QPointF(-200, -22), QPointF(200, 0)), 11), rgb(0xFFFFFF));
    fill(canvas, rectPath(QRectF(QPointF(-16, -6), QPointF(16, 4))), rgb(0xEAD9D4));
    // The running base: it starts on the plate, each tier's top becomes the next one's base, and
    // it ends at -22 - 110 - 96 - 84 = -312, where the candles stand.
    double y = -22;
    for (const Tier &tier : kTiers) {
        const double h = tier.half;
        const double top = y - tier.height;
        shade(canvas,
              roundedPath(QRectF(QPointF(-h, top), QPointF(h, y)), 16),
              mix(rgb(tier.colour), rgb(0xFFFFFF), 0.3),
              rgb(tier.colour));
        QPainterPath icing;
        icing.moveTo(-h, top + 10);
        icing.lineTo(-h, top + 26);
        for (int j = 0; j < 9; ++j) {
            const double a = -h + j * 2 * h / 9;
            const double b = a + 2 * h / 9;
            // The middle of a quadratic curve lies halfway to its control point, so the drips hang
            // 30, 37 and 44 below the tier's top in turn.
            icing.quadTo((a + b) / 2, top + 34 + 14 * (j % 3), b, top + 26);
        }
        icing.lineTo(h, top + 10);
        icing.closeSubpath();
        fill(canvas, icing, rgb(0xFFFFFF, 0.92));
        for (int j = 0; j < 7; ++j)
            fill(canvas,
                 circlePath(-h + 22 + j * (2 * h - 44) / 6, y - 0.34 * tier.height, 5),
                 rgb(kParty[j % 3]));
        y = top;
    }
    for (int j = 0; j < 5; ++j) {
        const double x = 30 * j - 60;
        fill(canvas,
             roundedPath(QRectF(QPointF(x - 5, y - 46), QPointF(x + 5, y)), 4),
             rgb(kCandles[j]));
        const double f = birthdayFlame(v, j);
        if (!(f > 0))
            continue;
        glow(canvas, rgb(0xFFC060, 0.5), x, y - 60, 46 * f);
        fill(canvas, birthdayFlamePath(v, j, QPointF(x, y)), rgb(0xFFE9A8));
    }
    canvas.restore();
}

void set(QPainter &canvas, const BirthdayFrame &v, const Stage &stage, const Shot &shot)
{
    const double right = 1440 + stage.bleedX;
    shade(canvas,
          rectPath(QRectF(QPointF(-stage.bleedX, 720), QPointF(right, 900 + stage.bleedY))),
          rgb(0xC98F76),
          rgb(0xA9705C));
    fill(canvas, rectPath(QRectF(QPointF(-stage.bleedX, 708), QPointF(right, 728))), rgb(0xE2B49A));

    const Jump hop = jump(v.T, 3.5, { .height = 80 });
    actor(canvas,
          shot.avatar,
          520,
          752,
          350,
          { .lift = hop.lift,
            .light = rgb(0xFFC873),
            .lightAmt = 0.5 * v.L[4],
            .lightAt = QPointF(210, -150),
            .rot = v.lean + 0.015 * std::sin(1.5 * v.T) * v.M,
            .sx = hop.sx,
            .sy = hop.sy,
            .tint = rgb(0x4A2440, 0.6 * v.D) });
    cake(canvas, v);
}

void ring(QPainter &canvas, const BirthdayFrame &v)
{
    const double p = outBack(v.appear);
    for (int i = 0; i < 34; ++i) {
        const double r = birthdayRingLight(v.T, i);
        if (!(r > 0))
            continue;
        // The number of lights is even, so the two colours still alternate where the oval closes,
        // between light 33 and light 0.
        const double a = 2 * std::numbers::pi * i / 34;
        fill(canvas,
             circlePath(520 + 384 * p * std::cos(a), 250 + 129 * p * std::sin(a), r),
             rgb(i % 2 ? 0xFFFFFF : 0xF7A8BC));
    }
}

void confetti(QPainter &canvas, const BirthdayFrame &v)
{
    for (int i = 0; i < 40; ++i) {
        // p counts falls. Its fraction takes the flake from y -40 to 960, so the jump back to the
        // top happens outside the design's 0 to 900. The random start spreads the flakes over the
        // whole height at once, and v.fade keeps them from popping into view.
        const double p = (0.12 + 0.1 * sceneRandom(i, 1)) * (v.T - 3.3) + sceneRandom(i, 2);
        const double turn = std::cos(40 * p + i);
        // Edge on, a flake shows nothing.
        if (turn == 0)
            continue;
        canvas.save();
        canvas.translate(1440 * sceneRandom(i, 3) + 30 * std::sin(20 * p + i),
                         1000 * floorMod(p, 1) - 40);
        canvas.rotate(degrees(30 * p + i));
        canvas.scale(1, turn);
        fill(canvas, rectPath(QRectF(QPointF(-8, -4), QPointF(8, 4))), rgb(kParty[i % 4], v.fade));
        canvas.restore();
    }
}

} // namespace

BirthdayFrame birthdayFrame(double t, bool still, QSizeF)
{
    BirthdayFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    // Follows the shot's own time, so it still moves when T is held.
    v.zoom = 1 + 0.045 * inOut(span(t, 1.2, 6.4));
    const double T = v.T;
    // A candle takes 0.25 s to light and the next begins 0.2 s after it, so neighbours overlap
    // slightly. The last is full at 2.75 s, and its value also drives the warm light on the avatar
    // and the room.
    for (int j = 0; j < 5; ++j)
        v.L[size_t(j)] = span(T, 1.7 + 0.2 * j, 1.95 + 0.2 * j);
    v.D = 0.34 * span(T, 1.6, 2.8);
    v.cakeX = lerp(2000, 1010, outBack(span(T, 0.25, 1.4)));
    v.appear = span(T, 2.7, 3.3);
    v.reveal = span(T, 3.2, 4.1);
    // The second factor takes the lean back out: at T = 3.45 half of it is left, 0.03 radians, and
    // by 3.6 s none.
    v.lean = 0.06 * span(T, 1.4, 2.2) * (1 - span(T, 3.3, 3.6));
    v.confetti = !still && T >= 3.3;
    v.fade = std::clamp((T - 3.3) / 0.6, 0.0, 1.0);
    return v;
}

double birthdayRingLight(double T, int i)
{
    return 9 * outBack(span(T, 2.9 + 0.015 * i, 3.3 + 0.015 * i));
}

// The clamp keeps a j outside 0 to 4 from reading past L. The flicker changes a full flame by up
// to 16 percent; when still, M is 0 and sin(2 * j) leaves each candle a fixed size of its own.
double birthdayFlame(const BirthdayFrame &v, int j)
{
    const double light = v.L[size_t(std::clamp(j, 0, 4))];
    if (!(light > 0))
        return 0;
    return light * (1 + 0.16 * std::sin(2 * j + 19 * v.T * v.M));
}

QPainterPath birthdayFlamePath(const BirthdayFrame &v, int j, QPointF wick)
{
    QPainterPath flame;
    const double f = birthdayFlame(v, j);
    if (!(f > 0))
        return flame;
    // A lit flame stands 82 f above the wick, its base 48 above it. While the candle lights,
    // tip and bulge rise from the base with the light, so the tip never dips under the base.
    const double light = v.L[size_t(std::clamp(j, 0, 4))];
    const double x = wick.x();
    const double base = wick.y() - 48;
    // With light and f at 1 the tip is 82 above the wick. With both at 0.5 it is 41 + 24 = 65
    // above, still over the base at 48.
    const double tip = wick.y() - 82 * f - 48 * (1 - light);
    const double bulge = base - 10 * light;
    flame.moveTo(x, tip);
    flame.quadTo(x + 12 * f, bulge, x, base);
    flame.quadTo(x - 12 * f, bulge, x, tip);
    flame.closeSubpath();
    return flame;
}

Pennant birthdayPennant(const BirthdayFrame &v, double bleedX, int i)
{
    // Dividing by 16 while wall asks for 1 to 15 spaces the pennants evenly and leaves the
    // string's two ends bare.
    const Along at = along(bunting(bleedX), i / 16.0);
    // Against the string's slope, and swinging while the scene moves.
    return { at.position, -at.angle + 0.08 * std::sin(i + 2 * v.T * v.M) };
}

void birthday(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const BirthdayFrame v = birthdayFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xFFF1D6), rgb(0xFBD9CE), rgb(0xF4BCC6) });
    {
        Stage stage(shot, v.zoom, 5.2);
        stage.layer([&] { wall(canvas, v, stage); }, 0.3);
        fill(canvas, rectPath(stage.all()), rgb(0x3A1838, v.D));
        stage.layer([&] { set(canvas, v, stage, shot); }, 1);
        glow(canvas, rgb(0xFFB45A, 0.22 * v.L[4]), 1010, 330, 300);
        if (v.appear > 0) {
            noteCard(shot,
                     QPointF(520, 250),
                     rgb(0x744359),
                     v.appear,
                     250,
                     760,
                     v.reveal,
                     { .color = rgb(0xFFF8EE), .rot = 0.012 });
            ring(canvas, v);
        }
        if (v.confetti)
            confetti(canvas, v);
        stage.end();
    }
    vignette(shot, rgb(0x5A2440), 0.3);
}

} // namespace df::scenes
