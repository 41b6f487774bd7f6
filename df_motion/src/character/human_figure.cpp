// A drawn person: the body dressed by the look's traits, the head group that turns with the
// rig's tilt, and the arms over everything.
#include "character/human_parts.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"
#include "df_motion/character/wardrobe.h"

#include <QPainter>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

// The rig gives the tilt in radians and QPainter::rotate takes degrees; a tilt of 0.1 becomes
// about 5.7.
constexpr double kDegrees = 180 / std::numbers::pi;
const QColor kWhite = rgb(u"FFFFFF");

// An unlisted build gets the middle width of 92. The body key holds this number and not the
// trait's text, so such a value shares its image with any other that resolves to 92.
double buildWidth(const CharacterLook &look)
{
    const QString build = look[u"bodyBuild"_s];
    if (build == u"Slim")
        return 78;
    if (build == u"Athletic")
        return 105;
    if (build == u"Heavy")
        return 122;
    return 92;
}

// Looks the name up in the palette and falls back to a dark brown when no swatch matches.
QColor eyeColour(const CharacterLook &look)
{
    const QString value = look[u"eyeColor"_s];
    for (const Wardrobe::Swatch &s : Wardrobe::eyePalette()) {
        if (s.name == value)
            return rgb(s.hex);
    }
    return rgb(u"492F24");
}

struct HeadSize
{
    // The full width from side to side; headOutline halves it.
    double width;
    // A y coordinate and not a length, so a smaller value gives a shorter face.
    double chin;
};

HeadSize headSize(const CharacterLook &look)
{
    const QString shape = look[u"faceShape"_s];
    HeadSize size { 138, 230 };
    if (shape == u"Round")
        size = { 146, 230 };
    else if (shape == u"Heart")
        size = { 130, 230 };
    else if (shape == u"Square")
        size = { 138, 224 };
    // Applied on top of the chosen shape, so a round face of { 146, 230 } becomes { 140, 226 }.
    if (look[u"figure"_s] == u"Girl")
        size = { size.width - 6, size.chin - 4 };
    return size;
}

// Runs clockwise from the top of the head, with each point on one side matched on the other side
// of x = 200. At y 178 a width of 138 puts the sides at x 131 and 269. Only the curves below that
// height use the chin.
QPainterPath headOutline(HeadSize size)
{
    const double half = size.width / 2, c = size.chin;
    QPainterPath q;
    q.moveTo(200, 88);
    q.cubicTo(200 + half, 84, 206 + half, 130, 200 + half, 178);
    q.cubicTo(200 + half, 215, 234, c, 200, c);
    q.cubicTo(166, c, 200 - half, 215, 200 - half, 178);
    q.cubicTo(194 - half, 130, 200 - half, 84, 200, 88);
    q.closeSubpath();
    return q;
}

// The lashes ride on the upper lid, so the path is rebuilt for each openness: y is 148 for a fully
// open eye and 158.4 at 0.2. s turns the strokes outwards on either side.
void lashes(const Painter &p, double openness)
{
    const double e = openness, y = 161 - 13 * e;
    QPainterPath q;
    for (const auto &[x, s] : { std::pair(170.0, -1), std::pair(230.0, 1) }) {
        q.moveTo(x + 10 * s, y);
        q.quadTo(x + 15 * s, y - 4, x + 18 * s, y - 3);
        q.moveTo(x + 12 * s, y + 5 * e);
        q.quadTo(x + 17 * s, y + 3 * e, x + 20 * s, y + 5 * e);
    }
    p.line(q, p.ink(), 2.2);
}

void brows(const Painter &p, const QColor &hair)
{
    static const QPainterPath both = path([](QPainterPath &q) {
        // s mirrors the brow about x = 200, from 183 out to 157 on the left and from 217 out to
        // 243 on the right.
        for (int s : { -1, 1 }) {
            q.moveTo(200 + 17 * s, 137);
            q.quadTo(200 + 31 * s, 130, 200 + 43 * s, 138);
        }
    });
    p.line(both, hair, 4);
}

void nose(const Painter &p, const QColor &skin)
{
    static const QPainterPath shape = path([](QPainterPath &q) {
        q.moveTo(199, 163);
        q.quadTo(193, 180, 200, 180);
        q.quadTo(209, 180, 206, 176);
    });
    p.material(shape, mix(skin, kWhite, 0.08), false);
}

