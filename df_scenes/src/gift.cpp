// The gift scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/gift.h>
#include <numbers>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;

// The box colour has no value of its own and is set in gift() from the partner flag; the ribbon
// keeps its gold for both.
struct Colours
{
    QColor box;
    QColor ribbon = rgb(0xF2C46B);
};

void wall(QPainter &canvas, const Stage &stage)
{
    // Five rows of twelve dots. Odd rows move right by 75, half the spacing of 150, which staggers
    // the pattern.
    for (int i = 0; i < 60; ++i) {
        const int row = i / 12;
        const int column = i % 12;
        fill(canvas,
             circlePath(-stage.bleedX + 150 * column + (row % 2 ? 75 : 0), 60 + 130 * row, 7),
             rgb(0xFFFFFF, 0.28));
    }
}

void floorBoards(QPainter &canvas, const Stage &stage)
{
    shade(canvas,
          rectPath(QRectF(QPointF(-stage.bleedX, 720),
                          QPointF(1440 + stage.bleedX, 900 + stage.bleedY))),
          rgb(0xE9B49D),
          rgb(0xDDA28F));
}

void beams(QPainter &canvas, const GiftFrame &v)
{
    const double bx = v.bx;
    for (int i = 0; i < 14; ++i) {
        const double s = std::sin(i + 0.7 * v.T);
        // The 14 beams fan out on both sides of straight up, from -1.3 to 1.3 radians in steps of
        // 0.2, and each sways by up to 0.03.
        const double a = (i - 6.5) * 0.2 - kPi / 2 + 0.03 * s * v.M;
        // A beam leaves the box 60 wide at y 430 and is 120 wide at its far end, 1100 away.
        const double reachX = 1100 * std::cos(a);
        const double reachY = 490 + 1100 * std::sin(a);
        fill(canvas,
             polygonPath({ { bx - 30, 430 },
                           { bx + 30, 430 },
                           { bx + 60 + reachX, reachY },
                           { bx - 60 + reachX, reachY } }),
             rgb(0xFFF6D2, 0.13 * v.L));
    }
    glow(canvas, rgb(0xFFE9A8, 0.5 * v.L), bx, 490, 260);
}

void box(QPainter &canvas, const GiftFrame &v, const Colours &colours)
{
    canvas.save();
    // The origin is the middle of the box's bottom edge. At a scale of 1.25 the 320 by 250 body
    // becomes 400 by 312.5, with its top at y 427.5.
    canvas.translate(v.bx + v.shake, 740);
    canvas.scale(1.25, 1.25);
    // The shadow comes first so that the body covers its upper part.
    soft(canvas, ovalPath(QRectF(QPointF(-190, -14), QPointF(190, 30))), rgb(0x5A2E3A, 0.22), 10);
    shade(canvas,
          roundedPath(QRectF(QPointF(-160, -250), QPointF(160, 0)), 14),
          mix(colours.box, rgb(0xFFFFFF), 0.18),
          colours.box);
    for (int i = 0; i < 20; ++i) {
        const int row = i / 5;
        const int column = i % 5;
        fill(canvas,
             circlePath(65 * column - 130 + (row % 2 ? 32 : 0), 60 * row - 215, 9),
             rgb(0xFFFFFF, 0.22));
    }
    fill(canvas, rectPath(QRectF(QPointF(-22, -250), QPointF(22, 0))), colours.ribbon);
    canvas.restore();
}

