// A person's hair: the layer behind the body and the layer over the head outline.
#include "character/human_parts.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/wardrobe.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

const QColor kWhite = rgb(u"FFFFFF");

// The highlight is lightened from the hair itself, so it suits every hair colour.
QColor strandOf(const QColor &hair)
{
    return mix(hair, kWhite, 0.16);
}

// Both backHair and backHairShape ask this, so the picture and its key agree on which styles use
// the long shape.
bool longBack(QStringView style)
{
    return style == u"Long straight" || style == u"Long wavy" || style == u"Long curly"
        || style == u"Tied up (bun/ponytail/braid)";
}

// The styles `Wardrobe::frontHair` draws itself.
bool ownFront(QStringView style)
{
    return style == u"Buzz cut" || style == u"Spiky" || style == u"Side part" || style == u"Bob"
        || style == u"Afro" || style == u"Ponytail" || style == u"Two buns" || style == u"Braids";
}

// Matches a lower-case word anywhere in the name, so "Long curly" and "Long wavy" both count.
bool curled(QStringView style)
{
    return style.contains(u"curly") || style.contains(u"wavy");
}

void afroBack(const Painter &p, const QColor &hair)
{
    p.ellipse(hair, 84, 30, 232, 206);
    static const QPainterPath marks = path([](QPainterPath &q) {
        // Each mark turns 2.4 radians on from the last, at 0.35 to 0.84 of the full radius, which
        // scatters them in the same way on each run. For k = 1 the radius is 0.72 and the mark
        // starts near (141, 175).
        for (int k = 0; k < 14; ++k) {
            const double r = ((37 * k) % 50) / 100.0 + 0.35;
            const double angle = 2.4 * k;
            // A mark is 12 wide, so starting from 194 centres the pattern on x = 200.
            const double x = 194 + 100 * r * std::cos(angle), y = 133 + 86 * r * std::sin(angle);
            q.moveTo(x, y);
            q.quadTo(x + 6, y - 7, x + 12, y);
        }
    });
    p.line(marks, mix(hair, kWhite, 0.14), 1.6);
}

// Only the hanging tail. ponytailFront adds the cap and the tie in another layer.
void ponytailBack(const Painter &p, const QColor &hair)
{
    static const QPainterPath tail = path([](QPainterPath &q) {
        q.moveTo(246, 112);
        q.cubicTo(306, 120, 304, 236, 262, 268);
        q.cubicTo(280, 206, 268, 158, 236, 132);
        q.closeSubpath();
    });
    p.material(tail, hair);
}

void buzzCut(const Painter &p, const QColor &hair, const QColor &skin)
{
    static const QPainterPath cap = path([](QPainterPath &q) {
        q.moveTo(131, 142);
        q.cubicTo(126, 86, 160, 76, 200, 76);
        q.cubicTo(240, 76, 274, 86, 269, 142);
        q.quadTo(258, 110, 200, 104);
        q.quadTo(142, 110, 131, 142);
        q.closeSubpath();
    });
    // Some skin is mixed in, so cropped hair looks thinner than a full cap in the same colour.
    p.material(cap, mix(hair, skin, 0.3));
}

void spiky(const Painter &p, const QColor &hair)
{
    for (int i = 0; i < 7; ++i) {
        const double x = 124 + 21 * i;
        // Even spikes start from 50 and odd ones from 64, and each step away from the middle
        // lowers the tip by 4. The seven tips are at y 62, 72, 54, 64, 54, 72 and 62, the same
        // from either side.
        const double tip = (i % 2 == 0 ? 50 : 64) + 4 * std::abs(i - 3);
        p.material(path([x, tip](QPainterPath &q) {
                       q.moveTo(x, 112);
                       q.lineTo(x + 14, tip);
                       q.lineTo(x + 30, 108);
                       q.closeSubpath();
                   }),
                   hair,
                   false);
    }
    // The cap comes after the spikes and hides their flat bases, leaving the tips.
    Wardrobe::cap(p, hair, strandOf(hair));
}

// The swoop is laid over the cap from the parting down to the left, and the light parting line
// goes on last so that neither shape covers it.
void sidePart(const Painter &p, const QColor &hair)
{
    static const QPainterPath cap = path([](QPainterPath &q) {
        q.moveTo(128, 150);
        q.cubicTo(118, 80, 170, 66, 214, 76);
        q.cubicTo(262, 70, 282, 108, 272, 146);
        q.cubicTo(262, 120, 236, 104, 200, 100);
        q.cubicTo(170, 104, 150, 120, 128, 150);
        q.closeSubpath();
    });
    static const QPainterPath swoop = path([](QPainterPath &q) {
        q.moveTo(214, 76);
        q.cubicTo(176, 90, 146, 116, 130, 154);
        q.cubicTo(152, 126, 184, 112, 222, 102);
        q.closeSubpath();
    });
    static const QPainterPath parting = path([](QPainterPath &q) {
        q.moveTo(208, 82);
        q.quadTo(170, 98, 146, 132);
    });
    p.material(cap, hair);
    p.material(swoop, hair);
    p.line(parting, strandOf(hair), 2);
}

