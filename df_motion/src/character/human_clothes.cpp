// A person's torso, the top garment over it, its neckline and the neckwear.
#include "character/figure_shapes.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/wardrobe.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

const QColor kWhite = rgb(u"FFFFFF");

// The parameter h is half the torso's width. The outline runs from the left shoulder across to the
// right, down that side, back along the hem and up the left. With h = 40 the shoulders are at x =
// 160 and 240; a dress narrows to 162 and 238 at y = 296, then flares to 132 and 268. A top that
// is neither a dress nor a kurta gets the short hem.
QPainterPath straightTorso(QStringView top, double h)
{
    QPainterPath q;
    q.moveTo(200 - h, 245);
    q.quadTo(200, 225, 200 + h, 245);
    if (top == u"Dress") {
        q.lineTo(200 + h - 2, 296);
        q.lineTo(200 + h + 28, 366);
        q.quadTo(200, 384, 200 - h - 28, 366);
        q.lineTo(200 - h + 2, 296);
    } else if (top == u"Kurta") {
        q.lineTo(200 + h + 14, 360);
        q.quadTo(200, 372, 200 - h - 14, 360);
    } else {
        q.lineTo(200 + h + 6, 317);
        q.quadTo(200, 338, 200 - h - 6, 317);
    }
    q.closeSubpath();
    return q;
}

// A girl's cut: narrower shoulders and a waist.
QPainterPath shapedTorso(QStringView top, double h)
{
    // Half-widths of the shoulders and the waist. With h = 50 they are 42 and 34, so the shoulders
    // span 158 to 242 and the waist 166 to 234, while the hems are still measured from h itself.
    const double s = 0.84 * h, a = 0.68 * h;
    QPainterPath q;
    q.moveTo(200 - s, 245);
    q.quadTo(200, 227, 200 + s, 245);
    if (top == u"Dress") {
        q.cubicTo(200 + s + 2, 266, 200 + a, 280, 200 + a, 294);
        q.lineTo(200 + h + 30, 366);
        q.quadTo(200, 384, 200 - h - 30, 366);
        q.lineTo(200 - a, 294);
    } else if (top == u"Kurta") {
        q.cubicTo(200 + s + 2, 266, 200 + a, 280, 200 + a, 292);
        q.lineTo(200 + h + 14, 360);
        q.quadTo(200, 372, 200 - h - 14, 360);
        q.lineTo(200 - a, 292);
    } else {
        q.cubicTo(200 + s + 2, 266, 200 + a, 280, 200 + a, 292);
        q.quadTo(200 + h + 6, 303, 200 + h + 6, 317);
        q.quadTo(200, 338, 200 - h - 6, 317);
        q.quadTo(200 - h - 6, 303, 200 - a, 292);
    }
    // Each branch above must end at the left waist, x = 200 - a, because this curve carries on
    // from there to mirror the right side.
    q.cubicTo(200 - a, 280, 200 - s - 2, 266, 200 - s, 245);
    q.closeSubpath();
    return q;
}

using shapes::segment;

// The curve gets only halfway to via when both ends are level: from y = 240 towards 264 and back
// to 240, it dips to 252.
QPainterPath bend(QPointF from, QPointF via, QPointF to)
{
    QPainterPath q;
    q.moveTo(from);
    q.quadTo(via, to);
    return q;
}

// Needs at least one point, since the first is read without a check. Closing draws the last side.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath q;
    q.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        q.lineTo(*it);
    q.closeSubpath();
    return q;
}

// The hood and the pocket have fixed places and do not follow the torso's width. The strings are
// drawn separately, by hoodieStrings() from collar().
void hoodie(const Painter &p, const QColor &T, const QColor &shade)
{
    static const QPainterPath hood = path([](QPainterPath &q) {
        q.moveTo(162, 242);
        q.quadTo(158, 220, 184, 216);
        q.quadTo(200, 212, 216, 216);
        q.quadTo(242, 220, 238, 242);
        q.quadTo(200, 262, 162, 242);
        q.closeSubpath();
    });
    p.material(hood, mix(T, p.ink(), 0.1));
    p.line(rounded(172, 284, 56, 24, 8), shade, 2);
}

