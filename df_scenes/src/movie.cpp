// The movie scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"
#include "velvet.h"

#include <QFont>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <df_scenes/movie.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a cinema: curtains part on a screen, a countdown runs, the message appears, and an actor
// watches from behind a row of seats. movie() gets one MovieFrame from movieFrame() and hands it
// to the painting helpers, which keep no state of their own between frames. The order of calls is
// the order of depth, so the screen comes first, then beam and dust, and the audience last.
constexpr double kPi = std::numbers::pi;
const QRectF kScreen(QPointF(250, 120), QPointF(1190, 590));
// The centre of kScreen: (250 + 1190) / 2 and (120 + 590) / 2. leader(), screen() and beam()
// repeat the screen's edges as plain numbers, so moving it means changing those too.
const QPointF kMiddle(720, 355);

// Lays the digit out first to learn its real width and height, then shifts the drawing so that the
// middle of that box falls on kMiddle.
void digit(QPainter &canvas, const MovieFrame &v, const Shot &shot)
{
    QFont font;
    if (!shot.font.isEmpty())
        font.setFamily(shot.font);
    font.setPixelSize(220);
    font.setWeight(QFont::Weight(800));
    QTextLayout layout(QString::number(v.digit), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // One line, as wide as the digit needs.
    line.setNumColumns(1);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QRectF box(0, 0, line.naturalTextWidth(), line.height());
    canvas.save();
    canvas.setPen(rgb(0x2B1B38));
    layout.draw(&canvas, kMiddle - box.center());
    canvas.restore();
}

void leader(QPainter &canvas, const MovieFrame &v, const Shot &shot)
{
    canvas.save();
    // The wedge's radius of 700 reaches past the screen's corners, about 526 from the centre, so
    // the clip is what gives it straight edges.
    canvas.setClipRect(kScreen, Qt::IntersectClip);
    fill(canvas, rectPath(kScreen), rgb(0xD9CDB8));
    if (v.wedge > 0) {
        // Starting at the centre makes arcTo draw the first radius and closeSubpath the second. A
        // wedge of 0.25 sweeps 90 degrees, from twelve to three o'clock.
        QPainterPath wedge(kMiddle);
        // From straight up, clockwise on screen: Qt counts arc angles the other way.
        wedge.arcTo(QRectF(kMiddle - QPointF(700, 700), QSizeF(1400, 1400)), 90, -360 * v.wedge);
        wedge.closeSubpath();
        fill(canvas, wedge, rgb(0xB8AC98));
    }
    QPainterPath rings;
    rings.addEllipse(kMiddle, 150, 150);
    rings.addEllipse(kMiddle, 190, 190);
    canvas.strokePath(rings, QPen(rgb(0x2B1B38), 5));
    QPainterPath cross(QPointF(250, 355));
    cross.lineTo(1190, 355);
    cross.moveTo(720, 120);
    cross.lineTo(720, 590);
    stroke(canvas, cross, rgb(0x2B1B38, 0.6), 3);
    digit(canvas, v, shot);
    canvas.restore();
}

void screen(QPainter &canvas, const MovieFrame &v, const Shot &shot)
{
    fill(canvas, roundedPath(kScreen.adjusted(-14, -14, 14, 14), 10), rgb(0x0A0610));
    fill(canvas,
         rectPath(kScreen),
         mix(rgb(0x3A3340), rgb(0xFFF4DC), (0.25 * v.c + 0.75 * v.f) * v.flicker));
    if (v.leader)
        leader(canvas, v, shot);
    if (v.f > 0)
        words(shot, kMiddle, rgb(0x3A2440), 800, 380, span(v.T, 3.4, 4.3), { .big = 64 });
    // The seed changes twelve times a second, so scratches jump instead of gliding.
    if (!shot.still && v.c > 0.5) {
        const double m = std::floor(12 * v.T);
        for (int i = 0; i < 4; ++i) {
            const double x = 250 + 940 * sceneRandom(m + i, 1);
            QPainterPath scratch(QPointF(x, 120));
            scratch.lineTo(x + 6, 590);
            stroke(canvas, scratch, rgb(0x000000, 0.07), 1.5);
        }
    }
    const QColor red = shot.partner ? rgb(0x9A2440) : rgb(0x8E2A4A);
    const double folds = 9 - 5 * v.c;
    // At a width of 500 the two curtains meet at x = 720; at 96 they still cover 66 units of the
    // screen on either side.
    velvet(canvas, QRectF(QPointF(220, 80), QPointF(220 + v.curtain, 640)), red, folds, v.sway);
    velvet(canvas, QRectF(QPointF(1220 - v.curtain, 80), QPointF(1220, 640)), red, folds, v.sway);
    velvet(canvas, QRectF(QPointF(190, 44), QPointF(1250, 114)), rgb(0x6E1E3A), 18);
    for (int i = 0; i < 13; ++i)
        fill(canvas, circlePath(210 + 86 * i, 114, 9), rgb(0xF2C46B));
}

void beam(QPainter &canvas, const MovieFrame &v)
{
    canvas.save();
    // Plus adds the beam's colour to what lies below, so it can brighten but not darken. The
    // restore keeps this mode from reaching later painting.
    canvas.setCompositionMode(QPainter::CompositionMode_Plus);
    fill(canvas,
         polygonPath({ { 700, 1100 },
                       { 740, 1100 },
                       { 1190, 590 },
                       { 1190, 120 },
                       { 250, 120 },
                       { 250, 590 } }),
         rgb(0xFFF4DC, 0.05 * v.c));
    canvas.restore();
}

// Each speck rises 14 units a second and drops back after 60, which the floorMod wraps.
void dust(QPainter &canvas, const MovieFrame &v)
{
    for (int i = 0; i < 40; ++i) {
        fill(canvas,
             circlePath(400 + 640 * sceneRandom(i, 2) + 30 * std::sin(i + 0.5 * v.T),
                        600 + 280 * sceneRandom(i, 3) - floorMod(9 * i + 14 * v.T, 60),
                        1.6 + 2 * sceneRandom(i, 4)),
             rgb(0xFFF4DC, std::clamp(0.22 * v.c, 0.0, 1.0)));
    }
}

void audience(QPainter &canvas, const MovieFrame &v, const Shot &shot)
{
    actor(canvas,
          shot.avatar,
          330,
          900,
          330,
          { .lift = v.hop.lift,
            .light = rgb(0xFFF4DC),
            .lightAmt = 0.5 * v.k,
            .lightAt = QPointF(200, -300),
            .rot = v.lean,
            .shadow = 0,
            .sx = v.hop.sx,
            .sy = v.hop.sy,
            .tint = rgb(0x120A1C, 0.5 - 0.3 * v.k) });
    // Painted after the actor, so the seats hide its lower part.
    for (int i = 0; i < 9; ++i) {
        const double x0 = 200 * i - 80;
        shade(canvas,
              roundedPath(QRectF(QPointF(x0, 760), QPointF(x0 + 170, 1060)), 40),
              rgb(0x5A1E36),
              rgb(0x3A1226));
        QPainterPath edge(QPointF(x0 + 24, 768));
        edge.lineTo(x0 + 146, 768);
        stroke(canvas, edge, rgb(0xFFFFFF, 0.08 + 0.1 * v.k), 4);
    }
    if (shot.still)
        return;
    for (int i = 0; i < 7; ++i) {
        // Pieces leave 0.03 s apart, just after the hop begins at 4.5. Each rises about 85 units
        // by u = 0.4 and is at y = 945 when it disappears at 1.2.
        const double u = v.T - 4.55 - 0.03 * i;
        if (u > 0 && u <= 1.2)
            fill(canvas,
                 circlePath(
                     380 + (sceneRandom(i, 5) - 0.3) * 260 * u, 700 - 420 * u + 520 * u * u, 11),
                 rgb(0xFFF1C9));
    }
}

} // namespace

