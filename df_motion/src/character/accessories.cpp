// What the animals wear and hold: hats that turn with the head, neckwear that stays with the
// body under the arms, and small items held upright in the left hand.
#include "character/figure_shapes.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/props.h"
#include "df_motion/character/renderer.h"

#include <QPainter>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::sin;

// Puts a named accessory on the figure as a layer kept as an image. The hat, neck and hold methods
// look the name up in a static table of Items and hand the entry's area and draw function to the
// painter, under a key made of the group and the name; a name in no table draws nothing. The yuzu,
// pashmina and balloon are handled before the lookup because time moves them, which is done
// through the layer's transform while the image stays the same. Most hats and neckwear use the
// figure's coordinates; the yuzu, the pashmina's end and held items are drawn about their own
// origin and then moved into place.
constexpr double kPi = std::numbers::pi;
// Angles here are in radians, as sin and cos take them, while Qt's rotate wants degrees: 0.2 times
// this is about 11.5.
constexpr double kDegrees = 180 / kPi;

const QColor &white()
{
    static const QColor c = rgb(u"FFFFFF");
    return c;
}

// Joins the points in the given order and closes the outline back to the first, so a list needs no
// repeated end point.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    for (QPointF point : points) {
        // The first point has to open the outline: a lineTo on an empty path would start from (0,
        // 0).
        if (p.elementCount() == 0)
            p.moveTo(point);
        else
            p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}

// One drawing that moves only as a whole, with the area it stays inside.
struct Item
{
    // A view of a string literal, so nothing is copied. It also ends up in the layer's key, so two
    // entries of one table must not share a name.
    QStringView name;
    QRectF area;
    // A plain function pointer carries no state, so movement has to come from the transform given
    // to the layer.
    void (*draw)(const Painter &);
};