// Two lines across the forehead and a short one outside each eye. They are drawn in the front
// layer, which is why frontKey names the skin colour for a senior only.
void ageMarks(const Painter &p, const QColor &skin)
{
    static const QPainterPath marks = path([](QPainterPath &q) {
        for (double y : { 118.0, 123.0 }) {
            q.moveTo(182, y);
            q.quadTo(200, y - 4, 218, y);
        }
        for (int s : { -1, 1 }) {
            q.moveTo(200 + 47 * s, 164);
            q.lineTo(200 + 55 * s, 168);
        }
    });
    p.line(marks, mix(skin, p.ink(), 0.24), 1);
}

// Everything a frame of one look resolves to, computed once per frame.
struct Person
{
    // Held by reference, so the look must outlive the Person. human() builds one on its stack for
    // the length of a single call.
    const CharacterLook &look;
    QColor skin;
    QColor hair;
    QColor top;
    double build;
    HeadSize head;
    // Set for headwear that hides the hair. Both the back hair and the front hair are then
    // skipped, and the keys leave their shapes empty to match.
    bool covered;
    bool longHair;
    bool girl;
    bool young;
    bool senior;

    explicit Person(const CharacterLook &l)
        : look(l)
        , skin(Wardrobe::skinOf(l))
        , hair(Wardrobe::hairOf(l))
        , top(Wardrobe::topOf(l))
        , build(buildWidth(l))
        , head(headSize(l))
        , covered(human::coveredHead(l))
        , longHair(human::longHair(l))
        , girl(l[u"figure"_s] == u"Girl")
        , young(l[u"ageLook"_s] == u"Young")
        , senior(l[u"ageLook"_s] == u"Senior")
    { }

    QString known(QStringView trait) const { return human::known(look, trait); }
};

// A layer's name: what it draws and the resolved values it draws with, never a trait's text.
QString keyOf(QStringView layer, std::initializer_list<QString> parts)
{
    QString key = u"human/"_s + layer.toString();
    // An empty part still adds its slash, so each value keeps its place in the name. A brown left
    // eye without the young scale gives "human/eye/#492f24/170/".
    for (const QString &part : parts)
        key += u'/' + part;
    return key;
}

