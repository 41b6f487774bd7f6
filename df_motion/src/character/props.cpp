/*
 * Draws the things a character holds and the small animated extras around it. Props::details is
 * the entry for a frame: it draws the held item at the rig's hand positions, then the extras of
 * the gesture on top. Most held items go through held, which places the canvas, and Props::prop,
 * which finds the drawing function by name and hands it to Painter::layer. The item functions draw
 * around their own origin, while the extras use the coordinates of the whole figure. Nothing is
 * kept between frames except constant paths and colours.
 */
#include "df_motion/character/props.h"

#include "character/figure_shapes.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/rig.h"

#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::sin;

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180 / kPi;

// The palette every prop shares.
struct Palette
{
    QColor pink = rgb(u"D999AF");
    QColor gold = rgb(u"E8BA64");
    QColor sage = rgb(u"8FAC90");
    QColor plum = rgb(u"66536C");
    QColor cream = rgb(u"FFF1D6");
};

const Palette &palette()
{
    // Built on the first call and then shared, so the colours are parsed once.
    static const Palette p;
    return p;
}

double wrap(double v)
{
    // Keeps the fractional part, in the range 0 to 1, also for negative input: 2.3 gives 0.3 and
    // -0.25 gives 0.75. The repeating drops and tears use it as their phase.
    return v - std::floor(v);
}

using shapes::segment;

void cookie(const Painter &p, bool partner)
{
    const Palette &c = palette();
    p.material(oval(-22, -22, 44, 44), rgb(u"DBB07A"));
    // The points are chip centres, so half the 6 pixel size is taken off each.
    for (QPointF chip : { QPointF(-9, -9), QPointF(10, -3), QPointF(-4, 11) })
        p.flat(oval(chip.x() - 3, chip.y() - 3, 6, 6), c.plum);
    if (partner)
        p.heart(c.pink, 0, -2, 11);
}

void flag(const Painter &p, bool partner)
{
    // The path is static because its shape is fixed: the lambda runs on the first call and later
    // frames reuse the result.
    static const QPainterPath cloth = path([](QPainterPath &q) {
        q.moveTo(-13, -32);
        q.quadTo(5, -40, 24, -26);
        q.lineTo(24, -1);
        q.quadTo(5, -15, -13, -6);
        q.closeSubpath();
    });
    const Palette &c = palette();
    // The pole goes first so that the edge of the cloth covers it.
    p.line(segment({ -14, 35 }, { -14, -33 }), c.plum, 3);
    p.material(cloth, c.cream);
    if (partner)
        p.heart(c.pink, 5, -19, 10);
    else
        Props::flower(p, c.sage);
}

void pompom(const Painter &p)
{
    const Palette &c = palette();
    QPainterPath gold, pink;
    for (int i = 0; i < 14; ++i) {
        // Fourteen strands at steps of about 26 degrees, taken in turn into two paths, so that
        // each colour needs a single stroke call. Gold is stroked last and lies on top where the
        // strands meet.
        const double a = i * kPi / 7;
        QPainterPath &strand = i % 2 ? gold : pink;
        strand.moveTo(0, 0);
        strand.lineTo(30 * std::cos(a), 30 * sin(a));
    }
    p.line(pink, c.pink, 5);
    p.line(gold, c.gold, 5);
}

void teapot(const Painter &p)
{
    static const QPainterPath spout = path([](QPainterPath &q) {
        // The spout is on the left, so a negative turn in held lowers its tip to pour.
        q.moveTo(-23, -4);
        q.lineTo(-44, -19);
        q.quadTo(-46, -30, -50, -24);
        q.lineTo(-38, 8);
        q.lineTo(-22, 14);
        q.closeSubpath();
    });
    const Palette &c = palette();
    p.material(oval(-29, -14, 52, 35), c.sage);
    p.line(oval(13, -12, 26, 28), c.sage, 6);
    p.material(spout, c.sage);
    p.flat(rounded(-17, -20, 30, 8, 4), c.plum);
    p.flat(oval(-5, -27, 9, 9), c.gold);
}

void camera(const Painter &p)
{
    const Palette &c = palette();
    p.material(rounded(-31, -21, 62, 43, 8), rgb(u"A6B9CF"));
    p.flat(rounded(-20, -28, 20, 11, 3), c.plum);
    p.ellipse(c.plum, -15, -15, 30, 30);
    p.ellipse(rgb(u"D4E4EB"), -9, -9, 18, 18);
    p.flat(oval(20, -13, 6, 6), c.gold);
}

