// The tree scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_motion/kit/path_measure.h>
#include <df_scenes/tree.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a seed that drops, is watered and grows into a tree with leaves and blossoms, after which
// a sign with the words comes down. treeFrame() works out the moving values for one time, and the
// helpers paint from them without keeping state. The trunk curve is the shared base: branch tips
// are measured from it, limbs run from it to those tips, and the crown is scattered around the
// tips, so all of them must use the same sway. Layers go from the sun through the hills to the
// garden, then the sign and falling petals.
constexpr double kPi = std::numbers::pi;

// A limb as offsets from a point on the trunk. The tip lies direction * reach across and rise
// down, so a negative rise points up. The direction also scales: -0.3 with reach 120 gives 36 to
// the left.
struct Branch
{
    double place; // along the trunk, 0..1
    double direction;
    double reach;
    double rise;
};

// treeFrame() and branches() read this table by the same index, and both they and crown() count on
// six entries. The order also sets which limb grows first.
constexpr Branch kBranches[6] = {
    { 0.55, -1.0, 210, -60 }, { 0.62, 1.0, 230, -80 },  { 0.8, -1.0, 170, -150 },
    { 0.86, 1.0, 190, -160 }, { 1.0, -0.3, 120, -210 }, { 1.0, 0.45, 130, -200 },
};

constexpr quint32 kLeaves[4] = { 0x86BD7C, 0x79B273, 0x9ACB8A, 0x6FA868 };

const QColor kBark = rgb(0x8A6044);

void sun(QPainter &canvas, const TreeFrame &v)
{
    glow(canvas, rgb(0xFFEBA8, 0.55), 1120, v.sunY, 240);
    fill(canvas, circlePath(1120, v.sunY, 64), rgb(0xFFF4CF));
}

// The ridge is highest at x = 560, where 772 - 34 = 738. The trunk's root is there at 742, just
// below the surface.
void ground(QPainter &canvas, const Stage &stage)
{
    QPainterPath path(QPointF(-stage.bleedX, 900 + stage.bleedY));
    for (double x = -stage.bleedX; x <= 1440 + stage.bleedX; x += 24) {
        const double d = (x - 560) / 520;
        path.lineTo(x, 772 - 34 * std::exp(-d * d));
    }
    path.lineTo(1440 + stage.bleedX, 900 + stage.bleedY);
    path.closeSubpath();
    shade(canvas, path, rgb(0xA4CC93), rgb(0x86B67C));
}

void branches(QPainter &canvas, const TreeFrame &v, const QPainterPath &trunk)
{
    for (int j = 0; j < 6; ++j) {
        // Limbs start 0.16 apart: the first grows from 1.6 to 2.5, the last from 2.4 to 3.3.
        const double m = inOut(span(v.T, 1.6 + 0.16 * j, 2.5 + 0.16 * j));
        if (m <= 0)
            continue;
        const Branch &b = kBranches[j];
        const QPointF P = along(trunk, b.place).position;
        QPainterPath limb(P);
        // The control point is halfway across but only a fifth of the way up, so a limb leaves the
        // trunk rather flat and then bends upwards.
        limb.quadTo(P.x() + 0.5 * b.direction * b.reach,
                    P.y() + 0.2 * b.rise,
                    v.tips[j].x(),
                    v.tips[j].y());
        stroke(canvas, trim(limb, m), kBark, 14);
    }
}

void crown(QPainter &canvas, const TreeFrame &v, bool partner)
{
    for (int k = 0; k < 150; ++k) {
        // Both ends of the span use the same random draw, so each leaf takes 0.5 to open, starting
        // somewhere between 2.2 and 3.5.
        const double o
            = outBack(span(v.T, 2.2 + 1.3 * sceneRandom(k, 3), 2.7 + 1.3 * sceneRandom(k, 3)));
        if (o <= 0)
            continue;
        const double a = 2 * kPi * sceneRandom(k, 1);
        // The square root spreads the leaves evenly over the disc; a plain random radius would
        // crowd them at the centre.
        const double q = 150 * std::sqrt(sceneRandom(k, 2));
        const QPointF tip = v.tips[k % 6];
        canvas.save();
        // The tip already carries the sway; the extra half makes the leaves swing further than the
        // limbs.
        canvas.translate(tip.x() + 1.15 * q * std::cos(a) + 0.5 * v.sway,
                         tip.y() + 0.8 * q * std::sin(a) - 20);
        // With v.M at 0 each leaf keeps a tilt of its own from k but stops fluttering.
        canvas.rotate(degrees(a + 0.15 * std::sin(k + 1.6 * v.T * v.M)));
        fill(canvas, ovalPath(QRectF(-31 * o, -20 * o, 62 * o, 40 * o)), rgb(kLeaves[k % 4]));
        canvas.restore();
    }
    for (int k = 0; k < 26; ++k) {
        const double b = 3.4 + 0.9 * sceneRandom(k, 6);
        const double o = outBack(span(v.T, b, b + 0.4));
        if (o <= 0)
            continue;
        const double a = 2 * kPi * sceneRandom(k, 4);
        const double q = 140 * std::sqrt(sceneRandom(k, 5));
        const QPointF tip = v.tips[k % 6];
        const QPointF c(tip.x() + 1.1 * q * std::cos(a) + 0.5 * v.sway,
                        tip.y() + 0.75 * q * std::sin(a) - 20);
        if (partner) {
            fill(canvas, heartPath(c.x(), c.y(), 30 * o), rgb(0xD1364B));
            continue;
        }
        // Five petals at steps of 1.257 radians come to about one full turn.
        for (int l = 0; l < 5; ++l) {
            fill(canvas,
                 circlePath(c.x() + 9 * o * std::cos(1.257 * l),
                            c.y() + 9 * o * std::sin(1.257 * l),
                            8 * o),
                 rgb(0xFBD3DE));
        }
        fill(canvas, circlePath(c.x(), c.y(), 5 * o), rgb(0xF2C46B));
    }
}

