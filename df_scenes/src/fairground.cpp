// The fairground scene. Every value comes from the scene time, so any frame can be painted alone.

#include "kit_numbers.h"
#include "kit_tall_shapes.h"
#include "script_shapes.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <df_scenes/fairground.h>
#include <numbers>

namespace df::scenes {

// Start times are on the scene clock. A burst burns for 1.6 seconds from its start, so neighbours
// overlap: the first lasts from 2.9 to 4.5 while the second opens at 3.6.
const std::array<Firework, kFireworks> kFairgroundFireworks { {
    { 2.9, { 300, 170 }, 0xFFD98A },
    { 3.6, { 620, 110 }, 0xF28AA8 },
    { 4.3, { 240, 300 }, 0x8AD8C8 },
    { 5.0, { 560, 240 }, 0xC0A8F0 },
} };

namespace {

constexpr double kPi = std::numbers::pi;
// Shared by the wheel's cabins, its rim lamps and the light strings, which take their index modulo
// 4; a change in the number of colours has to reach those places too.
constexpr quint32 kLamps[4] = { 0xFFD98A, 0xF28AA8, 0x8AD8C8, 0xC0A8F0 };
constexpr quint32 kCream = 0xFFF4E0;
// With a rim radius of 300 the wheel's lowest point is at y 720, clear of the ground's top edge at
// 770.
const QPointF kHub(1020, 420);
// The message card: its centre, size, corners and slight turn.
const QPointF kCardCentre(470, 232);
// message() repeats half the width and height as 380 and 135 when it places the bulbs, so a new
// card size has to be entered there as well.
constexpr double kCardWidth = 760;
constexpr double kCardHeight = 270;
constexpr double kCardTurn = -0.012;

// x is the middle of the stall and height is the wall alone; the awning rises 90 above it and the
// pennant 150.
struct Stall
{
    double x;
    double width;
    double height;
    quint32 colour;
};
constexpr Stall kStalls[2] = { { 1290, 260, 230, 0xE8607D }, { 70, 220, 190, 0x6CB5A3 } };

// The % operator keeps the sign of a, so the sum and second % bring the result into 0..b-1 for a
// positive b: -1 and 4 give -1, then 3. Callers subtract a growing step count, which makes
// negative a the usual case.
int floorModInt(int a, int b)
{
    return ((a % b) + b) % b;
}

// An arc about the centre from angle a sweeping by s (clockwise on screen).
QPainterPath arc(QPointF centre, double r, double a, double s)
{
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPainterPath path;
    // Qt measures arc angles counter-clockwise in degrees, while the rest of the scene uses cos
    // and sin with y pointing down, which turns clockwise. Negating both angles makes the arc meet
    // the points that rim() computes in wheel().
    path.arcMoveTo(box, -degrees(a));
    path.arcTo(box, -degrees(a), -degrees(s));
    return path;
}

// The stars but those wholly within `hidden` (device pixels the card covers).
void stars(QPainter &canvas, const FairgroundFrame &v, const Stage &stage, const QRect &hidden)
{
    const double fade = span(v.T, 0, 1.4);
    for (int i = 0; i < 90; ++i) {
        // Before the fade the wave runs from -0.1 to 0.9, so a star goes out for a moment at the
        // bottom of its twinkle and is skipped. In a still M is 0 and the brightness depends on i
        // alone.
        const double o = std::clamp((0.4 + 0.5 * std::sin(i + 2 * v.T * v.M)) * fade, 0.0, 1.0);
        if (!(o > 0))
            continue;
        // Place and radius come from the star's index and a stream number, not from the time, so a
        // star keeps its spot from frame to frame. The bleed is added on both sides to fill a
        // wider window.
        const QPointF at(-stage.bleedX + sceneRandom(i, 1) * (1440 + 2 * stage.bleedX),
                         -stage.bleedY + sceneRandom(i, 2) * 480);
        const double r = 0.8 + 1.5 * sceneRandom(i, 3);
        if (landsWithin(canvas, QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), hidden))
            continue;
        fill(canvas, circlePath(at.x(), at.y(), r), rgb(kCream, o));
    }
}

// The sparks but those wholly within `hidden` (device pixels the card covers).
void fireworks(QPainter &canvas, const FairgroundFrame &v, const QRect &hidden)
{
    for (int k = 0; k < kFireworks; ++k) {
        const double fade = v.burn[k];
        if (!(fade > 0))
            continue;
        const Firework &firework = kFairgroundFireworks[k];
        // A positive burn means the age is between 0 and 1.6 seconds, so the ratio stays within
        // 0..1. The same eased value spreads the sparks and, squared, sinks the whole burst by up
        // to 40.
        const double e = outCubic(v.age[k] / 1.6);
        const double x = firework.centre.x();
        const double y = firework.centre.y() + 40 * e * e;
        for (int j = 0; j < 30; ++j) {
            const double a = j / 30.0 * 2 * kPi;
            // Sparks alternate between three reaches, 150, 190 and 230 at full spread: j = 4
            // leaves 1 modulo 3 and flies 190.
            const double d = (150 + 40 * (j % 3)) * e;
            const QPointF P(x + std::cos(a) * d, y + std::sin(a) * d);
            // The tail starts at 78% of the spark's distance, so it lengthens as the burst opens.
            const QPointF from(x + 0.78 * std::cos(a) * d, y + 0.78 * std::sin(a) * d);
            // The glow reaches 1.6 times its radius; the stroke half its width past its ends.
            const double reach = std::max(1.6 * 9 * fade, 1.0) + 1;
            if (landsWithin(canvas,
                            QRectF(from, P).normalized().adjusted(-reach, -reach, reach, reach),
                            hidden))
                continue;
            glow(canvas, rgb(firework.colour, fade), P.x(), P.y(), 9 * fade);
            stroke(canvas, segment(from, P), rgb(firework.colour, 0.6 * fade), 2);
        }
    }
}

// The wheel; its lamps wholly within `hidden` (device pixels the card covers) are left out.
void wheel(QPainter &canvas, const FairgroundFrame &v, const QRect &hidden)
{
    const double T = v.T;
    // The legs end at y 780, ten below the ground's top edge, so the ground painted later hides
    // their feet.
    stroke(canvas, segment(kHub, { 870, 780 }), rgb(0x8A6AA8), 16);
    stroke(canvas, segment(kHub, { 1170, 780 }), rgb(0x8A6AA8), 16);
    // w is the opened share of the wheel. Both rims sweep from s0 by that share of a full turn, in
    // step with the spokes and lamps below.
    if (v.w > 0) {
        stroke(canvas, arc(kHub, 300, v.s0, 2 * kPi * v.w), rgb(0xE8C8F0), 9);
        stroke(canvas, arc(kHub, 256, v.s0, 2 * kPi * v.w), rgb(0xC0A0D8), 5);
    }
    const double lit = span(T, 1.9, 2.3);
    const auto rim = [](double a) { return kHub + 300 * QPointF(std::cos(a), std::sin(a)); };
    for (int j = 0; j < 12; ++j) {
        // The spokes fan out from s0: with w at 0.5, spoke 6 stands a quarter turn past it, and
        // with w at 1 half a turn.
        const QPointF R = rim(v.s0 + j / 12.0 * 2 * kPi * v.w);
        stroke(canvas, segment(kHub, R), rgb(0xD9B8E8, 0.9), 4);
        // Cabins pop out one after another, 0.06 seconds apart: cabin 0 grows from 1.5 to 1.9,
        // cabin 11 from 2.16 to 2.56.
        const double g = outBack(span(T, 1.5 + 0.06 * j, 1.9 + 0.06 * j));
        if (g > 0) {
            canvas.save();
            // The canvas is moved to the rim point but not turned by the wheel's angle, so the
            // cabin hangs upright with a sway of at most 0.08 radians.
            canvas.translate(R);
            canvas.rotate(degrees(0.08 * std::sin(j + 1.6 * T * v.M)));
            canvas.scale(g, g);
            stroke(canvas, segment({ 0, 0 }, { 0, 16 }), rgb(0xD9B8E8), 3);
            const QColor cabin = rgb(kLamps[j % 4]);
            fill(canvas, roundedPath(QRectF(QPointF(-30, 34), QPointF(30, 68)), 10), cabin);
            QPainterPath roof(QPointF(-34, 36));
            roof.quadTo(0, 2, 34, 36);
            roof.closeSubpath();
            fill(canvas, roof, mix(cabin, rgb(0xFFFFFF), 0.4));
            canvas.restore();
        }
        for (int k = 0; k < 3; ++k) {
            // The 36 lamps are numbered round the rim, three from each spoke on, and appear as the
            // opening passes them: at w = 0.5 lamps 0 to 17 are shown.
            const int n = 3 * j + k;
            if (!(v.w > n / 36.0))
                continue;
            const QPointF P = rim(v.s0 + n / 36.0 * 2 * kPi * v.w);
            // One lamp in four is bright and the rest are at 0.35. As A counts up the bright ones
            // move forward: A = 5 lights lamps 1, 5, 9 and so on. Until lit rises above 0 there is
            // no glow, but the discs are still painted.
            const double L = lit * (floorModInt(n - v.A, 4) == 0 ? 1 : 0.35);
            const quint32 colour = kLamps[(j + k) % 4];
            // The glow reaches 1.6 times its radius of 18.
            if (landsWithin(canvas, QRectF(P.x() - 30, P.y() - 30, 60, 60), hidden))
                continue;
            if (L > 0)
                glow(canvas, rgb(colour, 0.6 * L), P.x(), P.y(), 18);
            fill(canvas, circlePath(P.x(), P.y(), 6), mix(rgb(0x6A5A88), rgb(colour), L));
        }
    }
    fill(canvas, circlePath(kHub.x(), kHub.y(), 26), rgb(0xF2C46B));
    sparkle(canvas, rgb(0xFFFFFF), kHub.x(), kHub.y(), 20 * lit);
}

void stall(QPainter &canvas, const Stall &s, double u)
{
    // Flat before it rises: a zero scale would only reach the painter.
    if (!(u > 0))
        return;
    canvas.save();
    canvas.translate(s.x, 780);
    // The origin is already at the stall's foot, so scaling y alone makes it rise from y 780 at
    // its full width.
    canvas.scale(1, u);
    const double W = s.width;
    const double S = s.height;
    const QColor colour = rgb(s.colour);
    const QColor cream = rgb(kCream);
    // Six stripes share the width. The awning's triangles all meet at one apex, and each has the
    // opposite colour to the wall stripe below it.
    for (int m = 0; m < 6; ++m) {
        const double left = -W / 2 + m * W / 6;
        const double right = -W / 2 + (m + 1) * W / 6;
        fill(canvas,
             polygonPath({ { 0, -S - 90 }, { left, -S }, { right, -S } }),
             m % 2 == 0 ? colour : cream);
        fill(canvas,
             rectPath(QRectF(QPointF(left, -S), QPointF(right, 0))),
             m % 2 == 0 ? cream : colour);
    }
    fill(canvas,
         polygonPath({ { 0, -S - 90 }, { 0, -S - 150 }, { 44, -S - 132 }, { 0, -S - 116 } }),
         rgb(0xF2C46B));
    canvas.restore();
}

// The ground the stalls stand on: opaque, in front of the hills' foot and the wheel's legs.
QRectF groundRect(const Stage &stage)
{
    // fairground() measures the rows this rectangle covers and fair() paints it. Both must use the
    // same shape, or the hills and wheel would be left out where no ground follows.
    return QRectF(QPointF(-stage.bleedX, 770), QPointF(1440 + stage.bleedX, 900 + stage.bleedY));
}

void fair(QPainter &canvas, const FairgroundFrame &v, const Stage &stage, const Shot &shot)
{
    const double T = v.T;
    shade(canvas, rectPath(groundRect(stage)), rgb(0x4A3A72), rgb(0x362A58));
    for (const Stall &s : kStalls)
        stall(canvas, s, v.stall);
    for (int s = 0; s < 2; ++s) {
        QPainterPath string(QPointF(-stage.bleedX, 470 + 60 * s));
        string.quadTo(400, 600 + 40 * s, 760, 500 + 50 * s);
        stroke(canvas, string, rgb(0x1E1838, 0.6), 2.5);
        // Bulbs hang at fourteenths of the string, k = 7 halfway along, which leaves both ends
        // bare.
        for (int k = 1; k <= 13; ++k) {
            const QPointF P = along(string, k / 14.0).position + QPointF(0, 8);
            // Bulbs come on from left to right, bulb 1 at 1.27 and bulb 13 at 2.11, each over 0.2
            // seconds, and then flicker between half and full strength.
            const double b = span(T, 1.2 + 0.07 * k, 1.4 + 0.07 * k)
                * (0.75 + 0.25 * std::sin(k + 4 * T * v.M));
            const quint32 colour = kLamps[k % 4];
            if (b > 0)
                glow(canvas, rgb(colour, 0.5 * b), P.x(), P.y(), 20);
            fill(canvas, circlePath(P.x(), P.y(), 6), mix(rgb(0x5A4A78), rgb(colour), b));
        }
    }
    actor(canvas,
          shot.avatar,
          v.ax,
          850,
          340,
          { .lift = v.hop.lift,
            .light = rgb(0xFFD98A),
            .lightAmt = 0.4 * span(T, 1.9, 2.4),
            .lightAt = QPointF(180, -300),
            .rot = v.rot,
            .sx = v.hop.sx,
            .sy = v.hop.sy,
            .tint = rgb(0x2E2552, 0.22) });
    // The balloon stays in the avatar's hand even without a picture.
    const QPointF B = v.balloon;
    // The lower end follows the avatar's x and its full hop, the upper end the balloon; B.y() + 62
    // is just under the oval, whose bottom is at B.y() + 61.
    QPainterPath string(QPointF(v.ax + 104, 690 + v.hop.lift));
    string.quadTo(v.ax + 150, 600, B.x(), B.y() + 62);
    stroke(canvas, string, rgb(0xFFFFFF, 0.7), 2);
    // The gradient's centre lies up and to the left of the balloon's, which puts the light spot
    // there and darkens the far side.
    QRadialGradient skin(QPointF(B.x() - 18, B.y() - 24), 100);
    skin.setColorAt(0, rgb(shot.partner ? 0xF28AA0 : 0xFFE9B0));
    skin.setColorAt(1, rgb(shot.partner ? 0xD1364B : 0xF2B84B));
    canvas.fillPath(ovalPath(QRectF(B.x() - 50, B.y() - 61, 100, 122)), skin);
}

void message(QPainter &canvas, const FairgroundFrame &v, const Shot &shot)
{
    const double p = v.card;
    const QPointF centre = kCardCentre;
    noteCard(shot,
             centre,
             rgb(0x4A2E5A),
             p,
             kCardHeight,
             kCardWidth,
             v.reveal,
             { .color = rgb(0xFFF6E2), .edge = rgb(0xE8607D), .rot = kCardTurn });
    // q pushes the bulbs out from the card's centre and sizes their discs, while the plain p fades
    // their glow.
    const double q = outBack(p);
    for (int i = 0; i < 40; ++i) {
        // Ten bulbs to a side sit in the middle of tenths, 0.05 to 0.95, so no corner gets two:
        // the top row runs from -342 to 342 in steps of 76.
        const double f = ((i % 10) + 0.5) / 10;
        QPointF offset;
        // The sides follow on clockwise: top, right, bottom from right to left, then left upwards.
        // This order lets the running light pass the corners without a jump.
        switch (i / 10) {
        case 0:
            offset = { -380 + 760 * f, -135 };
            break;
        case 1:
            offset = { 380, -135 + 270 * f };
            break;
        case 2:
            offset = { 380 - 760 * f, 135 };
            break;
        default:
            offset = { -380, 135 - 270 * f };
        }
        const QPointF P = centre + q * offset;
        // One bulb in five is bright. As 40 is a multiple of 5, the pattern also closes between
        // bulb 39 and bulb 0.
        const double C = floorModInt(i - v.N, 5) == 0 ? 1 : 0.4;
        glow(canvas, rgb(0xFFD98A, 0.5 * C * p), P.x(), P.y(), 16);
        fill(canvas, circlePath(P.x(), P.y(), 7 * q), mix(rgb(0xC98A5A), rgb(0xFFF1C9), C));
    }
}

} // namespace