void watch(const Painter &p)
{
    static const QPainterPath hands = path([](QPainterPath &q) {
        q.moveTo(0, -8);
        q.lineTo(0, 0);
        q.lineTo(7, 4);
    });
    const Palette &c = palette();
    p.line(segment({ 0, -21 }, { 0, 21 }), c.sage, 12);
    p.ellipse(c.cream, -13, -13, 26, 26);
    p.line(hands, c.plum, 2);
}

void bag(const Painter &p)
{
    const Palette &c = palette();
    p.material(rounded(-25, -19, 50, 46, 8), rgb(u"C89571"));
    p.line(rounded(-12, -30, 24, 16, 6), c.plum, 4);
    p.line(segment({ -9, -15 }, { -9, 22 }), c.cream, 3);
    p.line(segment({ 11, -15 }, { 11, 22 }), c.cream, 3);
}

void can(const Painter &p)
{
    static const QPainterPath spout = path([](QPainterPath &q) {
        q.moveTo(-23, -5);
        q.lineTo(-44, -25);
        q.lineTo(-49, -18);
        q.lineTo(-28, 12);
        q.closeSubpath();
    });
    const Palette &c = palette();
    p.material(rounded(-24, -15, 43, 33, 7), c.sage);
    p.line(oval(8, -28, 31, 32), c.sage, 5);
    p.material(spout, c.sage);
    // The sprinkler head is the leftmost point drawn by these items. Half the pen width takes it
    // to about -58.5, still inside the area that Props::prop gives to the layer.
    p.line(segment({ -50, -27 }, { -56, -19 }), c.plum, 5);
}

void plant(const Painter &p)
{
    static const QPainterPath pot = path([](QPainterPath &q) {
        q.moveTo(-20, 0);
        q.lineTo(20, 0);
        q.lineTo(14, 32);
        q.lineTo(-14, 32);
        q.closeSubpath();
    });
    const Palette &c = palette();
    p.material(pot, rgb(u"CB957E"));
    p.line(segment({ 0, 0 }, { 0, -42 }), c.sage, 4);
    p.ellipse(c.sage, -26, -42, 28, 14);
    p.ellipse(c.sage, 0, -29, 28, 14);
}

void cup(const Painter &p)
{
    const Palette &c = palette();
    p.material(rounded(-22, -16, 39, 31, 6), c.cream);
    p.line(oval(11, -10, 21, 20), c.cream, 5);
    p.flat(oval(-20, -19, 35, 10), rgb(u"A57551"));
    QPainterPath steam;
    for (int u : { -9, 3 }) {
        steam.moveTo(u, -25);
        steam.quadTo(u - 7, -33, u, -41);
    }
    // A copy, because the palette is shared and must keep its opaque gold.
    QColor gold = c.gold;
    gold.setAlphaF(0.65f);
    p.line(steam, gold, 2);
}

// A prop at a point, turned by `angle` radians and, when `mirror`, flipped left to right.
void held(QStringView name,
          const Painter &p,
          QPointF at,
          bool partner,
          double scale = 1,
          double angle = 0,
          bool mirror = false)
{
    QPainter &canvas = p.canvas();
    canvas.save();
    // Qt applies the last transform to the points first: the prop is mirrored in its own axes,
    // then turned about its origin, then moved to the hand. Another order would swing it away from
    // the hand or reverse the turn.
    canvas.translate(at);
    canvas.rotate(angle * kDegrees);
    if (mirror)
        canvas.scale(-1, 1);
    // The canvas already sits at the target, hence the zero position.
    Props::prop(name, p, 0, 0, partner, scale);
    canvas.restore();
}

void heldProp(const Rig &rig, const Painter &p, bool partner)
{
    // An empty or unknown item matches no branch and draws nothing.
    const QString &item = rig.heldItem;
    const QPointF right = rig.rightHand, left = rig.leftHand;
    if (item == u"flag" || item == u"cookie" || item == u"watch" || item == u"bag") {
        held(item, p, right, partner);
    } else if (item == u"camera") {
        held(item, p, { 200, 212 }, partner); // in front of the face, whatever the hands do
    } else if (item == u"can") {
        held(item, p, right, partner, 1, 0, true); // the spout points outward
    } else if (item == u"pompoms") {
        held(u"pompom", p, left, partner, 0.8);
        held(u"pompom", p, right, partner, 0.8);
    } else if (item == u"tea") {
        held(u"teapot", p, right, partner, 0.75, -0.25);
        held(u"cup", p, left, partner, 0.7);
        // The stream of tea runs from near the tipped spout to just above the cup. Its shape
        // depends on both hands, so it is drawn directly and not as a layer, which suits parts
        // that move as a whole.
        p.line(path([right, left](QPainterPath &q) {
                   q.moveTo(right.x() - 33, right.y() - 5);
                   q.quadTo(192, 252, left.x(), left.y() - 17);
               }),
               rgb(u"CDA26F", 0.7),
               2);
    } else if (item == u"headphones") {
        static const QPainterPath band = path([](QPainterPath &q) {
            q.moveTo(128, 172);
            q.cubicTo(120, 74, 280, 74, 272, 172);
        });
        // The bounds must hold the stroke too. The curve peaks at y = 98.5, well below its control
        // points at 74, and half the pen width brings it to 93, inside the top edge at 90.
        p.layer(u"prop/headphones"_s, QRectF(106, 90, 188, 118), [](const Painter &q) {
            q.line(band, rgb(u"8778A3"), 11);
            for (int x : { 126, 274 })
                q.material(rounded(x - 12, 161, 24, 43, 9), rgb(u"B6A5CB"));
        });
        // The music player in the right hand.
        p.layer(
            u"prop/player"_s,
            QRectF(-16, -21, 32, 42),
            [](const Painter &q) {
                q.material(rounded(-12, -17, 24, 34, 10), rgb(u"B6A5CB"));
                q.ellipse(rgb(u"8778A3"), -7, -10, 14, 21);
            },
            QTransform::fromTranslate(right.x(), right.y()));
    }
}

