// The bubbles scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <df_motion/kit/group_layer.h>
#include <df_scenes/bubbles.h>
#include <numbers>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr quint32 kWand = 0xB58AD6;

// Whether a bubble of radius `r` round the canvas's origin lands on none of the pixels a raster
// canvas can reach. Its body, smoothed half a pixel past `r`, its rim's stroke and its highlight
// keep within the rim's width past `r`; smoothed edges within a pixel or two past that. Any other
// canvas (a recorder) gets every bubble, so each stays checkable.
bool bubbleUnseen(const QPainter &canvas, double r)
{
    const QPaintEngine *engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const double reach = r + std::max(2.0, 0.045 * r);
    const QRectF square(-reach, -reach, 2 * reach, 2 * reach);
    return !canvas.deviceTransform()
                .mapRect(square)
                .adjusted(-2, -2, 2, 2)
                .intersects(QRectF(kit::reachablePixels(canvas)));
}

// One soap bubble: a clear body with a milky edge, a rainbow rim, a highlight and a glint.
void bubble(QPainter &canvas, double x, double y, double r, double wobble, double alpha = 1)
{
    if (!(r > 0) || !(alpha > 0) || !allFinite({ x, y, r, wobble, alpha }))
        return;
    canvas.save();
    canvas.translate(x, y);
    canvas.scale(1 + wobble, 1 - wobble);
    // A field's bubbles rise from below the window to above it: those out of sight would still
    // have their rim and highlight outlined, only for nothing of them to land.
    if (bubbleUnseen(canvas, r)) {
        canvas.restore();
        return;
    }

    lightDisc(
        canvas, QPointF(0, 0), r, rgb(0xFFFFFF, alpha), { { 0, 0 }, { 0.72, 0.04 }, { 1, 0.34 } });

    const double rim = r - std::max(1.5, 0.02 * r);
    stroke(canvas, circlePath(0, 0, rim), bubbleRim(0.7 * alpha), std::max(2.0, 0.045 * r));

    const double h = 0.84 * r;
    const QRectF box(-h, -h, 2 * h, 2 * h);
    QPainterPath highlight;
    highlight.arcMoveTo(box, -degrees(-2.5));
    highlight.arcTo(box, -degrees(-2.5), -degrees(0.8));
    stroke(canvas, highlight, rgb(0xFFFFFF, 0.85 * alpha), std::max(2.0, 0.06 * r));

    fill(canvas, circlePath(0.42 * r, 0.46 * r, 0.07 * r), rgb(0xFFFFFF, 0.6 * alpha));
    canvas.restore();
}

// One drifting population of bubbles, rising and wrapping from below the bottom to above the top.
void field(QPainter &canvas,
           const BubblesFrame &v,
           const Stage &stage,
           int count,
           double size,
           int k,
           double alpha)
{
    const double fade = span(v.T, 0, 0.8);
    for (int i = 0; i < count; ++i) {
        const double r0 = sceneRandom(i, k);
        const double r1 = sceneRandom(i, k + 1);
        const double r2 = sceneRandom(i, k + 2);
        const double r3 = sceneRandom(i, k + 3);
        const double u = floorMod((0.05 + 0.06 * r0) * v.T * v.M + r1, 1);
        const double x = -stage.bleedX + r2 * (1440 + 2 * stage.bleedX) + 40 * std::sin(7 * u + i);
        const double y = 1000 + stage.bleedY - u * (1200 + 2 * stage.bleedY);
        bubble(canvas, x, y, size * (0.5 + r3), 0.04 * std::sin(i + 3 * v.T * v.M), alpha * fade);
    }
}

void beams(QPainter &canvas, const BubblesFrame &v, const Stage &stage)
{
    const double top = -stage.bleedY;
    const double bottom = 900 + stage.bleedY;
    std::array<Filled, 7> shafts;
    for (int i = 0; i < 7; ++i) {
        const double c = 100 + 220 * i + 30 * std::sin(i + 0.3 * v.T * v.M);
        shafts[size_t(i)]
            = { polygonPath(
                    { { c - 30, top }, { c + 30, top }, { c + 240, bottom }, { c - 20, bottom } }),
                rgb(0xFFFFFF, 0.1) };
    }
    fillEach(canvas, shafts);
}