void bobFringe(const Painter &p, const QColor &hair)
{
    static const QPainterPath fringe = path([](QPainterPath &q) {
        q.moveTo(126, 156);
        q.cubicTo(118, 80, 166, 66, 200, 68);
        q.cubicTo(234, 66, 282, 80, 274, 156);
        q.lineTo(268, 126);
        q.quadTo(200, 114, 132, 126);
        q.closeSubpath();
    });
    p.material(fringe, hair);
    // Six strands at x 146 to 256, painted after the fringe so they show on it.
    for (int i = 0; i < 6; ++i) {
        const double x = 146 + 22 * i;
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x, 90);
                   q.lineTo(x + 2, 120);
               }),
               strandOf(hair),
               1.5);
    }
}

void afroPuffs(const Painter &p, const QColor &hair)
{
    for (int i = 0; i < 13; ++i) {
        // The puffs rise towards the middle: y is 104 at both ends and 86 at i = 6, where x is
        // 200. They are 26 wide but only 11 apart across, so they join into one edge.
        const double x = 134 + 11 * i, y = 104 - 3 * (6 - std::abs(i - 6));
        p.material(oval(x - 13, y - 13, 26, 26), hair);
    }
}

void ponytailFront(const Painter &p, const QColor &hair)
{
    Wardrobe::cap(p, hair, strandOf(hair));
    // The tie sits on the root of the tail that ponytailBack starts at (246, 112), and hides where
    // the two layers meet.
    p.ellipse(p.accent(), 238, 112, 16, 16);
}

// The buns are painted before the cap, which overlaps their lower edges and makes them look
// attached.
void twoBuns(const Painter &p, const QColor &hair)
{
    p.ellipse(hair, 104, 46, 56, 56);
    p.ellipse(hair, 240, 46, 56, 56);
    p.line(oval(114, 56, 36, 36), strandOf(hair), 2);
    p.line(oval(250, 56, 36, 36), strandOf(hair), 2);
    Wardrobe::cap(p, hair, strandOf(hair));
}

void braids(const Painter &p, const QColor &hair)
{
    Wardrobe::cap(p, hair, strandOf(hair));
    const QColor crease = mix(hair, p.ink(), 0.25);
    for (int s : { -1, 1 }) {
        for (int j = 0; j < 6; ++j) {
            // Each bead is 28 high and placed 23 below the one before, so they overlap by 5. The
            // braid also drifts outwards, from 66 to 73.5 units off the centre line.
            const double y = 150 + 23 * j, x = 200 + s * (66 + 1.5 * j);
            p.material(oval(x - 12, y, 24, 28), hair);
            p.line(path([x, y](QPainterPath &q) {
                       q.moveTo(x - 8, y + 8);
                       q.quadTo(x, y + 14, x + 8, y + 8);
                   }),
                   crease,
                   1.2);
        }
        // The tie starts at y 290, just above the last bead's end at 265 + 28 = 293, so there is
        // no gap.
        p.material(oval(200 + 74 * s - 6, 290, 12, 10), p.accent());
    }
}

// Sets overlapping round curls along an arc over the head, starting at the left. Long hair has
// more curls on a longer arc. These counts and radii are repeated in frontHairShape and must stay
// equal to the ones there.
void curls(const Painter &p, const QColor &hair, QStringView style, bool longHair)
{
    const int n = longHair ? 22 : 12;
    const double r = style.contains(u"curly") ? 19 : 24;
    const QColor mark = strandOf(hair);
    for (int i = 0; i < n; ++i) {
        // Runs from 0 to 1 with both ends included. n is 12 or 22, so the divisor is not zero.
        const double t = double(i) / (n - 1);
        // An angle of 0 is the left side and about 1.57 the top. Short hair runs from -0.18 to
        // 3.32 and starts near (125, 157), while long hair runs from -0.72 to 3.88 and hangs down
        // to about y 196 on both sides.
        const double a = longHair ? t * 4.6 - 0.72 : t * 3.5 - 0.18;
        const double x = 200 - 76 * std::cos(a);
        const double y = 145 - (longHair ? 77 : 67) * std::sin(a);
        p.material(oval(x - r, y - r, 2 * r, 2 * r), hair);
        p.line(path([x, y, r](QPainterPath &q) {
                   q.moveTo(x - 0.6 * r, y + 3);
                   q.cubicTo(x - 0.8 * r, y - 0.7 * r, x + 0.6 * r, y - 0.8 * r, x + 0.45 * r, y);
               }),
               mark,
               2);
    }
}

