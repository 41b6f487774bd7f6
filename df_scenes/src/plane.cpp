// The plane scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_motion/kit/path_measure.h>
#include <df_scenes/plane.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a paper plane that leaves an actor on a knoll, loops across the sky and unfolds into a
// card with the words. planeFrame() splits the time into the flight v.R and the unfolding v.U,
// which starts at 3.05 s, as the flight ends. flightPath() links the parts: it gives the plane its
// place and heading, and trail() dashes the same curve up to v.R.
constexpr double kPi = std::numbers::pi;
// Also the last point of flightPath(), so the card opens where the plane arrives. Move one and the
// other must follow.
constexpr QPointF kCardCentre(760, 345);

void sky(QPainter &canvas, const PlaneFrame &v, const Stage &stage)
{
    glow(canvas, rgb(0xFFF6D0, 0.5), 240, 150, 200);
    for (int i = 0; i < 5; ++i) {
        // Speeds differ from cloud to cloud, from 8 to 20 units a second, so their spacing changes
        // with time.
        const double x = floorMod(370 * i + 40 + (3 * i + 8) * v.T * v.M, 1700 + 2 * stage.bleedX)
            - stage.bleedX - 150;
        cloud(canvas, rgb(0xFFFFFF, 0.85), x, 110 + (97 * i) % 260, 1 + 0.45 * (i % 3));
    }
}

void birds(QPainter &canvas, const PlaneFrame &v)
{
    for (int i = 0; i < 5; ++i) {
        const double x = floorMod(130 * i + 60 * v.T, 1700) - 100;
        const double y = 240 + 22 * i + 10 * std::sin(2 * v.T + i);
        const double flap = std::sin(i + 9 * v.T);
        QPainterPath bird;
        // Both wing tips move by the same flap while the body stays at (x, y).
        bird.moveTo(x - 14, y - 9 * flap);
        bird.quadTo(x - 6, y - 6, x, y);
        bird.quadTo(x + 6, y - 6, x + 14, y - 9 * flap);
        stroke(canvas, bird, rgb(0x55707A, 0.6), 2.4);
    }
}

void knoll(QPainter &canvas, const PlaneFrame &v, const Stage &stage, const Shot &shot)
{
    const double left = -stage.bleedX;
    const double right = 1440 + stage.bleedX;
    const double bottom = 900 + stage.bleedY;
    QPainterPath ground;
    ground.moveTo(left, bottom);
    for (double x = left; x <= right; x += 24) {
        const double u = (x - 260) / 360;
        // A bell curve on flat ground: y is 722 at the top, x = 260, and nears 812 far from it.
        // The actor's foot at (250, 728) is set to this height by hand.
        ground.lineTo(x, 812 - 90 * std::exp(-u * u));
    }
    ground.lineTo(right, bottom);
    ground.closeSubpath();
    shade(canvas, ground, rgb(0x9CC893), rgb(0x86B77F));

    const Jump hop = jump(v.T, 3.9, { .height = 70 });
    actor(canvas,
          shot.avatar,
          250,
          728,
          320,
          { .lift = hop.lift, .rot = v.lean, .sx = hop.sx, .sy = hop.sy });
}

void trail(QPainter &canvas, const PlaneFrame &v)
{
    if (!(v.R > 0) || !(v.trailOpacity > 0))
        return;
    // Cutting the path first and dashing it afterwards measures the dashes from the start, so
    // those already laid stay put as the plane flies on.
    const QPainterPath dashes = trailDashes(trim(flightPath(), v.R));
    canvas.strokePath(dashes, QPen(rgb(0x5E8794, v.trailOpacity), 4, Qt::SolidLine, Qt::RoundCap));
}

void paperPlane(QPainter &canvas, const PlaneFrame &v)
{
    const double a = 1 - v.U;
    canvas.save();
    canvas.translate(v.at);
    // The heading turns clockwise as the canvas does, so the nose at (70, 0) leads.
    canvas.rotate(degrees(v.turn));
    // The height varies between 0.8 and 1.2 of the size during the flight, which makes the plane
    // seem to bank.
    canvas.scale(v.size, v.size * (1 - 0.2 * std::sin(9 * v.R)));
    fill(canvas,
         polygonPath({ { 70, 0 }, { -56, -40 }, { -30, 0 }, { -56, 40 } }),
         rgb(0xFFFFFF, a));
    fill(canvas, polygonPath({ { 70, 0 }, { -30, 0 }, { -46, 26 } }), rgb(0xDCE8EC, a));
    fill(canvas, polygonPath({ { 70, 0 }, { -56, -40 }, { -30, 0 } }), rgb(0xF3F8FA, a));
    canvas.restore();
}

