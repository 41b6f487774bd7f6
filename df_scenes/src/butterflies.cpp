// The butterflies scene. Every value comes from the scene time, so any frame can be painted
// alone.

#include "kit_numbers.h"
#include "kit_tall_shapes.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/butterflies.h>
#include <numbers>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;

// One butterfly's colours as 0xRRGGBB values: the upper wing pair and the paler lower pair.
struct Wings
{
    quint32 upper;
    quint32 lower;
};

// Flowers and circling butterflies pick a pair with i % 5, so that 5 must follow the table's
// length. The four carriers index it directly, so it needs at least four entries.
constexpr Wings kWings[5] = {
    { 0xF2A0BC, 0xF7C8D6 }, { 0xF2C46B, 0xFBE3A8 }, { 0xA99ADB, 0xD3C8F0 },
    { 0x8ACBC0, 0xC3E6DE }, { 0xF59F7B, 0xFBD0BC },
};

// Draws one butterfly centred on (x, y), with `c` as the unit of size: the outlines are multiples
// of it, so the body is 1.1 * c long. `rot` is in radians and turns it about its own centre,
// because the move comes before the rotation.
void butterfly(QPainter &canvas,
               const QColor &upper,
               const QColor &lower,
               double x,
               double y,
               double c,
               double flap,
               double rot)
{
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(degrees(rot));
    for (const double s : { -1.0, 1.0 }) {
        // One wing outline serves both sides, mirrored by s = -1. The width factor runs from 0.25
        // at flap 0 to 1 at flap 1 or -1, so a wing never collapses to nothing; a flap of 0.5
        // gives 0.625. The inner save keeps the first side's scale from multiplying into the
        // second's.
        canvas.save();
        // The wings fold towards the body as the flap passes zero.
        canvas.scale(s * (0.25 + 0.75 * std::abs(flap)), 1);
        QPainterPath top(QPointF(0, 0));
        top.cubicTo(0.5 * c, -1.2 * c, 1.5 * c, -0.9 * c, 1.15 * c, -0.1 * c);
        top.quadTo(0.6 * c, 0.1 * c, 0, 0);
        top.closeSubpath();
        fill(canvas, top, upper);
        QPainterPath bottom(QPointF(0, 0));
        bottom.cubicTo(0.9 * c, 0.1 * c, 1.1 * c, 0.9 * c, 0.5 * c, 0.95 * c);
        bottom.quadTo(0.1 * c, 0.6 * c, 0, 0);
        bottom.closeSubpath();
        fill(canvas, bottom, lower);
        fill(canvas, circlePath(0.85 * c, -0.5 * c, 0.16 * c), rgb(0xFFFFFF, 0.7));
        canvas.restore();
    }
    // Painted after both wings, to cover the point where they meet, and outside their scale, so
    // the body keeps its width while they beat.
    fill(canvas, ovalPath(QRectF(-0.1 * c, -0.55 * c, 0.2 * c, 1.1 * c)), rgb(0x5A4458));
    canvas.restore();
}

void lightSpots(QPainter &canvas, const ButterfliesFrame &v, const Stage &stage)
{
    // Place and size depend on the index alone, so the spots stay put from frame to frame and only
    // their opacity pulses, between 0.09 and 0.19.
    for (int i = 0; i < 20; ++i) {
        glow(canvas,
             rgb(0xFFFFFF, std::clamp(0.14 + 0.05 * std::sin(i + 0.7 * v.T * v.M), 0.0, 1.0)),
             -stage.bleedX + sceneRandom(i, 1) * (1440 + 2 * stage.bleedX),
             700 * sceneRandom(i, 2),
             50 + 90 * sceneRandom(i, 3));
    }
}

