// The picnic scene. Every value comes from the scene time, so any frame can be painted alone.

#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/picnic.h>
#include <functional>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a picnic in a meadow: a blanket unrolls, an actor walks in, six things pop up on the
// cloth, and a note card and butterflies follow. picnicFrame() computes the shared timings, and
// picnic() paints from the sky forward. Most of the action is in meadow(), which cuts the blanket
// to its unrolled shape and draws the things through item(). The kItems table, the frame's pops
// and the list of paint functions in meadow() share one index, so they must keep the same order.
constexpr double kPi = std::numbers::pi;
constexpr quint32 kStripe = 0xE8607D;
constexpr quint32 kButterflies[] = { 0xF2B84B, 0xE889A8, 0x8E8ADB };

// When a thing starts to pop up, in scene seconds, and where its foot stands.
struct Item
{
    double at, x, y;
};
// The index sets which thing is drawn and which lies in front, not when it appears: entry 4 is the
// first to show, at 1.3 s. The last, at 2.4, has settled by 2.85.
constexpr Item kItems[kPicnicItems] = {
    { 1.45, 640, 742 }, { 1.75, 800, 752 }, { 2.0, 930, 760 },
    { 2.2, 520, 770 },  { 1.3, 420, 720 },  { 2.4, 1050, 724 },
};

// An item's pop-in scale: it springs up from its foot with an overshoot in 0.45 s.
double pop(double T, double at)
{
    return outBack(span(T, at, at + 0.45));
}

// One picnic thing, drawn in its own coordinates with the origin at its foot.
void item(QPainter &canvas, double p, double x, double y, const std::function<void()> &paint)
{
    // Before its time a thing has scale 0 and is left out, shadow included. Written this way
    // round, the test also turns away a scale that is not a number.
    if (!(p > 0))
        return;
    canvas.save();
    // Moving before scaling keeps the foot fixed at (x, y) while the thing grows around it.
    canvas.translate(x, y);
    canvas.scale(p, p);
    fill(canvas, ovalPath(QRectF(QPointF(-50, -6), QPointF(50, 12))), rgb(0x6A3A44, 0.18));
    paint();
    canvas.restore();
}

void line(QPainter &canvas, QPointF a, QPointF b, const QColor &colour, double width)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    stroke(canvas, path, colour, width);
}

void basket(QPainter &canvas)
{
    shade(canvas,
          roundedPath(QRectF(QPointF(-70, -84), QPointF(70, 0)), 18),
          rgb(0xD9A871),
          rgb(0xBF8B58));
    for (int i = 0; i < 4; ++i)
        line(canvas, { -66, 18.0 * i - 66 }, { 66, 18.0 * i - 66 }, rgb(0xA77646, 0.5), 3);
    const QRectF box(QPointF(-52, -150), QPointF(52, -20));
    QPainterPath handle;
    // Without arcMoveTo the arc would be joined by a line from the path's start at (0, 0). The
    // sweep of -180 runs from the left end over the top to the right. Both ends lie at y = -85,
    // where the rim painted next covers them.
    handle.arcMoveTo(box, 180);
    handle.arcTo(box, 180, -180);
    stroke(canvas, handle, rgb(0xBF8B58), 10);
    fill(canvas, roundedPath(QRectF(QPointF(-76, -96), QPointF(76, -74)), 8), rgb(0xFFF3E4));
}

void drink(QPainter &canvas)
{
    fill(canvas, roundedPath(QRectF(QPointF(-28, -92), QPointF(28, 0)), 12), rgb(0xFFFFFF, 0.55));
    fill(canvas, roundedPath(QRectF(QPointF(-24, -66), QPointF(24, -4)), 10), rgb(0xF9DE7A));
    fill(canvas, circlePath(8, -42, 11), rgb(0xF7C948));
    line(canvas, { 6, -70 }, { 24, -122 }, rgb(kStripe), 5);
}

void cake(QPainter &canvas)
{
    fill(canvas, ovalPath(QRectF(QPointF(-56, -18), QPointF(56, 10))), rgb(0xFFFFFF));
    fill(canvas, polygonPath({ { -34, -12 }, { 30, -12 }, { 30, -56 } }), rgb(0xF7C8D0));
    fill(canvas,
         polygonPath({ { -34, -12 }, { 30, -56 }, { 30, -66 }, { -38, -18 } }),
         rgb(0xFFFFFF));
    fill(canvas, circlePath(22, -70, 8), rgb(0xD1364B));
}

