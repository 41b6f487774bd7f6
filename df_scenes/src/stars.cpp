// The stars scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "script_shapes.h"

#include <QPainter>
#include <cmath>
#include <df_scenes/stars.h>
#include <numbers>

namespace df::scenes {

namespace {

// Paints a night scene in which a comet crosses the sky while an avatar walks up to the top of a
// rise. stars() turns the shot's time into one StarsFrame and hands it to the painting helpers,
// which keep nothing between frames. The picture is laid back to front: sky, constellation, hills
// and ground are parallax layers of growing depth, with the words, comet and shooting stars
// painted between hills and ground under the zoom alone.
constexpr double kPi = std::numbers::pi;
constexpr quint32 kStarWhite = 0xFFF4D8;
constexpr quint32 kCometGold = 0xFFE6A6;

constexpr QPointF kConstellation[]
    = { { 170, 150 }, { 250, 96 }, { 338, 138 }, { 322, 232 }, { 214, 250 } };

// A glow and a thin four-point star: the sky's bright stars, the constellation and the sparks.
void twinkle(QPainter &canvas, quint32 colour, double x, double y, double s, double opacity)
{
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(s > 0))
        return;
    glow(canvas, rgb(colour, 0.35 * opacity), x, y, 1.6 * s);
    fill(canvas, starPath(x, y, s, 4, 0.22), rgb(colour, opacity));
}

void sky(QPainter &canvas, const StarsFrame &v, const Stage &stage)
{
    canvas.save();
    // The band is an oval about the origin, so moving before turning tilts it about (720, 260).
    canvas.translate(720, 260);
    canvas.rotate(degrees(-0.42));
    soft(canvas, ovalPath(QRectF(-1050, -150, 2100, 300)), rgb(0x8E8AD8, 0.14), 70);
    canvas.restore();

    const double width = 1440 + 2 * stage.bleedX;
    for (int i = 0; i < 220; ++i) {
        const double x = -stage.bleedX + sceneRandom(i, 1) * width;
        const double y = -stage.bleedY - 120 + 800 * sceneRandom(i, 2);
        // With v.M at 0 the sine is left with i alone: a still keeps its stars unequal in
        // brightness but does not flicker.
        const double w = std::sin((1.1 + 2.4 * sceneRandom(i, 3)) * v.T * v.M + i);
        const double start = 1.2 * sceneRandom(i, 4);
        const double appear = span(v.T, start, start + 0.5);
        const double a
            = std::clamp(appear * (0.6 + 0.4 * w) * (0.4 + 0.6 * sceneRandom(i, 5)), 0.0, 1.0);
        if (!(a > 0))
            continue;
        // Indices 0, 19, 38 and so on to 209 make twelve bright stars; the others are plain dots.
        if (i % 19 == 0)
            twinkle(canvas, kStarWhite, x, y, 5 + 5 * sceneRandom(i, 6), a);
        else
            fill(canvas, circlePath(x, y, 0.8 + 1.6 * sceneRandom(i, 6)), rgb(kStarWhite, a));
    }
}

void constellation(QPainter &canvas, const StarsFrame &v)
{
    QPainterPath outline;
    outline.moveTo(kConstellation[0]);
    for (int i = 1; i < 5; ++i)
        outline.lineTo(kConstellation[i]);
    outline.lineTo(kConstellation[0]);
    const double drawn = span(v.T, 0.6, 2.4);
    if (drawn > 0)
        stroke(canvas, trim(outline, drawn), rgb(0xCFD6FF, 0.45), 1.6);
    for (int i = 0; i < 5; ++i) {
        // Each star starts 0.36 after the one before. The last grows from 1.94 to 2.34, just
        // before the outline closes at 2.4.
        const double s = 8 * outBack(span(v.T, 0.5 + 0.36 * i, 0.9 + 0.36 * i));
        twinkle(canvas, kStarWhite, kConstellation[i].x(), kConstellation[i].y(), s, 1);
    }
}

void comet(QPainter &canvas, const StarsFrame &v)
{
    const QPainterPath path = cometPath();
    const double e = v.e;
    // The tail is 26 glows, each 0.012 of the path further back, shrinking from 26 to 6 and
    // fading. The lag only grows with i, so the first one before the path's start ends the loop.
    for (int i = 0; i < 26; ++i) {
        const double h = e - 0.012 * i;
        if (h <= 0)
            break;
        const QPointF at = along(path, h).position;
        glow(canvas, rgb(kCometGold, 0.5 * (1 - i / 26.0)), at.x(), at.y(), 26 - 0.8 * i);
    }
    const QPointF head = along(path, e).position;
    sparkle(canvas, rgb(0xFFFBEA), head.x(), head.y(), 34);
    for (int j = 0; j < 14; ++j) {
        // The lag is random per spark, so one that is not yet on the path says nothing about the
        // next: skip it, don't stop. A lag of 0.1 puts a spark 42 below the path at half opacity;
        // at 0.2 it has faded out.
        const double h = e - 0.2 * sceneRandom(j, 7);
        if (h <= 0)
            continue;
        const QPointF p = along(path, h).position;
        // A fixed way behind the head, a fixed drop below the path and a fixed opacity.
        const double x = p.x() + 30 * (sceneRandom(j, 8) - 0.5);
        const double y = p.y() + 420 * (e - h);
        const double a = std::clamp(1 - 5 * (e - h), 0.0, 1.0);
        twinkle(canvas, kCometGold, x, y, 5 + 5 * sceneRandom(j, 9), a);
    }
}

void foreground(QPainter &canvas, const StarsFrame &v, const Stage &stage, const Shot &shot)
{
    QPainterPath ground;
    const double bottom = 900 + stage.bleedY;
    ground.moveTo(-stage.bleedX, bottom);
    for (double x = -stage.bleedX; x <= 1440 + stage.bleedX; x += 24)
        ground.lineTo(x, starsGround(x));
    ground.lineTo(1440 + stage.bleedX, bottom);
    ground.closeSubpath();
    fill(canvas, ground, rgb(0x0E1232));

    // The walk runs from -180 to 300, the crest of starsGround().
    const double x = 480 * v.walk - 180;
    Jump hop = jump(v.T, 3.7, { .air = 0.7, .height = 90 });
    // The bobbing shrinks with the walk still to go, so it reaches nothing at v.walk = 1 and the
    // avatar does not jerk when this branch stops applying.
    if (v.walk < 1)
        hop.lift -= 12 * std::abs(std::sin(13 * v.T)) * (1 - v.walk);
    // The comet lights the avatar only while it crosses.
    const double cometLight = v.e > 0 && v.e < 1 ? 0.4 * std::sin(kPi * v.e) : 0;
    actor(canvas,
          shot.avatar,
          x,
          starsGround(x),
          320,
          { .lift = hop.lift,
            .light = rgb(kCometGold),
            .lightAmt = cometLight,
            .lightAt = QPointF(120, -260),
            .rot = -0.07 * span(v.T, 1.3, 2.0),
            .sx = hop.sx,
            .sy = hop.sy,
            .tint = rgb(0x141A52, 0.34) });
}

} // namespace