// The alpha is left out, so two colours that differ only in alpha give the same name.
QString colourName(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// Whatever changes the picture drawn in the body layer must show up in this key, or an image made
// for one look would be reused for another. Leaving out what does not show lets more looks share
// an image.
QString bodyKey(const Person &h)
{
    const QString top = h.known(u"top");
    // With a dress the chosen bottom is not told apart, so looks that differ only in it share one
    // body image.
    const QString bottom = top == u"Dress" ? u"Bare"_s : h.known(u"bottom");
    // The bottom's colour joins the key only when it counts. Overalls count even over a bare
    // bottom.
    const bool coloured = bottom != u"Bare" || top == u"Overalls";
    // The neckwear's colour follows the top colour's name, not its colour.
    const QString topName = h.look[u"topColor"_s];
    const QString neckwear = h.known(u"neckwear")
        + (topName == u"Navy"      ? u"+navy"_s
               : topName == u"Red" ? u"+red"_s
                                   : QString());
    return keyOf(u"body",
                 { colourName(h.skin),
                   QString::number(h.build),
                   bottom,
                   coloured ? colourName(Wardrobe::bottomOf(h.look)) : QString(),
                   h.known(u"shoes"),
                   h.covered ? QString() : human::backHairShape(h.look),
                   colourName(h.hair),
                   h.girl ? u"girl"_s : u"plain"_s,
                   top,
                   colourName(h.top),
                   neckwear });
}

// Of all headwear only the hijab is named, because its drape is painted in this layer. A turban
// shows here just through the empty hair shape. The head's size stands in as two numbers, so face
// shapes and figures that resolve alike share an image.
QString headKey(const Person &h)
{
    return keyOf(u"head",
                 { h.look[u"headwear"_s] == u"Hijab" ? u"drape"_s : QString(),
                   colourName(h.skin),
                   h.known(u"faceDetail") == u"Rosy cheeks" ? u"rosy"_s : QString(),
                   QString::number(h.head.width),
                   QString::number(h.head.chin),
                   h.covered ? QString() : human::frontHairShape(h.look, h.longHair),
                   colourName(h.hair),
                   h.young ? u"young"_s : QString() });
}

// Covers the brows, nose, face detail and lower facial hair. The eyes and mouth are drawn outside
// this layer, so their state has no place in the key.
QString faceKey(const Person &h)
{
    return keyOf(u"face",
                 { colourName(h.hair),
                   colourName(h.skin),
                   h.known(u"faceDetail"),
                   h.known(u"facialHair"),
                   h.young ? u"young"_s : QString() });
}

QString frontKey(const Person &h)
{
    const QString headwear = h.known(u"headwear");
    // Cap and beanie are the two kinds painted in the top's colour. For the others it is left out,
    // so a change of top does not call for a new image.
    const bool dressed = headwear == u"Cap" || headwear == u"Beanie";
    return keyOf(u"front",
                 { h.known(u"facialHair"),
                   colourName(h.hair),
                   h.senior ? colourName(h.skin) : QString(),
                   h.known(u"eyewear"),
                   h.known(u"earrings"),
                   headwear,
                   dressed ? colourName(h.top) : QString(),
                   h.young ? u"young"_s : QString() });
}

// One cached layer of the head group. The young scale is drawn into the layer's image rather
// than applied to it, so the image is not resampled.
void headLayer(const Painter &p,
               const QTransform &scale,
               const QString &key,
               const QRectF &area,
               const std::function<void(const Painter &)> &draw)
{
    // On whole units, so the image lands on whole pixels like the unscaled layers.
    p.layer(key, QRectF(scale.mapRect(area).toAlignedRect()), [&scale, &draw](const Painter &q) {
        QPainter &canvas = q.canvas();
        canvas.save();
        // The second argument combines the scale with the transform already on the canvas. Without
        // it the layer's own placement would be replaced.
        canvas.setTransform(scale, true);
        draw(q);
        canvas.restore();
    });
}

// One eye at (x, 161), `openness` of the way open. A part-open eye is the open one squeezed
// about its centre, so the open eye's image serves every openness; a closed eye is a line.
void eye(const Painter &p, const QTransform &scale, const QColor &iris, double x, double openness)
{
    // Below 0.2 the line is drawn straight onto the canvas with no layer. headGroup leaves out the
    // lashes at the same limit, so the two must change together.
    if (openness < 0.2) {
        QPainter &canvas = p.canvas();
        canvas.save();
        canvas.setTransform(scale, true);
        p.eye(iris, true, x, 161, openness);
        canvas.restore();
        return;
    }
    // The squeeze is vertical about the centre, which the young scale only moves.
    const QPointF centre = scale.map(QPointF(x, 161));
    QTransform squeeze;
    // Moves the centre to the origin, scales, and moves it back, so the centre stays where it is.
    // At openness 0.5 a point 10 units above it ends up 5 above.
    squeeze.translate(centre.x(), centre.y())
        .scale(1, openness)
        .translate(-centre.x(), -centre.y());
    p.layer(
        keyOf(
            u"eye",
            { colourName(iris), QString::number(x), scale.isIdentity() ? QString() : u"young"_s }),
        QRectF(scale.mapRect(QRectF(x - 17, 141, 34, 40)).toAlignedRect()),
        [&scale, &iris, x](const Painter &q) {
            QPainter &canvas = q.canvas();
            canvas.save();
            canvas.setTransform(scale, true);
            // Drawn fully open whatever the current openness is. The key does not mention
            // openness, so using it here would freeze the first value seen into the image.
            q.eye(iris, true, x, 161, 1);
            canvas.restore();
        },
        squeeze);
}

// Paints from back to front: head and hair, eyes, lashes, brows and nose with the lower facial
// hair, mouth, then the front layer. Cached layers alternate with parts that move, which is why
// the head is not one single image.
void headGroup(const Person &h, const Painter &p, const Rig &rig)
{
    QPainter &canvas = p.canvas();
    canvas.save();
    // Turns the head about (200, 228), near the chin, so the head swings while that point stays on
    // the neck.
    canvas.translate(200, 228);
    canvas.rotate(rig.headTilt * kDegrees);
    canvas.translate(-200, -228);
    QTransform scale;
    // Grows the head by 4.5 percent about (200, 170), which takes a chin at y 230 to about 232.7.
    // For other ages the transform stays the identity, and eye() relies on that to choose its key.
    if (h.young)
        scale.translate(200, 170).scale(1.045, 1.045).translate(-200, -170);

    headLayer(p, scale, headKey(h), QRectF(90, 36, 220, 272), [&h](const Painter &q) {
        // The drape goes first, so the ears and face land on top of it.
        if (h.look[u"headwear"_s] == u"Hijab")
            human::hijabDrape(q);
        // The ears come before the head outline, which then covers their inner parts.
        q.ellipse(h.skin, 119, 157, 27, 43);
        q.ellipse(h.skin, 254, 157, 27, 43);
        q.material(headOutline(h.head), h.skin);
        Wardrobe::cheeks(h.look, q);
        if (!h.covered)
            CharacterRenderer::hair(h.look, q, h.hair, h.longHair);
    });

    // Eyes and lashes open and close from frame to frame.
    const QColor iris = eyeColour(h.look);
    for (double x : { 170.0, 230.0 })
        eye(p, scale, iris, x, rig.eyeOpen);
    if (h.girl && rig.eyeOpen >= 0.2) {
        canvas.save();
        canvas.setTransform(scale, true);
        lashes(p, rig.eyeOpen);
        canvas.restore();
    }

    headLayer(p, scale, faceKey(h), QRectF(120, 118, 160, 126), [&h](const Painter &q) {
        brows(q, h.hair);
        nose(q, h.skin);
        Wardrobe::faceDetail(h.look, q, h.skin);
        human::lowerFacialHair(h.look, q, h.hair, h.skin);
    });

    // The mouth follows the rig from frame to frame, so it is drawn directly. The beard's skin
    // patch must already be in place below it.
    canvas.save();
    canvas.setTransform(scale, true);
    p.mouth(rig, true);
    canvas.restore();

    // Last in the group, so that the mustache covers the edge of the mouth, the glasses lie over
    // the eyes and lashes, and a hat lies over the hair.
    headLayer(p, scale, frontKey(h), QRectF(90, 36, 220, 236), [&h](const Painter &q) {
        human::mustache(h.look, q, h.hair);
        if (h.senior)
            ageMarks(q, h.skin);
        Wardrobe::eyewear(h.look, q);
        human::earrings(h.look, q);
        CharacterRenderer::headwear(h.look, q, h.top);
    });
    canvas.restore();
}

} // namespace