void fruit(QPainter &canvas)
{
    fill(canvas, circlePath(-18, -20, 22), rgb(kStripe));
    fill(canvas, circlePath(18, -18, 20), rgb(0xF2B84B));
    fill(canvas, circlePath(0, -44, 18), rgb(0x8DCB8E));
}

// Shared by both cushions, so they differ just in colour and in the heart on the second.
QPainterPath cushionPath()
{
    return roundedPath(QRectF(QPointF(-74, -34), QPointF(74, 12)), 22);
}

void sky(QPainter &canvas, const PicnicFrame &v, const Stage &stage)
{
    glow(canvas, rgb(0xFFF1B0, 0.55), 1180, 150, 220);
    fill(canvas, circlePath(1180, 150, 60), rgb(0xFFF4C8));
    for (int i = 0; i < 4; ++i) {
        // Clouds drift right and wrap to the left. The span is 1700 plus both bleeds, so a cloud's
        // centre goes from 120 beyond the left edge to 140 beyond the right one before it jumps.
        const double x
            = floorMod(430 * i + 10 * v.T * v.M, 1700 + 2 * stage.bleedX) - stage.bleedX - 120;
        cloud(canvas, rgb(0xFFFFFF, 0.85), x, 110 + 80 * (i % 2), 1 + 0.3 * (i % 3));
    }
}

void tree(QPainter &canvas, const PicnicFrame &v)
{
    QPainterPath trunk;
    trunk.moveTo(1150, 660);
    trunk.quadTo(1170, 480, 1140, 330);
    trunk.lineTo(1210, 330);
    trunk.quadTo(1190, 480, 1230, 660);
    trunk.closeSubpath();
    shade(canvas, trunk, rgb(0x9A7257), rgb(0x7E5B46));
    // Nine circles on a flattened ring form the crown's outline, each swaying by up to 5 in its
    // own phase. The larger circle after them covers the middle.
    for (int i = 0; i < 9; ++i) {
        const double a = 2 * kPi * i / 9;
        fill(canvas,
             circlePath(1175 + 150 * std::cos(a) + 5 * std::sin(i + 1.1 * v.T * v.M),
                        260 + 95 * std::sin(a),
                        120),
             rgb(i % 2 ? 0x79B273 : 0x86BD7C));
    }
    fill(canvas, circlePath(1175, 250, 150), rgb(0x8FC784));
}

void meadow(QPainter &canvas, const PicnicFrame &v, const Stage &stage, const Shot &shot)
{
    shade(canvas,
          rectPath(QRectF(QPointF(-stage.bleedX, 640),
                          QPointF(1440 + stage.bleedX, 900 + stage.bleedY))),
          rgb(0xA9D39A),
          rgb(0x8CC084));
    soft(canvas, ovalPath(QRectF(QPointF(880, 650), QPointF(1500, 770))), rgb(0x4E7A4A, 0.2), 20);

    // The blanket as far as it has unrolled: each of its parts cut to that shape, so the kit
    // fills them without a clip.
    const QPainterPath blanket
        = polygonPath({ { 300, 800 }, { 410, 690 }, { 110 + v.d, 690 }, { v.d, 800 } });
    // Takes each part's overlap with the blanket, so shapes may be drawn too large. Stripes that
    // start beyond the right edge give an empty overlap.
    const auto onBlanket = [&](const QPainterPath &part, const QColor &colour) {
        fill(canvas, part.intersected(blanket), colour);
    };
    onBlanket(rectPath(QRectF(QPointF(200, 650), QPointF(1300, 850))), rgb(0xFFF8F0));
    // Stripes are 40 wide and 80 apart, with the same slant as the blanket's sides: 110 across for
    // 110 up. The flat bands below cross them at a lower opacity, which makes the checks.
    for (int i = 0; i < 14; ++i) {
        const double s = 80 * i;
        onBlanket(
            polygonPath({ { 300 + s, 800 }, { 410 + s, 690 }, { 450 + s, 690 }, { 340 + s, 800 } }),
            rgb(kStripe, 0.75));
    }
    for (int j = 0; j < 3; ++j)
        onBlanket(rectPath(QRectF(QPointF(200, 700 + 38 * j), QPointF(1300, 719 + 38 * j))),
                  rgb(kStripe, 0.4));

    // The rest of the roll sits on the moving edge. That edge runs from v.d at y = 800 to v.d +
    // 110 at y = 690, so its middle is v.d + 55 at y = 745. At v.u = 1 nothing is left to unroll.
    if (v.u < 1) {
        fill(canvas, ovalPath(QRectF(v.d + 55 - 30, 745 - 62, 60, 124)), rgb(0xF3D6CF));
        fill(canvas, ovalPath(QRectF(v.d + 55 - 13, 745 - 30, 26, 60)), rgb(0xE8A3A8));
    }

    // Must follow the order of kItems. The functions hold references to canvas and shot, which is
    // fine as they are called just below and not kept.
    const std::function<void()> paints[kPicnicItems] = {
        [&] { basket(canvas); },
        [&] { drink(canvas); },
        [&] { cake(canvas); },
        [&] { fruit(canvas); },
        [&] { shade(canvas, cushionPath(), rgb(0xB79AD6), rgb(0x9C7EC2)); },
        [&] {
            shade(canvas, cushionPath(), rgb(0xF2C46B), rgb(0xE0AC4E));
            if (shot.partner)
                fill(canvas, heartPath(0, -12, 30), rgb(0xD1364B));
        },
    };
    for (int i = 0; i < kPicnicItems; ++i)
        item(canvas, v.pops[i], kItems[i].x, kItems[i].y, paints[i]);

    const Jump hop = jump(v.T, 3.5, { .height = 60 });
    // Steps shrink as the walk nears its end and stop at 1, so they are over before the hop at 3.5
    // s.
    const double bounce = v.walk < 1 ? 16 * std::abs(std::sin(13 * v.T)) * (1 - v.walk) : 0;
    actor(canvas,
          shot.avatar,
          v.ax,
          716,
          320,
          { .lift = hop.lift - bounce,
            .light = rgb(0xFFF1B0),
            .lightAmt = 0.2,
            .lightAt = QPointF(160, -280),
            .rot = 0.02 * std::sin(1.5 * v.T) * v.M,
            .sx = hop.sx,
            .sy = hop.sy });
}