FairgroundFrame fairgroundFrame(double t, bool still, QSizeF)
{
    FairgroundFrame v;
    v.T = still ? 5.6 : t;
    v.M = still ? 0 : 1;
    // The camera's zoom and offset run on the passed t; the values below run on T, which a still
    // fixes at 5.6.
    v.zoom = 1 + 0.04 * inOut(span(t, 0, 6.6));
    v.camY = 40 * (1 - inOut(span(t, 0, 2.6)));
    const double T = v.T;
    v.w = inOut(span(T, 0.35, 1.8));
    // The start angle is one radian clockwise from the top and gains 0.22 radians a second, a full
    // turn in about 28.6 seconds.
    v.s0 = 1 + 0.22 * T * v.M - kPi / 2;
    // Converting a double that is not finite or does not fit an int is undefined, hence the test
    // and the clamp. The limit of 1e9 also leaves room for the subtractions i - N and n - A.
    const auto step
        = [](double x) { return std::isfinite(x) ? int(std::clamp(std::floor(x), -1e9, 1e9)) : 0; };
    v.A = step(9 * T * v.M);
    v.N = step(10 * T * v.M);
    for (int k = 0; k < kFireworks; ++k) {
        v.age[k] = T - kFairgroundFireworks[k].start;
        const double r = v.age[k] / 1.6;
        // Brightness falls with the cube of the time left: halfway, at 0.8 seconds, it is 0.125.
        // Outside the burst it is 0, which makes fireworks() skip the entry.
        v.burn[k] = !still && v.age[k] > 0 && r <= 1 ? std::pow(1 - r, 3) : 0;
    }
    v.stall = outBack(span(T, 0.5, 1.3));
    v.ax = lerp(-220, 230, outBack(span(T, 0.3, 1.1)));
    v.hop = jump(T, 4.4, { .height = 80 });
    v.rot = 0.02 * std::sin(1.5 * T) * v.M;
    // The balloon takes up 0.6 of the avatar's hop, so the string stretches and slackens as he
    // jumps.
    v.balloon = QPointF(v.ax + 150 + 10 * std::sin(1.3 * T) * v.M,
                        420 + 0.6 * v.hop.lift + 8 * std::sin(1.7 * T) * v.M);
    // The words start at 3.1, just before the card has finished opening at 3.2.
    v.card = span(T, 2.6, 3.2);
    v.reveal = span(T, 3.1, 4.0);
    return v;
}

