// The six hand-drawn creatures: a seated, front-facing figure with a round body, a large head
// and each creature's own ears, face, tail, wings and clothing.
#include "character/figure_shapes.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"

#include <QPainter>
#include <array>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::sin;

constexpr double kDegrees = 180 / std::numbers::pi;

// Plain stands for an id that names none of the six. It has no tail, ears or face markings, but
// the default nose, belly and toes still apply to it.
enum class Kind { Fox, Cat, Dragon, Bunny, Panda, Penguin, Plain };

// The creature palette, shared by all six.
const QColor &dark()
{
    // Built on first use, so the creature table can call these colour functions without depending
    // on the order in which statics are initialised.
    static const QColor c = rgb(u"494044");
    return c;
}
const QColor &cream()
{
    static const QColor c = rgb(u"FFF0D9");
    return c;
}
const QColor &sage()
{
    static const QColor c = rgb(u"9AA97F");
    return c;
}
const QColor &pink()
{
    static const QColor c = rgb(u"ECA8A5");
    return c;
}
const QColor &white()
{
    static const QColor c = rgb(u"FFFFFF");
    return c;
}

// One row of the table below. The id is a view that owns no text, so it must point at something
// that lives as long as the table, as the string literals do. Paws and arms are separate colours
// because the cat's arms are sage, like its clothing, while its paws are cream.
struct Creature
{
    QStringView id;
    Kind kind;
    QColor body;
    QColor paws;
    QColor arms;
    QColor feet;
    QColor iris;
    QColor nose; // the nose, or the penguin's beak, or the dragon's nostrils
};

const std::array<Creature, 7> &creatures()
{
    // Keep the Plain row last: creatureOf() returns the last row when no id matches.
    static const std::array<Creature, 7> table = [] {
        const QColor fox = rgb(u"ED933F"), cat = rgb(u"615C59"), dragon = rgb(u"A3C694"),
                     bunny = rgb(u"F4E6D8"), panda = rgb(u"F3E9DC"), penguin = rgb(u"88B0D3");
        const QColor brown = rgb(u"69422F"), nose = rgb(u"523C32");
        return std::array<Creature, 7> { {
            { u"fox", Kind::Fox, fox, fox, fox, rgb(u"77503B"), brown, nose },
            { u"cat", Kind::Cat, cat, cream(), sage(), cream(), rgb(u"8A995B"), pink() },
            { u"dragon", Kind::Dragon, dragon, dragon, dragon, dragon, brown, rgb(u"6B8D67") },
            { u"bunny", Kind::Bunny, bunny, bunny, bunny, bunny, brown, pink() },
            { u"panda", Kind::Panda, panda, dark(), dark(), dark(), brown, nose },
            { u"penguin",
              Kind::Penguin,
              penguin,
              penguin,
              penguin,
              rgb(u"EEB349"),
              brown,
              rgb(u"F0B047") },
            // Any other id: the shared figure alone, all in the fox's colour.
            { u"", Kind::Plain, fox, fox, fox, fox, brown, nose },
        } };
    }();
    return table;
}

// The reference points into a static table, so it stays valid and the layer callbacks can capture
// it.
const Creature &creatureOf(QStringView id)
{
    const auto &table = creatures();
    for (const Creature &c : table) {
        if (c.id == id)
            return c;
    }
    return table.back();
}

// The name of a creature's layer: all its colours follow from the id.
QString layerKey(const Creature &c, QStringView part)
{
    // Plain has an empty id, so a star takes its place. All unknown characters therefore share the
    // same layer names.
    return u"creature/%1/%2"_s.arg(c.kind == Kind::Plain ? u"*" : c.id, part);
}

// Rotates the canvas by `angle` radians about (x, y).
void rotateAbout(QPainter &canvas, double x, double y, double angle)
{
    // Transforms apply to the drawing in reverse: the pivot is moved to the origin, turned there
    // and moved back. The canvas stays turned, so callers save it before and restore it after.
    canvas.translate(x, y);
    canvas.rotate(angle * kDegrees);
    canvas.translate(-x, -y);
}

