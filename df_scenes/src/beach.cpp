// The beach scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/gradient_fill.h>
#include <df_scenes/beach.h>

namespace df::scenes {

namespace {

// Paints a beach where one wave runs up the sand and, as it draws back, uncovers the message.
// beachFrame derives the wave's reach, the wet sand and the avatar's walk from the scene time.
// shore depends on its painting order: message and shells go on the sand before the water, so the
// wave covers them, and footprints and avatar come after it. beach paints the sky first, then the
// layers from far to near, ending with blurred fronds in front.
constexpr quint32 kSunCream = 0xFFF1C9;

// A linear gradient over a rectangle, written into the pixels when the canvas allows.
void fillGradientRect(QPainter &canvas, const QRectF &area, const QLinearGradient &gradient)
{
    if (!kit::fillLinearGradient(canvas, area, gradient))
        canvas.fillRect(area, gradient);
}

void sun(QPainter &canvas)
{
    glow(canvas, rgb(0xFFE2A0, 0.55), 980, 330, 280);
    fill(canvas, circlePath(980, 340, 82), rgb(kSunCream));
}

void sea(QPainter &canvas, const BeachFrame &v, const Stage &stage)
{
    const double left = -stage.bleedX;
    const double right = 1440 + stage.bleedX;
    QLinearGradient water(QPointF(720, 400), QPointF(720, 640));
    water.setColorAt(0, rgb(0x6DBFC9));
    water.setColorAt(1, rgb(0x9ADBD3));
    fillGradientRect(canvas, QRectF(QPointF(left, 400), QPointF(right, 640)), water);

    for (int i = 0; i < 16; ++i) {
        // Glints below the sun, centred on its x of 980. Lower rows are longer and fainter: the
        // last reaches at most 13 * 15 + 30 = 225 to each side, and the sine shortens a row to no
        // less than 0.4 of its full length.
        const double g = (13 * i + 30) * (0.7 + 0.3 * std::sin(1.4 * i + 1.7 * v.T * v.M));
        QPainterPath line;
        line.moveTo(980 - g, 412 + 13 * i);
        line.lineTo(980 + g, 412 + 13 * i);
        stroke(canvas, line, rgb(kSunCream, 0.6 - 0.03 * i), 4);
    }
    for (int i = 0; i < 26; ++i) {
        // The wrap width is 200 more than the sea's, so a crest, 44 wide, is past the right edge
        // before it starts again at the left.
        const double x = left
            + floorMod(1900 * sceneRandom(i, 1) + (16 + 20 * sceneRandom(i, 2)) * v.T * v.M,
                       1640 + 2 * stage.bleedX);
        const double y = 420 + 190 * sceneRandom(i, 3);
        QPainterPath crest;
        crest.moveTo(x, y);
        crest.quadTo(x + 20, y - 5, x + 44, y);
        stroke(canvas, crest, rgb(0xFFFFFF, 0.45), 2.5);
    }
}

void gulls(QPainter &canvas, const BeachFrame &v)
{
    for (int i = 0; i < 3; ++i) {
        const double x = floorMod(300 * i + 46 * v.T, 1700) - 120;
        const double y = 150 + 46 * i + 12 * std::sin(i + 1.4 * v.T);
        const double f = std::sin(2 * i + 7 * v.T);
        QPainterPath gull;
        gull.moveTo(x - 20, y - 12 * f);
        gull.quadTo(x - 8, y - 8, x, y);
        gull.quadTo(x + 8, y - 8, x + 20, y - 12 * f);
        stroke(canvas, gull, rgb(0x5A6E78, 0.7), 3);
    }
}

// The y of the surf line at x: the wave's edge with its rolling ripple.
double surfY(const BeachFrame &v, double x)
{
    // A larger adv moves the line down the picture, further up the sand. The first sine rolls with
    // time and the second is a fixed unevenness, so the line stays within 19 of 590 + adv.
    return 590 + v.adv + 12 * std::sin(0.011 * x + 1.3 * v.T * v.M) + 7 * std::sin(0.027 * x + 1);
}

void shore(QPainter &canvas, const BeachFrame &v, const Stage &stage, const Shot &shot)
{
    const double left = -stage.bleedX;
    const double right = 1440 + stage.bleedX;
    // The axis runs from the sand's top centre to the design floor's left end.
    QLinearGradient dry(QPointF(720, 560), QPointF(0, 900));
    dry.setColorAt(0, rgb(0xF3D9A8));
    dry.setColorAt(1, rgb(0xFFE9C4));
    fillGradientRect(canvas, QRectF(QPointF(left, 560), QPointF(right, 900 + stage.bleedY)), dry);

    QPainterPath wet;
    wet.moveTo(left, 560);
    // The 250 matches the wave's greatest advance in beachFrame, and the 26 sets the damp edge a
    // little beyond the wave's mean line. v.wet does not fall when the wave draws back, so the
    // sand stays dark behind it.
    for (double x = left; x <= right; x += 24)
        wet.lineTo(x, 590 + 250 * v.wet + 12 * std::sin(0.011 * x) + 26);
    wet.lineTo(right, 560);
    wet.closeSubpath();
    fill(canvas, wet, rgb(0xD9B98A, v.wetOpacity));

    // The reveal, 2.7 to 3.9 s, falls within the wave's retreat from 2.6 to 4 s, so the words come
    // out from under the water painted below.
    words(shot,
          QPointF(620, 720),
          rgb(0x9A6A44),
          900,
          190,
          shot.still ? 1 : span(v.T, 2.7, 3.9),
          { .big = 64 });

    for (int i = 0; i < 9; ++i) {
        const Shell s = beachShell(i);
        if (!s.shown)
            continue;
        if (s.starfish) {
            fill(canvas, starPath(s.at.x(), s.at.y(), 15, 5, 0.5), rgb(0xF2957A));
        } else {
            const QRectF box(s.at - QPointF(15, 15), QSizeF(30, 30));
            QPainterPath shell;
            // Starts at the left end and sweeps -180 degrees, clockwise in Qt, over the top: a
            // dome 15 high on a flat base.
            shell.arcMoveTo(box, 180);
            shell.arcTo(box, 180, -180);
            shell.closeSubpath();
            fill(canvas, shell, rgb(0xFFF6EA));
        }
    }

    QPainterPath surf;
    surf.moveTo(left, 520);
    for (double x = left; x <= right; x += 20)
        surf.lineTo(x, surfY(v, x));
    // The copy is closed to make the body of water. surf itself stays open, or the foam stroke
    // would also run along the top at y 520.
    QPainterPath water = surf;
    water.lineTo(right, 520);
    water.closeSubpath();
    QLinearGradient body(QPointF(0, 540), QPointF(0, 860));
    body.setColorAt(0, rgb(0x9ADBD3, 0.95));
    body.setColorAt(1, rgb(0xC9EFE6, 0.78));
    fill(canvas, water, body);
    stroke(canvas, surf, rgb(0xFFFFFF, 0.95), 13);

    QPainterPath lace;
    for (double x = left; x <= right; x += 20) {
        const QPointF p(x, surfY(v, x) - 22 - 8 * std::sin(0.05 * x + 2 * v.T * v.M));
        if (x == left)
            lace.moveTo(p);
        else
            lace.lineTo(p);
    }
    stroke(canvas, lace, rgb(0xFFFFFF, 0.5), 5);

    for (int i = 0; i < 7; ++i) {
        const Footprint f = beachFootprint(v, i);
        if (f.shown)
            fill(canvas,
                 ovalPath(QRectF(f.centre - QPointF(13, 6.5), QSizeF(26, 13))),
                 rgb(0xC9A576, 0.7));
    }

    const Jump hop = jump(v.T, 4.2, { .height = 70 });
    const double bounce = v.walk < 1 ? 14 * std::abs(std::sin(12 * v.T)) * (1 - v.walk) : 0;
    actor(canvas,
          shot.avatar,
          v.ax,
          850,
          320,
          { .lift = hop.lift - bounce,
            .light = rgb(0xFFD08A),
            .lightAmt = 0.35,
            .lightAt = QPointF(-150, -280),
            .rot = 0.02 * std::sin(1.4 * v.T) * v.M,
            .sx = hop.sx,
            .sy = hop.sy });
}

void fronds(QPainter &canvas, const BeachFrame &v)
{
    // Laid together: they overlap, and each row then takes them all while it is in the cache.
    std::array<kit::BlurredFill, 6> leaves;
    for (size_t i = 0; i < leaves.size(); ++i) {
        // The leaves fan out from (-60, -40) in steps of 0.26 radians and sway by 0.04. With no
        // sway the first has its tip near (444, 66).
        const double a = 0.25 + 0.26 * i + 0.04 * std::sin(i + 1.2 * v.T * v.M);
        const double cs = std::cos(a);
        const double sn = std::sin(a);
        QPainterPath frond;
        frond.moveTo(-60, -40);
        frond.quadTo(-60 + 280 * cs, -130 + 210 * sn, -60 + 520 * cs, -40 + 430 * sn);
        frond.quadTo(-60 + 260 * cs, -40 + 260 * sn, -60, -40);
        frond.closeSubpath();
        leaves[i] = { frond, rgb(0x2F6B5A, 0.85), 5 };
    }
    kit::fillBlurred(canvas, leaves);
}

} // namespace

BeachFrame beachFrame(double t, bool still, QSizeF)
{
    BeachFrame v;
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.035 * inOut(span(t, 0, 6.6));
    v.walk = span(v.T, 0.3, 2.4);
    v.c = outCubic(span(v.T, 1.2, 2.5));
    v.h = inOut(span(v.T, 2.6, 4));
    // c brings the wave in from 1.2 to 2.5 s and h takes it out from 2.6 to 4 s. c = 1 with h = 0
    // gives the full 250, and h = 0.5 gives 125.
    v.adv = still ? 0 : 250 * (1 - v.h) * v.c;
    v.ax = 1700 - 410 * outCubic(v.walk);
    v.wet = still ? 1 : v.c;
    v.wetOpacity = 0.55 * (1 - 0.5 * span(v.T, 4.4, 6.6));
    return v;
}

// A print appears once the avatar, walking left, is more than 30 past it. The walk ends at 1700 -
// 410 = 1290, so of the seven that shore asks for, those from 1560 down to 1336 appear and those
// at 1280 and 1224 do not. Odd prints sit 14 lower, which makes two rows of steps.
Footprint beachFootprint(const BeachFrame &v, int i)
{
    const double fx = 1560 - 56 * i;
    return { fx > v.ax + 30, QPointF(fx, 846 + (i % 2 ? 14 : 0)) };
}

Shell beachShell(int i)
{
    const double x = 80 + 1280 * sceneRandom(i, 4);
    const double y = 660 + 200 * sceneRandom(i, 5);
    // Keeps shells off the words. The box, 960 by 220, is centred on (620, 720), the point shore
    // gives to words, so the two must move together. A shell at (1000, 700) is 380 and 20 away and
    // is left out.
    const bool onMessage = std::abs(y - 720) < 110 && std::abs(x - 620) < 480;
    return { !onMessage, QPointF(x, y), i % 3 == 0 };
}

void beach(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const BeachFrame v = beachFrame(shot.t, shot.still, shot.size);
    backdrop(
        shot, { rgb(0x7FC7D9), rgb(0xFBD9B5), rgb(0xFFC79A), rgb(0xFFE7BC) }, { 0, 0.36, 0.5, 1 });
    {
        Stage stage(shot, v.zoom, 5.6);
        stage.layer([&] { sun(canvas); }, 0.08);
        stage.layer([&] { sea(canvas, v, stage); }, 0.2);
        if (!shot.still)
            gulls(canvas, v);
        stage.layer([&] { shore(canvas, v, stage, shot); }, 1);
        stage.layer([&] { fronds(canvas, v); }, 1.4);
        stage.end();
    }
    vignette(shot, rgb(0xB5673A), 0.2);
}

} // namespace df::scenes