// Returns the entry itself, or null for a name the table lacks, which the callers take as nothing
// to draw. The pointer reaches into the caller's array, which is static at each call here.
template<std::size_t N> const Item *find(const Item (&items)[N], QStringView name)
{
    for (const Item &item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// Hats, in the head's frame.

void wreath(const Painter &p)
{
    static const QColor colours[]
        = { rgb(u"F6A6B8"), rgb(u"FCE38A"), rgb(u"C8B6E8"), rgb(u"A8D8B9") };
    for (int i = 0; i < 7; ++i) {
        // Seven flowers along an arch: x runs from 128 to 272, while y goes from 104 at both ends
        // up to 92 at the fourth, where the sine is 1.
        const QPointF centre(128 + 24 * i, 104 - 12 * sin(kPi * i / 6));
        for (int j = 0; j < 5; ++j) {
            const double a = 2 * kPi * j / 5;
            const QPointF petal = centre + QPointF(7 * std::cos(a), 7 * sin(a));
            // The petal is a centre and oval takes a corner, hence the 6 taken off for a disc 12
            // wide.
            p.flat(oval(petal.x() - 6, petal.y() - 6, 12, 12), colours[i % 4]);
        }
        p.flat(oval(centre.x() - 4, centre.y() - 4, 8, 8), rgb(u"F2B84B"));
    }
}

void crown(const Painter &p)
{
    static const QPainterPath shape = polygon({ { 158, 104 },
                                                { 156, 62 },
                                                { 178, 82 },
                                                { 200, 56 },
                                                { 222, 82 },
                                                { 244, 62 },
                                                { 242, 104 } });
    p.material(shape, rgb(u"F4C542"));
    p.flat(oval(194, 80, 12, 12), rgb(u"E36B86"));
}

void beanie(const Painter &p)
{
    static const QPainterPath dome = path([](QPainterPath &q) {
        q.moveTo(118, 140);
        q.cubicTo(116, 70, 284, 70, 282, 140);
        q.closeSubpath();
    });
    p.material(dome, rgb(u"8FB7E0"));
    // The band spans 128 to 150 and comes after the dome, so it hides the dome's flat lower edge
    // at 140.
    p.material(rounded(112, 128, 176, 22, 10), rgb(u"6F98C6"));
    p.ellipse(rgb(u"F3F0EC"), 186, 52, 28, 26);
}

// The fruit balancing on the capybara's head, about its own centre.
void yuzu(const Painter &p)
{
    static const QPainterPath leaf = path([](QPainterPath &q) {
        q.moveTo(2, -22);
        q.quadTo(18, -40, 30, -30);
        q.quadTo(18, -18, 2, -22);
        q.closeSubpath();
    });
    p.ellipse(rgb(u"F5C84A"), -26, -24, 52, 46);
    p.material(leaf, rgb(u"8DB86B"));
}

// Neckwear, in the body's frame.

const QColor &lilac()
{
    static const QColor c = rgb(u"C9A6C7");
    return c;
}
const QColor &wool()
{
    static const QColor c = rgb(u"F4E3D7");
    return c;
}

void pashminaWrap(const Painter &p)
{
    static const QPainterPath wrap = path([](QPainterPath &q) {
        q.moveTo(118, 238);
        q.quadTo(200, 268, 282, 238);
        q.quadTo(300, 262, 284, 286);
        q.quadTo(200, 314, 116, 286);
        q.quadTo(100, 262, 118, 238);
        q.closeSubpath();
    });
    p.material(wrap, lilac());
}

// The hanging end about the point it hangs from.
void pashminaEnd(const Painter &p)
{
    static const QPainterPath stripes = path([](QPainterPath &q) {
        // Gives stripes at 14, 36, 58 and 80; the next step, 102, fails the test.
        for (int y = 14; y < 100; y += 22) {
            q.moveTo(-10, y);
            q.lineTo(30, y);
        }
    });
    static const QPainterPath fringe = path([](QPainterPath &q) {
        for (int k = 0; k < 7; ++k) {
            // The strands start at 104, two units above the cloth's lower edge at 106, so no gap
            // opens between them.
            q.moveTo(6.5 * k - 9, 104);
            q.lineTo(6.5 * k - 10, 116);
        }
    });
    p.material(rounded(-12, 0, 44, 106, 10), lilac());
    p.line(stripes, wool(), 2);
    p.line(fringe, lilac(), 2.2);
}

// Kept apart from the wrap so that it can go on after the hanging end, whose upper part the lower
// fold crosses.
void pashminaFolds(const Painter &p)
{
    static const QPainterPath folds = path([](QPainterPath &q) {
        for (int y : { 256, 276 }) {
            q.moveTo(126, y);
            q.quadTo(200, y + 26, 274, y);
        }
    });
    p.line(folds, wool(), 2);
}

void scarf(const Painter &p)
{
    const QColor coral = rgb(u"E8857A");
    p.material(shapes::scarfBand(), coral);
    p.material(rounded(236, 262, 26, 62, 8), coral);
    p.line(shapes::scarfRidge(), mix(coral, white(), 0.3), 2);
}

void bandana(const Painter &p)
{
    static const QPainterPath kerchief = path([](QPainterPath &q) {
        q.moveTo(132, 246);
        q.quadTo(200, 266, 268, 246);
        q.lineTo(200, 318);
        q.closeSubpath();
    });
    p.material(kerchief, rgb(u"D9534F"));
    // Each point is the corner of a dot 6 wide, not its centre: the first dot covers 180 to 186
    // across.
    for (QPointF dot : { QPointF(180, 262), QPointF(214, 266), QPointF(198, 286) })
        p.flat(oval(dot.x(), dot.y(), 6, 6), rgb(u"FFFFFF", 0.85));
}

void bow(const Painter &p)
{
    const QColor pink = rgb(u"E98AA8");
    p.material(polygon({ { 200, 262 }, { 168, 244 }, { 166, 282 } }), pink);
    p.material(polygon({ { 200, 262 }, { 232, 244 }, { 234, 282 } }), pink);
    // Both wings meet at (200, 262); the knot, 20 wide about that same point, covers the join and
    // so comes last.
    p.ellipse(mix(pink, p.ink(), 0.1), 190, 252, 20, 20);
}

void bell(const Painter &p)
{
    static const QPainterPath collar = path([](QPainterPath &q) {
        q.moveTo(134, 250);
        q.quadTo(200, 272, 266, 250);
    });
    p.line(collar, rgb(u"D9534F"), 9);
    // The collar sags to 261 at its middle and is 9 wide, so the bell, whose top is at 262,
    // overlaps its lower edge.
    p.ellipse(rgb(u"F2C14E"), 186, 262, 28, 28);
    p.flat(oval(197, 280, 6, 4), p.ink());
}

// Held items, about the hand (negative y is above it).

void tumbler(const Painter &p)
{
    // The hand is the origin, so the cup reaches from 62 above it to 26 below it.
    static const QPainterPath cup = polygon({ { -20, -62 }, { 20, -62 }, { 14, 26 }, { -14, 26 } });
    static const QPainterPath handle = path([](QPainterPath &q) {
        q.moveTo(20, -50);
        q.cubicTo(44, -48, 44, -6, 18, -6);
    });
    const QColor teal = rgb(u"9CC9C1");
    p.material(cup, teal);
    p.line(handle, mix(teal, p.ink(), 0.2), 7);
    // The lid, from -74 to -60, covers the cup's top edge at -62; the straw then rises from the
    // lid's own top.
    p.material(rounded(-23, -74, 46, 14, 5), rgb(u"E9E4DC"));
    p.line(shapes::segment({ 4, -74 }, { 10, -104 }), rgb(u"F2EEE6"), 5);
    p.line(shapes::segment({ -14, -30 }, { 14, -30 }), mix(teal, white(), 0.35), 2);
}

void boba(const Painter &p)
{
    static const QPainterPath cup = polygon({ { -16, -46 }, { 16, -46 }, { 12, 12 }, { -12, 12 } });
    p.material(cup, rgb(u"E7CDB0"));
    for (QPointF pearl : { QPointF(-10, -3), QPointF(-1, 1), QPointF(5, -7), QPointF(-6, -11) })
        p.flat(oval(pearl.x(), pearl.y(), 7, 7), rgb(u"4A3530"));
    // Drawn after the cup to hide its top edge at -46, and before the straw, which starts within
    // this lid at -50.
    p.ellipse(rgb(u"F4F1EC"), -18, -52, 36, 10);
    p.line(shapes::segment({ 4, -50 }, { 12, -76 }), rgb(u"E98AA8"), 5);
}

void coffee(const Painter &p)
{
    static const QPainterPath cup = polygon({ { -15, -38 }, { 15, -38 }, { 11, 10 }, { -11, 10 } });
    p.material(cup, rgb(u"F3EEE6"));
    // A straight band on a tapering cup: 14 to each side, against the cup's 13.7 at the band's
    // upper edge and 12.3 at its lower, so it stands out slightly.
    p.material(rounded(-14, -22, 28, 16, 3), rgb(u"B98A62"));
    p.material(rounded(-17, -46, 34, 10, 4), rgb(u"7B5B47"));
}

void honey(const Painter &p)
{
    p.ellipse(rgb(u"F2B84B"), -22, -40, 44, 42);
    p.material(rounded(-18, -48, 36, 12, 4), rgb(u"C98B4A"));
    p.text(u"HONEY"_s, rgb(u"7A4E22"), -15, -24, 7);
}

void leaves(const Painter &p)
{
    QPainter &canvas = p.canvas();
    for (int i = 0; i < 4; ++i) {
        canvas.save();
        // Turns of -0.6, -0.2, 0.2 and 0.6 radians about the hand. The save and restore keep one
        // leaf's turn from adding to the next.
        canvas.rotate((0.4 * i - 0.6) * kDegrees);
        p.ellipse(rgb(u"8FB394"), -7, -48, 14, 30);
        canvas.restore();
    }
}

void cookie(const Painter &p)
{
    Props::prop(u"cookie", p, 0, -8);
}

void seed(const Painter &p)
{
    p.ellipse(rgb(u"4A3B36"), -10, -28, 20, 30);
    p.line(shapes::segment({ 0, -26 }, { 0, 0 }), rgb(u"EDE3D0"), 2);
}

void flower(const Painter &p)
{
    p.line(shapes::segment({ 0, 4 }, { 0, -50 }), rgb(u"7FA36A"), 4);
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * kPi * i / 5;
        // Petal centres lie 9 from (0, -56), and the 7 taken off turns a centre into a corner. The
        // petals cover the stem's end at -50.
        p.flat(oval(9 * std::cos(a) - 7, 9 * sin(a) - 56 - 7, 14, 14), rgb(u"F6A6B8"));
    }
    p.flat(oval(-5, -61, 10, 10), rgb(u"F2B84B"));
}

void book(const Painter &p)
{
    const QColor blue = rgb(u"7C9CC9");
    QPainter &canvas = p.canvas();
    canvas.save();
    // Leans about 11.5 degrees to the left about the hand; the restore below hands the canvas back
    // unturned.
    canvas.rotate(-0.2 * kDegrees);
    p.material(rounded(-26, -40, 52, 38, 4), blue);
    p.material(rounded(-22, -36, 44, 30, 3), rgb(u"FFF7EA"));
    p.line(shapes::segment({ 0, -36 }, { 0, -6 }), blue, 2);
    canvas.restore();
}

void apple(const Painter &p)
{
    p.ellipse(rgb(u"E3655B"), -16, -34, 32, 30);
    p.line(shapes::segment({ 0, -34 }, { 2, -44 }), rgb(u"6B4A33"), 3);
    p.ellipse(rgb(u"8DB86B"), 2, -46, 14, 8);
}

// The balloon without its string, about the string's end.
void balloon(const Painter &p)
{
    // The lower edge lies at 2, just past the origin, so the balloon overlaps the end of its
    // string.
    p.ellipse(rgb(u"F28B9B"), -30, -70, 60, 72);
    p.flat(oval(-18, -60, 14, 20), rgb(u"FFFFFF", 0.5));
}

} // namespace