void tailShapes(const Painter &p, const Creature &c)
{
    switch (c.kind) {
    case Kind::Fox:
        p.material(shapes::bushyTail(), c.body);
        p.material(shapes::bushyTailTip(), cream());
        break;
    case Kind::Cat:
        p.strokeBody(shapes::thinTail(), c.body, 32);
        // One unit wider than the tail beneath, so no rim of body colour shows beside the tip.
        p.strokeBody(shapes::thinTailTip(), cream(), 33);
        break;
    case Kind::Dragon: {
        static const QPainterPath dragonTail = path([](QPainterPath &q) {
            q.moveTo(160, 372);
            q.quadTo(95, 385, 67, 316);
            q.quadTo(100, 362, 148, 324);
            q.closeSubpath();
        });
        p.material(dragonTail, c.body);
        // Four overlapping spots step along the tail by 17 to the right and 6 down, from (77, 331)
        // to (128, 349).
        for (int i = 0; i < 4; ++i)
            p.ellipse(p.accent(), 77 + 17 * i, 331 + 6 * i, 15, 18);
        break;
    }
    default:
        break;
    }
}

void tail(const Painter &p, const Creature &c, double t)
{
    // Leaves early for creatures without a tail, so no empty layer is made for them.
    if (c.kind != Kind::Fox && c.kind != Kind::Cat && c.kind != Kind::Dragon)
        return;
    QPainter &canvas = p.canvas();
    canvas.save();
    // Swings about 4 degrees either way around the tail's root, one full swing in about 3.1
    // seconds. The turn is made on the canvas, outside the layer, so the drawing inside does not
    // depend on the time.
    rotateAbout(canvas, 145, 335, 0.07 * sin(2 * t));
    p.layer(layerKey(c, u"tail"), QRectF(30, 220, 175, 180), [&c](const Painter &q) {
        tailShapes(q, c);
    });
    canvas.restore();
}

void wings(const Painter &p, double t)
{
    // One wing, measured from the point on the back where wings() puts the origin; the other is
    // its mirror image.
    static const QPainterPath membrane = path([](QPainterPath &q) {
        q.moveTo(48, 34);
        q.cubicTo(65, -53, 111, -56, 133, -17);
        // Three scallops along the trailing edge, each bowing into the wing.
        q.quadTo(115, -9, 110, 9);
        q.quadTo(91, 8, 81, 25);
        q.quadTo(62, 22, 48, 34);
        q.closeSubpath();
    });
    static const QPainterPath ribs = path([](QPainterPath &q) {
        q.moveTo(48, 34);
        q.quadTo(88, -24, 110, -31);
        q.moveTo(81, 25);
        q.quadTo(86, -6, 110, -31);
    });
    QPainter &canvas = p.canvas();
    for (int s : { -1, 1 }) {
        canvas.save();
        canvas.translate(200, 276);
        // Mirroring comes before the turn, so the two wings beat symmetrically, about 2.3 degrees
        // each way. In the other order both would tip in the same direction.
        canvas.scale(s, 1);
        canvas.rotate(0.04 * sin(3 * t) * kDegrees);
        p.layer(u"creature/dragon/wing"_s, QRectF(44, -50, 94, 88), [](const Painter &q) {
            q.material(membrane, rgb(u"BDA4CE"));
            q.line(ribs, rgb(u"8E83A3"), 2);
        });
        canvas.restore();
    }
}

