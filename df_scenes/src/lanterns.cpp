// The lanterns scene. Every value comes from the scene time, so any frame can be painted alone.

#include "clear_centre.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/blurred_fill.h>
#include <df_motion/kit/clipped_layer.h>
#include <df_motion/kit/gradient_fill.h>
#include <df_motion/kit/radial_light.h>
#include <df_motion/kit/text_block.h>
#include <df_scenes/draw.h>
#include <df_scenes/lanterns.h>
#include <numbers>

namespace df::scenes {

namespace {

// Scene angles are kept in radians, while QPainter::rotate takes degrees.
constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// What every layer of one frame reads.
struct Frame
{
    // Both references borrow from the caller's Shot, so a Frame must not outlive the call that
    // made it; the computed values are held by copy.
    const Shot &shot;
    QPainter &canvas;
    LanternsFrame v;

    // The design space is 1440 by 900, and the bleed is what lies beyond it on each side. A bleedX
    // of 280 makes the full width run from -280 to 1720.
    double fullLeft() const { return -v.bleedX; }
    double fullWidth() const { return 1440 + 2 * v.bleedX; }
    double bottom() const { return 900 + v.bleedY; }
};

// The remainder takes the sign of b, where std::fmod takes that of a: floorMod(-0.5, 2.6) is 2.1.
// b must not be zero.
double floorMod(double a, double b)
{
    return a - b * std::floor(a / b);
}

// Leaves its pen and brush set on the canvas, as line does, so whoever draws next must set its
// own.
void disc(QPainter &canvas, QPointF centre, double r, const QBrush &brush)
{
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(brush);
    canvas.drawEllipse(centre, r, r);
}

// A small round dot: a light at full opacity to half a device pixel within its rim, fading
// over the pixel across the rim, as an antialiased disc's edge does. A star a few pixels wide
// costs Qt's ellipse far more.
void dot(QPainter &canvas, QPointF centre, double r, const QColor &colour)
{
    // The root of the determinant is the mean scale whatever the rotation. At a scale of 2, half
    // is 0.25 design units, which is half a device pixel.
    const double scale = std::sqrt(std::abs(canvas.deviceTransform().determinant()));
    const double half = scale > 0 ? 0.5 / scale : 0;
    const double outer = r + half;
    const double inner = r - half;
    // A dot smaller than half a device pixel in radius has no full core: at a scale of 0.5, half
    // is 1 and a radius of 0.8 gives an inner of -0.2. Such a dot, or one the light fill declines,
    // goes through Qt's ellipse below.
    if (inner > 0
        && kit::fillRadialLight(
            canvas,
            QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer),
            centre,
            outer,
            colour,
            { { 0, 1 }, { inner / outer, 1 }, { 1, 0 } },
            QPainter::CompositionMode_SourceOver))
        return;
    disc(canvas, centre, r, colour);
}

void line(QPainter &canvas,
          QPointF from,
          QPointF to,
          const QColor &colour,
          double width,
          Qt::PenCapStyle cap)
{
    canvas.setPen(QPen(colour, width, Qt::SolidLine, cap));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawLine(from, to);
}

// The ridge of the kit's hills over this scene's own bleed.
QPainterPath hills(const LanternsFrame &v, double baseY, double amp, double freq, double phase)
{
    // The outline climbs from the bottom left, follows the ridge and closes along the bottom. The
    // two sines keep the ridge between baseY - 1.35 amp and baseY + 0.35 amp: 398 to 602 for a
    // base of 560 and an amp of 120.
    QPainterPath path;
    path.moveTo(-v.bleedX, 900 + v.bleedY);
    // The last step can stop up to 24 short of the right end, from where the outline slants to the
    // corner. The bleed reaches 40 units past the window, so that slant stays out of sight; a step
    // above 40 could show it.
    for (double x = -v.bleedX; x <= 1440 + v.bleedX; x += 24)
        path.lineTo(x,
                    baseY - (0.5 * std::sin(x * freq + phase) + 0.5) * amp
                        - 0.35 * amp * std::sin(2.3 * x * freq + 1.7 * phase));
    path.lineTo(1440 + v.bleedX, 900 + v.bleedY);
    path.closeSubpath();
    return path;
}

struct LanternOptions
{
    double alpha = 1;
    double blur = 0; // softens the body and leaves out the details
    bool heart = false;
    double lit = 1; // how brightly it burns, 0..1
};

// One paper sky lantern anchored at (x, y): its body spans about 1.06 size above the anchor to
// 0.97 size below.
void lantern(QPainter &canvas,
             double x,
             double y,
             double size,
             double rotation,
             const LanternOptions &options = {})
{
    // After the translate and rotate the anchor is the origin, so everything below is given in
    // multiples of S. Both ways out of the function must restore the canvas.
    const double S = size;
    const double alpha = options.alpha;
    const double lit = options.lit;
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(rotation * kDegreesPerRadian);

    if (lit > 0)
        glow(canvas, rgb(0xFFAA54, 0.3 * lit * alpha), 0, 0.3 * S, 2.6 * S);

    // The curves reach only part of the way to their control points. The top bulges to -0.86 -
    // 0.75 * 0.26 = -1.055 S and the bottom to 0.97 S, halfway between 0.92 and 1.02.
    QPainterPath body;
    body.moveTo(-0.78 * S, -0.86 * S);
    body.cubicTo(-0.8 * S, -1.12 * S, 0.8 * S, -1.12 * S, 0.78 * S, -0.86 * S);
    body.lineTo(0.56 * S, 0.92 * S);
    body.quadTo(0, 1.02 * S, -0.56 * S, 0.92 * S);
    body.closeSubpath();
    QLinearGradient paper(QPointF(0, -1.1 * S), QPointF(0, S));
    QColor top = mix(rgb(0x8E6A62), rgb(0xFFD9A0), lit);
    QColor base = mix(rgb(0x6E4D52), rgb(0xF2924A), lit);
    top.setAlphaF(float(alpha));
    base.setAlphaF(float(alpha));
    paper.setColorAt(0, top);
    paper.setColorAt(1, base);

    // A blurred lantern ends here, with its glow and softened body but no inner light, ribs, rim
    // or heart.
    if (options.blur > 0) {
        kit::fillBlurred(canvas, body, paper, options.blur);
        canvas.restore();
        return;
    }
    canvas.fillPath(body, paper);

    if (lit > 0) {
        // The flame's light within the paper. Past its radius the light is clear, so filling the
        // paper with it equals the light's disc clipped to the paper, without a clip the canvas
        // would have to rasterise first; and the paper above the light's reach is left out.
        constexpr double reach = 0.62 - 0.95;
        // Half the paper's width at that height, found along its straight side from 0.78 at -0.86
        // to 0.56 at 0.92. The height is 0.53 / 1.78 = 0.298 of the way down, which gives about
        // 0.714, so the lower shape's corners fall on the body's own edge.
        const double side = 0.78 + (0.56 - 0.78) * (reach + 0.86) / (0.92 + 0.86);
        QPainterPath lower;
        lower.moveTo(-side * S, reach * S);
        lower.lineTo(side * S, reach * S);
        lower.lineTo(0.56 * S, 0.92 * S);
        lower.quadTo(0, 1.02 * S, -0.56 * S, 0.92 * S);
        lower.closeSubpath();
        QRadialGradient inner(QPointF(0, 0.62 * S), 0.95 * S);
        inner.setColorAt(0, rgb(0xFFFADE, 0.85 * lit));
        inner.setColorAt(1, rgb(0xFFE9B8, 0));
        canvas.fillPath(lower, inner);
    }

    const QColor rib = rgb(0x783C1E, 0.16 * alpha);
    // The floor of 1 keeps the ribs from thinning away on small lanterns. It holds for any size
    // below about 28.6, which takes in all the middle lanterns; the rim has a floor of 1.2 in the
    // same way.
    const double ribWidth = std::max(1.0, 0.035 * S);
    line(canvas, { -0.26 * S, -1.02 * S }, { -0.19 * S, 0.96 * S }, rib, ribWidth, Qt::FlatCap);
    line(canvas, { 0.26 * S, -1.02 * S }, { 0.19 * S, 0.96 * S }, rib, ribWidth, Qt::FlatCap);

    // This follows the body's lower curve and must keep its points, or the stroke leaves the
    // paper's edge.
    QPainterPath rim;
    rim.moveTo(-0.56 * S, 0.92 * S);
    rim.quadTo(0, 1.02 * S, 0.56 * S, 0.92 * S);
    canvas.setPen(
        QPen(rgb(0x603422, 0.7 * alpha), std::max(1.2, 0.06 * S), Qt::SolidLine, Qt::FlatCap));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(rim);

    if (options.heart)
        D(canvas).heart(rgb(0xD64860, 0.78 * alpha), -0.26 * S, -0.34 * S, 0.52 * S);
    canvas.restore();
}

// ---- Layers, back to front ---------------------------------------------------------------------

void paintStars(const Frame &f)
{
    // The second argument of sceneRandom is a number of its own for each property, from 1 to 30
    // across this scene's layers. A new property should take an unused one, or it will move in
    // step with another.
    const LanternsFrame &v = f.v;
    for (int i = 0; i < 170; ++i) {
        const double x = f.fullLeft() + sceneRandom(i, 1) * f.fullWidth();
        const double y = -v.bleedY - 200 + 760 * sceneRandom(i, 2);
        const double a = 2.4 * sceneRandom(i, 3);
        // Three factors multiply: a half-second fade that starts between 0 and 2.4, a twinkle
        // between 0.3 and 1, and a fixed brightness between 0.5 and 1. With M at 0 the twinkle
        // stands still at sin(i), so stars still differ.
        const double o = span(v.T, a, a + 0.5)
            * (0.65 + 0.35 * std::sin((1.2 + 2.2 * sceneRandom(i, 4)) * v.T * v.M + i))
            * (0.5 + 0.5 * sceneRandom(i, 6));
        if (!(o > 0))
            continue;
        // Of the 170 stars, eight (0, 23, up to 161) become hearts. The continue means star 0,
        // which is also a multiple of 17, then gets no cross.
        if (f.shot.partner && i % 23 == 0) {
            D(f.canvas).heart(rgb(0xFFBECD, 0.8 * o), x - 6, y - 6, 12);
            continue;
        }
        const double rho = 0.8 + 1.7 * sceneRandom(i, 5);
        dot(f.canvas, { x, y }, rho, rgb(0xFFF4E0, o));
        if (i % 17 == 0) {
            const QColor cross = rgb(0xFFF4E0, 0.7 * o);
            line(f.canvas, { x - 4 * rho, y }, { x + 4 * rho, y }, cross, 1, Qt::FlatCap);
            line(f.canvas, { x, y - 4 * rho }, { x, y + 4 * rho }, cross, 1, Qt::FlatCap);
        }
    }
}

void paintMoon(const Frame &f)
{
    // The moon climbs from 300 to 178 while the scene opens, and its glows, face and craters all
    // hang on this one height.
    const double ym = 300 - 122 * outCubic(span(f.v.T, 0, 2.2));
    glow(f.canvas, rgb(0xFFE9C4, 0x22 / 255.0), 1090, ym, 190);
    glow(f.canvas, rgb(0xFFF0D2, 0x33 / 255.0), 1090, ym, 105);
    // The gradient's centre sits 18 up and left of the disc's, which lights the face from that
    // side. The rim's farthest point is 60 + 25.5 = 85.5 from it, inside the radius of 96, so the
    // end colour is never quite reached.
    QRadialGradient face(QPointF(1072, ym - 18), 96);
    face.setColorAt(0, rgb(0xFFF8E6));
    face.setColorAt(1, rgb(0xF3D9A8));
    disc(f.canvas, { 1090, ym }, 60, face);
    const QColor crater = rgb(0xA8784A, 0x14 / 255.0);
    disc(f.canvas, { 1090 - 18, ym - 10 }, 11, crater);
    disc(f.canvas, { 1090 + 20, ym + 14 }, 8, crater);
    disc(f.canvas, { 1090 + 4, ym - 30 }, 5, crater);
}

void paintFarLanterns(const Frame &f)
{
    const LanternsFrame &v = f.v;
    for (int i = 0; i < 90; ++i) {
        // Seconds since this lantern's launch, which falls between 2.2 and 4.8. Both its fade and
        // its climb run on this, so each lantern starts from the same height whenever it leaves.
        const double e = v.T - (2.2 + 2.6 * sceneRandom(i, 7));
        if (!(e > 0))
            continue;
        const double fade = span(e, 0, 0.6);
        const double x
            = f.fullLeft() + sceneRandom(i, 8) * f.fullWidth() + 14 * std::sin(0.6 * e + i) * v.M;
        // Climbs 34 to 64 units a second from 610. The hills are painted after this layer and
        // cover the low part of the climb.
        const double y = 610 - (34 + 30 * sceneRandom(i, 9)) * e;
        const double k = 2.2 + 2.6 * sceneRandom(i, 10);
        glow(f.canvas, rgb(0xFFB060, 0.26 * fade), x, y, 4.5 * k);
        f.canvas.setPen(Qt::NoPen);
        f.canvas.setBrush(rgb(0xFFD696, fade));
        f.canvas.drawRoundedRect(
            QRectF(x - 0.8 * k, y - 1.05 * k, 1.6 * k, 2.1 * k), 0.5 * k, 0.5 * k);
    }
}

void paintFarHills(const Frame &f)
{
    f.canvas.fillPath(hills(f.v, 560, 120, 0.0042, 0.6), mix(rgb(0x5B4682), rgb(0x2A2456), f.v.N));
}

void paintNearHillsAndLake(const Frame &f)
{
    const LanternsFrame &v = f.v;
    QPainter &canvas = f.canvas;
    canvas.fillPath(hills(v, 600, 78, 0.0061, 2.1), mix(rgb(0x45366E), rgb(0x1F1B47), v.N));

    // The gradient's axis slants from the lake's top centre to the design space's bottom left.
    QLinearGradient water(QPointF(720, 612), QPointF(0, 900));
    water.setColorAt(0, mix(rgb(0xB9788F), rgb(0x4A3468), v.N));
    water.setColorAt(1, mix(rgb(0x4A3A78), rgb(0x15143A), v.N));
    // The lake is laid over the feet of the near hills, so its flat top edge at 612 makes the
    // shoreline. It has to follow them.
    const QRectF lake(QPointF(f.fullLeft(), 612), QPointF(1440 + v.bleedX, f.bottom()));
    if (!kit::fillLinearGradient(canvas, lake, water))
        canvas.fillRect(lake, water);

    const double moonlight = span(v.T, 0.6, 2.4);
    // Sixteen strokes under the moon's x of 1090, shorter and fainter towards the viewer. At full
    // swing the half length goes from 64 to 28, and the opacity from 0.34 to 0.085, while y goes
    // from 628 to 853.
    for (int i = 0; i < 16; ++i) {
        const double q = (64 - 2.4 * i) * (0.75 + 0.25 * std::sin(1.3 * i + 1.6 * v.T * v.M));
        const double y = 628 + 15 * i;
        line(canvas,
             { 1090 - q, y },
             { 1090 + q, y },
             rgb(0xFFECC4, (0.34 - 0.017 * i) * moonlight),
             3,
             Qt::RoundCap);
    }

    // One stroker serves all the streaks: it turns each centre line into a closed outline, since
    // the blurred fill takes a shape to fill and not a line.
    QPainterPathStroker streak;
    streak.setWidth(3);
    streak.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 26; ++i) {
        const double e = v.T - (2.5 + 2.4 * sceneRandom(i, 11));
        if (!(e > 0))
            continue;
        // The random range of 880 + bleedX starts at 560 and so ends at the right edge of the
        // bleed. The sway runs on the scene time, while the fade further down runs on the streak's
        // own age.
        const double x
            = 560 + sceneRandom(i, 12) * (880 + v.bleedX) + 5 * std::sin(1.3 * v.T * v.M + i);
        const double y = 636 + 150 * sceneRandom(i, 13);
        QPainterPath centre;
        centre.moveTo(x, y);
        centre.lineTo(x, y + 20 + 30 * sceneRandom(i, 14));
        const double o = span(e, 0, 1) * 0.22 * (0.6 + 0.4 * std::sin(i + 2.2 * v.T * v.M));
        kit::fillBlurred(canvas, streak.createStroke(centre), rgb(0xFFB464, o), 2);
    }
}