void CharacterRenderer::hat(const Painter &p, QStringView name, double t)
{
    if (name == u"yuzu") {
        // The bob, between 82 and 86, is in the transform alone, so one image under one key serves
        // the whole movement.
        p.layer(u"hat/yuzu"_s,
                QRectF(-30, -44, 64, 72),
                yuzu,
                QTransform::fromTranslate(200, 84 + 2 * sin(1.2 * t)));
        return;
    }
    static const Item hats[] = { { u"flowers", QRectF(108, 72, 184, 48), wreath },
                                 { u"crown", QRectF(150, 50, 100, 60), crown },
                                 { u"beanie", QRectF(108, 48, 184, 106), beanie } };
    if (const Item *hat = find(hats, name))
        p.layer(u"hat/"_s + hat->name.toString(), hat->area, hat->draw);
}

void CharacterRenderer::neck(const Painter &p, QStringView name, double t)
{
    if (name == u"pashmina") {
        // Three layers, because the moving end lies between two still parts: over the wrap and
        // under the folds.
        p.layer(u"neck/pashmina/wrap"_s, QRectF(96, 232, 208, 86), pashminaWrap);
        QTransform hanging;
        // Translating before rotating keeps the cloth's origin at (236, 270) whatever the angle;
        // the other order would swing that point about the figure's origin. The swing is at most
        // 0.05 radians, about 2.9 degrees.
        hanging.translate(236, 270);
        hanging.rotate(0.05 * sin(2.2 * t) * kDegrees);
        p.layer(u"neck/pashmina/end"_s, QRectF(-16, -4, 52, 124), pashminaEnd, hanging);
        p.layer(u"neck/pashmina/folds"_s, QRectF(122, 252, 156, 40), pashminaFolds);
        return;
    }
    static const Item wear[] = { { u"scarf", QRectF(116, 236, 170, 92), scarf },
                                 { u"bandana", QRectF(126, 242, 148, 80), bandana },
                                 { u"bow", QRectF(162, 240, 76, 46), bow },
                                 { u"bell", QRectF(128, 244, 144, 50), bell } };
    if (const Item *neckwear = find(wear, name))
        p.layer(u"neck/"_s + neckwear->name.toString(), neckwear->area, neckwear->draw);
}

