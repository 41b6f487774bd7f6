// What a person wears on the head: the light accessories, hats, and the turban and hijab that
// cover the hair.
#include "character/human_parts.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/wardrobe.h"

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

// The drape and the front are painted in different layers with the face between them, and both
// take their colour from here so that they read as one cloth.
const QColor &hijabColour()
{
    static const QColor c = rgb(u"BA9ABD");
    return c;
}

void headband(const Painter &p)
{
    static const QPainterPath band = path([](QPainterPath &q) {
        q.moveTo(126, 132);
        q.quadTo(136, 70, 200, 68);
        q.quadTo(264, 70, 274, 132);
    });
    p.line(band, p.accent(), 10);
}

void bow(const Painter &p)
{
    static const QPainterPath left = path([](QPainterPath &q) {
        q.moveTo(244, 86);
        q.lineTo(216, 66);
        q.lineTo(218, 106);
        q.closeSubpath();
    });
    static const QPainterPath right = path([](QPainterPath &q) {
        q.moveTo(244, 86);
        q.lineTo(272, 66);
        q.lineTo(270, 106);
        q.closeSubpath();
    });
    const QColor pink = rgb(u"E58FAE");
    p.material(left, pink);
    p.material(right, pink);
    // The knot is centred on (244, 86), the point where the two loops meet, and has to come last
    // to cover it.
    p.ellipse(mix(pink, p.ink(), 0.12), 236, 78, 16, 16);
}

void flowerCrown(const Painter &p)
{
    static const QPainterPath vine = path([](QPainterPath &q) {
        q.moveTo(124, 130);
        q.quadTo(136, 76, 200, 74);
        q.quadTo(264, 76, 276, 130);
    });
    p.line(vine, rgb(u"8FB073"), 3);
    constexpr QPointF kFlowers[] = { { 132, 112 }, { 151, 88 }, { 175, 78 }, { 200, 75 },
                                     { 225, 78 },  { 249, 88 }, { 268, 112 } };
    constexpr QPointF kPetals[] = { { 0, -6 }, { 6, -2 }, { 4, 5 }, { -4, 5 }, { -6, -2 } };
    constexpr QStringView kPetalColours[] = { u"F2A7B9", u"F7DA80", u"FFFFFF", u"B7A3E0" };
    const QColor middle = rgb(u"E8B44C");
    // The count must match the length of kFlowers. The four petal colours repeat, so the seven
    // flowers use 0, 1, 2, 3, 0, 1, 2.
    for (int k = 0; k < 7; ++k) {
        const QColor petal = rgb(kPetalColours[k % 4]);
        const QPointF c = kFlowers[k];
        // Each offset is the centre of a petal 9 across. The top petal of the flower at (200, 75)
        // is centred on (200, 69).
        for (QPointF o : kPetals)
            p.flat(oval(c.x() + o.x() - 4.5, c.y() + o.y() - 4.5, 9, 9), petal);
        // Painted after the petals, which would otherwise cover it.
        p.flat(oval(c.x() - 3, c.y() - 3, 6, 6), middle);
    }
}

void headphones(const Painter &p)
{
    static const QPainterPath band = path([](QPainterPath &q) {
        q.moveTo(116, 165);
        q.cubicTo(108, 58, 292, 58, 284, 165);
    });
    p.line(band, rgb(u"4A4648"), 9);
    const QColor cup = rgb(u"9C86C4");
    // The cups go on after the band and hide its ends at x 116 and 284, which are also the centres
    // of the cups.
    p.material(rounded(100, 136, 32, 54, 13), cup);
    p.material(rounded(268, 136, 32, 54, 13), cup);
}

// A hat, not to be confused with Wardrobe::cap, which draws hair. The brim is laid over the crown
// and reaches out to the right, in a slightly different shade so its edge can be seen.
void cap(const Painter &p, const QColor &top)
{
    static const QPainterPath crown = path([](QPainterPath &q) {
        q.moveTo(128, 116);
        q.cubicTo(125, 55, 263, 53, 271, 117);
        q.closeSubpath();
    });
    static const QPainterPath brim = path([](QPainterPath &q) {
        q.moveTo(149, 109);
        q.quadTo(235, 97, 286, 122);
        q.quadTo(261, 142, 196, 128);
        q.closeSubpath();
    });
    p.material(crown, top);
    p.material(brim, mix(top, p.ink(), 0.08));
}

// The cuff and the pompom are painted over the dome in the same colour, so only the shading of the
// shapes sets them apart.
void beanie(const Painter &p, const QColor &top)
{
    static const QPainterPath dome = path([](QPainterPath &q) {
        q.moveTo(126, 117);
        q.cubicTo(120, 47, 280, 47, 274, 117);
        q.closeSubpath();
    });
    p.material(dome, top);
    p.material(rounded(123, 109, 154, 26, 9), top);
    p.ellipse(top, 186, 52, 28, 27);
}

