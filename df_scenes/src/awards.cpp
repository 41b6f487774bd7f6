// The awards scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"
#include "velvet.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/awards.h>

namespace df::scenes {

namespace {

// Turns a scene time into one frame of an awards show. awardsFrame works out the positions and
// progress values first, and awards hands that struct to the painters from back to front: curtain
// and floor, light beams, trophy and avatar, crowd, confetti, message card. The painters only read
// it, and their scatter comes from sceneRandom with fixed indices, so this code carries nothing
// from one frame to the next. The sky is painted under the transform from outside the Stage, and
// the vignette after the stage has ended.
constexpr quint32 kGold = 0xF2C46B;
constexpr quint32 kSpot = 0xFFF3C8;

// The outline is in the trophy's own coordinates: the origin is the middle of the plinth's foot
// and up is negative. Its flat bottom at -162 rests on the top of the plinth's slab, so the two
// must move together.
QPainterPath cupPath()
{
    QPainterPath cup(QPointF(-62, -330));
    cup.lineTo(62, -330);
    cup.quadTo(58, -236, 12, -222);
    cup.lineTo(12, -190);
    cup.lineTo(44, -178);
    cup.lineTo(44, -162);
    cup.lineTo(-44, -162);
    cup.lineTo(-44, -178);
    cup.lineTo(-12, -190);
    cup.lineTo(-12, -222);
    cup.quadTo(-58, -236, -62, -330);
    cup.closeSubpath();
    return cup;
}

// The curtain above the stage's edge and the floor below it: both opaque, they cover the window.
QRectF curtainRect(const Stage &stage)
{
    return QRectF(QPointF(-stage.bleedX, -stage.bleedY), QPointF(1440 + stage.bleedX, 640));
}

// Shares y 640 with the curtain's lower edge. awards uses both rectangles again to tell the
// backdrop which pixels it may leave out, so a painter that stopped filling its rectangle opaquely
// would leave a hole.
QRectF floorRect(const Stage &stage)
{
    return QRectF(QPointF(-stage.bleedX, 640), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

void curtain(QPainter &canvas, const AwardsFrame &v, const Stage &stage)
{
    velvet(canvas, curtainRect(stage), rgb(0x3A2456), 22, 3 * std::sin(0.6 * v.T) * v.M);
}

void floor(QPainter &canvas, const Stage &stage)
{
    const double bottom = 900 + stage.bleedY;
    shade(canvas, rectPath(floorRect(stage)), rgb(0x2A1C40), rgb(0x1A1230));
    shade(canvas,
          polygonPath({ { 560, 650 }, { 880, 650 }, { 1180, bottom }, { 260, bottom } }),
          rgb(0xB8324A),
          rgb(0x8E2440));
}

void spotlights(QPainter &canvas, const AwardsFrame &v, const Stage &stage)
{
    for (int i = 0; i < 3; ++i) {
        const double x0 = 300 + 420 * i;
        const double y0 = -stage.bleedY - 40;
        const double x = v.feet[i];
        QLinearGradient beam(QPointF(x0, y0), QPointF(x, 760));
        beam.setColorAt(0, rgb(kSpot, 0.3));
        beam.setColorAt(1, rgb(kSpot, 0.07));
        fill(canvas,
             polygonPath({ { x0 - 16, y0 }, { x0 + 16, y0 }, { x + 230, 760 }, { x - 230, 760 } }),
             beam);
        soft(canvas,
             ovalPath(QRectF(QPointF(x - 235, 717), QPointF(x + 235, 807))),
             rgb(kSpot, 0.2),
             14);
    }
}

void trophy(QPainter &canvas, const AwardsFrame &v, const Shot &shot)
{
    canvas.save();
    canvas.translate(930, v.base);
    shade(canvas,
          roundedPath(QRectF(QPointF(-80, -150), QPointF(80, 0)), 10),
          rgb(0x5A4470),
          rgb(0x3E2E52));
    fill(canvas, rectPath(QRectF(QPointF(-92, -162), QPointF(92, -144))), rgb(0x6E5686));
    const QPainterPath cup = cupPath();
    QLinearGradient gold(QPointF(-62, 0), QPointF(62, 0));
    gold.setColorAt(0, rgb(0xC8963C));
    gold.setColorAt(0.35, rgb(0xFFE7A6));
    gold.setColorAt(0.7, rgb(0xE0AC4E));
    gold.setColorAt(1, rgb(0xB8862E));
    canvas.fillPath(cup, gold);
    for (const double h : { -1.0, 1.0 }) {
        QPainterPath handle(QPointF(60 * h, -312));
        handle.quadTo(112 * h, -300, 50 * h, -252);
        stroke(canvas, handle, rgb(0xE0AC4E), 10);
    }
    fill(canvas, shot.partner ? heartPath(0, -280, 44) : starPath(0, -282, 24), rgb(0xFFF6DA));
    if (v.glint) {
        // The band as cut by the cup's outline: an antialiased edge, as a clip would not give.
        const QPainterPath band
            = rectPath(QRectF(QPointF(v.glintLeft, -340), QPointF(v.glintLeft + 34, -150)));
        fill(canvas, cup.intersected(band), rgb(0xFFFFFF, 0.6));
    }
    canvas.restore();
    // The two hops share one pose: their lifts add and their scales multiply. As v.f goes from 0
    // to 1 the dark tint fades out while the spotlight's colour comes in.
    actor(canvas,
          shot.avatar,
          v.ax,
          770,
          350,
          { .lift = v.hop1.lift + v.hop2.lift - v.bob,
            .light = rgb(kSpot),
            .lightAmt = 0.35 * v.f,
            .lightAt = QPointF(0, -340),
            .rot = v.rot,
            .sx = v.hop1.sx * v.hop2.sx,
            .sy = v.hop1.sy * v.hop2.sy,
            .tint = rgb(0x1A1230, 0.25 * (1 - v.f)) });
}

void audience(QPainter &canvas, const AwardsFrame &v, const Stage &stage, bool still)
{
    const QColor dark = rgb(0x0E0A1C);
    for (int i = 0; i < 16; ++i) {
        // Heads run from one bleed edge to the other. Without bleed they stand 96 apart, less than
        // a body's width of 160, so the row has no gaps.
        const double x = -stage.bleedX + (1440 + 2 * stage.bleedX) * i / 15;
        const double y = 900 + 5 * std::sin(i + 2 * v.T) * v.M * v.cheer;
        fill(canvas, circlePath(x, y, 62 + 8 * (i % 3)), dark);
        fill(canvas, rectPath(QRectF(QPointF(x - 80, y + 40), QPointF(x + 80, y + 240))), dark);
    }
    if (still)
        return;
    for (int i = 0; i < 9; ++i) {
        // The phase runs through 1.6 at 1.9 a second, so a flash returns about every 0.84 s and
        // lasts about 0.07 s. It starts at its full size of 46 and shrinks: m = 0.07 leaves 23.
        const double m = floorMod(3 * sceneRandom(i, 1) + 1.9 * v.T, 1.6);
        if (!(m < 0.14))
            continue;
        const double z = 46 * (1 - m / 0.14);
        if (!(z > 0))
            continue;
        const double x = 60 + 1320 * sceneRandom(i, 2);
        const double y = 800 + 60 * sceneRandom(i, 3);
        glow(canvas, rgb(0xFFFFFF, 0.95 * 0.35), x, y, 1.6 * z);
        fill(canvas, starPath(x, y, z, 4, 0.22), rgb(0xFFFFFF, 0.95));
    }
}

void confetti(QPainter &canvas, const AwardsFrame &v)
{
    for (int j = 0; j < 80; ++j) {
        // u is the scrap's age, and the fall follows from it alone: at a speed of 245 a scrap is
        // at y 245 * 2 - 40 = 450 after two seconds.
        const double u = v.T - 2.6 - 1.4 * sceneRandom(j, 4);
        if (u <= 0)
            continue;
        const double squash = std::cos(7 * u + j);
        // Edge on, a scrap shows nothing; a zero scale would only reach the painter.
        if (std::abs(squash) < 1e-9)
            continue;
        canvas.save();
        canvas.translate(1440 * sceneRandom(j, 5) + 40 * std::sin(2 * u + j),
                         (170 + 150 * sceneRandom(j, 6)) * u - 40);
        canvas.rotate(degrees(4 * u + j));
        // Scaling in the rotated frame narrows the scrap along its own short side, so it seems to
        // tumble; a negative squash shows it flipped.
        canvas.scale(1, squash);
        fill(canvas,
             j % 4 != 0 ? rectPath(QRectF(QPointF(-8, -4), QPointF(8, 4))) : starPath(0, 0, 10),
             mix(rgb(kGold), rgb(0xFFFFFF), std::clamp(0.5 * sceneRandom(j, 7), 0.0, 1.0)));
        canvas.restore();
    }
}

} // namespace

AwardsFrame awardsFrame(double t, bool still, QSizeF)
{
    AwardsFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    // Uses t and not T, so the slow zoom to 1.05 goes on even when still holds T at 5.2.
    v.zoom = 1 + 0.05 * inOut(span(t, 0, 6.2));
    const double T = v.T;
    v.f = inOut(span(T, 0.9, 2));
    // Offset and swing both carry the factor 1 - v.f, so the three pools of light wander at first
    // and meet at x 720 once v.f reaches 1 at two seconds. v.f must be set before this loop.
    for (int i = 0; i < 3; ++i)
        v.feet[i] = 720 + (60 * i - 60) * (1 - v.f)
            + 420 * std::sin((1.3 + 0.4 * i) * T + 2.1 * i) * (1 - v.f) * v.M;
    v.base = 1060 - 298 * outBack(span(T, 0.7, 1.7));
    const double e = outCubic(span(T, 1.1, 2.2));
    v.ax = 830 * e - 220;
    v.bob = e < 1 ? 16 * std::abs(std::sin(13 * T)) * (1 - e) : 0;
    v.hop1 = jump(T, 2.7, { .air = 0.7, .height = 110 });
    v.hop2 = jump(T, 4.3, { .height = 60 });
    v.rot = 0.02 * std::sin(1.5 * T) * v.M;
    // A sweep starts every 2.6 s from T = 2 and takes 0.7 s; g then stays at 1 until the next. At
    // T = 4.95 the remainder is 0.35, g is 0.5 and the band's left edge is at 0. At both ends of
    // the sweep, -110 and 110, the band lies clear of the cup's rim at -62 and 62. The test T > 2
    // is needed because the remainder wraps for earlier times too.
    const double g = span(floorMod(T - 2, 2.6), 0, 0.7);
    v.glint = T > 2 && g < 1;
    v.glintLeft = 220 * g - 110;
    v.cheer = span(T, 2.6, 3);
    v.appear = span(T, 3, 3.6);
    v.reveal = span(T, 3.5, 4.4);
    return v;
}

void awards(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const AwardsFrame v = awardsFrame(shot.t, shot.still, shot.size);
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.2);
        // The curtain and the floor, painted first, hide the sky but for the seam between them
        // (no camera moves the layers off the stage).
        const QRegion hidden = QRegion(pixelsInside(canvas, curtainRect(stage)))
                                   .united(pixelsInside(canvas, floorRect(stage)));
        canvas.save();
        canvas.setWorldTransform(outside);
        backdrop(shot, { rgb(0x1A1230), rgb(0x2E2148), rgb(0x4A3460) }, {}, hidden);
        canvas.restore();
        stage.layer([&] { curtain(canvas, v, stage); }, 0.3);
        stage.layer([&] { floor(canvas, stage); }, 1);
        spotlights(canvas, v, stage);
        stage.layer([&] { trophy(canvas, v, shot); }, 1);
        stage.layer([&] { audience(canvas, v, stage, shot.still); }, 1.3);
        if (!shot.still)
            confetti(canvas, v);
        noteCard(shot,
                 QPointF(720, 235),
                 rgb(0x4A2E52),
                 v.appear,
                 260,
                 820,
                 v.reveal,
                 { .color = rgb(0xFFF8E6), .edge = rgb(kGold) });
        stage.end();
    }
    vignette(shot, rgb(0x05030E), 0.55);
}

} // namespace df::scenes