void CharacterRenderer::hold(const Painter &p, QStringView name, QPointF hand, double t)
{
    if (name == u"balloon") {
        // The string bends as the balloon sways, so only the balloon is kept as an image.
        const double w = 6 * sin(1.3 * t);
        QColor string = p.ink();
        string.setAlphaF(0.5);
        // The string's end and the balloon's transform use the same offset from the hand, and must
        // change together. With the hand at (130, 300) and w at 6, both land on (66, 190).
        p.line(path([hand, w](QPainterPath &q) {
                   q.moveTo(hand);
                   q.quadTo(hand + QPointF(w - 40, -60), hand + QPointF(w - 70, -110));
               }),
               string,
               1.4);
        p.layer(u"hold/balloon"_s,
                QRectF(-34, -74, 68, 80),
                balloon,
                QTransform::fromTranslate(hand.x() + w - 70, hand.y() - 110));
        return;
    }
    // One area for the whole table, tall enough for the tumbler, which reaches from the straw's
    // tip at -104 down to 26.
    static const QRectF area(-48, -112, 96, 142);
    static const Item items[]
        = { { u"stanley", area, tumbler }, { u"boba", area, boba },     { u"coffee", area, coffee },
            { u"honey", area, honey },     { u"leaf", area, leaves },   { u"cookie", area, cookie },
            { u"seed", area, seed },       { u"flower", area, flower }, { u"book", area, book },
            { u"apple", area, apple } };
    if (const Item *item = find(items, name))
        p.layer(u"hold/"_s + item->name.toString(),
                item->area,
                item->draw,
                QTransform::fromTranslate(hand.x(), hand.y()));
}

} // namespace df::motion