void bigBubble(QPainter &canvas, const BubblesFrame &v, const Shot &shot)
{
    const bool popped = v.pop > 0;
    if (v.inside > 0) {
        // The card and its words, and once it has popped its shadow's reach: the group draws
        // nothing beyond. Before, the card casts no shadow, and a layer twice its size would be
        // cleared and laid on for nothing; its edge's smoothed pixels are held by a margin.
        const QTransform onCard = QTransform()
                                      .translate(v.x, v.y)
                                      .rotateRadians(v.cardTilt)
                                      .scale(v.cardScale, v.cardScale);
        const QRectF reach = popped
            ? onCard.mapRect(QRectF(-520, -245, 1040, 490))
            : onCard.mapRect(QRectF(-400, -125, 800, 250)).adjusted(-2, -2, 2, 2);
        kit::paintGroup(canvas, v.cardOpacity, reach, [&](QPainter &group) {
            const Shot inLayer { group,       shot.size, shot.t,       shot.title, shot.detail,
                                 shot.avatar, shot.cast, shot.partner, shot.still, shot.font };
            paper(group,
                  QPointF(v.x, v.y),
                  800,
                  250,
                  { .edge = rgb(0xCFE2EA),
                    .rot = v.cardTilt,
                    .scale = v.cardScale,
                    .shadow = popped ? 0.26 : 0 });
            words(inLayer,
                  QPointF(v.x, v.y),
                  rgb(0x365E72),
                  710,
                  200,
                  1,
                  { .rot = v.cardTilt, .scale = v.cardScale });
        });
    }
    if (!popped) {
        bubble(canvas, v.x, v.y, 26 + 346 * v.grow, 0.035 * v.grow * std::sin(4.5 * v.T * v.M));
        return;
    }
    if (shot.still)
        return;
    const double p = v.pop;
    for (int i = 0; i < 30; ++i) {
        const double d = 372 + outCubic(p) * (150 + 190 * sceneRandom(i, 14));
        const double angle = 2 * kPi * i / 30 + sceneRandom(i, 13);
        const double px = 790 + d * std::cos(angle);
        const double py = 370 + 0.82 * d * std::sin(angle) + 90 * p * p;
        if (i % 2)
            bubble(canvas, px, py, 16 * (1 - 0.6 * p), 0, 1 - p);
        else
            sparkle(canvas, rgb(0xFFFFFF), px, py, 13 * (1 - p));
    }
    // Qt strokes a pen of width 0 as a hairline, so the spent rim draws nothing.
    const double width = 6 * (1 - p);
    if (width > 0)
        stroke(canvas, circlePath(790, 370, 372 + 80 * p), rgb(0xFFFFFF, 0.6 * (1 - p)), width);
}

void blower(QPainter &canvas, const BubblesFrame &v, const Shot &shot)
{
    const Jump hop = jump(v.T, 3.2, { .height = 80 });
    actor(canvas,
          shot.avatar,
          v.ax,
          810,
          340,
          { .lift = hop.lift, .rot = v.lean, .sx = hop.sx, .sy = hop.sy });

    // The wand shows also without a picture holding it.
    const double lift = hop.lift;
    QPainterPath stick;
    stick.moveTo(v.ax + 96, 640 + lift);
    stick.lineTo(v.ax + 150, 580 + lift);
    stroke(canvas, stick, rgb(kWand), 7);
    stroke(canvas, circlePath(v.ax + 168, 560 + lift, 26), rgb(kWand), 7);

    if (shot.still || v.T < 2.8)
        return;
    for (int i = 0; i < 9; ++i) {
        const double m = floorMod(i / 9.0 + 0.5 * (v.T - 2.8), 1);
        bubble(canvas,
               v.ax + 180 + 380 * m,
               550 + lift - 330 * m + 26 * std::sin(9 * m + i),
               10 + 26 * m,
               0,
               1 - m);
    }
}

} // namespace

BubblesFrame bubblesFrame(double t, bool still, QSizeF)
{
    BubblesFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.2));
    v.a = inOut(span(v.T, 1, 2.7));
    v.grow = outCubic(span(v.T, 0.8, 2.6));
    v.inside = span(v.T, 1.6, 2.6);
    v.pop = span(v.T, 3.05, 3.5);
    v.x = 430 + 360 * v.a;
    v.y = 560 - 190 * v.a + 10 * std::sin(1.8 * v.T) * v.M;
    const bool popped = v.pop > 0;
    v.cardScale = popped ? 0.78 + 0.22 * outBack(v.pop) : 0.15 + 0.63 * v.inside;
    v.cardTilt = popped ? -0.012 : 0.03 * std::sin(1.4 * v.T) * v.M;
    v.cardOpacity = popped ? 1 : 0.55 + 0.2 * v.inside;
    v.ax = -200 + 450 * outBack(span(v.T, 0.15, 0.9));
    v.lean = 0.05 * std::sin(kPi * span(v.T, 0.8, 2.4)) + 0.015 * std::sin(1.5 * v.T) * v.M;
    return v;
}

QConicalGradient bubbleRim(double opacity)
{
    // Qt's sweep turns the other way, so the stops are mirrored.
    QConicalGradient sweep(QPointF(0, 0), 0);
    const quint32 colours[] = { 0xFF9EC7, 0xFFE08A, 0x8EE6C8, 0x8EB8FF, 0xD59EFF, 0xFF9EC7 };
    for (int i = 0; i < 6; ++i)
        sweep.setColorAt(1 - 0.2 * i, rgb(colours[i], opacity));
    return sweep;
}

void bubbles(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const BubblesFrame v = bubblesFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xCFF1EE), rgb(0xCFE2F3), rgb(0xDDD3F0) });
    {
        Stage stage(shot, v.zoom, 5.2);
        stage.layer([&] { beams(canvas, v, stage); }, 0.1);
        stage.layer([&] { field(canvas, v, stage, 20, 22, 1, 0.7); }, 0.3);
        stage.layer([&] { field(canvas, v, stage, 14, 44, 7, 0.85); }, 0.6);
        bigBubble(canvas, v, shot);
        stage.layer([&] { blower(canvas, v, shot); }, 1);
        stage.layer([&] { field(canvas, v, stage, 5, 120, 21, 0.5); }, 1.5);
        stage.end();
    }
    vignette(shot, rgb(0x5E7FA6), 0.2);
}

} // namespace df::scenes