void wateringCan(QPainter &canvas, const TreeFrame &v)
{
    canvas.save();
    // Hung on v.ax and the hop's lift, so the can travels and jumps with the avatar.
    canvas.translate(v.ax + 130, 610 + v.hop.lift);
    canvas.rotate(degrees(0.5 * v.pour));
    fill(canvas, roundedPath(QRectF(QPointF(-34, -30), QPointF(34, 26)), 10), rgb(0x6FB7A8));
    QPainterPath spout(QPointF(30, -10));
    spout.lineTo(78, -34);
    stroke(canvas, spout, rgb(0x6FB7A8), 10);
    QPainterPath handle;
    const QRectF box(QPointF(-66, -30), QPointF(-16, 20));
    // Qt counts arc angles the other way round: this runs clockwise on screen from the bottom
    // over the can's outer side to the top.
    handle.arcMoveTo(box, -90);
    handle.arcTo(box, -90, -180);
    stroke(canvas, handle, rgb(0x5FA898), 8);
    canvas.restore();
}

void water(QPainter &canvas, const TreeFrame &v)
{
    for (int k = 0; k < 12; ++k) {
        // Twelve drops spaced evenly through one cycle, each wrapping from the end back to the
        // spout, make an unbroken stream.
        const double p = floorMod(k / 12.0 + 1.6 * v.T, 1);
        fill(canvas,
             circlePath(v.ax + 200 + 130 * p, v.hop.lift + 600 + 150 * p * p + 20 * v.pour, 5),
             rgb(0x8FD0E8, std::clamp((1 - 0.5 * p) * v.pour, 0.0, 1.0)));
    }
}

// The order is the depth: the trunk grows over the seed, the crown hides the limbs' ends, and the
// avatar stands before the tree with the can and water in front.
void garden(QPainter &canvas, const TreeFrame &v, const Stage &stage, const Shot &shot)
{
    ground(canvas, stage);
    fill(canvas, ovalPath(QRectF(560 - 75, 750 - 17, 150, 34)), rgb(0x8A6A4E));
    if (v.seed)
        fill(canvas, ovalPath(QRectF(560 - 11, v.seedY - 15, 22, 30)), rgb(0x7A5238));
    for (const TrunkSegment &segment : treeTrunk(v))
        stroke(canvas, segment.path, kBark, segment.width);
    branches(canvas, v, treeTrunkPath(v.sway));
    crown(canvas, v, shot.partner);
    actor(canvas,
          shot.avatar,
          v.ax,
          778,
          330,
          { .lift = v.hop.lift,
            .rot = 0.1 * v.pour + 0.015 * std::sin(1.5 * v.T) * v.M,
            .sx = v.hop.sx,
            .sy = v.hop.sy });
    if (v.can)
        wateringCan(canvas, v);
    if (v.drops)
        water(canvas, v);
}

void sign(QPainter &canvas, const TreeFrame &v, const Shot &shot)
{
    canvas.save();
    canvas.translate(940, 150);
    canvas.rotate(degrees(v.signTurn));
    // Unrolls the sign downwards from y = 150. tree() calls this only once v.sign is above 0, so
    // the scale does not start from a flat zero.
    canvas.scale(1, outBack(v.sign));
    QPainterPath cords(QPointF(-200, -30));
    cords.lineTo(-200, 50);
    cords.moveTo(200, -40);
    cords.lineTo(200, 50);
    stroke(canvas, cords, rgb(0x8A6A4A), 4);
    // 150 + 172 = 322, the height at which the words are centred below.
    canvas.translate(0, 172);
    paper(canvas, QPointF(0, 0), 700, 250, { .color = rgb(0xFFF8EC), .edge = rgb(0xB9D3A6) });
    canvas.restore();
    // Turned with the sign but not squashed by its drop.
    words(shot, QPointF(940, 322), rgb(0x4E684C), 620, 206, v.reveal, { .rot = v.signTurn });
}