void belly(const Painter &p, const Creature &c)
{
    if (c.kind == Kind::Cat) {
        // The cat wears a knitted front in place of the cream belly. The loop gives seven cables,
        // from x = 150 to 240, as the next step would pass 250.
        p.material(rounded(133, 246, 134, 104, 32), sage());
        static const QPainterPath cables = path([](QPainterPath &q) {
            for (int x = 150; x <= 250; x += 15) {
                q.moveTo(x, 268);
                q.cubicTo(x - 9, 286, x + 9, 306, x, 331);
            }
        });
        p.line(cables, mix(sage(), white(), 0.25), 3);
        return;
    }
    p.material(oval(162, 276, 76, 114), cream());
    if (c.kind == Kind::Dragon) {
        static const QPainterPath stripes = path([](QPainterPath &q) {
            // Four stripes, at y = 300, 318, 336 and 354, each sagging 4 in the middle because a
            // quadratic curve goes half the way to its control point.
            for (int y = 300; y <= 370; y += 18) {
                q.moveTo(173, y);
                q.quadTo(200, y + 8, 227, y);
            }
        });
        p.line(stripes, rgb(u"D5C69F"), 1.4);
    }
}

void feet(const Painter &p, const Creature &c)
{
    p.material(oval(132, 368, 58, 49), c.feet);
    p.material(oval(210, 368, 58, 49), c.feet);
    // Pandas show pink pads, the outer toe pads about 2 higher than the middle one. Penguins get
    // bare feet, and the rest two toe lines on each foot.
    if (c.kind == Kind::Panda) {
        for (int x : { 160, 240 }) {
            p.ellipse(pink(), x - 12, 389, 24, 19);
            for (int k : { -13, 0, 13 })
                p.ellipse(pink(), x + k - 4, 378 - 0.15 * std::abs(k), 8, 10);
        }
    } else if (c.kind != Kind::Penguin) {
        static const QPainterPath toes = path([](QPainterPath &q) {
            for (int x : { 146, 160, 226, 240 }) {
                q.moveTo(x, 399);
                q.lineTo(x - 1, 409);
            }
        });
        p.line(toes, mix(c.feet, p.ink(), 0.2), 1.1);
    }
}

void bunnyEars(const Painter &p, const Creature &c, double t)
{
    for (int s : { -1, 1 }) {
        QTransform place;
        place.translate(200 + 52 * s, 133);
        // Each ear leans outward by about 13 degrees and sways 1.4 around that. The ear is
        // symmetrical, so one layer serves both sides and only its placement differs.
        place.rotate(s * (0.23 + 0.025 * sin(1.6 * t)) * kDegrees);
        p.layer(
            layerKey(c, u"ear"),
            QRectF(-30, -110, 60, 128),
            [&c](const Painter &q) {
                q.ellipse(c.body, -26, -107, 52, 122);
                q.ellipse(pink(), -14, -91, 28, 85);
            },
            place);
    }
}

// The ears that stand still on the head.
void ears(const Painter &p, const Creature &c)
{
    QPainter &canvas = p.canvas();
    switch (c.kind) {
    case Kind::Fox:
    case Kind::Cat:
        for (int s : { -1, 1 }) {
            canvas.save();
            canvas.translate(200, 0);
            // The ear shape is given relative to the head's centre line, so flipping about x = 200
            // yields the second ear.
            canvas.scale(s, 1);
            p.material(shapes::pointyEar(), c.body);
            p.material(shapes::pointyEarInner(), c.kind == Kind::Fox ? cream() : pink());
            canvas.restore();
        }
        break;
    case Kind::Panda:
        p.ellipse(dark(), 105, 77, 59, 63);
        p.ellipse(dark(), 236, 77, 59, 63);
        break;
    case Kind::Dragon: {
        static const QPainterPath fins = path([](QPainterPath &q) {
            for (int s : { -1, 1 }) {
                // Reflects a left-hand coordinate about x = 200 for the right fin: 126 becomes
                // 274. The fins, the horns and the three back spikes are all covered at their
                // roots by the head, drawn next.
                const auto x = [s](double v) { return s < 0 ? v : 400 - v; };
                q.moveTo(x(126), 146);
                q.quadTo(x(96), 142, x(78), 113);
                q.quadTo(x(104), 114, x(135), 127);
                q.closeSubpath();
            }
        });
        p.material(fins, c.body);
        p.ellipse(rgb(u"D9BDD5"), 127, 71, 27, 59);
        p.ellipse(rgb(u"D9BDD5"), 245, 71, 27, 59);
        p.ellipse(p.accent(), 173, 74, 22, 39);
        p.ellipse(p.accent(), 192, 67, 22, 39);
        p.ellipse(p.accent(), 211, 78, 22, 39);
        break;
    }
    default:
        break;
    }
}