// Works from the body outwards: the body layer, a blanket if one is held, the tilting head, and
// the arms on top. The Person is made once and read by each step but the blanket.
void CharacterRenderer::human(const CharacterLook &look, const Painter &p, const Rig &rig)
{
    const Person h(look);
    p.layer(bodyKey(h), QRectF(70, 24, 260, 398), [&h](const Painter &q) {
        Wardrobe::legs(h.look, q, h.skin, h.build);
        // The back hair is painted before the top so that it falls behind the shoulders.
        if (!h.covered)
            Wardrobe::backHair(h.look, q, h.hair);
        Wardrobe::top(h.look, q, h.top, h.build);
        // The neck goes between the top and the collar, so the collar can close over it.
        q.ellipse(h.skin, 184, 216, 32, 28);
        Wardrobe::collar(h.look, q, h.top, h.build);
    });
    // A fixed name is enough, since the blanket is drawn from nothing but the painter.
    if (rig.heldItem == u"blanket")
        p.layer(u"blanket"_s, QRectF(116, 263, 168, 152), [](const Painter &q) { blanket(q); });
    headGroup(h, p, rig);
    arms(look, p, rig, h.skin, h.top, true);
}

namespace human {

// Gives a value fit for a layer key: the trait's own value if it is a listed choice, otherwise the
// one it draws as. An eyewear value of "Monocle" comes back as "Glasses". This keeps arbitrary
// text from making ever more cached images.
QString known(const CharacterLook &look, QStringView trait)
{
    // What a value outside the choices draws as, where that is one of the choices.
    struct Otherwise
    {
        QStringView trait;
        QStringView value;
    };
    // Must agree with the fallthrough branches of the drawing code, such as studs for an unlisted
    // earring. A wrong entry would let two different pictures share a key.
    static constexpr Otherwise kOtherwise[] = {
        { u"faceDetail", u"None" }, { u"facialHair", u"None" }, { u"neckwear", u"None" },
        { u"headwear", u"None" },   { u"eyewear", u"Glasses" }, { u"earrings", u"Studs" },
        { u"shoes", u"Sneakers" },
    };
    const QString value = look[trait.toString()];
    for (const auto &[name, values] : CharacterLook::traitChoices()) {
        if (name == trait && values.contains(value))
            return value;
    }
    for (const Otherwise &o : kOtherwise) {
        if (o.trait == trait)
            return o.value.toString();
    }
    // For traits outside the table, such as the top, unlisted values share this one mark.
    return u"?"_s;
}

} // namespace human
} // namespace df::motion
