// The plush scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/plush.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a gift box that shakes, opens its flaps and throws out a teddy bear among hearts and
// sparkles, with the avatar beside it and a note card at the end. plush asks plushFrame for all
// poses at one moment and hands that frame to the painting helpers, which work from back to front
// and keep nothing between frames. The flying hearts and sparkles are not in the frame: burst asks
// plushBurstItem for each one by index and time.
constexpr double kPi = std::numbers::pi;

QColor boxColour(bool partner)
{
    return partner ? rgb(0xE889A0) : rgb(0xB79AD6);
}

// Stripes are 110 wide on a pitch of 220, so the ninth ends at 1870 - bleedX and a tenth would
// start at 1980 - bleedX. Nine therefore reach the right edge, 1440 + bleedX, as long as bleedX is
// at most 270.
void wall(QPainter &canvas, const Stage &stage)
{
    for (int i = 0; i < 9; ++i) {
        fill(canvas,
             rectPath(QRectF(-stage.bleedX + 220 * i, -stage.bleedY, 110, 900 + 2 * stage.bleedY)),
             rgb(0xFFFFFF, 0.1));
    }
    fill(canvas,
         polygonPath(
             { { 900, -stage.bleedY }, { 1240, -stage.bleedY }, { 820, 900 }, { 380, 900 } }),
         rgb(0xFFF6DA, 0.22));
}

// The bear is drawn around an origin between its feet, from 20 below it to 300 above, so x and y
// say where it stands and rot turns it about that point.
void teddy(QPainter &canvas, bool partner, double x, double y, double scale, double rot)
{
    const QColor fur = rgb(0xC9976A);
    const QColor darkFur = rgb(0xA97A52);
    const QColor light = rgb(0xF3DDC0);
    const QColor ink = rgb(0x5A3A2E);
    const auto oval = [](double cx, double cy, double w, double h) {
        return ovalPath(QRectF(cx - w / 2, cy - h / 2, w, h));
    };
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(degrees(rot));
    canvas.scale(scale, scale);
    // Feet, arms and ears go down first, so the body and head painted after the loop hide their
    // inner parts.
    for (const double s : { -1.0, 1.0 }) {
        fill(
            canvas, ovalPath(QRectF(QPointF(62 * s - 38, -36), QPointF(62 * s + 38, 20))), darkFur);
        fill(canvas, ovalPath(QRectF(QPointF(76 * s - 17, -23), QPointF(76 * s + 17, 7))), light);
        fill(canvas,
             ovalPath(QRectF(QPointF(84 * s - 25, -161), QPointF(84 * s + 25, -79))),
             darkFur);
        fill(canvas, circlePath(62 * s, -266, 34), darkFur);
        fill(canvas, circlePath(62 * s, -266, 18), light);
    }
    fill(canvas, oval(0, -92, 170, 180), fur);
    fill(canvas, oval(0, -84, 100, 112), light);
    fill(canvas, circlePath(0, -212, 84), fur);
    fill(canvas, oval(0, -190, 78, 60), light);
    fill(canvas, oval(0, -204, 26, 18), ink);
    QPainterPath mouth;
    mouth.moveTo(0, -196);
    mouth.lineTo(0, -184);
    mouth.moveTo(-14, -178);
    mouth.quadTo(0, -168, 14, -178);
    stroke(canvas, mouth, ink, 3.5);
    for (const double s : { -1.0, 1.0 }) {
        fill(canvas, circlePath(30 * s, -230, 8), rgb(0x3A2620));
        fill(canvas, circlePath(48 * s, -196, 13), rgb(0xF2A0A0, 0.5));
    }
    if (partner)
        fill(canvas, heartPath(0, -86, 62), rgb(0xD1364B));
    canvas.restore();
}

void box(QPainter &canvas, const PlushFrame &v, const QColor &colour)
{
    // The origin is the middle of the box's bottom edge, so the rattle rocks the box on the floor.
    canvas.save();
    canvas.translate(560, 800);
    canvas.rotate(degrees(v.rattle));
    // Painted before the body, which covers their inner ends.
    for (const double s : { -1.0, 1.0 }) {
        // Each flap hinges on a top corner and reaches 150, half the box's width. At flaps 0 the
        // two lie flat and meet in the middle; at 1 each has swung 2.5 radians, about 143 degrees,
        // up and outwards.
        canvas.save();
        canvas.translate(150 * s, -220);
        canvas.rotate(degrees(s < 0 ? -2.5 * v.flaps : kPi + 2.5 * v.flaps));
        fill(canvas,
             roundedPath(QRectF(QPointF(0, -9), QPointF(150, 9)), 8),
             mix(colour, rgb(0xFFFFFF), 0.25));
        canvas.restore();
    }
    shade(canvas,
          roundedPath(QRectF(QPointF(-150, -220), QPointF(150, 0)), 26),
          mix(colour, rgb(0xFFFFFF), 0.2),
          colour);
    for (int j = 0; j < 12; ++j) {
        const int row = j / 4;
        const int column = j % 4;
        fill(canvas,
             circlePath(74 * column - 110 + (row == 1 ? 37 : 0), 62 * row - 180, 9),
             rgb(0xFFFFFF, 0.3));
    }
    fill(canvas, rectPath(QRectF(QPointF(-18, -220), QPointF(18, 0))), rgb(0xFFF1C9));
    canvas.restore();
}

