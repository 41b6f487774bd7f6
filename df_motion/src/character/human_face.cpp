// The small things on a person's face: facial hair, freckles and marks, eyewear and earrings.
#include "character/human_parts.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/wardrobe.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

const QColor kWhite = rgb(u"FFFFFF");

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The whole shape is filled with hair first, then a skin ellipse from x 177 to 223 and y 187 to
// 215 is painted over it. The opening is an overlay, not a hole, so the order of the two calls
// matters.
void beard(const Painter &p, const QColor &hair, const QColor &skin)
{
    // The outline holds no value from the look, so it is built on the first call and kept; the
    // colours come in with each call.
    static const QPainterPath shape = path([](QPainterPath &q) {
        q.moveTo(137, 184);
        q.quadTo(151, 205, 174, 194);
        q.quadTo(200, 185, 226, 194);
        q.quadTo(249, 205, 263, 184);
        q.cubicTo(261, 243, 139, 243, 137, 184);
        q.closeSubpath();
    });
    p.material(shape, hair);
    // The mouth drawn next sits on skin.
    p.ellipse(skin, 177, 187, 46, 28);
}

// The same short strokes for every look and frame: a pattern, not noise.
void stubble(const Painter &p, const QColor &hair)
{
    static const QPainterPath strokes = path([](QPainterPath &q) {
        for (int j = 0; j < 44; ++j) {
            // The two remainders scatter the strokes without a random source. For j = 6, dx is 102
            // % 99 = 3 and dy is 42 % 15 = 12, so the stroke runs from (154, 217) to (155, 219).
            // Start points stay within x 151 to 249 and y 205 to 219.
            const int dx = (17 * j) % 99, dy = (7 * j) % 15;
            q.moveTo(151 + dx, 205 + dy);
            q.lineTo(152 + dx, 207 + dy);
        }
    });
    p.line(strokes, withAlpha(hair, 0.5), 0.8);
}

void freckles(const Painter &p, const QColor &skin)
{
    // Mixed from the skin, so the freckles follow the skin tone instead of being one fixed brown.
    const QColor colour = mix(skin, rgb(u"6B3A26"), 0.45);
    // The same offsets on both cheeks, not mirrored.
    constexpr QPointF kOffsets[] = { { -9, -2 }, { 0, 4 }, { 9, -1 }, { -4, 9 }, { 6, 10 } };
    for (double cx : { 158.0, 242.0 }) {
        // Offsets are centres, and half the 3.2 size is taken off to get the corner. On the left
        // cheek { -9, -2 } is centred on (149, 176).
        for (QPointF o : kOffsets)
            p.flat(oval(cx + o.x() - 1.6, 178 + o.y() - 1.6, 3.2, 3.2), colour);
    }
}

// The last colour serves sunglasses, plain glasses and any value not named here. That agrees with
// known(), which turns an unlisted eyewear value into "Glasses" for the layer key.
QColor frameOf(QStringView kind)
{
    if (kind == u"Square glasses")
        return rgb(u"3E3437");
    if (kind == u"Cat-eye glasses")
        return rgb(u"C25A7C");
    if (kind == u"Heart sunglasses")
        return rgb(u"B83A55");
    return rgb(u"D7B873");
}

// Takes four edges where oval() takes a corner and a size, and gives an ellipse: box(147, 138,
// 193, 184) is oval(147, 138, 46, 46).
QPainterPath box(double left, double top, double right, double bottom)
{
    return oval(left, top, right - left, bottom - top);
}

// x is the centre of the lens and s its side, -1 for the left one and 1 for the right. Only the
// cat-eye wing uses s, as the other shapes are placed alike on both sides.
void lens(const Painter &p, QStringView kind, const QColor &frame, double x, int s)
{
    if (kind == u"Sunglasses") {
        p.material(box(x - 22, 140, x + 22, 183), rgb(u"34343F"), false);
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 13, 151);
                   q.lineTo(x + 4, 146);
               }),
               rgb(u"FFFFFF", 0.35),
               3);
        p.line(box(x - 23, 138, x + 23, 184), frame, 2.7);
    } else if (kind == u"Heart sunglasses") {
        p.heart(rgb(u"D9475F", 0.88), x - 25, 136, 50);
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x - 12, 150);
                   q.lineTo(x - 2, 146);
               }),
               rgb(u"FFFFFF", 0.45),
               3);
    } else if (kind == u"Square glasses") {
        p.line(rounded(x - 25, 142, 50, 38, 9), frame, 3.2);
    } else if (kind == u"Cat-eye glasses") {
        p.line(box(x - 23, 141, x + 23, 181), frame, 3);
        p.flat(path([x, s](QPainterPath &q) {
                   // Multiplying by s points the wing outwards: its corners are at x 244, 260 and
                   // 254 on the right, and 156, 140 and 146 on the left.
                   q.moveTo(x + 14 * s, 141);
                   q.lineTo(x + 30 * s, 132);
                   q.lineTo(x + 24 * s, 152);
                   q.closeSubpath();
               }),
               frame);
    } else {
        p.line(box(x - 23, 138, x + 23, 184), frame, 2.7);
    }
}

} // namespace