void photo(const Painter &p, double t, bool partner)
{
    if (t > 1.5) {
        // The flash is brightest at 2.2 s and reaches zero opacity 0.5 s to either side, at 1.7
        // and 2.7 s.
        p.faded([](const Painter &q) { Props::star(q, rgb(u"FFF3B8"), 244, 187, 28); },
                1 - 2 * std::abs(t - 2.2));
    }
    if (t > 2.6) {
        // The printed photo slides down beside the character.
        const double o = std::min((t - 2.6) / 0.7, 1.0);
        // The two variants need different keys because their contents differ. The slide is in the
        // transform alone, so the same image serves each step.
        p.layer(
            partner ? u"prop/print+partner"_s : u"prop/print"_s,
            QRectF(-3, -3, 70, 83),
            [partner](const Painter &q) {
                q.material(rounded(0, 0, 64, 77, 4), rgb(u"FFF8E9"));
                q.flat(rounded(6, 6, 52, 48, 3), rgb(u"C8DCD4"));
                if (partner) {
                    q.ellipse(rgb(u"B79BCB"), 16, 14, 14, 14);
                    q.ellipse(rgb(u"E4B291"), 35, 14, 14, 14);
                    q.heart(rgb(u"DA94AB"), 32, 39, 9);
                } else {
                    q.ellipse(rgb(u"B79BCB"), 16, 14, 23, 23);
                }
            },
            QTransform::fromTranslate(274, 260 + 50 * o));
    }
}

void gestureDetails(QStringView gesture, const Rig &rig, const Painter &p, double t, bool partner)
{
    if (gesture == u"checkin") {
        held(u"plant", p, { 319, 368 }, partner, 0.9);
        QPainterPath drops;
        for (int i = 0; i < 4; ++i) {
            // The four drops are a quarter of a cycle apart, so at t = 0 they start at y = 315,
            // 325, 335 and 345. Each falls 40 pixels and starts again at the top.
            const double m = wrap(0.25 * i + 0.9 * t);
            drops.addEllipse(QRectF(310 + (i % 2 ? 5 : 0), 315 + 40 * m, 3, 7));
        }
        p.flat(drops, rgb(u"8FBCCB"));
    } else if (gesture == u"sob" || gesture == u"proud" || gesture == u"laugh") {
        const bool sob = gesture == u"sob";
        QPainterPath tears;
        for (int s : { -1, 1 }) {
            const double x = 200 + 46 * s;
            // The left side has phase 0 and the right 0.6, so the two tears do not fall together.
            // Sobbing uses larger drops that fall 94 pixels, against 22 for proud and laugh.
            const double m = wrap((s + 1) * 0.3 + 0.8 * t);
            tears.addEllipse(sob ? QRectF(x, 192 + 94 * m, 9, 18) : QRectF(x, 192 + 22 * m, 5, 9));
        }
        p.flat(tears, rgb(u"8AB6D1", 0.85));
    } else if (gesture == u"breathe") {
        // The sine is shifted to the range 0 to 1, so the radius swings between 24 and 55, one
        // breath in about 4.5 s.
        const double r = 24 + 31 * (sin(1.4 * t - 1.5) + 1) / 2;
        p.line(oval(200 - r, 290 - r, 2 * r, 2 * r), rgb(u"93B8AD", 0.55), 3);
    } else if (gesture == u"music") {
        const QColor colour = rgb(u"A18AB5");
        for (int i = 0; i < 3; ++i) {
            // The three notes stay 25 pixels apart, and each climbs 75 pixels in 5 s before it
            // starts again at the bottom.
            const double rise = std::fmod(25 * i + 15 * t, 75.0);
            p.text(i % 2 ? u"♫"_s : u"♪"_s, colour, 285 + 12 * i, 140 - rise, 19);
        }
    } else if (gesture == u"whisper") {
        QPainterPath lines;
        for (int i = 0; i < 3; ++i) {
            const double h = 13 * i;
            lines.moveTo(280 + h, 192 - h / 3);
            lines.lineTo(287 + h, 187 - h / 3);
        }
        p.line(lines, rgb(u"B19CC3"), 2);
    } else if (gesture == u"fistbump") {
        Props::star(
            p, rgb(u"EAC775"), rig.rightHand.x() + 18, rig.rightHand.y() - 10, 9 + 3 * sin(5 * t));
    } else if (gesture == u"photo") {
        photo(p, t, partner);
    }
    // Separate from the chain above, so a partner also gets the heart and blush for gestures that
    // have no extras of their own.
    if (partner && gesture != u"idle" && gesture != u"wake") {
        p.heart(rgb(u"DD91A9"), 302, 124 + 8 * sin(2 * t), 13);
        p.blush(142, 208);
        p.blush(258, 208);
    }
}

} // namespace

