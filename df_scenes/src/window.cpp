// The window scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "kit_tall_shapes.h"
#include "script_shapes.h"
#include "velvet.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <df_scenes/window.h>
#include <functional>

namespace df::scenes {

namespace {

constexpr quint32 kBulbs[4] = { 0xFFD08A, 0xF28A8A, 0x8AD0C0, 0xF2C46B };
// Below this the snowy ground covers everything, from the left bleed to within a ridge step of
// the right one.
constexpr double kGroundTop = 838;
const QRectF kPane(QPointF(430, 170), QPointF(1010, 570));

// The wall: opaque, over the backdrop and the far snow from its top down.
QRectF wallRect(const Stage &stage)
{
    return QRectF(QPointF(-stage.bleedX, 60), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

// A layer of falling flakes: n flakes of size z on the streams k to k + 3. Flakes wholly within
// `hidden` (device pixels the wall covers next) are left out.
std::function<void()> snow(QPainter &canvas,
                           const Stage &stage,
                           const WindowFrame &v,
                           int n,
                           double z,
                           int k,
                           const QRect &hidden = {})
{
    return [&canvas, &stage, &v, n, z, k, hidden] {
        for (int i = 0; i < n; ++i) {
            const double p = floorMod(
                (0.06 + 0.06 * sceneRandom(i, k)) * v.T * v.M + sceneRandom(i, k + 1), 1);
            const double x = -stage.bleedX + sceneRandom(i, k + 2) * (1440 + 2 * stage.bleedX)
                + 30 * std::sin(9 * p + i);
            const double y = -stage.bleedY - 30 + p * (980 + 2 * stage.bleedY);
            const double r = z * (sceneRandom(i, k + 3) + 0.5);
            if (landsWithin(canvas, QRectF(x - r, y - r, 2 * r, 2 * r), hidden))
                continue;
            fill(canvas, circlePath(x, y, r), rgb(0xFFFFFF, 0.85));
        }
    };
}

QPainterPath wire(const Stage &stage)
{
    QPainterPath path(QPointF(-stage.bleedX, 70));
    path.quadTo(720, 130, 1440 + stage.bleedX, 70);
    return path;
}

// The outlines of twelve rows of twelve bricks, 2 wide, as one union of bands: the lines a
// stroke of every brick paints, without the thousands of edges its round joins bring.
QPainterPath mortar(const Stage &stage)
{
    const double left = -stage.bleedX;
    QPainterPath bands;
    for (int i = 0; i <= 12; ++i) {
        // The line under row i - 1 and over row i; odd rows start half a brick in.
        const double from = left + (i == 12 ? 75 : 0);
        const double to = left + (i == 0 ? 1800 : 1875);
        bands.addRect(QRectF(QPointF(from - 1, 79 + 70 * i), QPointF(to + 1, 81 + 70 * i)));
    }
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j <= 12; ++j) {
            const double x = left + 150 * j + (i % 2 ? 75 : 0);
            bands.addRect(QRectF(QPointF(x - 1, 79 + 70 * i), QPointF(x + 1, 151 + 70 * i)));
        }
    }
    return bands;
}

void wall(QPainter &canvas, const WindowFrame &v, const Stage &stage)
{
    shade(canvas, rectPath(wallRect(stage)), rgb(0x30506E), rgb(0x24405C));
    fill(canvas, mortar(stage), rgb(0x000000, 0.06));
    const QPainterPath garland = wire(stage);
    stroke(canvas, garland, rgb(0x14283A), 3);
    for (int i = 1; i <= 21; ++i) {
        const QPointF P = along(garland, i / 22.0).position + QPointF(0, 14);
        const QColor c = rgb(kBulbs[i % 4]);
        const double lit = v.bulbs[i];
        if (lit > 0)
            glow(canvas, rgb(kBulbs[i % 4], 0.5 * lit), P.x(), P.y(), 26);
        fill(canvas, circlePath(P.x(), P.y(), 8), mix(rgb(0x3A5068), c, lit));
    }
}

// The device pixels the sign's card covers whole once it hangs still at full size: its card
// within its rounded corners. The card is opaque and laid after the house.
QRect underSign(QPainter &canvas, const WindowFrame &v)
{
    if (!(v.sign >= 1) || v.swing != 0)
        return {};
    canvas.save();
    canvas.translate(720, 604 + 152);
    const QRect core = pixelsInside(canvas, QRectF(-380, -87, 760, 174));
    canvas.restore();
    return core;
}

void spill(QPainter &canvas, const WindowFrame &v, const Stage &stage)
{
    QLinearGradient light(720, 570, 720, 900);
    light.setColorAt(0, rgb(0xFFD08A, 0.36 * v.L));
    light.setColorAt(1, rgb(0xFFD08A, 0));
    fill(canvas,
         polygonPath({ { 430, 570 },
                       { 1010, 570 },
                       { 1270, 900 + stage.bleedY },
                       { 170, 900 + stage.bleedY } }),
         light);
    // The window's frame and the snowy ground, opaque, come next and cover much of this light;
    // so does the sign once it hangs still.
    const QRect frame = pixelsInside(canvas, kPane.adjusted(-4, -4, 4, 4));
    const QRect ground = pixelsInside(canvas,
                                      QRectF(QPointF(-stage.bleedX, kGroundTop),
                                             QPointF(1415 + stage.bleedX, 900 + stage.bleedY)));
    glow(canvas,
         rgb(0xFFD08A, 0.16 * v.L),
         720,
         370,
         520,
         QRegion(frame).united(ground).united(underSign(canvas, v)));
}

void room(QPainter &canvas, const WindowFrame &v, const Shot &shot)
{
    const double L = v.L;
    glow(canvas, rgb(0xFFF1C9, 0.6 * L), 890, 250, 120);
    fill(canvas,
         polygonPath({ { 850, 270 }, { 930, 270 }, { 910, 215 }, { 870, 215 } }),
         rgb(0xFFF6DC, L));
    fill(canvas, rectPath(QRectF(QPointF(886, 270), QPointF(894, 570))), rgb(0x9A6A4A, L));
    fill(canvas, roundedPath(QRectF(QPointF(470, 220), QPointF(600, 320)), 6), rgb(0xC98F6A, L));
    fill(canvas, shot.partner ? heartPath(535, 272, 50) : starPath(535, 270, 28), rgb(0xFFF1C9, L));
}

void pane(QPainter &canvas, const WindowFrame &v, const Shot &shot)
{
    canvas.save();
    QPainterPath glass;
    glass.addRoundedRect(kPane, 8, 8);
    canvas.setClipPath(glass, Qt::IntersectClip);
    QLinearGradient dusk(720, 170, 720, 570);
    dusk.setColorAt(0, mix(rgb(0x1A2A3C), rgb(0xFFE2B0), v.L));
    dusk.setColorAt(1, mix(rgb(0x14202E), rgb(0xF2B878), v.L));
    canvas.fillPath(rectPath(kPane), dusk);
    if (v.L > 0)
        room(canvas, v, shot);
    // Before it hops up the avatar stands wholly below the glass, which shows none of it.
    const QTransform stands = QTransform::fromTranslate(690, v.ay + v.hop.lift)
                                  .rotateRadians(v.turn)
                                  .scale(v.hop.sx, v.hop.sy);
    if (stands.mapRect(QRectF(-200 - 10, -368 - 10, 400 + 20, 400 + 20)).intersects(kPane)) {
        actor(canvas,
              shot.avatar,
              690,
              v.ay,
              400,
              { .lift = v.hop.lift,
                .light = rgb(0xFFF1C9),
                .lightAmt = 0.3,
                .lightAt = QPointF(170, -330),
                .rot = v.turn,
                .shadow = 0,
                .sx = v.hop.sx,
                .sy = v.hop.sy });
    }
    const double folds = 7 - 4 * v.open;
    velvet(
        canvas, QRectF(QPointF(430, 170), QPointF(430 + v.curtain, 570)), v.curtainColour, folds);
    velvet(
        canvas, QRectF(QPointF(1010 - v.curtain, 170), QPointF(1010, 570)), v.curtainColour, folds);
    canvas.restore();
}

void house(QPainter &canvas, const WindowFrame &v, const Stage &stage, const Shot &shot)
{
    QPainterPath ground(QPointF(-stage.bleedX, 900 + stage.bleedY));
    // Its ridge stays above kGroundTop.
    for (double x = -stage.bleedX; x <= 1440 + stage.bleedX; x += 24)
        ground.lineTo(x, 820 + 16 * std::sin(0.006 * x));
    ground.lineTo(1440 + stage.bleedX, 900 + stage.bleedY);
    ground.closeSubpath();
    {
        // The ground and the window's frame, opaque, are laid over the wall's foot and middle.
        const CoveredLater foot(canvas, rowsCoveredFrom(canvas, ground));
        const CoveredLater middle(canvas, pixelsInside(canvas, kPane.adjusted(-4, -4, 4, 4)));
        wall(canvas, v, stage);
        if (v.L > 0)
            spill(canvas, v, stage);
    }
    fill(canvas, roundedPath(kPane.adjusted(-22, -22, 22, 22), 18), rgb(0xF4EFE6));
    pane(canvas, v, shot);
    QPainterPath mullions(QPointF(720, 170));
    mullions.lineTo(720, 570);
    mullions.moveTo(430, 370);
    mullions.lineTo(1010, 370);
    stroke(canvas, mullions, rgb(0xF4EFE6), 12);
    fill(canvas, roundedPath(QRectF(QPointF(386, 580), QPointF(1054, 614)), 17), rgb(0xFFFFFF));
    shade(canvas, ground, mix(rgb(0xDCE8F2), rgb(0xFFE9CF), 0.5 * v.L), rgb(0xB9CCDC));
}

void sign(QPainter &canvas, const WindowFrame &v, const Shot &shot)
{
    canvas.save();
    canvas.translate(720, 604);
    canvas.rotate(degrees(v.swing));
    canvas.scale(1, outBack(v.sign));
    QPainterPath cords(QPointF(-300, 0));
    cords.lineTo(-300, 46);
    cords.moveTo(300, 0);
    cords.lineTo(300, 46);
    stroke(canvas, cords, rgb(0x8A6A4A), 5);
    canvas.translate(0, 152);
    paper(canvas,
          QPointF(0, 0),
          800,
          214,
          { .color = rgb(0xFFF4DC), .edge = rgb(0xD9B98A), .radius = 20 });
    canvas.restore();
    words(shot, QPointF(720, 756), rgb(0x4A3428), 720, 176, v.reveal, { .rot = v.swing });
}

} // namespace

WindowFrame windowFrame(double t, bool still, QSizeF)
{
    WindowFrame v;
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.07 * inOut(span(t, 0, 6.4));
    const double T = v.T;
    v.L = outCubic(span(T, 0.9, 1.5));
    v.open = inOut(span(T, 1.2, 2.1));
    v.curtain = 296 - 210 * v.open;
    v.curtainColour = mix(rgb(0x3A4A5E), rgb(0xD9736A), v.L);
    for (int i = 1; i <= 21; ++i)
        v.bulbs[i]
            = span(T, 1.4 + 0.06 * i, 1.6 + 0.06 * i) * (0.8 + 0.2 * std::sin(i + 3 * T * v.M));
    v.ay = lerp(980, 640, outBack(span(T, 1.9, 2.6)));
    v.hop = jump(T, 4.3, { .height = 40 });
    v.turn = 0.04 * std::sin(2.4 * T) * v.M * span(T, 2.6, 3);
    v.sign = span(T, 2.9, 3.6);
    v.swing = 0.05 * std::sin(5 * T) * (1 - span(T, 2.9, 4.6)) * v.M;
    v.reveal = span(T, 3.5, 4.4);
    return v;
}

void window(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const WindowFrame v = windowFrame(shot.t, shot.still, shot.size);
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.4);
        // The wall covers the sky and the far snow from its top down: those are painted above it.
        const QRect underWall = pixelsInside(canvas, wallRect(stage));
        canvas.save();
        canvas.setWorldTransform(outside);
        backdrop(shot, { rgb(0x16283C), rgb(0x2B4460), rgb(0x4A6480) }, {}, underWall);
        canvas.restore();
        stage.layer(snow(canvas, stage, v, 60, 3, 1, underWall), 0.3);
        stage.layer([&] { house(canvas, v, stage, shot); }, 1);
        if (v.sign > 0)
            sign(canvas, v, shot);
        stage.layer(snow(canvas, stage, v, 26, 6, 11), 1.3);
        stage.end();
    }
    vignette(shot, rgb(0x08121C), 0.5);
}

} // namespace df::scenes
