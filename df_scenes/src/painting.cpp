// The painting scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_motion/kit/group_layer.h>
#include <df_scenes/painting.h>

namespace df::scenes {

namespace {

// Paints a studio in which an actor slides in, brushes five bands of colour across a canvas and
// hops, after which a label with the words appears over it. paintingFrame() turns the time into
// band lengths, drip lengths and the brush's place; painting() then paints sky, wall, studio and
// label from back to front. bandPath() ties the two together, since the brush is placed on the
// same curve that studio() paints. The five paints are shared by the splashes, bands, drips and
// palette.
constexpr quint32 kPaints[5] = { 0xF7B8A0, 0xF2C46B, 0xE889A8, 0xA99ADB, 0x8ACBC0 };
const QRectF kCanvas(QPointF(420, 96), QPointF(1280, 596));
constexpr double kLegs[3][2] = { { 560, 480 }, { 1140, 1220 }, { 850, 850 } };

// Band j's wavy centre line across the canvas, left to right for even j.
QPainterPath bandPath(int j)
{
    // Centre lines lie 96 apart while studio() strokes them 118 wide, so neighbours overlap by 22
    // and leave no bare canvas between them. Eight steps of 117.5 make 940, the whole way from 380
    // to 1320, with both ends outside kCanvas.
    const double y = 156 + 96 * j;
    const double x0 = j % 2 == 0 ? 380 : 1320;
    const double dir = j % 2 == 0 ? 1 : -1;
    QPainterPath path(QPointF(x0, y));
    for (int k = 1; k <= 8; ++k) {
        const double x = x0 + dir * k * 117.5;
        const bool odd = k % 2 == 1;
        path.quadTo(x - dir * 50, odd ? y + 26 : y - 26, x, odd ? y - 8 : y + 8);
    }
    return path;
}

// The studio's floor, opaque, over the lower window.
QRectF floorRect(const Stage &stage)
{
    return QRectF(QPointF(-stage.bleedX, 720), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

void wall(QPainter &canvas, const PaintingFrame &v, const Stage &stage)
{
    fill(canvas,
         polygonPath({ { 60, -stage.bleedY }, { 360, -stage.bleedY }, { 560, 900 }, { 180, 900 } }),
         rgb(0xFFFFFF, 0.25));
    for (int i = 0; i < 9; ++i) {
        // Splashes start 0.28 s apart and take 0.25 s. The scale p acts on the dots' distances as
        // well as their radii, so a splash bursts out of its centre.
        const double p = outBack(span(v.T, 1 + 0.28 * i, 1.25 + 0.28 * i));
        if (!(p > 0))
            continue;
        // Odd splashes are moved 1000 to the right, which spreads them over both sides of the
        // easel.
        const QPointF centre(60 + 320 * sceneRandom(i, 1) + (i % 2 ? 1000 : 0),
                             120 + 480 * sceneRandom(i, 2));
        for (int j = 0; j < 5; ++j) {
            const double a = 1.4 * j + i;
            fill(canvas,
                 circlePath(centre.x() + 24 * std::cos(a) * p,
                            centre.y() + 20 * std::sin(a) * p,
                            (8 + 14 * sceneRandom(5 * i + j, 3)) * p),
                 rgb(kPaints[i % 5], 0.7));
        }
    }
}

void brush(QPainter &canvas, const PaintingFrame &v)
{
    canvas.save();
    // The origin becomes the point where the brush touches the canvas. The turn of about -0.7
    // radians swings the handle, drawn straight down, towards the lower right.
    canvas.translate(v.tip);
    canvas.rotate(degrees(0.1 * std::sin(9 * v.T) * v.M - 0.7));
    stroke(canvas, segment({ 0, 0 }, { 0, 230 }), rgb(0x8A6044), 14);
    fill(canvas, roundedPath(QRectF(QPointF(-16, 6), QPointF(16, 50)), 4), rgb(0xC9CDD3));
    QPainterPath bristles(QPointF(-18, 8));
    bristles.quadTo(0, -58, 18, 8);
    bristles.closeSubpath();
    fill(canvas, bristles, rgb(0xF7E3C8));
    canvas.restore();
}

void studio(QPainter &canvas, const PaintingFrame &v, const Stage &stage, const Shot &shot)
{
    shade(canvas, rectPath(floorRect(stage)), rgb(0xD9BFA9), rgb(0xC9A995));
    for (const auto &leg : kLegs)
        stroke(canvas, segment({ leg[0], 80 }, { leg[1], 830 }), rgb(0xA97A52), 16);
    fill(canvas, rectPath(QRectF(QPointF(440, 596), QPointF(1260, 618))), rgb(0x9A6A46));
    soft(canvas, roundedPath(kCanvas.translated(0, 12), 8), rgb(0x5A3A3A, 0.22), 16);
    fill(canvas, roundedPath(kCanvas, 8), rgb(0xFFFDF8));

    canvas.save();
    QPainterPath inside;
    inside.addRoundedRect(kCanvas.adjusted(14, 14, -14, -14), 4, 4);
    // Bands start and end beyond the canvas, so this clip trims them to a margin of 14 inside its
    // edge. It is lifted before the drips, which may run down over the ledge.
    canvas.setClipPath(inside, Qt::IntersectClip);
    for (int j = 0; j < 5; ++j) {
        if (!(v.bands[j] > 0))
            continue;
        const QPainterPath painted = trim(bandPath(j), v.bands[j]);
        stroke(canvas, painted, rgb(kPaints[j], 0.85), 118);
        stroke(canvas, painted.translated(0, -30), rgb(0xFFFFFF, 0.22), 16);
    }
    canvas.restore();

    for (int k = 0; k < 9; ++k) {
        const QColor colour = rgb(kPaints[k % 2 == 0 ? 4 : 3], 0.85);
        const QPointF top(460 + 96 * k, 580);
        // Before it runs a drip is the round dot a line without length would leave, drawn as
        // a dot so it does not hang on how a pen treats such a line.
        if (v.drips[k] > 0)
            stroke(canvas, segment(top, top + QPointF(0, v.drips[k])), colour, 9);
        else
            fill(canvas, circlePath(top.x(), top.y(), 4.5), colour);
    }

    actor(canvas,
          shot.avatar,
          v.ax,
          820,
          340,
          { .lift = v.hop.lift, .rot = v.rot, .sx = v.hop.sx, .sy = v.hop.sy });
    // paintingFrame() sets brushBand just while a band is partly painted; otherwise it keeps the
    // value the struct starts with.
    if (v.brushBand >= 0)
        brush(canvas, v);

    fill(canvas, ovalPath(QRectF(QPointF(1210, 800), QPointF(1420, 870))), rgb(0xE9D2B4));
    for (int l = 0; l < 5; ++l)
        fill(canvas, circlePath(1250 + 34 * l, 826 + (l % 2 ? 14 : 0), 13), rgb(kPaints[l]));
}

} // namespace

PaintingFrame paintingFrame(double t, bool still, QSizeF)
{
    PaintingFrame v;
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.4));
    const double T = v.T;
    for (int j = 0; j < 5; ++j) {
        // A band takes 0.6 s and the next starts after 0.46 s, so two overlap for 0.14 s. At T =
        // 1.2 band 0 is at 0.83 of its time and band 1 at 0.07; the loop reaches band 1 last, so
        // the brush is there.
        v.bands[j] = inOut(span(T, 0.7 + 0.46 * j, 1.3 + 0.46 * j));
        // The later band in progress holds the brush.
        if (v.bands[j] > 0 && v.bands[j] < 1) {
            v.brushBand = j;
            v.tip = along(bandPath(j), v.bands[j]).position;
        }
    }
    for (int k = 0; k < 9; ++k) {
        // Drips start at different times but stop together at 4.6 s. With both random values at
        // 0.5, one starts at 3.0, is 21.5 long at 3.8 and ends at 43.
        const double d = 2.4 + 1.2 * sceneRandom(k, 4);
        v.drips[k] = span(T, d, 4.6) * (20 + 46 * sceneRandom(k, 5));
    }
    // How busy the actor is: it grows from 0.7 to 3.1 s and is gone by 3.3. It scales the bobbing
    // and rocking below, so both fade out before the hop at 4.5.
    v.w = span(T, 0.7, 3.1) * (1 - span(T, 3.1, 3.3));
    v.ax = lerp(-220, 230, outBack(span(T, 0.15, 0.8)));
    v.hop = jump(T, 4.5, { .height = 80 });
    v.hop.lift -= 6 * std::abs(std::sin(9 * T)) * v.w * v.M;
    v.rot = 0.03 * std::sin(4.5 * T) * v.w * v.M;
    v.label = span(T, 3.0, 3.5);
    v.reveal = span(T, 3.3, 4.3);
    return v;
}

void painting(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const PaintingFrame v = paintingFrame(shot.t, shot.still, shot.size);
    // Taken before the Stage exists, so the backdrop can later be painted in the coordinates the
    // caller set up.
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.4);
        // The floor is laid over the sky and the wall's light below it (no camera moves the
        // layers off the stage).
        const QRect underFloor = pixelsInside(canvas, floorRect(stage));
        canvas.save();
        // The floor's pixels are measured under the stage's transform, where the floor will be
        // painted, and the sky under the caller's. The restore brings the stage's transform back
        // for the layers.
        canvas.setWorldTransform(outside);
        backdrop(shot, { rgb(0xFFF6E6), rgb(0xF3E3DC), rgb(0xE6D3D6) }, {}, underFloor);
        canvas.restore();
        stage.layer([&] { wall(canvas, v, stage); }, 0.4);
        stage.layer([&] { studio(canvas, v, stage, shot); }, 1);
        if (v.label > 0) {
            // The label and a margin past its slight turn: the group draws nothing beyond.
            const QRectF reach(QPointF(850 - 345 - 24, 346 - 125 - 24),
                               QPointF(850 + 345 + 24, 346 + 125 + 24));
            // The reach is half of the paper's 690 by 250 plus 24 on each side. Change it along
            // with the paper's size, or the label's edges are cut off.
            kit::paintGroup(canvas, v.label, reach, [&](QPainter &group) {
                paper(group,
                      QPointF(850, 346),
                      690,
                      250,
                      { .color = rgb(0xFFFDF8), .radius = 120, .rot = -0.01, .shadow = 0 });
            });
            words(shot, QPointF(850, 346), rgb(0x624C65), 610, 210, v.reveal, { .rot = -0.01 });
        }
        stage.end();
    }
    vignette(shot, rgb(0x7A5A52), 0.2);
}

} // namespace df::scenes