void paintMiddleLanterns(const Frame &f)
{
    const LanternsFrame &v = f.v;
    for (int i = 0; i < 18; ++i) {
        const double e = v.T - (2.5 + 2.2 * sceneRandom(i, 15));
        if (!(e > 0))
            continue;
        const double k = 13 + 13 * sceneRandom(i, 16);
        const double x = -40 + 1520 * sceneRandom(i, 17) + 20 * std::sin(0.9 * e + 2 * i) * v.M;
        // Bigger lanterns climb faster, as nearer things seem to: a size of 13 rises 91.2 units a
        // second and one of 26 rises 122.4.
        const double y = 700 - (60 + 2.4 * k) * e;
        lantern(f.canvas,
                x,
                y,
                k,
                0.09 * std::sin(1.1 * e + i) * v.M,
                { .alpha = span(e, 0, 1.1), .heart = f.shot.partner && i % 2 == 0 });
    }
}

// A blade of grass: the curve from `from` through `control` to `to`, stroked 2.2 wide with round
// ends, outlined here. Qt's stroker flattens each blade's curve and ends far finer than a blade
// two pixels wide shows, at several times the cost of the whole hill.
void addBlade(QPainterPath &grass, QPointF from, QPointF control, QPointF to)
{
    constexpr int kSteps = 6;
    constexpr int kCapSteps = 3;
    constexpr double kHalf = 1.1;
    QPolygonF outline;
    // Seven points along each side and three round each end make 20, so the outline never grows
    // its storage.
    outline.reserve(2 * (kSteps + 1) + 2 * kCapSteps);
    QPointF normals[kSteps + 1];
    QPointF points[kSteps + 1];
    for (int k = 0; k <= kSteps; ++k) {
        const double t = double(k) / kSteps;
        // The quadratic curve at t, then its derivative, which is turned a quarter to give the
        // normal.
        points[k] = (1 - t) * (1 - t) * from + 2 * (1 - t) * t * control + t * t * to;
        const QPointF along = 2 * (1 - t) * (control - from) + 2 * t * (to - control);
        const double length = std::hypot(along.x(), along.y());
        // Where the control point falls on an end the derivative there is zero; the fixed normal
        // avoids dividing by it.
        normals[k] = length > 0 ? QPointF(-along.y(), along.x()) / length : QPointF(1, 0);
    }
    // A half circle round an end, from one side of the blade to the other.
    const auto cap = [&outline](QPointF centre, QPointF normal, double turn) {
        for (int j = 1; j <= kCapSteps; ++j) {
            // Turns of 45, 90 and 135 degrees only: the points at 0 and 180 are the ends of the
            // blade's two sides, which the outline already has.
            const double a = turn * std::numbers::pi * j / (kCapSteps + 1);
            outline << centre
                    + kHalf
                        * QPointF(normal.x() * std::cos(a) - normal.y() * std::sin(a),
                                  normal.x() * std::sin(a) + normal.y() * std::cos(a));
        }
    };
    // The outline goes up one side, round the tip, down the other side and round the foot; another
    // order would make it cross itself. A turn of -1 sends both caps outwards: for a blade
    // pointing straight up the normal is (1, 0), and a quarter turn back gives (0, -1), beyond the
    // tip. The foot starts from the negated normal and so bulges the other way.
    for (int k = 0; k <= kSteps; ++k)
        outline << points[k] + kHalf * normals[k];
    cap(points[kSteps], normals[kSteps], -1);
    for (int k = kSteps; k >= 0; --k)
        outline << points[k] - kHalf * normals[k];
    cap(points[0], -normals[0], -1);
    grass.addPolygon(outline);
    grass.closeSubpath();
}