void face(const Painter &p, const Creature &c)
{
    QPainter &canvas = p.canvas();
    switch (c.kind) {
    case Kind::Fox: {
        static const QPainterPath mask = path([](QPainterPath &q) {
            q.moveTo(108, 180);
            q.quadTo(131, 173, 153, 181);
            q.quadTo(181, 187, 200, 195);
            q.quadTo(219, 187, 247, 181);
            q.quadTo(269, 173, 292, 180);
            q.lineTo(282, 202);
            q.lineTo(296, 202);
            // Along the chin, just inside the head's outline.
            q.cubicTo(292, 236, 258, 251, 200, 250);
            q.cubicTo(142, 251, 108, 236, 103, 202);
            q.lineTo(119, 203);
            q.closeSubpath();
        });
        static const QPainterPath forelock = path([](QPainterPath &q) {
            q.moveTo(189, 104);
            q.quadTo(168, 75, 190, 85);
            q.quadTo(190, 72, 208, 100);
            q.closeSubpath();
        });
        p.material(mask, cream());
        p.material(forelock, c.body);
        break;
    }
    case Kind::Cat: {
        // Runs from a point on the forehead down beside the nose and widens over the cheeks. The
        // whiskers are drawn after it because they use the same cream and start from there.
        static const QPainterPath blaze = path([](QPainterPath &q) {
            q.moveTo(198, 111);
            q.quadTo(208, 150, 225, 174);
            q.quadTo(252, 198, 278, 224);
            q.quadTo(252, 252, 200, 251);
            q.quadTo(148, 252, 122, 224);
            q.quadTo(148, 198, 175, 174);
            q.quadTo(190, 150, 198, 111);
            q.closeSubpath();
        });
        p.material(blaze, cream());
        p.line(shapes::whiskers(-1), cream(), 1.8);
        p.line(shapes::whiskers(1), cream(), 1.8);
        break;
    }
    case Kind::Penguin: {
        static const QPainterPath heart = path([](QPainterPath &q) {
            q.moveTo(200, 149);
            q.cubicTo(152, 104, 117, 144, 121, 193);
            q.cubicTo(124, 232, 165, 252, 200, 252);
            q.cubicTo(235, 252, 276, 232, 279, 193);
            q.cubicTo(283, 144, 248, 104, 200, 149);
            q.closeSubpath();
        });
        p.material(heart, cream());
        p.ellipse(c.body, 186, 81, 17, 33);
        canvas.save();
        // Turns only the second tuft, by about 34 degrees, so the two spread apart; the restore
        // keeps that turn from reaching later parts.
        rotateAbout(canvas, 207, 98, 0.6);
        p.ellipse(c.body, 200, 69, 19, 35);
        canvas.restore();
        break;
    }
    case Kind::Panda:
        // The eye patches tilt 23 degrees in opposite directions, their lower ends outward. Each
        // ellipse is centred on its pivot, so the tilt does not shift it away from the eye.
        for (const auto &[x, angle] : { std::pair(157.0, 0.4), std::pair(243.0, -0.4) }) {
            canvas.save();
            rotateAbout(canvas, x, 178.5, angle);
            p.ellipse(dark(), x - 23, 178.5 - 30.5, 46, 61);
            canvas.restore();
        }
        break;
    default:
        break;
    }
}

void nose(const Painter &p, const Creature &c)
{
    switch (c.kind) {
    case Kind::Penguin: {
        static const QPainterPath beak = path([](QPainterPath &q) {
            q.moveTo(200, 193);
            q.cubicTo(172, 191, 176, 215, 200, 216);
            q.cubicTo(224, 215, 228, 191, 200, 193);
            q.closeSubpath();
        });
        p.material(beak, c.nose);
        break;
    }
    case Kind::Dragon:
        // The nostrils mirror each other about x = 200: one spans 185 to 189, the other 211 to
        // 215.
        p.flat(oval(185, 197, 4, 3), c.nose);
        p.flat(oval(211, 197, 4, 3), c.nose);
        break;
    default:
        p.material(shapes::nose(), c.nose, false);
        break;
    }
}