void fairground(const Shot &shot)
{
    QPainter &canvas = shot.canvas;
    const FairgroundFrame v = fairgroundFrame(shot.t, shot.still, shot.size);
    // Taken before the Stage exists, so that the backdrop can be painted in the window's own
    // coordinates later.
    const QTransform outside = canvas.worldTransform();
    {
        Stage stage(shot, v.zoom, 5.6, { .camY = v.camY });
        // The hills, opaque, cover the sky below their ridge.
        const QPainterPath hillBand = hills(stage, 660, 90, 0.004, 1);
        QRect underHills;
        // Measured under the same 0.3 as the hills are painted with below; a different factor
        // would give pixels that do not match the painted band.
        stage.layer([&] { underHills = pixelsInside(canvas, solidPart(hillBand)); }, 0.3);
        // The message card, laid last, covers what is painted under it.
        const QRect card
            = underNoteCard(canvas, kCardCentre, v.card, kCardHeight, kCardWidth, kCardTurn);
        canvas.save();
        canvas.setWorldTransform(outside);
        // The last argument is the region, in device pixels, that the hills and the card will
        // paint over, so the sky can leave it out.
        backdrop(shot,
                 { rgb(0x2E2552), rgb(0x6A4A86), rgb(0xD98A9A), rgb(0xF7C89A) },
                 { 0, 0.42, 0.78, 1 },
                 QRegion(underHills).united(card));
        canvas.restore();
        stage.layer([&] { stars(canvas, v, stage, card); }, 0.05);
        if (!shot.still)
            fireworks(canvas, v, card);
        int underGround = 0;
        stage.layer([&] { underGround = rowsCoveredBy(canvas, groundRect(stage)); }, 1);
        {
            // The ground, laid next, covers the hills' foot and the wheel's legs.
            const CoveredLater ground(canvas, underGround);
            stage.layer([&] { fill(canvas, hillBand, rgb(0x3A2E66)); }, 0.3);
            stage.layer([&] { wheel(canvas, v, card); }, 0.8);
        }
        // This has to follow the end of the block above: it paints the ground, and so the very
        // rows that the block kept the hills and wheel out of.
        stage.layer([&] { fair(canvas, v, stage, shot); }, 1);
        // The card comes after the whole fair because the stars, sparks and lamps were already
        // left out beneath it.
        if (v.card > 0)
            message(canvas, v, shot);
        stage.end();
    }
    vignette(shot, rgb(0x100A24), 0.45);
}

} // namespace df::scenes