void paintForeground(const Frame &f)
{
    const LanternsFrame &v = f.v;
    QPainter &canvas = f.canvas;
    // As with the hills, the last step may stop up to 20 short of the right end, inside the 40
    // units of bleed that the window does not show.
    QPainterPath hill;
    hill.moveTo(f.fullLeft(), f.bottom());
    for (double x = f.fullLeft(); x <= 1440 + v.bleedX; x += 20)
        hill.lineTo(x, groundAt(x));
    hill.lineTo(1440 + v.bleedX, f.bottom());
    hill.closeSubpath();
    canvas.fillPath(hill, mix(rgb(0x2E2552), rgb(0x14122E), v.N));

    QPainterPath grass;
    grass.setFillRule(Qt::WindingFill);
    for (int i = 0; i < 70; ++i) {
        const double x = f.fullLeft() + sceneRandom(i, 18) * f.fullWidth();
        // The foot sits 2 units inside the hill, so no gap opens between blade and ground.
        const double y = groundAt(x) + 2;
        // The phase grows with x, so the sway passes along the hill as a wave. It moves each tip
        // between 2 left and 8 right of its foot; in a still frame the blades keep the lean that x
        // alone gives them.
        const double b = std::sin(0.01 * x + 1.3 * v.T * v.M);
        const double g = 9 + 15 * sceneRandom(i, 19);
        QPainterPath blade;
        addBlade(blade, { x, y }, { x + 0.4 * (3 + 5 * b), y - 0.6 * g }, { x + 3 + 5 * b, y - g });
        canvas.fillPath(blade, mix(rgb(0x3B2F66), rgb(0x1C1940), v.N));
    }
}