void bun(const Painter &p, const QColor &hair)
{
    p.ellipse(hair, 249, 70, 47, 48);
    p.line(oval(252, 75, 36, 36), mix(hair, kWhite, 0.15), 2);
    static const QPainterPath tie = path([](QPainterPath &q) {
        q.moveTo(256, 111);
        q.lineTo(274, 116);
    });
    p.line(tie, p.accent(), 5);
}

} // namespace

// The common crown of hair, used as it is for plain styles and as the base for spiky, ponytail,
// two buns and braids. The strand colour is passed in and drawn on top.
void Wardrobe::cap(const Painter &p, const QColor &hair, const QColor &strand)
{
    static const QPainterPath shape = path([](QPainterPath &q) {
        q.moveTo(128, 145);
        q.cubicTo(116, 78, 166, 66, 212, 77);
        q.cubicTo(263, 67, 279, 109, 270, 143);
        q.cubicTo(242, 137, 223, 120, 214, 103);
        q.cubicTo(190, 134, 148, 113, 128, 145);
        q.closeSubpath();
    });
    p.material(shape, hair);
    for (int i = 0; i < 7; ++i) {
        const double x = 144 + 16 * i;
        p.line(path([x](QPainterPath &q) {
                   q.moveTo(x, 99);
                   q.quadTo(x + 4, 80, x + 25, 87);
               }),
               strand,
               1.5);
    }
}

// Styles not named here have nothing behind the body. Any change in this choice must be made in
// backHairShape too, since the body layer's key depends on it.
void Wardrobe::backHair(const CharacterLook &look, const Painter &p, const QColor &hair)
{
    const QString style = look[u"hairStyle"_s];
    if (longBack(style))
        p.material(rounded(112, 97, 176, 162, 68), hair);
    else if (style == u"Bob")
        p.material(rounded(110, 90, 180, 142, 58), hair);
    else if (style == u"Afro")
        afroBack(p, hair);
    else if (style == u"Ponytail")
        ponytailBack(p, hair);
}

// Tells the caller whether the style was drawn. False covers both the styles that hair() builds
// itself and "Bald", which hair() has to sort out.
bool Wardrobe::frontHair(const CharacterLook &look, const Painter &p, const QColor &hair)
{
    const QString style = look[u"hairStyle"_s];
    if (style == u"Buzz cut")
        buzzCut(p, hair, skinOf(look));
    else if (style == u"Spiky")
        spiky(p, hair);
    else if (style == u"Side part")
        sidePart(p, hair);
    else if (style == u"Bob")
        bobFringe(p, hair);
    else if (style == u"Afro")
        afroPuffs(p, hair);
    else if (style == u"Ponytail")
        ponytailFront(p, hair);
    else if (style == u"Two buns")
        twoBuns(p, hair);
    else if (style == u"Braids")
        braids(p, hair);
    else
        return false;
    return true;
}

void CharacterRenderer::hair(const CharacterLook &look,
                             const Painter &p,
                             const QColor &hair,
                             bool longHair)
{
    const QString style = look[u"hairStyle"_s];
    // frontHair draws as a side effect of this test, and a true result means the hair is done.
    // "Bald" is tested by name because frontHair would return false for it and a cap would follow.
    if (style == u"Bald" || Wardrobe::frontHair(look, p, hair))
        return;
    if (curled(style))
        curls(p, hair, style, longHair);
    else
        Wardrobe::cap(p, hair, strandOf(hair));
    // The tied style is neither curly nor wavy, so it gets the plain cap first and the bun on top.
    if (style.startsWith(u"Tied"))
        bun(p, hair);
}

namespace human {

// Chooses the longer ring in curls(). It goes by the start of the name, so "Bob" and "Ponytail" do
// not count as long here.
bool longHair(const CharacterLook &look)
{
    const QString style = look[u"hairStyle"_s];
    return style.startsWith(u"Long") || style.startsWith(u"Tied");
}

// Names what backHair would draw, for use in the body key. The four long styles share one outline
// and so one name; an empty result means there is no back hair.
QString backHairShape(const CharacterLook &look)
{
    const QString style = look[u"hairStyle"_s];
    if (longBack(style))
        return u"long"_s;
    if (style == u"Bob" || style == u"Afro" || style == u"Ponytail")
        return style;
    return {};
}

// Names what CharacterRenderer::hair would draw. "Long curly" with long hair gives "ring22r19",
// "Long straight" gives "cap", and the tied style gives "cap+bun". Styles with the same shape can
// then share a head image.
QString frontHairShape(const CharacterLook &look, bool longHair)
{
    const QString style = look[u"hairStyle"_s];
    if (style == u"Bald" || ownFront(style))
        return style;
    QString shape = !curled(style)
        ? u"cap"_s
        : u"ring%1r%2"_s.arg(longHair ? 22 : 12).arg(style.contains(u"curly") ? 19 : 24);
    if (style.startsWith(u"Tied"))
        shape += u"+bun"_s;
    return shape;
}

} // namespace human
} // namespace df::motion