// The meadow's ground: opaque, in front of the hills' foot.
QRectF meadowRect(const Stage &stage)
{
    // Used both to paint the ground and to measure which rows it hides, so the two cannot drift
    // apart. Without bleed it is 1440 wide and 110 high.
    return QRectF(QPointF(-stage.bleedX, 790), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

void meadow(QPainter &canvas, const ButterfliesFrame &v, const Stage &stage)
{
    shade(canvas, rectPath(meadowRect(stage)), rgb(0xA4CC93), rgb(0x86B67C));
    for (int i = 0; i < 30; ++i) {
        // Gives each flower its own slot of a thirtieth of the width, so the row has no large gaps
        // or heaps. Without bleed a slot is 48 wide: flower 3 with a draw of 0.5 stands at 3.5 *
        // 48 = 168.
        const double x = -stage.bleedX + (sceneRandom(i, 4) + i) * (1440 + 2 * stage.bleedX) / 30;
        const double h = 50 + 90 * sceneRandom(i, 5);
        const double sway = std::sin(i + 1.4 * v.T * v.M);
        // Only the head sways, up to 7 to either side; the stem's foot stays at x, and its curve
        // is drawn again to meet the head.
        const QPointF head(x + 7 * sway, 810 - h);
        QPainterPath stem;
        stem.moveTo(x, 810);
        stem.quadTo(x - 8, 810 - 0.5 * h, head.x(), head.y());
        stroke(canvas, stem, rgb(0x7FA36F), 4);
        // 1.257 is about a fifth of a full turn in radians. The petals, of radius 10 and set 12
        // out, overlap their neighbours but leave a small gap in the middle, which the disc drawn
        // afterwards fills.
        for (int j = 0; j < 5; ++j) {
            fill(canvas,
                 circlePath(
                     head.x() + 12 * std::cos(1.257 * j), head.y() + 12 * std::sin(1.257 * j), 10),
                 rgb(kWings[i % 5].upper));
        }
        fill(canvas, circlePath(head.x(), head.y(), 7), rgb(0xFFF1C9));
    }
}

void trail(QPainter &canvas, const ButterfliesFrame &v, const QPainterPath &path)
{
    for (int i = 0; i < 26; ++i) {
        // Each sparkle sits 0.012 of the path behind the one before. F only falls as i grows, so
        // the first one at or before the start ends the loop: at w = 0.03 the values are 0.03,
        // 0.018 and 0.006, and three sparkles are drawn.
        const double F = v.w - 0.012 * i;
        if (F <= 0)
            break;
        // The scatter is tied to the index, not the time, so a sparkle keeps its offset while the
        // trail slides along the path.
        const QPointF at = along(path, F).position
            + QPointF(60 * (sceneRandom(i, 6) - 0.5), 60 * (sceneRandom(i, 7) - 0.5));
        sparkle(canvas, rgb(0xFFFFFF, 0.9 * (1 - i / 26.0)), at.x(), at.y(), 8 * (1 - i / 26.0));
    }
}

void circling(QPainter &canvas, const ButterfliesFrame &v)
{
    const double T = v.T;
    for (int i = 0; i < 16; ++i) {
        // K is the angle on the orbit: every butterfly has its own speed and starts 0.9 radians
        // after the one before. L is the orbit's size, stretched to 1.25 across and squeezed to
        // 0.55 down, which makes a flat ellipse round (780, 380).
        const double K = (0.5 + 0.5 * sceneRandom(i, 8)) * T + 0.9 * i;
        const double L = 430 + 240 * sceneRandom(i, 9) + 40 * std::sin(T + i);
        const Wings &wings = kWings[i % 5];
        butterfly(canvas,
                  rgb(wings.upper, v.fades[i]),
                  rgb(wings.lower, v.fades[i]),
                  780 + 1.25 * L * std::cos(K),
                  380 + 0.55 * L * std::sin(K) + 16 * std::sin(3 * T + i),
                  16 + 16 * sceneRandom(i, 10),
                  std::sin(2 * i + 20 * T),
                  K + kPi / 2 + 0.3);
    }
}

} // namespace

// The card's flight, in canvas units. It starts left of x = 0, far enough out for the card at its
// first scale of 0.42, and ends at (790, 340), the card's resting place. The frame and the trail
// both look up fractions of this same path, which keeps the sparkles behind the card.
QPainterPath butterfliesFlightPath()
{
    QPainterPath path(QPointF(-380, 120));
    path.cubicTo(100, -40, 520, 560, 900, 520);
    path.cubicTo(1200, 490, 1220, 180, 960, 190);
    path.cubicTo(820, 196, 790, 300, 790, 340);
    return path;
}

// Works out the scene's shared values from the time alone, with no memory of earlier frames. Later
// values build on earlier ones: the path fraction gives the card's place, and place, tilt and
// scale give the corners that the carriers hold.
ButterfliesFrame butterfliesFrame(double t, bool still, QSizeF)
{
    ButterfliesFrame v;
    v.T = still ? 5.4 : t;
    // Zero takes out the idle motion. Where it multiplies a sine, the offset vanishes; where it
    // multiplies the time inside one, the shape keeps the pose its index gives it.
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.4));
    const double T = v.T;
    v.w = inOut(span(T, 0.5, 2.9));
    const Along place = along(butterfliesFlightPath(), v.w);
    v.heading = place.angle;
    v.settle = span(T, 2.9, 3.4);
    // The bobbing grows with `settle`, so the card leaves the end of its path without a jump.
    v.card = place.position + QPointF(0, 7 * std::sin(1.3 * T) * v.M * v.settle);
    v.grow = inOut(span(T, 1.6, 3.2));
    // Rocks the card while it flies, then hands over to a fixed rest tilt: `settle` at 0 gives the
    // pure rocking, at 1 exactly -0.012.
    const double r = 0.12 * std::sin(14 * v.w) * (1 - v.settle) * v.M - 0.012 * v.settle;
    v.tilt = r;
    v.scale = 0.42 + 0.58 * v.grow;
    for (int i = 0; i < 4; ++i) {
        // Odd corners are on the right and the first two on top, so the order is top left, top
        // right, bottom left, bottom right.
        const double a = i % 2 ? 1 : -1;
        // Held at the corners of the card as it is drawn, at its scale from the start.
        const double u = a * 380 * v.scale;
        const double h = (i < 2 ? -118 : 118) * v.scale;
        // Turns the corner's offset by the card's tilt. The offsets of 380 and 118 lie a little
        // inside the card's half size of 400 by 125, so the corners stay on the paper.
        v.corners[i] = v.card
            + QPointF(u * std::cos(r) - h * std::sin(r), u * std::sin(r) + h * std::cos(r));
        // The carriers let go one after another, 0.1 s apart, from 3.3 on. Until then `away` is 0
        // and they stay by their corners; afterwards they move outwards on their own side and up.
        const double away = inCubic(span(T, 3.3 + 0.1 * i, 4.2 + 0.1 * i));
        v.carriers[i]
            = v.corners[i] + QPointF(500 * a * away, -420 * away + (i >= 2 ? 14 : -22) * v.scale);
    }
    // The fades start between 0.3 and 0.9 and all end at 1. The 7 keeps every start before the
    // end: with 8 the last would start at 1 too and have no length.
    for (int i = 0; i < 16; ++i)
        v.fades[i] = span(T, 0.3 + 0.1 * (i % 7), 1);
    v.ay = 1100 - 264 * outBack(span(T, 0.2, 1));
    v.hop = jump(T, 3.4, { .air = 0.7, .height = 100 });
    v.lean = -0.05 * span(T, 1, 2.4) + 0.02 * std::sin(1.5 * T) * v.M;
    return v;
}

