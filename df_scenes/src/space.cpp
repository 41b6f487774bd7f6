// The space scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_scenes/space.h>

namespace df::scenes {

namespace {

// Paints the space scene for one moment of a shot. spaceFrame first turns the time into positions,
// angles and progress values, and the painters read these instead of keeping state between frames.
// space then lays the backdrop, the stage layers from nebulae to astronaut, the comet, the note
// card and the vignette over one another. Each layer carries a depth, with the astronaut's the
// greatest at 1.
constexpr quint32 kStarWhite = 0xFFF4E0;
constexpr quint32 kCometBlue = 0xBFE3FF;
constexpr quint32 kJet = 0xFFF1C9;

struct Nebula
{
    double x, y, radius;
    quint32 colour;
};
constexpr Nebula kNebulae[] = {
    { 260, 220, 340, 0x7A4FD0 },
    { 1100, 640, 420, 0x2F8FB8 },
    { 880, 160, 260, 0xD0507A },
};

// The stream is the first of five consecutive random streams a row draws from: place, twinkle
// speed, fade start and dot size.
struct StarRow
{
    double depth;
    int count;
    double size;
    int stream;
};
// The rows use streams 1 to 5, 9 to 13 and 17 to 21, so none is shared. Keep starting numbers at
// least five apart.
constexpr StarRow kStarRows[]
    = { { 0.1, 150, 1.3, 1 }, { 0.25, 70, 2.1, 9 }, { 0.5, 26, 3.2, 17 } };

// R is stretched to 1.5 R across and 0.42 R down; w is in radians per second and phase is the
// angle at time zero.
struct Orbit
{
    double R, w, radius;
    quint32 colour;
    double phase;
};
constexpr Orbit kOrbits[] = {
    { 330, 0.5, 34, 0x7FD0C0, 0 },
    { 430, 0.32, 54, 0xF2C46B, 2.2 },
    { 540, 0.22, 26, 0xE889A8, 4.1 },
};

// An arc of the ellipse in `box`, its angles turning clockwise on screen as the scene's do
// (Qt counts arc angles the other way).
QPainterPath clockwiseArc(const QRectF &box, double from, double sweep)
{
    QPainterPath arc;
    // Without this move, arcTo would first draw a line from (0, 0), where a new path starts.
    arc.arcMoveTo(box, -degrees(from));
    arc.arcTo(box, -degrees(from), -degrees(sweep));
    return arc;
}

void nebulae(QPainter &canvas)
{
    // Laid together: they cover nearly the whole window, one over the other.
    std::array<kit::BlurredFill, std::size(kNebulae)> fills;
    for (size_t i = 0; i < fills.size(); ++i) {
        const Nebula &n = kNebulae[i];
        fills[i] = { circlePath(n.x, n.y, n.radius), rgb(n.colour, 0.2), 0.5 * n.radius };
    }
    kit::fillBlurred(canvas, fills);
}

void starRow(QPainter &canvas, const SpaceFrame &v, const Stage &stage, const StarRow &row)
{
    const int k = row.stream;
    for (int i = 0; i < row.count; ++i) {
        // The range reaches 100 units past the bleed on both sides, as the camera pans sideways by
        // up to 70. It does not pan vertically, so y has no such extra.
        const double x = -stage.bleedX - 100 + sceneRandom(i, k) * (1640 + 2 * stage.bleedX);
        const double y = -stage.bleedY + sceneRandom(i, k + 1) * (900 + 2 * stage.bleedY);
        // With M at 0 the time drops out and sin(i) remains, so a still has stars of differing
        // brightness.
        const double twinkle = std::sin((1 + 2 * sceneRandom(i, k + 2)) * v.T * v.M + i);
        const double start = 0.8 * sceneRandom(i, k + 3);
        const double a
            = std::clamp((0.5 + 0.5 * twinkle) * span(v.T, start, start + 0.4), 0.0, 1.0);
        // Only the row of depth 0.5 passes this test and gets sparkles; the other two get round
        // dots.
        if (row.depth > 0.4)
            sparkle(canvas, rgb(kStarWhite, a), x, y, 3 * row.size);
        else if (a > 0)
            fill(canvas,
                 circlePath(x, y, (0.5 + sceneRandom(i, k + 4)) * row.size),
                 rgb(kStarWhite, a));
    }
}

void ringedPlanet(QPainter &canvas, const SpaceFrame &v)
{
    const double r = outCubic(span(v.T, 0, 2.4));
    // The centre climbs from y = 1100 to 800 as r goes from 0 to 1. The light and the bands are
    // placed from P and climb along.
    const QPointF P(250, 1100 - 300 * r);
    const QPainterPath body = circlePath(P.x(), P.y(), 300);
    QRadialGradient light(QPointF(150, P.y() - 130), 520);
    light.setColorAt(0, rgb(0xF4B183));
    light.setColorAt(0.5, rgb(0xC8607A));
    light.setColorAt(1, rgb(0x5A2E66));
    canvas.fillPath(body, light);

    canvas.save();
    // The bands are 720 wide and the planet 600, so the clip trims them to its outline. It must be
    // lifted before the rings, which reach beyond the body.
    canvas.setClipPath(body, Qt::IntersectClip);
    for (int i = 0; i < 5; ++i) {
        const double b = P.y() - 200 + 86 * i;
        fill(canvas,
             ovalPath(QRectF(QPointF(-110, b - 17), QPointF(610, b + 17))),
             rgb(0xFFFFFF, 0.08));
    }
    canvas.restore();

    canvas.save();
    canvas.translate(P);
    canvas.rotate(degrees(-0.3));
    for (const auto &[width, opacity] : { std::pair { 900.0, 0.5 }, std::pair { 780.0, 0.3 } }) {
        const double h = 0.2 * width;
        stroke(canvas, ovalPath(QRectF(-width / 2, -h / 2, width, h)), rgb(0xFFE3C0, opacity), 16);
    }
    canvas.restore();
}

void orbits(QPainter &canvas, const SpaceFrame &v)
{
    for (const Orbit &o : kOrbits) {
        const double A = o.phase + o.w * v.T * v.M;
        // The box is centred on (760, 400). For R = 330 its half axes are 495 and 138.6, the same
        // factors that place Q below, so change both together to keep the planet on its line.
        stroke(canvas,
               ovalPath(QRectF(760 - 1.5 * o.R, 400 - 0.42 * o.R, 3 * o.R, 0.84 * o.R)),
               rgb(0xFFFFFF, 0.07),
               1.5);
        const QPointF Q(760 + 1.5 * o.R * std::cos(A), 400 + 0.42 * o.R * std::sin(A));
        const QColor k = rgb(o.colour);
        QRadialGradient lit(Q - QPointF(0.3 * o.radius, 0.3 * o.radius), 1.6 * o.radius);
        lit.setColorAt(0, mix(k, rgb(0xFFFFFF), 0.4));
        lit.setColorAt(1, mix(k, rgb(0x000000), 0.45));
        canvas.fillPath(circlePath(Q.x(), Q.y(), o.radius), lit);
    }
}

void astronaut(QPainter &canvas, const SpaceFrame &v, const Shot &shot)
{
    if (!shot.still) {
        for (int i = 0; i < 16; ++i) {
            // The 16 sparks are spread evenly over the cycle, and each starts anew after 1 / 0.6,
            // about 1.67 seconds. Size and opacity reach zero as u nears 1, which hides the jump
            // back.
            const double u = floorMod(i / 16.0 + 0.6 * v.T, 1);
            sparkle(canvas,
                    rgb(kJet, std::clamp(0.9 * (1 - u), 0.0, 1.0)),
                    v.ax - 90 - 260 * u,
                    v.ay - 120 + 44 * std::sin(9 * u + i),
                    7 * (1 - u));
        }
    }
    actor(canvas,
          shot.avatar,
          v.ax,
          v.ay,
          330,
          { .light = rgb(0xFFD9A0),
            .lightAmt = 0.35,
            .lightAt = QPointF(170, -290),
            .rot = v.rot,
            .shadow = 0,
            .tint = rgb(0x1A1F5A, 0.18) });

    // The helmet shows also without a picture in it.
    canvas.save();
    // The same place and angle as the picture above, so the helmet moves with it.
    canvas.translate(v.ax, v.ay);
    canvas.rotate(degrees(v.rot));
    const QPainterPath glass = circlePath(0, -226, 96);
    QRadialGradient sheen(QPointF(-30, -260), 130);
    sheen.setColorAt(0, rgb(0xFFFFFF, 0.05));
    sheen.setColorAt(1, rgb(kCometBlue, 0.22));
    canvas.fillPath(glass, sheen);
    stroke(canvas, glass, rgb(0xE6F3FF, 0.7), 5);
    // In radians from -2.4 to -1.7: a shine from the upper left of the glass almost to its top.
    stroke(canvas,
           clockwiseArc(QRectF(QPointF(-76, -306), QPointF(76, -154)), -2.4, 0.7),
           rgb(0xFFFFFF, 0.8),
           6);
    canvas.restore();
}

void comet(QPainter &canvas, const SpaceFrame &v)
{
    const QPainterPath path = spaceCometPath();
    for (int i = 0; i < 30; ++i) {
        // Each glow sits 0.013 of the path behind the one before, so the full tail spans 0.377.
        // Once h is zero or less, the remaining ones would lie before the start too, hence the
        // break.
        const double h = v.f - 0.013 * i;
        if (h <= 0)
            break;
        const QPointF at = along(path, h).position;
        glow(canvas,
             rgb(kCometBlue, std::clamp(0.45 * (1 - i / 30.0), 0.0, 1.0)),
             at.x(),
             at.y(),
             30 - 0.8 * i);
    }
    const QPointF head = along(path, v.f).position;
    sparkle(canvas, rgb(0xFFFFFF), head.x(), head.y(), 40);
}

} // namespace

SpaceFrame spaceFrame(double t, bool still, QSizeF)
{
    SpaceFrame v;
    // A still takes its values at 5.6 seconds, after the entrances are over, and M = 0 switches
    // off the swaying. That gives ax = 330, ay = 560 and rot = -0.08.
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    const double e = inOut(span(t, 0, 6.6));
    v.zoom = 1 + 0.05 * e;
    v.camX = -70 * e;
    v.c = outCubic(span(v.T, 0.3, 2.6));
    v.f = inOut(span(v.T, 1.9, 3.2));
    v.ax = 550 * v.c - 220 + 14 * std::sin(0.7 * v.T) * v.M;
    v.ay = 560 + 22 * std::sin(1.1 * v.T) * v.M;
    v.rot = 0.42 * v.c - 0.5 + 0.06 * std::sin(0.8 * v.T) * v.M;
    return v;
}

QPainterPath spaceCometPath()
{
    QPainterPath path;
    path.moveTo(1700, -80);
    // The path ends at (830, 340), the resting point of the note card in space, so the comet seems
    // to deliver the card. Move both together.
    path.cubicTo(1300, 60, 1050, 150, 830, 340);
    return path;
}

void space(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const SpaceFrame v = spaceFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0x070B24), rgb(0x161A46), rgb(0x2E2A66) });
    {
        Stage stage(shot, v.zoom, 5.6, StageOptions { v.camX, 0 });
        stage.layer([&] { nebulae(canvas); }, 0.05);
        for (const StarRow &row : kStarRows)
            stage.layer([&] { starRow(canvas, v, stage, row); }, row.depth);
        stage.layer([&] { ringedPlanet(canvas, v); }, 0.4);
        stage.layer([&] { orbits(canvas, v); }, 0.6);
        stage.layer([&] { astronaut(canvas, v, shot); }, 1);
        // The comet and the card hold still while the camera pans.
        if (v.f > 0 && v.f < 1)
            comet(canvas, v);
        // The first span starts at 3.1, just before the comet's flight ends at 3.2, so the two
        // overlap briefly. The second starts at 3.6, again 0.1 before the first is done.
        noteCard(shot,
                 QPointF(830, 340 + 7 * std::sin(1.1 * v.T) * v.M),
                 rgb(0x2E2A66),
                 span(v.T, 3.1, 3.7),
                 270,
                 780,
                 span(v.T, 3.6, 4.5),
                 { .color = rgb(0xFFF7E6),
                   .edge = rgb(0xD9C9F0),
                   .rot = 0.02 + 0.012 * std::sin(0.7 * v.T) * v.M });
        stage.end();
    }
    vignette(shot, rgb(0x03041A), 0.5);
}

} // namespace df::scenes