void strawHat(const Painter &p)
{
    p.material(rounded(150, 62, 100, 68, 24), rgb(u"C8AA7D"));
    p.ellipse(rgb(u"DCC29A"), 111, 108, 178, 28);
    // The band comes after the brim because they overlap from y 108 to 115.
    p.material(rounded(150, 102, 100, 13, 3), rgb(u"9C7D70"));
}

void turban(const Painter &p)
{
    static const QPainterPath wrap = path([](QPainterPath &q) {
        q.moveTo(123, 131);
        q.cubicTo(111, 53, 168, 55, 200, 62);
        q.cubicTo(232, 55, 289, 53, 277, 131);
        q.quadTo(235, 126, 200, 112);
        q.quadTo(165, 126, 123, 131);
        q.closeSubpath();
    });
    p.material(wrap, rgb(u"8F9CA8"));
    const QColor fold = rgb(u"BBC4CC");
    for (int i = 0; i < 5; ++i) {
        // Five folds 10 apart, each rising to the right: the first runs from (132, 100) to (250,
        // 71), the last from (132, 140) to (250, 111).
        const double b = 73 + 10 * i;
        p.line(path([b](QPainterPath &q) {
                   q.moveTo(132, b + 27);
                   q.quadTo(195, b + 10, 250, b - 2);
               }),
               fold,
               2);
    }
}

// The part of the hijab that frames the face from above, painted after the eyes and mouth. The
// fold lines run lower, across the cloth that hijabDrape has already laid down.
void hijabFront(const Painter &p)
{
    static const QPainterPath front = path([](QPainterPath &q) {
        q.moveTo(122, 181);
        q.cubicTo(101, 85, 148, 58, 200, 70);
        q.cubicTo(255, 58, 299, 91, 278, 181);
        q.cubicTo(271, 110, 238, 111, 200, 94);
        q.cubicTo(165, 117, 133, 112, 122, 181);
        q.closeSubpath();
    });
    static const QPainterPath folds = path([](QPainterPath &q) {
        q.moveTo(119, 202);
        q.quadTo(137, 258, 253, 258);
        q.moveTo(128, 218);
        q.quadTo(174, 266, 258, 250);
    });
    p.material(front, hijabColour());
    p.line(folds, rgb(u"9C7FA5"), 2);
}

} // namespace

// Handles the light accessories and returns true if it drew one. False leaves the choice to
// CharacterRenderer::headwear.
bool Wardrobe::headwear(const CharacterLook &look, const Painter &p)
{
    const QString kind = look[u"headwear"_s];
    if (kind == u"Headband")
        headband(p);
    else if (kind == u"Bow")
        bow(p);
    else if (kind == u"Flower crown")
        flowerCrown(p);
    else if (kind == u"Headphones")
        headphones(p);
    else
        return false;
    return true;
}

void CharacterRenderer::headwear(const CharacterLook &look, const Painter &p, const QColor &top)
{
    // The accessories get the first try and draw as part of this test, so a true result ends the
    // work.
    if (Wardrobe::headwear(look, p))
        return;
    // "None" and unlisted values match no branch and draw nothing, in line with the fallback in
    // known(). A new kind that uses the top's colour must also be added to the test in frontKey.
    const QString kind = look[u"headwear"_s];
    if (kind == u"Hijab")
        hijabFront(p);
    else if (kind == u"Turban")
        turban(p);
    else if (kind == u"Beanie")
        beanie(p, top);
    else if (kind == u"Cap")
        cap(p, top);
    else if (kind == u"Hat")
        strawHat(p);
}

namespace human {

// Only these two stop the hair from being drawn. Caps and other hats are painted over the full
// hairstyle, so hair still shows around them.
bool coveredHead(const CharacterLook &look)
{
    const QString kind = look[u"headwear"_s];
    return kind == u"Hijab" || kind == u"Turban";
}

// The back of the cloth, from x 110 to 290 at its lower sides. It is wider than the head and goes
// first in the head layer, so it shows around the face and below the chin.
void hijabDrape(const Painter &p)
{
    static const QPainterPath drape = path([](QPainterPath &q) {
        q.moveTo(110, 231);
        q.cubicTo(100, 73, 134, 62, 200, 63);
        q.cubicTo(266, 62, 300, 73, 290, 231);
        q.quadTo(260, 281, 200, 267);
        q.quadTo(140, 281, 110, 231);
        q.closeSubpath();
    });
    p.material(drape, hijabColour());
}

} // namespace human
} // namespace df::motion