void lid(QPainter &canvas, const GiftFrame &v, const Colours &colours)
{
    canvas.save();
    // The origin is the lid's own middle, so it spins in place as it flies. At rest it is at y 412
    // and its lower edge at 447, which overlaps the top of the box.
    canvas.translate(v.lid);
    canvas.rotate(degrees(v.lidTurn));
    canvas.scale(1.25, 1.25);
    shade(canvas,
          roundedPath(QRectF(QPointF(-178, -34), QPointF(178, 28)), 12),
          mix(colours.box, rgb(0xFFFFFF), 0.3),
          mix(colours.box, rgb(0x000000), 0.06));
    fill(canvas, rectPath(QRectF(QPointF(-22, -34), QPointF(22, 28))), colours.ribbon);
    // The sign mirrors one loop into the left and right halves of the bow; the knot painted
    // afterwards hides where they join.
    for (const double s : { -1.0, 1.0 }) {
        QPainterPath loop;
        loop.moveTo(0, -34);
        loop.quadTo(110 * s, -150, 120 * s, -40);
        loop.quadTo(60 * s, -10, 0, -34);
        loop.closeSubpath();
        fill(canvas, loop, colours.ribbon);
    }
    fill(canvas, circlePath(0, -38, 20), mix(colours.ribbon, rgb(0x000000), 0.1));
    canvas.restore();
}

void present(QPainter &canvas, const GiftFrame &v, const Colours &colours, const Shot &shot)
{
    // The beams go behind the avatar and the box, whose front hides the place where they start.
    if (v.L > 0)
        beams(canvas, v);
    const Jump hop = jump(v.T, 2, { .height = 70 });
    actor(canvas,
          shot.avatar,
          330,
          790,
          350,
          { .lift = hop.lift,
            .light = rgb(0xFFE9A8),
            .lightAmt = 0.45 * v.L,
            .lightAt = QPointF(170, -200),
            .rot = -0.04 * span(v.T, 1.2, 1.9) + 0.02 * std::sin(1.6 * v.T) * v.M,
            .sx = hop.sx,
            .sy = hop.sy });
    box(canvas, v, colours);
    lid(canvas, v, colours);
}

void burst(QPainter &canvas, const GiftFrame &v, bool partner)
{
    for (int i = 0; i < 70; ++i) {
        // Passing false is right here because gift() does not call burst() for a still.
        const BurstItem item = giftBurstItem(i, v.T, false);
        if (!item.shown)
            continue;
        const double x = item.place.x();
        const double y = item.place.y();
        // Two items in three are small glints with a glow. Every third is a larger heart or star,
        // and these alternate between two colours as i is even or odd.
        if (i % 3 != 0) {
            const double s = 5 + 7 * sceneRandom(i, 4);
            glow(canvas, rgb(0xFFF8DC, 0.35 * item.opacity), x, y, 1.6 * s);
            fill(canvas, starPath(x, y, s, 4, 0.22), rgb(0xFFF8DC, item.opacity));
            continue;
        }
        fill(canvas,
             partner ? heartPath(x, y, 22) : starPath(x, y, 11),
             rgb(i % 2 ? 0xF2C46B : 0xE8607D, item.opacity));
    }
}

void letter(QPainter &canvas, const GiftFrame &v, const Shot &shot)
{
    const double c = v.c;
    // As c goes from 0 to 1 the letter moves from (800, 500) to (790, 300). The bobbing is
    // multiplied by c too, so it starts from rest.
    const double x = 800 - 10 * c;
    const double y = 500 - 200 * c + 5 * std::sin(1.3 * v.T) * v.M * c;
    const double grow = 0.25 + 0.75 * c;
    canvas.save();
    canvas.translate(x, y);
    // Grows from a quarter of its size and opens from a thin strip.
    canvas.scale(grow, (0.08 + 0.92 * v.unfold) * grow);
    // Moving the origin back makes the scaling work about (x, y); without it the letter would
    // drift away from its centre as it grows.
    canvas.translate(-x, -y);
    paper(canvas, QPointF(x, y), 800, 260, { .edge = rgb(0xEAD3C2), .rot = -0.015 });
    QPainterPath fold;
    fold.moveTo(x - 400, y);
    fold.lineTo(x + 400, y);
    // The crease fades between 3.2 and 3.8, while the words are appearing.
    stroke(canvas, fold, rgb(0xC9AE9E, 0.35 * (1 - span(v.T, 3.2, 3.8))), 2);
    canvas.restore();
    // Outside the growing transform: by the time the words come the letter is full size.
    words(shot, QPointF(x, y), rgb(0x6D4652), 710, 210, v.reveal, { .rot = -0.015 });
}

} // namespace