void paintFireflies(const Frame &f)
{
    const LanternsFrame &v = f.v;
    const double fadeIn = span(v.T, 0.2, 1.4);
    for (int i = 0; i < 22; ++i) {
        const double x = f.fullLeft() + sceneRandom(i, 26) * f.fullWidth()
            + 26 * std::sin((0.4 + 0.5 * sceneRandom(i, 27)) * v.T * v.M + i);
        // Between 2 and 136 units below the ground line, so the fireflies hover in front of the
        // hill and not against the sky.
        const double y = groundAt(x) + 14 + 110 * sceneRandom(i, 28)
            + 12 * std::cos((0.5 + 0.4 * sceneRandom(i, 29)) * v.T * v.M + 2 * i);
        // The blink reads the scene time without the motion factor.
        const double blink = std::max(0.0, std::sin((1.1 + sceneRandom(i, 30)) * v.T + 1.7 * i));
        glow(f.canvas, rgb(0xD6EC96, 0.55 * blink * fadeIn), x, y, 3.2);
    }
}

void paintAvatar(const Frame &f)
{
    const QImage &avatar = f.shot.avatar;
    if (avatar.isNull())
        return;
    const LanternsFrame &v = f.v;
    QPainter &canvas = f.canvas;
    // Hops while walking: the height shrinks with the distance left to walk and is zero on
    // arrival, so the walk ends without a jump.
    const double bounce = v.walk < 1 ? std::abs(std::sin(13 * v.T)) * (1 - v.walk) : 0;
    // Half a sine wave starts and ends at zero, so the crouch comes and goes smoothly. The stretch
    // takes over at 2.32, just where the crouch ends.
    const double crouch = std::sin(std::numbers::pi * span(v.T, 2, 2.32));
    const double stretch = std::sin(std::numbers::pi * span(v.T, 2.32, 2.75));
    const double look = inOut(span(v.T, 2.6, 3.4));

    // Drawn before the canvas moves with the figure, so the shadow stays on the ground during hops
    // and only narrows, from 150 to 120.
    QPainterPath shadow;
    const double shadowWidth = 150 - 30 * bounce;
    shadow.addEllipse(QPointF(v.ax, v.ay + 4), shadowWidth / 2, 10);
    kit::fillBlurred(canvas, shadow, rgb(0x080616, 0x55 / 255.0), 7);

    // The light on the ground fades out by the time rise is 0.5. Past that, 1 - 2 * rise would
    // turn the opacity negative, which the condition prevents.
    if (v.light > 0 && v.rise < 0.5)
        glow(canvas, rgb(0xFFA856, 0.16 * v.flame * (1 - 2 * v.rise)), v.ax + 78, v.ay - 6, 150);

    canvas.save();
    // Puts the origin at the feet, so the lean and the squash that follow pivot there and the feet
    // do not slide.
    canvas.translate(v.ax, v.ay - 16 * bounce - 12 * stretch);
    canvas.rotate((-0.05 * look + 0.035 * (1 - v.walk) + 0.012 * std::sin(1.6 * v.T) * v.M * look)
                  * kDegreesPerRadian);
    // Width goes against height: a full crouch is 0.93 as tall and 1.035 as wide, a full stretch
    // 1.08 as tall and 0.972 as wide.
    canvas.scale(1 + 0.035 * crouch - 0.028 * stretch, 1 - 0.07 * crouch + 0.08 * stretch);
    // The picture's square, its bottom edge 0.08 of its side below the feet.
    const QRectF box(-134, -246.56, 268, 268);
    const QRectF layer = box.adjusted(-8, -8, 8, 8);
    // The picture needs a layer of its own because source-atop tints whatever is already opaque
    // beneath it. Straight on the canvas, the night and the warm light would tint the scenery
    // behind the figure too.
    kit::paintClippedLayer(canvas, layer, 1, [&](QPainter &picture) {
        picture.setRenderHint(QPainter::SmoothPixmapTransform);
        picture.drawImage(box, avatar, QRectF(avatar.rect()));
        // Night and the lantern's warm light fall on the picture's own pixels only.
        // Atop leaves the layer's clear pixels clear, so the whole layer may take the night.
        picture.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        const QColor night = rgb(0x221A54, 0.16 + 0.22 * v.N);
        if (!kit::fillWholeImage(picture, night, QPainter::CompositionMode_SourceAtop))
            picture.fillRect(layer, night);
        // Before the lantern is lit its light is clear, and atop the picture changes nothing.
        const double warmth = 0.5 * v.flame * (1 - v.rise) + 0.1 * v.light;
        if (!(warmth > 0))
            return;
        if (kit::fillRadialLight(picture,
                                 layer,
                                 QPointF(91.12, -123.28),
                                 254.6,
                                 rgb(0xFFB060, warmth),
                                 { { 0, 1 }, { 1, 0 } },
                                 QPainter::CompositionMode_SourceAtop))
            return;
        // The same light through Qt, for when the fast fill declines. Its centre lies 0.84 across
        // and 0.46 down the 268 square, with a radius of 0.95 of the side; the two versions must
        // keep the same figures.
        QRadialGradient warm(QPointF(91.12, -123.28), 254.6);
        warm.setColorAt(0, rgb(0xFFB060, warmth));
        warm.setColorAt(1, rgb(0xFFB060, 0));
        picture.fillRect(layer, warm);
    });
    canvas.restore();
}