// Paints from back to front: backdrop, light spots, hills, meadow, sparkles, card, butterflies,
// then the picture and the vignette. Before any of it, the areas that the hills and the meadow
// will hide are measured, so the measuring calls must use the same shapes and layer depths as the
// later painting.
void butterflies(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const ButterfliesFrame v = butterfliesFrame(shot.t, shot.still, shot.size);
    // Taken before the stage exists, because the backdrop is painted inside the stage's life but
    // with the canvas's own transform.
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.4);
        // The hills, opaque, cover the sky below their ridge; the meadow covers their foot.
        const QPainterPath hillBand = hills(stage, 700, 70, 0.004, 1.9);
        // Measured inside a layer because the result depends on that layer's transform. The depth
        // of 0.4 must match the hills' fill below, or the backdrop would leave out pixels that the
        // hills do not cover.
        QRect underHills;
        stage.layer([&] { underHills = pixelsInside(canvas, solidPart(hillBand)); }, 0.4);
        int underMeadow = 0;
        stage.layer([&] { underMeadow = rowsCoveredBy(canvas, meadowRect(stage)); }, 1);
        canvas.save();
        canvas.setWorldTransform(outside);
        backdrop(shot, { rgb(0xF6E6F4), rgb(0xECE6F2), rgb(0xDDEBCF) }, {}, underHills);
        canvas.restore();
        stage.layer([&] { lightSpots(canvas, v, stage); }, 0.1);
        {
            // The block ends this object before the meadow is painted, and also ends its hold on
            // the name `meadow`, which is the function again in the next layer.
            const CoveredLater meadow(canvas, underMeadow);
            stage.layer([&] { fill(canvas, hillBand, rgb(0xC3DDB2)); }, 0.4);
        }
        stage.layer([&] { meadow(canvas, v, stage); }, 1);
        if (!shot.still && v.w > 0 && v.w < 1)
            trail(canvas, v, butterfliesFlightPath());
        paper(canvas, v.card, 800, 250, { .edge = rgb(0xE3CFE6), .rot = v.tilt, .scale = v.scale });
        words(shot,
              v.card,
              rgb(0x70516D),
              710,
              204,
              span(v.T, 3.3, 4.2),
              { .rot = v.tilt, .scale = v.scale });
        // Painted after the card so that the carriers lie over its corners. They lean 0.3 to their
        // own side, plus a tenth of the path's heading, which fades out as the card settles.
        for (int i = 0; i < 4; ++i) {
            const bool right = i % 2;
            butterfly(canvas,
                      rgb(kWings[i].upper),
                      rgb(kWings[i].lower),
                      v.carriers[i].x(),
                      v.carriers[i].y(),
                      34,
                      std::sin(1.7 * i + 22 * v.T),
                      (right ? 0.3 : -0.3) + 0.1 * (1 - v.settle) * v.heading);
        }
        if (!shot.still)
            circling(canvas, v);
        stage.layer(
            [&] {
                actor(canvas,
                      shot.avatar,
                      240,
                      v.ay,
                      340,
                      { .lift = v.hop.lift, .rot = v.lean, .sx = v.hop.sx, .sy = v.hop.sy });
            },
            1);
        stage.end();
    }
    vignette(shot, rgb(0x8A6A9A), 0.18);
}

} // namespace df::scenes
