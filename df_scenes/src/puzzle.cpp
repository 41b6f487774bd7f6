// The puzzle scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <df_scenes/puzzle.h>
#include <numbers>
#include <optional>

namespace df::scenes {

namespace {

constexpr double kPi = std::numbers::pi;
const QRectF kBoard(QPointF(380, 130), QPointF(1260, 610));
constexpr int kOrder[kPuzzlePieces] = { 5, 0, 10, 3, 6, 8, 1, 11, 4, 9, 2, 7 };
// The picture's image reaches this far past the board, so edges sample only its own pixels.
constexpr double kPicturePad = 4;
// Beyond this many pixels a side the picture would cost more than it shows.
constexpr double kPictureMaxSide = 4096;

QRectF groundRect(const Stage &stage)
{
    return QRectF(QPointF(-stage.bleedX, 800), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

QRectF cellRect(int g)
{
    return QRectF(380 + 220 * (g % 4), 130 + 160 * (g / 4), 220, 160);
}

// The finished picture in board coordinates.
void picture(QPainter &canvas, bool partner)
{
    QLinearGradient wash(kBoard.topLeft(), kBoard.bottomRight());
    wash.setColorAt(0, rgb(0xFFDDB0));
    wash.setColorAt(0.55, rgb(0xF7B4CC));
    wash.setColorAt(1, rgb(0xB5A6E6));
    canvas.fillPath(roundedPath(kBoard, 26), wash);
    for (int i = 0; i < 9; ++i) {
        const double x = 440 + 760 * sceneRandom(i, 4);
        const double y = 170 + 400 * sceneRandom(i, 5);
        // The middle stays clear for the message.
        if (std::abs(x - 820) <= 300 && std::abs(y - 370) <= 150)
            continue;
        fill(canvas, partner ? heartPath(x, y, 44) : starPath(x, y, 24), rgb(0xFFFFFF, 0.6));
    }
}

// The picture painted once for the frame at the canvas's resolution, as a brush in board
// coordinates: every piece fills its own antialiased shape with it. No brush when the
// canvas shows nothing.
std::optional<QBrush> pictureBrush(const QPainter &canvas, bool partner)
{
    const double scale = std::sqrt(std::abs(canvas.deviceTransform().determinant()));
    const QRectF area = kBoard.adjusted(-kPicturePad, -kPicturePad, kPicturePad, kPicturePad);
    const double px = std::min(scale, kPictureMaxSide / area.width());
    if (!(px > 0) || !std::isfinite(px))
        return std::nullopt;
    QImage image(std::max(1, int(std::ceil(area.width() * px))),
                 std::max(1, int(std::ceil(area.height() * px))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter paint(&image);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.scale(px, px);
        paint.translate(-area.topLeft());
        picture(paint, partner);
    }
    QBrush brush(image);
    brush.setTransform(QTransform::fromTranslate(area.left(), area.top()).scale(1 / px, 1 / px));
    return brush;
}

QPainterPath halfCircle(QPointF centre, double startDegrees, double sweepDegrees)
{
    const QRectF box(centre.x() - 20, centre.y() - 20, 40, 40);
    QPainterPath path;
    path.arcMoveTo(box, startDegrees);
    path.arcTo(box, startDegrees, sweepDegrees);
    return path;
}

void piece(QPainter &canvas, const PuzzleFrame &v, const PuzzlePiece &p, const QBrush &art)
{
    const int g = p.g;
    const QRectF cell = cellRect(g);
    const QPointF home = cell.center();
    canvas.save();
    canvas.translate(p.centre);
    canvas.rotate(degrees(p.spin));
    canvas.translate(-home);
    if (p.l < 1)
        soft(canvas,
             roundedPath(cell.translated(0, 12), 12),
             rgb(0x4A4A6A, std::clamp(0.22 * (1 - 0.6 * p.l), 0.0, 1.0)),
             12);
    const QRectF inset = cell.adjusted(1.5, 1.5, -1.5, -1.5);
    canvas.fillPath(roundedPath(inset, 12 * (1 - v.snap)), art);
    if (v.snap < 1) {
        const QColor line = rgb(0x565371, 0.22 * (1 - v.snap));
        stroke(canvas, roundedPath(inset, 12), line, 2.5);
        // Qt's arcs turn counter-clockwise for positive sweeps; the knobs turn clockwise outward.
        if (g % 4 != 3)
            stroke(canvas,
                   halfCircle(QPointF(cell.right(), home.y()), 90, g % 2 == 0 ? -180 : 180),
                   line,
                   2.5);
        if (g / 4 != 2)
            stroke(canvas,
                   halfCircle(QPointF(home.x(), cell.bottom()), 0, g % 2 == 1 ? -180 : 180),
                   line,
                   2.5);
    }
    canvas.restore();
}

void twinkles(QPainter &canvas, const PuzzleFrame &v)
{
    for (int i = 0; i < kPuzzlePieces; ++i) {
        const PuzzleLanding landing = puzzleLanding(i);
        const double q = span(v.T, landing.start + 0.5, landing.start + 0.85);
        if (!(q > 0 && q < 1))
            continue;
        const QPointF C = puzzleCell(landing.piece);
        const double size = std::sin(kPi * q);
        glow(canvas, rgb(0xFFFFFF, 0.28), C.x(), C.y(), 35.2 * size);
        fill(canvas, starPath(C.x(), C.y(), 22 * size, 4, 0.22), rgb(0xFFFFFF, 0.8));
    }
}

void burst(QPainter &canvas, const PuzzleFrame &v)
{
    constexpr quint32 kColours[3] = { 0xFFFFFF, 0xF2C46B, 0xE889A8 };
    for (int j = 0; j < 40; ++j) {
        const double a = v.T - 3.2 - 0.2 * sceneRandom(j, 8);
        if (!(a > 0 && a <= 2.4))
            continue;
        const double fade = 1 - a / 2.4;
        if (!(fade > 0))
            continue;
        const double d = 2 * kPi * sceneRandom(j, 9);
        const double D = (1 - std::exp(-2.2 * a)) * (360 + 300 * sceneRandom(j, 10));
        const double x = 820 + 1.3 * D * std::cos(d);
        const double y = 370 + 0.8 * D * std::sin(d);
        const quint32 colour = kColours[j % 3];
        glow(canvas, rgb(colour, 0.35 * fade), x, y, 16 * fade);
        fill(canvas, starPath(x, y, 10 * fade, 4, 0.22), rgb(colour, fade));
    }
}

} // namespace

PuzzleLanding puzzleLanding(int slot)
{
    // The last piece waits a moment longer than the even beat would give it.
    return { kOrder[slot], slot == kPuzzlePieces - 1 ? 2.55 : 0.45 + 0.19 * slot };
}

QPointF puzzleCell(int piece)
{
    return cellRect(piece).center();
}

PuzzleFrame puzzleFrame(double t, bool still, QSizeF)
{
    PuzzleFrame v;
    v.T = still ? 5.2 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.05 * inOut(span(t, 0, 6.2));
    const double T = v.T;
    v.snap = span(T, 3.15, 3.5);
    for (int i = 0; i < kPuzzlePieces; ++i) {
        const PuzzleLanding landing = puzzleLanding(i);
        PuzzlePiece &p = v.pieces[i];
        p.g = landing.piece;
        p.l = outBack(span(T, landing.start, landing.start + 0.62));
        p.k = 1 - p.l;
        const double a = 2 * kPi * sceneRandom(p.g, 6);
        p.offset = i == 11 ? QPointF(-480, 420) : QPointF(900 * std::cos(a), 620 * std::sin(a));
        p.spin = (sceneRandom(p.g, 7) - 0.5) * 4 * p.k;
        p.drift = p.l < 1 ? 6 * std::sin(p.g + 2 * T) * v.M * p.k : 0;
        p.centre = puzzleCell(p.g) + p.k * p.offset + QPointF(0, p.drift);
    }
    v.ax = -220 + 440 * outBack(span(T, 0.2, 1.0));
    const Jump j1 = jump(T, 2.5, { .air = 0.7, .height = 120 });
    const Jump j2 = jump(T, 4.3, { .height = 70 });
    v.hop = { j1.lift + j2.lift, j1.sx * j2.sx, j1.sy * j2.sy };
    v.rot = -0.05 * span(T, 2.2, 2.6) * (1 - span(T, 3.0, 3.3)) + 0.015 * std::sin(1.5 * T) * v.M;
    v.reveal = span(T, 3.4, 4.3);
    return v;
}

void puzzle(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const PuzzleFrame v = puzzleFrame(shot.t, shot.still, shot.size);
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.2);
        const std::optional<QBrush> art = pictureBrush(canvas, shot.partner);
        // The ground, opaque, is laid over the bottom of the window, and once every piece is home
        // the picture over the board's middle (its rounded corners left out): the sky and the
        // glows under them are never seen (no camera moves the layers off the stage).
        QRegion hidden = pixelsInside(canvas, groundRect(stage));
        if (art && v.snap >= 1)
            hidden = hidden.united(pixelsInside(canvas, kBoard.adjusted(28, 28, -28, -28)));
        canvas.save();
        canvas.setWorldTransform(outside);
        backdrop(shot, { rgb(0xE6DEF3), rgb(0xD0DCEA), rgb(0xBFD3CE) }, {}, hidden);
        canvas.restore();
        stage.layer(
            [&] {
                for (int i = 0; i < 16; ++i)
                    glow(canvas,
                         rgb(0xFFFFFF, 0.14),
                         -stage.bleedX + sceneRandom(i, 1) * (1440 + 2 * stage.bleedX),
                         900 * sceneRandom(i, 2),
                         60 + 80 * sceneRandom(i, 3),
                         hidden);
            },
            0.3);
        if (v.snap > 0)
            glow(canvas, rgb(0xFFFFFF, 0.35 * std::sin(kPi * v.snap)), 820, 370, 560);
        if (art) {
            if (v.snap >= 1) {
                // Every piece is home: the board is one shape, so no seam is left between
                // two antialiased edges.
                canvas.fillPath(rectPath(kBoard), *art);
            } else {
                for (const PuzzlePiece &p : v.pieces)
                    piece(canvas, v, p, *art);
            }
        }
        if (!shot.still)
            twinkles(canvas, v);
        if (v.snap > 0) {
            QPainterPath frame;
            frame.addRoundedRect(kBoard.adjusted(-8, -8, 8, 8), 32, 32);
            stroke(canvas, frame, rgb(0xFFFFFF, v.snap), 10);
        }
        words(shot, QPointF(820, 370), rgb(0x3E3A5E), 700, 380, v.reveal, { .big = 62 });
        stage.layer(
            [&] {
                shade(canvas, rectPath(groundRect(stage)), rgb(0xBFD3CE), rgb(0xA9C3BD));
                actor(canvas,
                      shot.avatar,
                      v.ax,
                      840,
                      340,
                      { .lift = v.hop.lift, .rot = v.rot, .sx = v.hop.sx, .sy = v.hop.sy });
            },
            1);
        if (!shot.still && v.snap > 0)
            burst(canvas, v);
        stage.end();
    }
    vignette(shot, rgb(0x565371), 0.2);
}

} // namespace df::scenes