// The order sets the depth. The bear is left out until its flight starts, then follows the box and
// so passes in front of it.
void room(QPainter &canvas, const PlushFrame &v, const Stage &stage, const Shot &shot)
{
    shade(canvas,
          rectPath(QRectF(QPointF(-stage.bleedX, 700),
                          QPointF(1440 + stage.bleedX, 900 + stage.bleedY))),
          rgb(0xD9BFA9),
          rgb(0xC9AB95));
    fill(canvas, ovalPath(QRectF(QPointF(180, 716), QPointF(1260, 906))), rgb(0xF4E3EE));
    stroke(canvas, ovalPath(QRectF(QPointF(220, 730), QPointF(1220, 890))), rgb(0xB79AD6, 0.35), 8);
    box(canvas, v, boxColour(shot.partner));
    if (v.flight > 0)
        teddy(canvas, shot.partner, v.teddy.x(), v.teddy.y(), v.teddyScale, v.teddyTurn);
    actor(canvas,
          shot.avatar,
          v.ax,
          800,
          340,
          { .lift = v.hop.lift, .rot = v.lean, .sx = v.hop.sx, .sy = v.hop.sy });
}

void burst(QPainter &canvas, const PlushFrame &v)
{
    for (int i = 0; i < 26; ++i) {
        const PlushBurstItem item = plushBurstItem(i, v.T, false);
        if (!item.shown)
            continue;
        if (i % 2)
            sparkle(canvas, rgb(0xFFFFFF, item.opacity), item.place.x(), item.place.y(), 9);
        else
            fill(
                canvas, heartPath(item.place.x(), item.place.y(), 26), rgb(0xE8607D, item.opacity));
    }
}

} // namespace

PlushFrame plushFrame(double t, bool still, QSizeF)
{
    PlushFrame v;
    // A still takes T = 5.2, past the last ramp on T, which ends at 4.2, and M = 0 removes the
    // swaying. The zoom reads t itself, not T.
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.045 * inOut(span(t, 0, 6.2));
    const double T = v.T;
    // The second sine is an envelope: it is zero at 0.5 and 1.5 and strongest at 1, so the shaking
    // swells and dies away without a jolt.
    v.rattle = 0.05 * std::sin(26 * T) * std::sin(kPi * span(T, 0.5, 1.5)) * v.M;
    v.flaps = outBounce(span(T, 1.5, 2.1));
    const double s = span(T, 1.6, 2.9);
    const double c = outCubic(s);
    v.flight = s;
    // The bounce carries the bear down from 600 to 806 while the sine term lifts it in an arc.
    // That term is zero at both ends of c, so the flight starts at (560, 600) and rests at (930,
    // 806).
    v.teddy = QPointF(560 + 370 * c,
                      600 + 206 * outBounce(s) - 330 * std::sin(kPi * c) * (1 - 0.4 * s));
    v.teddyScale = 0.5 + 0.5 * c;
    // The turn starts at -5.2 radians and unwinds to 0, so the bear lands upright. The small sway
    // is faded in only from 3, after the flight has ended at 2.9.
    v.teddyTurn
        = 5.2 * outCubic(span(T, 1.6, 2.7)) - 5.2 + 0.05 * std::sin(3 * T) * v.M * span(T, 3, 3.4);
    v.ax = -220 + 470 * outBack(span(T, 0.2, 1));
    v.hop = jump(T, 2, { .height = 70 });
    v.lean = -0.04 * span(T, 0.6, 1.5) * (1 - span(T, 1.9, 2.1)) + 0.07 * inOut(span(T, 3.4, 4.2))
        + 0.015 * std::sin(1.5 * T) * v.M;
    return v;
}

PlushBurstItem plushBurstItem(int i, double T, bool still)
{
    // Each item starts after 1.55 plus its own random delay and lives for 2.6. Outside that time
    // the empty result tells burst to skip it.
    const double d = T - 1.55 - 0.3 * sceneRandom(i, 1);
    if (still || !(d > 0 && d <= 2.6))
        return {};
    // Angles spread around -kPi / 2, which is straight up because y grows downwards. The
    // exponential makes an item shoot out and slow towards its own reach, and 50 * d * d then
    // pulls it down, by 50 at d = 1 and 200 at d = 2.
    const double angle = -kPi / 2 + 2 * (sceneRandom(i, 2) - 0.5);
    const double distance = (1 - std::exp(-2.4 * d)) * (200 + 300 * sceneRandom(i, 3));
    return { true,
             { 560 + distance * std::cos(angle), 560 + distance * std::sin(angle) + 50 * d * d },
             1 - d / 2.6 };
}

void plush(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const PlushFrame v = plushFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xF8EADF), rgb(0xEBD9EA), rgb(0xDCC9E6) });
    {
        Stage stage(shot, v.zoom, 5.2);
        stage.layer([&] { wall(canvas, stage); }, 0.3);
        stage.layer([&] { room(canvas, v, stage, shot); }, 1);
        // The burst comes before the card, so hearts pass behind the message.
        if (!shot.still)
            burst(canvas, v);
        noteCard(shot,
                 QPointF(760, 262),
                 rgb(0x74556D),
                 span(v.T, 2.9, 3.5),
                 260,
                 820,
                 span(v.T, 3.4, 4.3),
                 { .edge = rgb(0xE3CFE6), .rot = -0.015 });
        stage.end();
    }
    vignette(shot, rgb(0x7A5A8A), 0.2);
}

} // namespace df::scenes