void paintNearLanterns(const Frame &f)
{
    const LanternsFrame &v = f.v;
    for (int i = 0; i < 6; ++i) {
        // The six leave 0.42 seconds apart, from 3 to 5.1. Their sway has no motion factor because
        // a still frame does not paint this layer.
        const double e = v.T - (3 + 0.42 * i);
        if (!(e > 0))
            continue;
        const double side = 60 + 250 * sceneRandom(i, 20);
        // Even ones rise near the left edge and odd ones near the right, 60 to 310 units in from
        // the end of the bleed, which leaves the middle clear for the big lantern.
        const double x
            = (i % 2 == 0 ? -v.bleedX + side : 1440 + v.bleedX - side) + 30 * std::sin(e + i);
        const double y = 980 + v.bleedY - (250 + 120 * sceneRandom(i, 21)) * e;
        lantern(f.canvas,
                x,
                y,
                78 + 46 * sceneRandom(i, 22),
                0.1 * std::sin(0.8 * e + i),
                { .alpha = 0.5, .blur = 15 });
    }
}

void paintEmbers(const Frame &f)
{
    const LanternsFrame &v = f.v;
    for (int i = 0; i < 26; ++i) {
        const double start = 2.4 + 2.6 * sceneRandom(i, 23);
        if (v.T < start)
            continue;
        // Each ember repeats every 2.6 seconds. It has faded to nothing when u reaches 1, so its
        // jump back up to the lantern does not show. The check above keeps it unseen until its
        // first start.
        const double p = floorMod(v.T - start, 2.6);
        const double u = p / 2.6;
        glow(f.canvas,
             rgb(0xFFBE6E, 0.75 * (1 - u)),
             v.lx + 1.4 * v.ls * (sceneRandom(i, 24) - 0.5) + 12 * std::sin(3 * p + i),
             v.ly + 0.9 * v.ls + 130 * u,
             2.2 + 2.2 * sceneRandom(i, 25));
    }
}