void mouth(const Painter &p, const Creature &c, const Rig &rig)
{
    if (c.kind == Kind::Penguin)
        return; // a beak, never a mouth
    // Bunny and panda have a small mouth of their own for everyday expressions. Sad, oh and open
    // need a changing shape, so these go to the shared mouth, which the other creatures use
    // throughout.
    const bool small = c.kind == Kind::Bunny || c.kind == Kind::Panda;
    if (!small || rig.mouth == u"sad" || rig.mouth == u"oh" || rig.mouth == u"open") {
        p.mouth(rig);
        return;
    }
    static const QPainterPath curls = path([](QPainterPath &q) {
        q.moveTo(200, 207);
        q.lineTo(200, 215);
        q.cubicTo(192, 225, 184, 218, 187, 214);
        q.moveTo(200, 215);
        q.cubicTo(208, 225, 216, 218, 213, 214);
    });
    p.line(curls, p.ink(), 2.4);
}

void brows(const Painter &p, const Creature &c)
{
    static const QPainterPath both = path([](QPainterPath &q) {
        for (int s : { -1, 1 }) {
            q.moveTo(200 + 28 * s, 145);
            q.quadTo(200 + 38 * s, 138, 200 + 48 * s, 145);
        }
    });
    // The colour is mixed from the body's, so the brows suit each creature and can be part of its
    // head layer.
    p.line(both, mix(c.body, p.ink(), 0.5), 2.5);
}

void eyes(const Painter &p, const Creature &c, double openness)
{
    for (double x : { 160.0, 240.0 }) {
        // A nearly shut eye is drawn directly at its real openness, since squeezing the open eye
        // this far would leave only a flattened smear.
        if (openness < 0.2) {
            p.eye(c.iris, false, x, 178, openness);
            continue;
        }
        // A part-open eye is the open one squeezed vertically about its centre.
        QTransform place;
        place.translate(x, 178);
        // At an openness of 0.6 the layer's 40 units shrink to 24, from y = 166 to 190. Because
        // the squeeze is in the placement, one drawing serves both eyes at every openness from 0.2
        // up.
        place.scale(1, openness);
        p.layer(
            layerKey(c, u"eye"),
            QRectF(-16, -20, 32, 40),
            [&c](const Painter &q) { q.eye(c.iris, false, 0, 0, 1); },
            place);
    }
}

void head(const Painter &p, const Creature &c, const Rig &rig, double t)
{
    QPainter &canvas = p.canvas();
    canvas.save();
    // The tilt is in radians about a point low on the head. What follows up to the restore turns
    // with it, eyes and mouth included.
    rotateAbout(canvas, 200, 229, rig.headTilt);
    // These ears sway with time, so they cannot be in the head layer. Drawn first, they have their
    // lower ends hidden behind the head.
    if (c.kind == Kind::Bunny)
        bunnyEars(p, c, t);
    // The cheeks, nose and brows never overlap the eyes, so they go in one piece with the head;
    // the eyes and the mouth change from frame to frame and come after.
    p.layer(layerKey(c, u"head"), QRectF(72, 38, 256, 222), [&c](const Painter &q) {
        // Order matters inside the layer: the head covers the roots of the ears, the markings lie
        // on the head, and cheeks, nose and brows lie on the markings.
        ears(q, c);
        q.material(shapes::head(), c.body);
        face(q, c);
        q.blush(135, 211);
        q.blush(265, 211);
        nose(q, c);
        brows(q, c);
    });
    eyes(p, c, rig.eyeOpen);
    mouth(p, c, rig);
    canvas.restore();
}