GiftFrame giftFrame(double t, bool still, QSizeF)
{
    GiftFrame v;
    v.T = still ? 5.0 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 1.8, 6.2));
    const double T = v.T;
    // The box slides in from x = 1900, beyond the right edge, and settles at 800.
    v.bx = 1900 - 1100 * outBack(span(T, 0.2, 1.1));
    // The slow sine is 0 at both 1.25 and 1.95, so the rattle swells and dies away without a jerk,
    // and is over when the lid starts to fly at 1.95.
    v.shake = 7 * std::sin(34 * T) * std::sin(kPi * span(T, 1.25, 1.95)) * v.M;
    v.u = span(T, 1.95, 3.0);
    // The lid rises on a sine and falls on the square of u: it is at y 412 on the box, 147 at u =
    // 0.5 and 1032, below the 900-high picture, at u = 1. It shares bx and shake with the box, so
    // the two move as one until then.
    v.lid = QPointF(v.bx + v.shake + 480 * v.u, 412 - 420 * std::sin(kPi * v.u) + 620 * v.u * v.u);
    v.lidTurn = 5.2 * v.u;
    // The light comes up within 0.35 seconds of the lid opening and then sinks to 65% between 3.4
    // and 5.
    v.L = outCubic(span(T, 1.95, 2.3)) * (1 - 0.35 * span(T, 3.4, 5));
    v.c = outCubic(span(T, 2.2, 3.1));
    v.unfold = outBack(span(T, 2.6, 3.3));
    v.reveal = span(T, 3.2, 4.1);
    return v;
}

QPointF giftBurstPlace(double e, double a, double d)
{
    // Eases out towards half its reach, and falls back under gravity.
    const double travel = d * (1 - std::exp(-2 * e)) / 2;
    // With d = 620 and e = 1, travel is about 268 and the fall 60. At e = 3.2 travel has almost
    // reached its limit of 310 while the fall has grown to 614.
    return { 800 + travel * std::cos(a), 490 + travel * std::sin(a) + 60 * e * e };
}

BurstItem giftBurstItem(int i, double T, bool still)
{
    // Items leave the box up to 0.2 seconds apart, from 2.0 on, so the burst does not start as one
    // block.
    const double e = T - 2 - 0.2 * sceneRandom(i, 1);
    if (still || !(e > 0 && e <= 3.2))
        return {};
    // The angle lies within 1.1 radians on either side of straight up.
    const double a = (sceneRandom(i, 2) - 0.5) * 2.2 - kPi / 2;
    const double d = 300 + 620 * sceneRandom(i, 3);
    // An item is opaque for 2 seconds and fades over the next 1.2, so it has reached 0 when the
    // test above drops it at 3.2.
    const double fade = std::clamp((e - 2) / 1.2, 0.0, 1.0);
    return { true, giftBurstPlace(e, a, d), 1 - fade };
}

void gift(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const GiftFrame v = giftFrame(shot.t, shot.still, shot.size);
    const Colours colours { shot.partner ? rgb(0xD1364B) : rgb(0x8E7CC3) };
    // Painted before the Stage is set up, so the zoom does not touch the backdrop.
    backdrop(shot, { rgb(0xFBEBD2), rgb(0xF6D3BA), rgb(0xEDB7A6) });
    {
        Stage stage(shot, v.zoom, 5.0);
        stage.layer([&] { wall(canvas, stage); }, 0.2);
        stage.layer([&] { floorBoards(canvas, stage); }, 1);
        stage.layer([&] { present(canvas, v, colours, shot); }, 1);
        if (!shot.still)
            burst(canvas, v, shot.partner);
        if (v.c > 0)
            letter(canvas, v, shot);
        stage.end();
    }
    vignette(shot, rgb(0x7A4038), 0.22);
}

} // namespace df::scenes