// Code points, not UTF-16 units: an emoji counts once.
qsizetype codePoints(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The length is tested before the next unit is read, so a high surrogate at the end of the
        // text is not followed past it. A lone surrogate counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// The title and the message written onto the big lantern from left to right as wipe goes 0..1.
void paintMessage(const Frame &f, double wipe)
{
    const LanternsFrame &v = f.v;
    QPainter &canvas = f.canvas;
    // Kept narrower than the paper, which tapers downwards: its sides are 1.18 ls apart at about
    // 0.68 ls below the anchor, so text above that height stays on it.
    const double W = 1.18 * v.ls;
    canvas.save();
    canvas.translate(v.lx, v.ly);
    canvas.rotate(v.lr * kDegreesPerRadian);

    const kit::TextBlock title(f.shot.title,
                               { .family = f.shot.font,
                                 .size = 0.085 * v.ls,
                                 .weight = 600,
                                 .letterSpacing = 0.4,
                                 .colour = rgb(0x602E18, 0.62) },
                               W);
    const QString &detail = f.shot.detail;
    const kit::TextBlock message(detail,
                                 { .family = f.shot.font,
                                   .size = lanternMessageSize(detail) * v.ls,
                                   .weight = 700,
                                   .lineHeight = 1.22,
                                   .colour = rgb(0x602E18),
                                   .maxLines = 6 },
                                 W);
    // The message is centred on -0.32 ls by half its laid-out height, so more lines spread it both
    // up and down.
    const double H = message.height();
    const double ls = v.ls;
    kit::paintClippedLayer(
        canvas, QRectF(QPointF(-W / 2 - 20, -ls), QPointF(W / 2 + 20, ls)), 1, [&](QPainter &text) {
            title.paint(text, QPointF(-W / 2, -0.82 * ls));
            if (!detail.isEmpty())
                message.paint(text, QPointF(-W / 2, -0.32 * ls - H / 2));
            // Everything right of the soft edge is not written yet.
            const double edge = -W / 2 - 60 + (120 + W) * outCubic(wipe);
            QLinearGradient unwritten(QPointF(edge, 0), QPointF(edge + 60, 0));
            unwritten.setColorAt(0, QColor(0, 0, 0, 0));
            unwritten.setColorAt(1, QColor(0, 0, 0, 255));
            // Destination-out takes away by the gradient's opacity, not its colour. It needs the
            // separate layer, or it would cut holes in the lantern underneath.
            text.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            text.fillRect(QRectF(QPointF(edge, -ls), QPointF(edge + W + 200, ls)), unwritten);
        });
    canvas.restore();
}

void paintBigLantern(const Frame &f)
{
    const LanternsFrame &v = f.v;
    QPainter &canvas = f.canvas;
    canvas.save();
    // As it rises the lantern leaves the camera's motion.
    canvas.translate(0, v.m * (1 - v.rise));
    lantern(canvas,
            v.lx,
            v.ly,
            v.ls,
            v.lr,
            { .heart = f.shot.partner && v.rise < 0.4, .lit = std::max(0.0, v.flame) });
    if (v.light > 0) {
        // The flame's size flickers by a quarter either way; its glow uses the same value, so both
        // pulse together.
        const double fl = 0.16 * v.ls * (1 + 0.25 * std::sin(21 * v.T * v.M));
        glow(canvas, rgb(0xFFD68C, 0.8 * v.flame), v.lx, v.ly + v.ls, 2.4 * fl);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(rgb(0xFFF8E2, v.flame));
        canvas.drawEllipse(QPointF(v.lx, v.ly + v.ls), fl / 2, 1.7 * fl / 2);
    }
    // Writing starts as the rise nears its end at 4.5 and is done at 5.05. Before it starts, no
    // text is laid out at all.
    const double wipe = span(v.T, 4.15, 5.05);
    if (wipe > 0)
        paintMessage(f, wipe);
    canvas.restore();
}

} // namespace