void card(QPainter &canvas, const PlaneFrame &v, const Shot &shot)
{
    canvas.save();
    // Moving to the centre and back makes the scaling grow from the card's middle. The width
    // starts at 3.05 s and the height at 3.25, so the card opens sideways first.
    canvas.translate(kCardCentre);
    canvas.scale(lerp(0.2, 1, outBack(v.U)), lerp(0.12, 1, outBack(span(v.T, 3.25, 3.9))));
    canvas.translate(-kCardCentre);
    paper(canvas, kCardCentre, 820, 280, { .edge = rgb(0xCFE0E4), .rot = -0.02 });
    const QColor crease = rgb(0xB7CCD2, 0.5 * (1 - span(v.T, 3.8, 4.6)));
    // The folds lie near the thirds of the card's 280 height, 46 above and below its centre, and
    // fade out by 4.6 s.
    for (const double y : { 299.0, 391.0 }) {
        QPainterPath fold;
        fold.moveTo(350, y);
        fold.lineTo(1170, y);
        stroke(canvas, fold, crease, 2);
    }
    canvas.restore();

    // Painted after the restore, so the words do not stretch with the card; they begin at 3.8 s,
    // when it is almost open.
    words(shot, kCardCentre, rgb(0x395D69), 730, 230, span(v.T, 3.8, 4.7), { .rot = -0.02 });

    const double b = outBack(span(v.T, 4.3, 4.7));
    if (!(b > 0))
        return;
    canvas.save();
    canvas.translate(1105, 250);
    canvas.rotate(degrees(0.14));
    canvas.scale(b, b);
    fill(canvas,
         roundedPath(QRectF(QPointF(-34, -40), QPointF(34, 40)), 6),
         rgb(shot.partner ? 0xD1364B : 0x6FB7A8));
    fill(canvas, shot.partner ? heartPath(0, 0, 38) : starPath(0, 0, 20, 5, 0.45), rgb(0xFFFFFF));
    canvas.restore();
}

} // namespace

PlaneFrame planeFrame(double t, bool still, QSizeF)
{
    PlaneFrame v;
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.035 * inOut(span(t, 0, 6.4));
    v.camX = -40 * inOut(span(t, 0, 3));
    v.R = inOut(span(v.T, 0.95, 3.05));
    v.U = span(v.T, 3.05, 3.75);
    // True from the throw until the card is fully out; in the last 0.7 s the plane fades by 1 -
    // v.U.
    v.flying = v.T >= 0.95 && v.U < 1;
    const Along heading = along(flightPath(), v.R);
    v.at = heading.position;
    v.turn = heading.angle;
    v.size = lerp(0.45, 1.9, v.R) * (1 - 0.4 * v.U);
    // The actor leans back by up to 0.14 at 0.75 s, then forward by 0.1 after the throw, and is
    // upright again at 2 s.
    v.lean = -0.14 * std::sin(kPi * span(v.T, 0.55, 0.95))
        + 0.1 * span(v.T, 0.95, 1.2) * (1 - span(v.T, 1.4, 2));
    v.trailOpacity = 0.55 * (1 - span(v.T, 3.2, 4.2));
    return v;
}

QPainterPath flightPath()
{
    QPainterPath path;
    path.moveTo(330, 500);
    path.cubicTo(720, 180, 1180, 120, 1210, 380);
    // The control points on either side of each join lie nearly in line with it, so the heading
    // does not visibly jump there.
    path.cubicTo(1230, 590, 900, 640, 850, 440);
    path.cubicTo(815, 300, 770, 330, 760, 345);
    return path;
}

// Builds the dashes as geometry, 11 long with gaps of 15, so a solid pen can draw them. A length
// of 60 gives starts at 0, 26 and 52.
QPainterPath trailDashes(const QPainterPath &flown)
{
    QPainterPath dashes;
    const kit::PathMeasure measure(flown);
    for (const kit::ContourMeasure &contour : measure.contours()) {
        for (double start = 0; start < contour.length(); start += 26)
            contour.appendSegment(dashes, start, start + 11);
    }
    return dashes;
}

void plane(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const PlaneFrame v = planeFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0xCDE9F6), rgb(0xE4F3F2), rgb(0xE9F3DE) });
    {
        Stage stage(shot, v.zoom, 5.4, StageOptions { v.camX, 0 });
        stage.layer([&] { sky(canvas, v, stage); }, 0.1);
        stage.layer([&] { fill(canvas, hills(stage, 690, 90, 0.0035, 2), rgb(0xC9E2C0)); }, 0.35);
        stage.layer([&] { fill(canvas, hills(stage, 760, 60, 0.0052, 0.4), rgb(0xAFD3A6)); }, 0.6);
        if (!shot.still)
            stage.layer([&] { birds(canvas, v); }, 0.2);
        stage.layer([&] { knoll(canvas, v, stage, shot); }, 1);
        // The flight and the card hold still while the camera pans.
        trail(canvas, v);
        if (v.flying)
            paperPlane(canvas, v);
        // The card comes after the plane and covers it as it fades.
        if (v.U > 0)
            card(canvas, v, shot);
        stage.end();
    }
    vignette(shot, rgb(0x5E8794), 0.16);
}

} // namespace df::scenes