// A still holds v.T at 5.0, when the comet has passed and the walk is over. The zoom and camY read
// t itself, not the held time.
StarsFrame starsFrame(double t, bool still, QSizeF)
{
    StarsFrame v;
    v.T = still ? 5.0 : t;
    v.M = still ? 0 : 1;
    v.zoom = 1 + 0.03 * inOut(span(t, 0, 6.4));
    v.camY = 60 * inOut(span(t, 1.2, 3.2));
    v.e = inOut(span(v.T, 1.3, 3.0));
    v.walk = outCubic(span(v.T, 0.2, 1.3));
    return v;
}

// Both ends lie outside the 1440 wide design space, so the comet enters from the left and leaves
// on the right.
QPainterPath cometPath()
{
    QPainterPath path;
    path.moveTo(-160, 60);
    path.cubicTo(300, 60, 700, 520, 1500, 250);
    return path;
}

// A bell-shaped rise over a flat 792: 722 at x = 300, about 766 at x = 680. Both the painted ridge
// and the avatar's feet use it, which keeps the avatar on the ground.
double starsGround(double x)
{
    const double u = (x - 300) / 380;
    return 792 - 70 * std::exp(-u * u);
}

// The turns start at 3.8, 4.5 and 5.2 for i = 0 to 2 and last 0.6 each, so no two overlap. The
// head moves 220 across and 110 down; the streak in stars() trails by (90, 45), the same slope,
// and must change with it.
ShootingStar shootingStar(int i, double T, bool still)
{
    const double p = span(T, 3.8 + 0.7 * i, 4.4 + 0.7 * i);
    if (still || !(p > 0 && p < 1))
        return {};
    return { true,
             QPointF(200 + 380 * i + 220 * p, 40 + 30 * i + 110 * p),
             std::clamp(0.7 * std::sin(kPi * p), 0.0, 1.0) };
}

void stars(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const StarsFrame v = starsFrame(shot.t, shot.still, shot.size);
    backdrop(shot,
             { rgb(0x0B1030), rgb(0x1B2452), rgb(0x3A3A73), rgb(0x6A5788) },
             { 0, 0.45, 0.8, 1.0 });
    {
        // The 5.0 repeats the held time in starsFrame(), so stage.time and v.T agree in a still.
        Stage stage(shot, v.zoom, 5.0, StageOptions { 0, v.camY });
        stage.layer([&] { sky(canvas, v, stage); }, 0.04);
        stage.layer([&] { constellation(canvas, v); }, 0.07);
        stage.layer([&] { fill(canvas, hills(stage, 690, 80, 0.0038, 1.1), rgb(0x1A1E48)); }, 0.35);
        // Written on the sky before the comet, so the comet passes over the words.
        words(shot, QPointF(790, 330), rgb(0xFFF2CE), 820, 300, span(v.T, 1.9, 3.3), { .big = 54 });
        if (v.e > 0 && v.e < 1)
            comet(canvas, v);
        for (int i = 0; i < 3; ++i) {
            const ShootingStar star = shootingStar(i, v.T, shot.still);
            if (!star.shown)
                continue;
            QPainterPath streak;
            streak.moveTo(star.head - QPointF(90, 45));
            streak.lineTo(star.head);
            stroke(canvas, streak, rgb(kStarWhite, star.opacity), 2.5);
        }
        stage.layer([&] { foreground(canvas, v, stage, shot); }, 1);
        // Gives back the painter's state from before the camera, so the vignette is laid without
        // the zoom.
        stage.end();
    }
    vignette(shot, rgb(0x04061A), 0.5);
}

} // namespace df::scenes