void butterflies(QPainter &canvas, const PicnicFrame &v)
{
    for (int i = 0; i < 3; ++i) {
        const double s = std::sin(2 * i + 0.8 * v.T);
        const double c = std::cos(1.1 * v.T + i);
        const double f = std::abs(std::sin(i + 14 * v.T));
        for (const int side : { -1, 1 }) {
            // The centre moves out by 9 * f while the width grows by 18 * f, so the inner edge
            // stays 1.5 past the body's line. With f = 1 the right wing spans -1.5 to 19.5; with f
            // = 0 it is a sliver from -1.5 to 1.5.
            const QPointF centre(300 + 420 * i + 120 * s + 9 * side * f, 520 + 60 * c);
            const double w = 3 + 18 * f;
            fill(canvas,
                 ovalPath(QRectF(centre - QPointF(w / 2, 11), QSizeF(w, 22))),
                 rgb(kButterflies[i], 0.9));
        }
    }
}

} // namespace

PicnicFrame picnicFrame(double t, bool still, QSizeF)
{
    PicnicFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.2));
    v.u = outCubic(span(v.T, 0.35, 1.35));
    // The blanket's lower right corner, from 330 to 1120. As its lower left corner is fixed at
    // 300, a strip 30 wide is there from the start.
    v.d = 330 + 790 * v.u;
    v.walk = outCubic(span(v.T, 0.7, 1.6));
    // From -200, off the left side, to 420. The walk starts 0.35 s after the blanket does.
    v.ax = 620 * v.walk - 200;
    for (int i = 0; i < kPicnicItems; ++i)
        v.pops[i] = pop(v.T, kItems[i].at);
    return v;
}

void picnic(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const PicnicFrame v = picnicFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xCFEBF6), rgb(0xEAF4E2), rgb(0xF6F0CF) });
    {
        Stage stage(shot, v.zoom, 5.2);
        stage.layer([&] { sky(canvas, v, stage); }, 0.1);
        stage.layer([&] { fill(canvas, hills(stage, 590, 80, 0.004, 1.2), rgb(0xBFDFB0)); }, 0.3);
        stage.layer([&] { tree(canvas, v); }, 0.6);
        stage.layer([&] { meadow(canvas, v, stage, shot); }, 1);
        noteCard(shot,
                 QPointF(700, 300),
                 rgb(0x516347),
                 span(v.T, 2.7, 3.3),
                 260,
                 820,
                 span(v.T, 3.2, 4.1),
                 { .edge = rgb(kStripe, 0.5), .rot = 0.014 });
        // Painted outside the layers and after the card, so the butterflies pass in front of it.
        if (!shot.still)
            butterflies(canvas, v);
        stage.end();
    }
    vignette(shot, rgb(0x5E8A52), 0.16);
}

} // namespace df::scenes