// The result is a share of the lantern's size, in steps by length: 28 code points give 0.19 and 29
// give 0.145. At the full size of 236, 0.19 is a letter size of about 44.8.
double lanternMessageSize(const QString &message)
{
    const qsizetype n = codePoints(message);
    if (n <= 28)
        return 0.19;
    if (n <= 70)
        return 0.145;
    if (n <= 110)
        return 0.112;
    return 0.092;
}

// A bell-shaped rise on level ground at 768, with its crest of 676 at x = 430, where the walk
// ends. At x = 850, u is 1 and the ground is at about 734. The hill, grass, fireflies and figure
// all read it, so they stay together when it changes.
double groundAt(double x)
{
    const double u = (x - 430) / 420;
    return 768 - 92 * std::exp(-u * u);
}

LanternsFrame lanternsFrame(double t, bool still, QSizeF size)
{
    LanternsFrame v;
    // A still frame is fixed at 5.4, after the rise, the camera move and the writing have ended. M
    // at 0 takes the sway and flicker out.
    v.T = still ? 5.4 : t;
    v.M = still ? 0 : 1;
    const double w = size.width();
    const double h = size.height();
    // The design space is fitted whole into the window and the bleed fills the rest, plus 40 to
    // spare. At 1920 by 900 the scale is 1, bleedX is 280 and bleedY is 40. A size that is not a
    // number fails this test too.
    if (w >= 1 && h >= 1) {
        v.s = std::min(w / 1440, h / 900);
        v.bleedX = (w / v.s - 1440) / 2 + 40;
        v.bleedY = (h / v.s - 900) / 2 + 40;
    } else {
        // Nothing is painted at this size; keep every value finite.
        v.s = 0;
    }
    const double T = v.T;
    const double M = v.M;
    v.N = span(T, 0, 3.2);
    v.m = 190 * inOut(span(T, 2.5, 5));
    v.zoom = 1 + 0.035 * inOut(span(T, 0, 6.6));
    v.walk = outCubic(span(T, 0.35, 1.7));
    // From -170 to 430, the crest of the ground. The height is read from the ground at that x, so
    // the figure follows the slope as it walks.
    v.ax = 600 * v.walk - 170;
    v.ay = groundAt(v.ax);
    v.light = span(T, 1.75, 2.25);
    // The product of two sines of different speeds flickers unevenly between 0.8 and 1 of the
    // light; a still frame has a steady 0.9.
    v.flame = v.light * (0.9 + 0.1 * std::sin(17 * T * M) * std::sin(7.3 * T * M));
    v.rise = inOut(span(T, 2.45, 4.5));
    const double x0 = v.ax + 78;
    const double y0 = v.ay - 128;
    // Blends from the hand to the resting point (720, 372). The sway is weighted by rise as well,
    // so the lantern does not drift while it is held.
    v.lx = x0 + (720 - x0) * v.rise + 10 * std::sin(0.9 * T) * v.rise * M;
    v.ly = y0 + (372 - y0) * v.rise + 7 * std::sin(1.3 * T) * v.rise * M;
    // Smoothstep on top of the eased rise, growing from 21 to 236 with a gentle start and end.
    v.ls = 21 + 215 * v.rise * v.rise * (3 - 2 * v.rise);
    v.lr = 0.045 * std::sin(1.1 * T) * M * (1 - 0.6 * v.rise);
    return v;
}