void jacket(const Painter &p, const QColor &shade, double h)
{
    p.material(
        polygon({ { 186, 236 }, { 214, 236 }, { 207, 324 }, { 193, 324 } }), rgb(u"F4EEE4"), false);
    static const QPainterPath lapels = path([](QPainterPath &q) {
        q.moveTo(184, 238);
        q.lineTo(194, 284);
        q.moveTo(216, 238);
        q.lineTo(206, 284);
    });
    p.line(lapels, shade, 2.5);
    // These two lines depend on h, so unlike the lapels they cannot be kept in a static path. With
    // h = 50 they run from x = 160 to 186 and from 214 to 240.
    p.line(path([h](QPainterPath &q) {
               q.moveTo(200 - h + 10, 300);
               q.lineTo(186, 300);
               q.moveTo(214, 300);
               q.lineTo(200 + h - 10, 300);
           }),
           shade,
           1.5);
}

void overalls(const CharacterLook &look, const Painter &p)
{
    // The bib and straps take the colour of the bottoms, not of the top, so the torso painted
    // before them shows around them in its own colour.
    const QColor B = Wardrobe::bottomOf(look);
    p.material(rounded(170, 270, 60, 56, 7), B);
    p.line(rounded(184, 280, 32, 18, 4), mix(B, p.ink(), 0.18), 1.5);
    for (int d : { -1, 1 }) {
        p.line(segment({ 200 + 24.0 * d, 274 }, { 200 + 32.0 * d, 244 }), B, 7);
        // Drawn after the strap to cover its lower end; the -3 centres the 6-wide button on it.
        p.flat(oval(200 + 24 * d - 3, 272, 6, 6), rgb(u"E2B65B"));
    }
}

void dress(const Painter &p, const QColor &T, const QColor &light, double h)
{
    p.line(bend({ 200 - h + 3, 296 }, { 200, 304 }, { 200 + h - 3, 296 }), light, 4);
    // The folds spread with the skirt: o = 20 runs from x = 216 to 230, while o = 0 stays upright
    // at 200.
    for (double o : { -20.0, 0.0, 20.0 })
        p.line(segment({ 200 + 0.8 * o, 306 }, { 200 + 1.5 * o, 370 }), mix(T, p.ink(), 0.12), 1.3);
}

// The side lines end at the hem corners, h + 14 from the middle at y = 360, which both torso cuts
// use for a kurta. The trim follows the hem curve 8 units higher. If the hem moves, these numbers
// must move too.
void kurta(const Painter &p, const QColor &shade, double h)
{
    for (int d : { -1, 1 })
        p.line(segment({ 200 + (h + 9) * d, 334 }, { 200 + (h + 14) * d, 360 }), shade, 1.6);
    p.line(bend({ 200 - h - 12, 352 }, { 200, 364 }, { 200 + h + 12, 352 }), rgb(u"D7B873"), 2);
}

void sweaterRibs(const Painter &p, const QColor &T, const QColor &light, double h)
{
    p.line(bend({ 178, 240 }, { 200, 258 }, { 222, 240 }), mix(T, p.ink(), 0.15), 6);
    p.line(
        bend({ 200 - h - 2, 310 }, { 200, 326 }, { 200 + h + 2, 310 }), mix(T, p.ink(), 0.12), 6);
    // The control point lies 4 to the right of the ends, so each rib bows out by 2.
    for (double x : { 178.0, 200.0, 222.0 })
        p.line(bend({ x, 262 }, { x + 4, 278 }, { x, 294 }), light, 1.4);
}

void shirtCollar(const Painter &p, const QColor &T, const QColor &shade)
{
    const QColor K = mix(T, kWhite, 0.4);
    p.material(polygon({ { 200, 248 }, { 178, 234 }, { 182, 258 } }), K, false);
    p.material(polygon({ { 200, 248 }, { 222, 234 }, { 218, 258 } }), K, false);
    p.line(segment({ 200, 250 }, { 200, 324 }), shade, 1.5);
    // Starting at x = 203, the buttons sit beside the front line at 200, not on it.
    for (int y : { 266, 286, 306 })
        p.flat(oval(203, y, 5, 5), rgb(u"FFFFFF", 0.9));
}

void kurtaNeck(const Painter &p, const QColor &shade)
{
    p.line(bend({ 182, 238 }, { 200, 250 }, { 218, 238 }), rgb(u"D7B873"), 3);
    p.line(segment({ 200, 246 }, { 200, 292 }), shade, 1.5);
    for (int y : { 256, 270, 284 })
        p.flat(oval(197, y, 6, 6), rgb(u"E2B65B"));
}