// Rosy cheeks are not handled here but in cheeks(), which belongs to the head layer underneath the
// eyes.
void Wardrobe::faceDetail(const CharacterLook &look, const Painter &p, const QColor &skin)
{
    const QString kind = look[u"faceDetail"_s];
    if (kind == u"Freckles") {
        freckles(p, skin);
    } else if (kind == u"Beauty mark") {
        p.flat(oval(227, 198, 4.5, 4.5), withAlpha(p.ink(), 0.8));
    } else if (kind == u"Bindi") {
        p.flat(oval(195.5, 128, 9, 9), rgb(u"C8384B"));
    }
}

void Wardrobe::cheeks(const CharacterLook &look, const Painter &p)
{
    // The stronger look is the same blush painted twice in the same place. The head layer's key
    // carries a rosy mark for this reason.
    const int times = look[u"faceDetail"_s] == u"Rosy cheeks" ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        p.blush(151, 187);
        p.blush(249, 187);
    }
}

// Only the chin part. The same trait value also makes mustache() draw, in a later layer.
void Wardrobe::goatee(const Painter &p, const QColor &hair)
{
    static const QPainterPath shape = path([](QPainterPath &q) {
        q.moveTo(186, 207);
        q.quadTo(200, 201, 214, 207);
        q.quadTo(216, 225, 200, 229);
        q.quadTo(184, 225, 186, 207);
        q.closeSubpath();
    });
    p.material(shape, hair);
}

void Wardrobe::eyewear(const CharacterLook &look, const Painter &p)
{
    const QString kind = look[u"eyewear"_s];
    if (kind == u"None")
        return;
    const QColor frame = frameOf(kind);
    lens(p, kind, frame, 170, -1);
    lens(p, kind, frame, 230, 1);
    // Three separate strokes: the bridge, which spans the gap between the round lenses from 170 +
    // 23 = 193 to 230 - 23 = 207, and an arm running outwards on each side.
    static const QPainterPath bridge = path([](QPainterPath &q) {
        q.moveTo(193, 157);
        q.quadTo(200, 153, 207, 157);
        q.moveTo(147, 154);
        q.lineTo(130, 149);
        q.moveTo(253, 154);
        q.lineTo(270, 149);
    });
    p.line(bridge, frame, 2.5);
}

namespace human {

// The part of the facial hair that lies under the mouth. A plain mustache draws nothing here.
void lowerFacialHair(const CharacterLook &look,
                     const Painter &p,
                     const QColor &hair,
                     const QColor &skin)
{
    const QString kind = look[u"facialHair"_s];
    if (kind == u"Goatee")
        Wardrobe::goatee(p, hair);
    else if (kind == u"Full beard")
        beard(p, hair, skin);
    else if (kind == u"Stubble")
        stubble(p, hair);
}

// A full beard and a goatee bring the mustache with them. It is a separate function because it has
// to be painted after the mouth, while the rest goes before it.
void mustache(const CharacterLook &look, const Painter &p, const QColor &hair)
{
    const QString kind = look[u"facialHair"_s];
    if (kind != u"Mustache" && kind != u"Full beard" && kind != u"Goatee")
        return;
    static const QPainterPath shape = path([](QPainterPath &q) {
        q.moveTo(200, 186);
        q.cubicTo(183, 176, 185, 193, 174, 191);
        q.quadTo(186, 203, 200, 191);
        q.quadTo(214, 203, 226, 191);
        q.cubicTo(215, 193, 217, 176, 200, 186);
        q.closeSubpath();
    });
    p.material(shape, hair);
}

void earrings(const CharacterLook &look, const Painter &p)
{
    const QString kind = look[u"earrings"_s];
    if (kind == u"None")
        return;
    const QColor gold = rgb(u"E2B65B");
    for (double x : { 132.0, 268.0 }) {
        // Any value other than hoops draws studs, which is also what known() names as the fallback
        // for this trait.
        if (kind == u"Hoops")
            p.line(box(x - 5, 192, x + 5, 208), gold, 3);
        else
            p.ellipse(gold, x - 3, 191, 6, 6);
    }
}

} // namespace human
} // namespace df::motion