void lanterns(const Shot &shot)
{
    const Frame f { shot, shot.canvas, lanternsFrame(shot.t, shot.still, shot.size) };
    const LanternsFrame &v = f.v;
    // A scale of zero marks a size with nothing to paint, and a time that is not finite would put
    // every position out of range.
    if (!(v.s > 0) || !std::isfinite(v.T))
        return;
    QPainter &canvas = shot.canvas;
    const double w = shot.size.width();
    const double h = shot.size.height();

    // Painted in window coordinates before the transform below, so the camera and the zoom do not
    // move it.
    QLinearGradient sky(QPointF(0, 0), QPointF(0, h));
    sky.setColorAt(0, mix(rgb(0x2A2456), rgb(0x0E0F2C), v.N));
    sky.setColorAt(0.42, mix(rgb(0x6B4A86), rgb(0x2A2152), v.N));
    sky.setColorAt(0.74, mix(rgb(0xE39A8C), rgb(0x7A4A78), v.N));
    sky.setColorAt(1, mix(rgb(0xF7C89A), rgb(0xC77C7C), v.N));
    canvas.fillRect(QRectF(0, 0, w, h), sky);

    canvas.save();
    // Painter transforms apply to points in reverse order: a point is first zoomed about the
    // design centre (720, 450), then scaled to the window, then centred in it.
    canvas.translate((w - 1440 * v.s) / 2, (h - 900 * v.s) / 2);
    canvas.scale(v.s, v.s);
    canvas.translate(720, 450);
    canvas.scale(v.zoom, v.zoom);
    canvas.translate(-720, -450);

    // Back to front; the order is what hides one layer behind the next. The number is the layer's
    // share of the camera's move: of the full 190, the stars slide down 11.4 and the foreground
    // all of it, which gives the depth.
    const std::pair<void (*)(const Frame &), double> layers[] = {
        { paintStars, 0.06 },
        { paintMoon, 0.1 },
        { paintFarLanterns, 0.22 },
        { paintFarHills, 0.3 },
        { paintNearHillsAndLake, 0.42 },
        { paintMiddleLanterns, 0.62 },
        { paintForeground, 1 },
        { paintFireflies, 1 },
        { paintAvatar, 1 },
    };
    for (const auto &[paintLayer, depth] : layers) {
        // Undoes the layer's shift and also the pen and brush it leaves behind, so layers cannot
        // affect each other.
        canvas.save();
        canvas.translate(0, depth * v.m);
        paintLayer(f);
        canvas.restore();
    }
    // These take no camera shift, and a still frame leaves them out.
    if (!shot.still) {
        paintNearLanterns(f);
        paintEmbers(f);
    }
    paintBigLantern(f);
    // Back to window coordinates, which the edge shading is given in.
    canvas.restore();

    shadeEdges(canvas,
               QRectF(0, 0, w, h),
               QPointF(w / 2, 0.46 * h),
               0.72 * std::max(w, h),
               0.55,
               rgb(0x060516),
               0.5);
}

} // namespace df::scenes