void hoodieStrings(const Painter &p)
{
    const QColor string = rgb(u"FFFFFF", 0.85);
    for (double x0 : { 192.0, 208.0 }) {
        // Spreads the lower ends a little: the string at 192 ends at 190.4, the one at 208 at
        // 209.6.
        const double k = 0.2 * (x0 - 200);
        p.line(segment({ x0, 246 }, { x0 + k, 274 }), string, 2);
        p.flat(oval(x0 + k - 3, 272, 6, 7), string);
    }
}

// A kind that matches none of the names draws nothing.
void neckwear(const CharacterLook &look, const Painter &p)
{
    const QString kind = look[u"neckwear"_s];
    if (kind == u"Necklace") {
        const QColor gold = rgb(u"E2B65B");
        p.line(bend({ 182, 240 }, { 200, 264 }, { 218, 240 }), gold, 2);
        p.flat(oval(195, 255, 10, 10), gold);
    } else if (kind == u"Bow tie") {
        // Chosen by the colour's name, so a navy top gets a red tie and every other a navy one.
        const QColor N = look[u"topColor"_s] == u"Navy" ? rgb(u"C8524B") : rgb(u"3E4D72");
        p.material(polygon({ { 200, 252 }, { 182, 242 }, { 182, 262 } }), N, false);
        p.material(polygon({ { 200, 252 }, { 218, 242 }, { 218, 262 } }), N, false);
        // The knot is centred on (200, 252), where the two wings meet, and comes last to cover the
        // joint.
        p.flat(oval(195, 247, 10, 10), mix(N, p.ink(), 0.2));
    } else if (kind == u"Scarf") {
        // As with the bow tie, only the name is compared: a similar red under another name does
        // not switch the scarf's colour.
        const QColor S = look[u"topColor"_s] == u"Red" ? rgb(u"E4BF72") : rgb(u"C8524B");
        // The hanging end goes first, so that the band, which reaches down to y = 254, covers its
        // top edge at 246.
        p.material(rounded(204, 246, 22, 50, 7), mix(S, p.ink(), 0.08));
        p.material(rounded(162, 230, 76, 24, 12), S);
        for (int y : { 262, 278 })
            p.line(segment({ 206.0, double(y) }, { 224.0, double(y) }), mix(S, kWhite, 0.4), 2);
    }
}

} // namespace

// W is the full width, while both cuts take half of it. A figure other than "Girl" gets the
// straight cut.
QPainterPath Wardrobe::torso(const CharacterLook &look, double W)
{
    const QString top = look[u"top"_s];
    return look[u"figure"_s] == u"Girl" ? shapedTorso(top, W / 2) : straightTorso(top, W / 2);
}

// Paints the torso first, because the garment's details lie on it. A sweater, shirt or T-shirt
// gets just the plain torso here; its details come from collar(), which has to follow this call or
// the torso would cover them.
void Wardrobe::top(const CharacterLook &look, const Painter &p, const QColor &T, double W)
{
    const double h = W / 2;
    p.material(torso(look, W), T);
    const QString top = look[u"top"_s];
    const QColor shade = mix(T, p.ink(), 0.2);
    if (top == u"Hoodie")
        hoodie(p, T, shade);
    else if (top == u"Jacket")
        jacket(p, shade, h);
    else if (top == u"Overalls")
        overalls(look, p);
    else if (top == u"Dress")
        dress(p, T, mix(T, kWhite, 0.25), h);
    else if (top == u"Kurta")
        kurta(p, shade, h);
}

void Wardrobe::collar(const CharacterLook &look, const Painter &p, const QColor &T, double W)
{
    const double h = W / 2;
    const QString top = look[u"top"_s];
    const QColor shade = mix(T, p.ink(), 0.2);
    const QColor light = mix(T, kWhite, 0.25);
    if (top == u"Hoodie") {
        hoodieStrings(p);
    } else if (top == u"Sweater") {
        sweaterRibs(p, T, light, h);
    } else if (top == u"Shirt") {
        shirtCollar(p, T, shade);
    } else if (top == u"Kurta") {
        kurtaNeck(p, shade);
    } else if (top == u"Jacket" || top == u"Overalls" || top == u"Dress" || top == u"T-shirt") {
        p.line(bend({ 178, 240 }, { 200, 256 }, { 222, 240 }), shade, 3);
        if (top == u"T-shirt" || top == u"Overalls")
            p.line(bend({ 200 - h + 4, 315 }, { 200, 329 }, { 200 + h - 4, 315 }), light, 3);
    }
    // Comes last and whatever the top is, so that a tie, scarf or necklace lies over the collar,
    // strings and buttons.
    neckwear(look, p);
}

} // namespace df::motion