void scarf(const Painter &p, const QColor &colour, double t)
{
    static const QPainterPath end = path([](QPainterPath &q) {
        q.moveTo(-8, -7);
        q.quadTo(18, 12, 32, 42);
        q.lineTo(26, 54);
        q.quadTo(4, 24, -20, 2);
        q.closeSubpath();
    });
    QPainter &canvas = p.canvas();
    canvas.save();
    canvas.translate(258, 260);
    // The hanging end swings about 3.4 degrees either way around the knot at (258, 260), which is
    // the origin of its drawing.
    canvas.rotate(0.06 * sin(2.2 * t) * kDegrees);
    // Named by colour and not by creature, so two creatures with the same scarf colour share the
    // layer.
    p.layer(u"scarf/"_s + colour.name(), QRectF(-24, -12, 60, 72), [&colour](const Painter &q) {
        q.material(end, colour);
        for (int k = 0; k < 4; ++k) {
            // Four fringe threads, 5 apart, with every second one 4 longer: they end at y = 53,
            // 57, 53 and 57.
            q.strokeBody(path([k](QPainterPath &r) {
                             r.moveTo(15 + 5 * k, 44);
                             r.lineTo(12 + 5 * k, 53 + 4 * (k % 2));
                         }),
                         colour,
                         4);
        }
    });
    canvas.restore();
}

void scarfBand(const Painter &p, const QColor &colour)
{
    p.material(shapes::scarfBand(), colour);
    p.line(shapes::scarfRidge(), mix(colour, white(), 0.25), 2);
}

void bowTie(const Painter &p)
{
    static const QPainterPath loops = path([](QPainterPath &q) {
        q.moveTo(198, 267);
        q.cubicTo(154, 238, 163, 287, 198, 274);
        q.closeSubpath();
        q.moveTo(198, 274);
        q.cubicTo(237, 288, 245, 238, 202, 267);
        q.closeSubpath();
    });
    p.material(loops, sage());
    // The knot goes on last and covers the gap between the loops, whose inner ends lie at x = 198
    // and 202.
    p.ellipse(sage(), 191, 260, 18, 21);
}

} // namespace

void CharacterRenderer::creature(const CharacterLook &look,
                                 const Painter &p,
                                 const Rig &rig,
                                 double t)
{
    const Creature &c = creatureOf(look.character());
    // Parts are painted from back to front, and each may cover the one before: tail and wings
    // behind the torso, then head, neckwear, blanket and arms. Moving a call changes what hides
    // what.
    tail(p, c, t);
    if (c.kind == Kind::Dragon)
        wings(p, t);
    // Body, belly and feet do not move against each other, so they make one layer that takes
    // neither the time nor the rig.
    p.layer(layerKey(c, u"torso"), QRectF(126, 240, 148, 182), [&c](const Painter &q) {
        q.material(oval(137, 251, 126, 154), c.body);
        belly(q, c);
        feet(q, c);
    });
    head(p, c, rig, t);

    const bool scarved = c.kind == Kind::Fox || c.kind == Kind::Bunny || c.kind == Kind::Penguin;
    // The penguin has a scarf colour of its own; fox and bunny wear the painter's accent.
    const QColor scarfColour = c.kind == Kind::Penguin ? rgb(u"EFA98F") : p.accent();
    if (scarved)
        scarf(p, scarfColour, t);
    // The band follows the hanging end so that it covers the place where the end is attached. Cat,
    // dragon and Plain wear nothing here.
    if (scarved || c.kind == Kind::Panda) {
        p.layer(layerKey(c, u"clothes"), QRectF(116, 232, 170, 66), [&](const Painter &q) {
            if (scarved)
                scarfBand(q, scarfColour);
            else
                bowTie(q);
        });
    }
    // Comes before the arms, which therefore rest on top of the blanket. The callback captures
    // nothing, so blanket() has to stay a static member.
    if (rig.heldItem == u"blanket")
        p.layer(u"blanket"_s, QRectF(116, 263, 168, 152), [](const Painter &q) { blanket(q); });
    // A held cup is drawn in there too, after the hands, which makes it the frontmost part of the
    // figure.
    arms(look, p, rig, c.paws, c.arms, false);
}

} // namespace df::motion