MovieFrame movieFrame(double t, bool still, QSizeF)
{
    MovieFrame v;
    // A still is the scene at 5.6 s, with curtains open and words shown. The zoom below follows t
    // itself.
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.05 * inOut(span(t, 0, 6.6));
    const double T = v.T;
    v.c = inOut(span(T, 0.5, 2));
    v.f = span(T, 3.25, 3.5);
    v.flicker = still ? 1 : 0.94 + 0.06 * std::sin(31 * T) * std::sin(7.7 * T);
    v.leader = v.f <= 0 && v.c > 0.6 && !still;
    const double s = span(T, 2, 3.25);
    // The clamp holds the last digit at 1 when s reaches 1, where 3 - 3 would give 0. At T =
    // 2.625, s is 0.5, so the digit is 2 and the wedge is half round.
    const int n = std::clamp(int(std::floor(3 * s)), 0, 2);
    v.digit = 3 - n;
    v.wedge = floorMod(3 * s, 1);
    v.curtain = 500 - 404 * v.c;
    // The sine of kPi * v.c is about zero at both ends, so the cloth swings just while it is
    // opening.
    v.sway = 4 * std::sin(5 * T) * std::sin(kPi * v.c) * v.M;
    v.k = 0.3 * v.c + 0.5 * v.f;
    v.hop = jump(T, 4.5, { .height = 70 });
    v.lean = 0.015 * std::sin(1.3 * T) * v.M - 0.04;
    return v;
}

void movie(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const MovieFrame v = movieFrame(shot.t, shot.still, shot.size);
    backdrop(shot, { rgb(0x1C1228), rgb(0x2B1B38), rgb(0x1A1024) });
    {
        Stage stage(shot, v.zoom, 5.6);
        stage.layer([&] { screen(canvas, v, shot); }, 0.9);
        beam(canvas, v);
        if (!shot.still)
            dust(canvas, v);
        stage.layer([&] { audience(canvas, v, shot); }, 1.1);
        stage.end();
    }
    vignette(shot, rgb(0x05030A), 0.6);
}

} // namespace df::scenes
