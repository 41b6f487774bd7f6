// The rain scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/rain.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a rainy street where the avatar walks in under an opening umbrella, a note card appears
// and the sky clears. rain gets all timing from rainFrame, then paints sky, skyline, far rain,
// street, card and near rain in that order. The sky and the far rain leave out pixels that the
// street will cover, so the street must stay opaque and be painted after them. Streaks also ask
// rainSheltered whether the umbrella keeps them off.
struct Puddle
{
    double x;
    double y;
    double w;
};
// Each puddle is 0.16 times as high as it is wide, so the first is 380 by 60.8. Its x also picks
// the random stream for its ripples, so moving a puddle rearranges them.
constexpr Puddle kPuddles[3] = { { 240, 800, 380 }, { 940, 850, 520 }, { 1260, 760, 260 } };

// The street: opaque, over the bottom of the window.
QRectF streetRect(const Stage &stage)
{
    // Both the painted street and the area skipped beneath it come from this rectangle, which
    // keeps them matched. The skyline stands on the same 690, written there as a number of its
    // own.
    return QRectF(QPointF(-stage.bleedX, 690), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

// One population of rain streaks on the streams k to k + 2. Streaks wholly within `hidden`
// (device pixels the street covers next) are left out.
void fall(QPainter &canvas,
          const RainFrame &v,
          const Stage &stage,
          int count,
          double length,
          int k,
          double alpha,
          const QRect &hidden = {})
{
    const QColor white = rgb(0xFFFFFF, std::clamp(alpha * v.rain, 0.0, 1.0));
    // Position and speed depend only on the index and the stream, so a streak keeps its identity
    // from frame to frame. The two calls use streams 1 to 3 and 21 to 23, so the far and near rain
    // do not share a pattern.
    for (int i = 0; i < count; ++i) {
        const double r0 = sceneRandom(i, k);
        const double r1 = sceneRandom(i, k + 1);
        const double r2 = sceneRandom(i, k + 2);
        const double x = -stage.bleedX + r0 * (1640 + 2 * stage.bleedX);
        // The fall wraps around a little more than the stage's height and starts 60 above its top
        // bleed. With no bleed, r1 = r2 = 0 and T = 1.5, the streak has fallen 1350, wraps to 350
        // and is painted at 290. M = 0 freezes the rain in a still.
        const double y = floorMod(1100 * r2 + (900 + 700 * r1) * v.T * v.M, 1000 + 2 * stage.bleedY)
            - stage.bleedY - 60;
        // The stroke reaches half its width past its ends.
        if (rainSheltered(x, y, v.open)
            || landsWithin(canvas, QRectF(x - 17.2, y - 1.2, 18.4, length + 2.4), hidden))
            continue;
        stroke(canvas, segment({ x, y }, { x - 16, y + length }), white, 2.4);
    }
}

void skyline(QPainter &canvas, const Stage &stage)
{
    for (int i = 0; i < 10; ++i) {
        // Towers are 180 wide on a pitch of 200. The remainder varies their heights without
        // randomness: tower 3 gives 213 % 190 = 23 and is 283 high.
        const double x = -stage.bleedX - 40 + 200 * i;
        const double h = 260 + (71 * i) % 190;
        fill(canvas, rectPath(QRectF(x, 690 - h, 180, h)), rgb(0x56708A, 0.75));
        // Two of the six windows stay dark in each tower. The lowest row ends 230 below the roof,
        // which fits even the lowest possible height of 260.
        for (int j = 0; j < 6; ++j) {
            if ((i + j) % 3 == 0)
                continue;
            fill(canvas,
                 rectPath(QRectF(x + 26 + 78 * (j % 2), 690 - h + 36 + 74 * (j / 2), 44, 46)),
                 rgb(0xFFDFA0, 0.7));
        }
    }
}

void umbrella(QPainter &canvas, const RainFrame &v, bool partner, bool still)
{
    const double o = v.o;
    // The stick's lower end follows the avatar, while its top moves from just above the hand to
    // (660, 190) as o grows. It is painted even while the canopy is shut.
    stroke(canvas,
           segment({ v.ax + 110, 640 }, { lerp(v.ax + 110, 660, o), lerp(520, 190, o) }),
           rgb(0x3A2E3A),
           9);
    // This also protects the drops below, which divide by C.
    if (!(o > 0))
        return;
    // All canopy measures scale with o. At o = 1 it spans 140 to 1180, its hem is at G = 340 and
    // its ribs meet at K = 85.
    const double C = 520 * o;
    const double F = 150 * o;
    const double E = 660 - C;
    const double N = 660 + C;
    const double G = 190 + F;
    const double J = 190 - 0.6 * F;
    const double K = 190 - 0.7 * F;
    QPainterPath canopy(QPointF(E, G));
    canopy.quadTo(E, J, 660, K);
    canopy.quadTo(N, J, N, G);
    // Six scallops, each C / 3 wide, run back from the right end to the left. The ribs below end
    // on the five points between them, so the two counts must change together.
    for (int n = 5; n >= 0; --n)
        canopy.quadTo(E + (n + 0.5) * C / 3, 190 + 0.55 * F, E + n * C / 3, G);
    canopy.closeSubpath();
    QLinearGradient cloth(QPointF(E, 0), QPointF(N, 0));
    cloth.setColorAt(0, rgb(partner ? 0xD1364B : 0xE8607D));
    cloth.setColorAt(0.5, rgb(partner ? 0xE8607D : 0xF2B84B));
    cloth.setColorAt(1, rgb(partner ? 0xB82E42 : 0x6CB5A3));
    canvas.fillPath(canopy, cloth);
    for (int i = 1; i <= 5; ++i) {
        QPainterPath rib(QPointF(660, K));
        rib.quadTo(E + i * C / 3, 190 - 0.2 * F, E + i * C / 3, G);
        stroke(canvas, rib, rgb(0xFFFFFF, 0.25), 2.5);
    }
    QLinearGradient warm(QPointF(0, G), QPointF(0, 760));
    warm.setColorAt(0, rgb(0xFFE9C4, 0.22 * o));
    warm.setColorAt(1, rgb(0xFFE9C4, 0));
    fill(canvas, polygonPath({ { E, G }, { N, G }, { N - 190, 760 }, { E - 190, 760 } }), warm);
    if (still || !v.bounce)
        return;
    // Drops hop off the canopy: m runs through each hop, the sine lifts it by up to 34, and it
    // fades out before m wraps. The height follows straight slopes from J in the middle to J + 0.9
    // * F at the rim.
    for (int j = 0; j < 18; ++j) {
        const double m = floorMod(j / 18.0 + 2.4 * v.T, 1);
        const double px = E + 2 * C * sceneRandom(j, 9);
        fill(canvas,
             circlePath(px + 40 * m * (sceneRandom(j, 10) - 0.5),
                        0.9 * F * std::abs(px - 660) / C + J - 34 * std::sin(std::numbers::pi * m),
                        3.5),
             rgb(0xFFFFFF, 0.8 * (1 - m)));
    }
}

void street(QPainter &canvas, const RainFrame &v, const Stage &stage, const Shot &shot)
{
    shade(canvas, rectPath(streetRect(stage)), rgb(0x5E7890), rgb(0x4A6278));
    for (const Puddle &p : kPuddles) {
        fill(canvas,
             ovalPath(QRectF(QPointF(p.x - p.w / 2, p.y - 0.08 * p.w),
                             QPointF(p.x + p.w / 2, p.y + 0.08 * p.w))),
             rgb(0xB5C8D8, 0.5));
        if (shot.still)
            continue;
        // Four rings per puddle start 0.27 of a cycle apart, and each widens while it fades. They
        // also weaken with the rain.
        for (int j = 0; j < 4; ++j) {
            const double m = floorMod(0.27 * j + 1.1 * v.T + p.x, 1);
            if (!(m > 0))
                continue;
            const double cx = p.x + 0.6 * p.w * (sceneRandom(j, p.x) - 0.5);
            QPainterPath ripple;
            ripple.addEllipse(QPointF(cx, p.y), 45 * m, 10 * m);
            stroke(canvas, ripple, rgb(0xFFFFFF, std::clamp(0.6 * (1 - m) * v.rain, 0.0, 1.0)), 2);
        }
    }
    QPainterPath pole(QPointF(1300, 700));
    pole.lineTo(1300, 250);
    pole.quadTo(1300, 200, 1250, 200);
    stroke(canvas, pole, rgb(0x2E4254), 12);
    // The glow, the cone of light and the pole's end share the lamp's position as separate
    // numbers, so they have to be moved together.
    glow(canvas, rgb(0xFFDFA0, 0.5), 1236, 214, 150);
    fill(canvas,
         polygonPath({ { 1216, 214 }, { 1256, 214 }, { 1420, 700 }, { 1050, 700 } }),
         rgb(0xFFDFA0, 0.1));
    actor(canvas,
          shot.avatar,
          v.ax,
          800,
          340,
          { .lift = v.hop.lift,
            .light = rgb(0xFFDFA0),
            .lightAmt = 0.3 * v.o,
            .lightAt = QPointF(200, -200),
            .rot = v.rot,
            .sx = v.hop.sx,
            .sy = v.hop.sy,
            .tint = rgb(0x3A546E, 0.22 * v.rain) });
    umbrella(canvas, v, shot.partner, shot.still);
}

} // namespace

// Nothing at or above y = 190 is sheltered, and nothing before open passes 0.5, at T = 1.75. This
// uses the linear open, not the eased o that shapes the canopy.
bool rainSheltered(double x, double y, double open)
{
    return y > 190 && open > 0.5 && std::abs(x - 16 * (y - 190) / 60 - 660) < 500;
}

RainFrame rainFrame(double t, bool still, QSizeF)
{
    RainFrame v;
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.045 * inOut(span(t, 0, 6.4));
    const double T = v.T;
    // The rain thins from 1 to 0.2 and does not stop, while the vignette eases from 0.5 to 0.18
    // with it.
    v.clear = span(T, 4.4, 6.2);
    v.rain = 1 - 0.8 * v.clear;
    v.open = std::clamp((T - 1.5) / 0.5, 0.0, 1.0);
    v.vignette = 0.1 + 0.4 * v.rain;
    v.walk = outCubic(span(T, 0.2, 1.4));
    v.ax = lerp(-240, 330, v.walk);
    v.hop = jump(T, 4.6, { .height = 60 });
    // The walking bob shrinks as the walk nears its end, so it stops without a jump. The walk is
    // over by 1.4, well before the hop at 4.6.
    if (v.walk < 1)
        v.hop.lift -= 14 * (1 - v.walk) * std::abs(std::sin(12 * T));
    v.rot = 0.015 * std::sin(1.4 * T) * v.M;
    v.o = outBack(span(T, 1.45, 2));
    v.bounce = !still && v.rain > 0.3;
    return v;
}

void rain(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const RainFrame v = rainFrame(shot.t, shot.still, shot.size);
    // Taken before the Stage exists, because the backdrop below is painted with the canvas's own
    // transform, not the stage's.
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.6);
        // The street, opaque, covers the sky and the far rain below its top.
        QRect underStreet;
        // This layer paints nothing. It measures the street under the same depth, 1, that the
        // street is painted with later, so the skipped pixels match.
        stage.layer([&] { underStreet = pixelsInside(canvas, streetRect(stage)); }, 1);
        canvas.save();
        canvas.setWorldTransform(outside);
        backdrop(shot,
                 { mix(rgb(0x6F8AA3), rgb(0x9FBAD0), v.clear),
                   mix(rgb(0x90A9BF), rgb(0xC9DCEA), v.clear),
                   mix(rgb(0xB5C8D8), rgb(0xF3E6D6), v.clear) },
                 {},
                 underStreet);
        canvas.restore();
        stage.layer([&] { skyline(canvas, stage); }, 0.3);
        stage.layer([&] { fall(canvas, v, stage, 90, 34, 1, 0.28, underStreet); }, 0.4);
        stage.layer([&] { street(canvas, v, stage, shot); }, 1);
        noteCard(shot,
                 QPointF(790, 500),
                 rgb(0x2C485F),
                 span(v.T, 2.2, 2.8),
                 250,
                 760,
                 span(v.T, 2.7, 3.6),
                 { .edge = rgb(0xC9DCEA), .rot = -0.012 });
        // Near rain passes in front of the street and the card, so it is given no hidden area.
        stage.layer([&] { fall(canvas, v, stage, 34, 70, 21, 0.4); }, 1.4);
        if (v.clear > 0)
            glow(canvas, rgb(0xFFF1C9, 0.3 * v.clear), 1100, 80, 420);
        stage.end();
    }
    vignette(shot, rgb(0x1E3042), v.vignette);
}

} // namespace df::scenes