void petals(QPainter &canvas, const TreeFrame &v, bool partner)
{
    for (int i = 0; i < 16; ++i) {
        // Starts from a random phase, so at 3.6 the petals are already spread over all heights.
        // Only the height wraps: h = 1.25 lies at 390, while drift and spin follow the unwrapped h
        // and go on smoothly.
        const double h = sceneRandom(i, 8) + (0.13 + 0.1 * sceneRandom(i, 7)) * (v.T - 3.6);
        canvas.save();
        canvas.translate(300 + 620 * sceneRandom(i, 9) + 50 * std::sin(12 * h + i),
                         240 + 600 * floorMod(h, 1));
        canvas.rotate(degrees(14 * h));
        fill(canvas, ovalPath(QRectF(-8, -4.5, 16, 9)), rgb(partner ? 0xD1364B : 0xFBD3DE, 0.9));
        canvas.restore();
    }
}

} // namespace

// The root stays fixed and only the top moves, by 0.4 of the sway.
QPainterPath treeTrunkPath(double sway)
{
    QPainterPath path(QPointF(560, 742));
    path.cubicTo(530, 600, 590, 480, 560 + 0.4 * sway, 380);
    return path;
}

// Cuts the grown part into up to twelve pieces, from 40 wide at the root to about 21.7 at the top,
// since one stroke has one width. At growth 0.55 there are seven: six whole ones and a seventh
// from 0.5 to 0.55 of the length. No growth gives an empty list.
std::vector<TrunkSegment> treeTrunk(const TreeFrame &v)
{
    std::vector<TrunkSegment> segments;
    const kit::PathMeasure measure(treeTrunkPath(v.sway));
    if (measure.contours().empty())
        return segments;
    const kit::ContourMeasure &trunk = measure.contours().front();
    const double L = trunk.length();
    for (int i = 0; i < 12 && v.growth > i / 12.0; ++i)
        segments.push_back({ trunk.segment(L * i / 12, L * std::min((i + 1) / 12.0, v.growth)),
                             40 - 20.0 * i / 12 });
    return segments;
}

// A still holds v.T at 5.4, after growth, sign and words are complete, and sets v.M to 0 to stop
// the swaying. The zoom and camY read t itself.
TreeFrame treeFrame(double t, bool still, QSizeF)
{
    TreeFrame v;
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.03 * inOut(span(t, 0, 6.4));
    v.camY = 50 * (1 - inOut(span(t, 0.6, 3.2)));
    const double T = v.T;
    v.sway = 6 * std::sin(1.2 * T) * v.M;
    v.sunY = 520 - 310 * outCubic(span(T, 0.4, 3));
    v.seed = T < 1.2;
    v.seedY = lerp(-60, 734, outBounce(span(T, 0.15, 0.85)));
    v.growth = inOut(span(T, 0.95, 2.3));
    // Needs v.sway already set; the tips would otherwise sit on a different curve from the one
    // branches() draws along.
    const QPainterPath trunk = treeTrunkPath(v.sway);
    for (int j = 0; j < 6; ++j) {
        const Branch &b = kBranches[j];
        const QPointF P = along(trunk, b.place).position;
        v.tips[j] = QPointF(P.x() + b.direction * b.reach + v.sway, P.y() + b.rise);
    }
    v.ax = lerp(-200, 250, outCubic(span(T, 0.3, 1.1)));
    v.hop = jump(T, 3.9, { .height = 80 });
    // Zero at 1 and at 2.3 with its peak at 1.65, so the can tips over and comes upright again
    // within the watering.
    v.pour = std::sin(kPi * span(T, 1, 2.3));
    // The can stays in the hand once watering starts; the water stops with the pouring.
    v.can = !still && T > 1;
    v.drops = v.can && T < 2.3;
    v.sign = span(T, 3.5, 4.1);
    v.signTurn = 0.03 * std::sin(2.2 * T) * v.M;
    v.reveal = span(T, 4, 4.9);
    return v;
}

void tree(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const TreeFrame v = treeFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xFBEFD9), rgb(0xF0EBC9), rgb(0xD6E4BC) });
    {
        // The 5.4 must match the held time in treeFrame(), so that stage.time and v.T agree in a
        // still.
        Stage stage(shot, v.zoom, 5.4, { .camY = v.camY });
        stage.layer([&] { sun(canvas, v); }, 0.1);
        stage.layer([&] { fill(canvas, hills(stage, 620, 90, 0.0038, 0.2), rgb(0xC6DEB2)); }, 0.3);
        stage.layer([&] { garden(canvas, v, stage, shot); }, 1);
        // By the time the sign starts at 3.5 the camera has settled, camY having reached 0 at 3.2,
        // so in motion it needs no layer.
        if (v.sign > 0)
            sign(canvas, v, shot);
        if (!shot.still && v.T >= 3.6)
            petals(canvas, v, shot.partner);
        stage.end();
    }
    vignette(shot, rgb(0x5E7A4A), 0.18);
}

} // namespace df::scenes