void Props::details(QStringView gesture,
                    const CharacterLook &look,
                    const Rig &rig,
                    const Painter &painter,
                    double t)
{
    // Worked out once here, so the held item and the extras agree on the partner variant.
    const bool partner = look[u"affection"_s] == u"partner";
    heldProp(rig, painter, partner);
    gestureDetails(gesture, rig, painter, t, partner);
}

void Props::prop(QStringView name, const Painter &p, double x, double y, bool partner, double scale)
{
    using Draw = void (*)(const Painter &, bool);
    struct Entry
    {
        QStringView name;
        Draw draw;
    };
    // The table gives the item functions one signature; the lambdas drop the partner flag for
    // those that draw the same either way. A new item needs an entry here, since a name that is
    // not found draws nothing.
    static const Entry entries[] = {
        { u"cookie", &cookie },
        { u"flag", &flag },
        { u"pompom", [](const Painter &q, bool) { pompom(q); } },
        { u"teapot", [](const Painter &q, bool) { teapot(q); } },
        { u"camera", [](const Painter &q, bool) { camera(q); } },
        { u"watch", [](const Painter &q, bool) { watch(q); } },
        { u"bag", [](const Painter &q, bool) { bag(q); } },
        { u"can", [](const Painter &q, bool) { can(q); } },
        { u"plant", [](const Painter &q, bool) { plant(q); } },
        { u"cup", [](const Painter &q, bool) { cup(q); } },
    };
    for (const Entry &e : entries) {
        if (e.name != name)
            continue;
        QTransform place;
        // Translate comes before scale so that the position itself is not scaled: at x = 100 and
        // scale 0.75, a point at -20 lands at 85.
        place.translate(x, y);
        place.scale(scale, scale);
        // The key must tell apart whatever changes the picture, here the name and the partner
        // flag, while position and scale go in the transform. Drawings should stay within 62
        // pixels of the origin sideways and 50 up or down.
        p.layer(
            u"prop/%1%2"_s.arg(name, partner ? u"+partner" : u""),
            QRectF(-62, -50, 124, 100),
            [&e, partner](const Painter &q) { e.draw(q, partner); },
            place);
        return;
    }
}

void Props::star(const Painter &p, const QColor &colour, double x, double y, double radius)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        // Steps of 36 degrees, clockwise from the top, alternate between tips and notches: a
        // radius of 28 puts the notches at about 12.
        const double angle = i * kPi / 5;
        const double d = i % 2 ? 0.43 * radius : radius;
        const QPointF point(x + sin(angle) * d, y - std::cos(angle) * d);
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    p.flat(star, colour);
}

void Props::flower(const Painter &p, const QColor &colour)
{
    QPainterPath petals;
    // Neighbouring petal centres are 4.8 apart but the petals are 8 wide; the default odd-even
    // rule would leave holes where two overlap.
    petals.setFillRule(Qt::WindingFill); // the petals overlap
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        petals.addEllipse(QPointF(4 + 4.8 * std::cos(a), -20 + 4.8 * sin(a)), 4, 4);
    }
    p.flat(petals, colour);
    // The centre is fixed at (4, -20), which lies on the cloth of the flag. The dot also covers
    // the small gap that the petals leave in the middle.
    p.flat(oval(4 - 2.4, -20 - 2.4, 4.8, 4.8), rgb(u"EAC477"));
}

} // namespace df::motion
