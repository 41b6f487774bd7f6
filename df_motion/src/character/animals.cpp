// The table's animals: the creatures' seated figure, with the ears, markings, nose, tail, coat
// pattern, extra shapes and accessories a species row names, in the row's colours.
#include "character/figure_shapes.h"
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"
#include "df_motion/character/species.h"

#include <QPainter>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

using std::sin;

// Draws one species row as a seated figure, from back to front: tail, torso, head, neckwear,
// blanket, arms, held item. Strings in the row select the shapes, and a kind that no branch knows
// adds nothing. Parts that keep their look are cached as images under a key built from the row;
// swinging and tilting turn the canvas before an image is laid down, so the image itself can stay.
// Within the head, still and moving parts alternate, and Pieces collects the still ones into
// numbered images between the moving ones, which keeps the stacking right.
constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180 / kPi;
// The figure is symmetrical about x = 200, so a shape is mirrored by writing 200 + d * side: with
// d = 62 the two sides are 138 and 262.
constexpr int kSides[] = { -1, 1 };

// Where the still parts of each group stay, generously: their images are trimmed to what is
// drawn, so a larger area costs only when an image is made.
const QRectF kTailArea(30, 220, 180, 184);
// Reaches far above and beside the body because of the spikes, whose tips lie 150 from (200, 210),
// so near x = 50 and y = 60.
const QRectF kTorsoArea(40, 50, 320, 378);
// Has to hold the lion's mane, which covers 72 to 328 across and 58 to 294 down, and the unicorn's
// horn with its tip at 38.
const QRectF kHeadArea(30, 30, 340, 272);

// Rotates the canvas by `angle` radians about (x, y).
void rotateAbout(QPainter &canvas, double x, double y, double angle)
{
    // Calls on a QPainter apply to coordinates in reverse order: (x, y) goes to the origin, turns
    // there and comes back, so that point stays put. The change remains on the canvas, so callers
    // save before and restore after.
    canvas.translate(x, y);
    canvas.rotate(angle * kDegrees);
    canvas.translate(-x, -y);
}

// One row's colours, read once per frame.
struct Colours
{
    // Parses the row's colour strings once, so that the drawing functions can share the results by
    // reference.
    explicit Colours(const Species &s)
        : body(rgb(s.body))
        , belly(rgb(s.belly))
        , innerEar(rgb(s.innerEar))
        , nose(rgb(s.nose))
        , pattern(rgb(s.patternColor))
        , eyes(rgb(s.eyeColor))
        , paws(s.pawColour())
        , feet(s.footColour())
    { }
    QColor body, belly, innerEar, nose, pattern, eyes, paws, feet;
    QColor white = rgb(u"FFFFFF");
};

// Draws the parts of a figure in order. Parts that depend only on the row and the style are
// gathered into one cached image until a part that changes from frame to frame comes, so the
// order of the drawing is the same with and without the cache.
class Pieces
{
public:
    // The key must cover whatever the still parts draw from; this class adds only the number of
    // the image. The painter is held by reference and must outlive the object.
    Pieces(const Painter &painter, QString key)
        : _painter(painter)
        , _key(std::move(key))
    { }

    // Queues a drawing without running it. It may run as late as the next flush, or not at all
    // when its image is already there, so what it captures by reference must live until then and
    // it must have no other effect.
    void still(const QRectF &area, std::function<void(const Painter &)> draw)
    {
        // United with an empty rectangle, the area of the first part comes out unchanged; later
        // parts can only widen it.
        _area = _area.united(area);
        _run.push_back(std::move(draw));
    }
    template<class Draw> void live(Draw &&draw)
    {
        // The still parts queued so far belong underneath, so they must reach the canvas before
        // this one is drawn.
        flush();
        draw();
    }
    void flush()
    {
        // Two live parts in a row leave nothing between them; returning here spends no number and
        // makes no image.
        if (_run.empty())
            return;
        // Numbers count from 0 in each frame, so the same row must ask for the same live parts
        // every time: a live call made only in some frames would split the runs elsewhere and
        // bring up an image belonging to another run. The choices in head rest on the row alone,
        // never on the pose or the time.
        _painter.layer(_key + u'/' + QString::number(_runs++), _area, [this](const Painter &q) {
            for (const auto &draw : _run)
                draw(q);
        });
        // The function passed above reads this list through the object, so it is good only during
        // that call.
        _run.clear();
        _area = {};
    }

private:
    const Painter &_painter;
    QString _key;
    QRectF _area;
    std::vector<std::function<void(const Painter &)>> _run;
    int _runs = 0;
};

// Everything the still images depend on.
QString layerKey(const Species &s)
{
    // A row field that begins to influence a still drawing has to be added here, or rows that
    // differ only in it would share an image. Neck and hold are left out because those accessories
    // are drawn outside these images, under keys of their own. The dash keeps the place of an
    // absent value, so the fields after it do not shift.
    QStringList fields = { s.name,
                           s.body,
                           s.belly,
                           s.ear,
                           s.innerEar,
                           s.face,
                           s.nose,
                           s.tail,
                           s.pattern,
                           s.patternColor,
                           s.eyeColor,
                           s.limbColor.value_or(u"-"_s),
                           s.hat.value_or(u"-"_s) };
    // The features come last because their number varies, while the fields before them have fixed
    // places.
    fields += s.features;
    return u"species/"_s + fields.join(u'|');
}

// Tails, in the tail's swinging frame.
void tail(const Painter &p, const Species &s, const Colours &c)
{
    // The swing is already on the canvas when this runs, so the shapes here stay in the resting
    // position and must not depend on time.
    const QString &kind = s.tail;
    if (kind == u"thin") {
        p.strokeBody(shapes::thinTail(), c.body, 22);
        if (s.has(u"lionmane"))
            p.ellipse(rgb(u"C97B34"), 70, 270, 30, 30);
    } else if (kind == u"bushy") {
        static const QPainterPath rings = path([](QPainterPath &q) {
            // Each ring is placed by its share of the way along the tail: 0.3 gives an arc from
            // (78, 271) to about (114, 273), and larger values move it down and to the right.
            for (double v : { 0.3, 0.55, 0.8 }) {
                q.moveTo(66 + 40 * v, 250 + 70 * v);
                q.quadTo(85 + 45 * v, 262 + 64 * v, 100 + 46 * v, 250 + 76 * v);
            }
        });
        p.material(shapes::bushyTail(), c.body);
        p.line(rings, c.pattern, 10);
    } else if (kind == u"puff") {
        p.ellipse(c.belly, 92, 318, 54, 50);
    } else if (kind == u"curly") {
        static const QPainterPath curl = path([](QPainterPath &q) {
            q.moveTo(148, 352);
            q.cubicTo(118, 352, 106, 330, 122, 320);
            q.cubicTo(136, 312, 142, 334, 126, 334);
        });
        p.line(curl, mix(c.body, p.ink(), 0.08), 9);
    } else if (kind == u"flat") {
        static const QPainterPath paddle = path([](QPainterPath &q) {
            q.moveTo(158, 362);
            q.cubicTo(110, 376, 70, 372, 62, 352);
            q.cubicTo(80, 338, 120, 340, 150, 340);
            q.closeSubpath();
        });
        p.material(paddle, mix(c.body, p.ink(), 0.1));
    } else if (kind == u"mane") {
        static const QColor colours[]
            = { rgb(u"F6C7D6"), rgb(u"BFD9F2"), rgb(u"D9C8F0"), rgb(u"FCE3B0") };
        for (int i = 0; i < 4; ++i) {
            p.strokeBody(
                path([i](QPainterPath &q) {
                    // All four strands leave from (150, 352) and spread towards their ends: the
                    // first stops at (92, 300), the last at (83, 318). The path depends on i, so
                    // it cannot be a shared static one like the others.
                    q.moveTo(150, 352);
                    q.cubicTo(110 - 6 * i, 366 + 4 * i, 82 - 4 * i, 330, 92 - 3 * i, 300 + 6 * i);
                }),
                colours[i],
                15);
        }
    }
}

// The spiny back: thirteen spikes fanning over the top from the left side to the right, and
// the coat under the body.
void spikes(const Painter &p, const Colours &c)
{
    // A point at a distance and angle from (200, 210). As y grows downwards, angles between pi and
    // 2 pi lie above that centre.
    const auto at = [](double radius, double angle) {
        return QPointF(200 + radius * std::cos(angle), 210 + radius * sin(angle));
    };
    for (int i = 0; i < 13; ++i) {
        // Runs from 0.95 pi to 2.03 pi, a little past level at both ends; the seventh spike, at
        // 1.49 pi, points almost straight up.
        const double a = (0.95 + 0.09 * i) * kPi;
        QPainterPath spike;
        spike.moveTo(at(112, a - 0.12));
        spike.lineTo(at(150, a));
        spike.lineTo(at(112, a + 0.12));
        spike.closeSubpath();
        p.material(spike, c.pattern);
    }
    p.ellipse(c.pattern, 90, 150, 220, 240);
}

void bodyPattern(const Painter &p, const Species &s, const Colours &c)
{
    // The same field also selects the marks in headPattern. Some kinds have a part in both, while
    // the dots appear on the body alone.
    const QString &kind = s.pattern;
    if (kind == u"stripes") {
        static const QPainterPath stripes = path([](QPainterPath &q) {
            for (int y : { 280, 310, 340 }) {
                for (int s : kSides) {
                    // The stripes run inwards from the flank and stop at 160 and 240, just outside
                    // the belly, which spans 162 to 238 at its widest.
                    q.moveTo(200 + 62 * s, y);
                    q.quadTo(200 + 48 * s, y + 6, 200 + 40 * s, y + 2);
                }
            }
        });
        p.line(stripes, c.pattern, 5);
    } else if (kind == u"spots") {
        p.ellipse(c.pattern, 145, 300, 26, 30);
        p.ellipse(c.pattern, 232, 330, 30, 24);
    } else if (kind == u"dots") {
        for (QPointF dot :
             { QPointF(150, 290), QPointF(160, 320), QPointF(240, 300), QPointF(232, 335) })
            p.flat(oval(dot.x(), dot.y(), 9, 8), c.pattern);
    } else if (kind == u"feathers") {
        static const QPainterPath scallops = path([](QPainterPath &q) {
            for (int y : { 300, 320, 340, 360 }) {
                for (int x : { 180, 200, 220 }) {
                    q.moveTo(x - 8, y);
                    q.quadTo(x, y + 8, x + 8, y);
                }
            }
        });
        p.line(scallops, c.pattern, 2);
    } else if (kind == u"curls") {
        const QColor curl = mix(c.body, c.white, 0.4);
        // Nine curls in three rows of three: the remainder gives the column and the quotient the
        // row, so i = 5 lands at (216, 300).
        for (int i = 0; i < 9; ++i)
            p.ellipse(curl, 140 + 38 * (i % 3), 270 + 30 * (i / 3), 30, 24);
    }
}

void feet(const Painter &p, const Species &s, const Colours &c)
{
    static const QPainterPath toes = path([](QPainterPath &q) {
        for (int x : { 146, 160, 226, 240 }) {
            q.moveTo(x, 399);
            q.lineTo(x - 1, 409);
        }
    });
    // A row with a bill has feet in the colour of the bill, whatever its own foot colour; the toe
    // lines below still use the foot colour.
    const QColor fill = s.face == u"bill" ? c.nose : c.feet;
    p.ellipse(fill, 132, 368, 58, 49);
    p.ellipse(fill, 210, 368, 58, 49);
    p.line(toes, mix(c.feet, p.ink(), 0.2), 1.1);
}

void torso(const Painter &p, const Species &s, const Colours &c)
{
    // The spikes and their coat come first so that the body covers their inner part; belly,
    // pattern and feet then go on top in that order.
    if (s.has(u"spikes"))
        spikes(p, c);
    p.ellipse(c.body, 137, 251, 126, 154);
    p.ellipse(c.belly, 162, 276, 76, 114);
    bodyPattern(p, s, c);
    feet(p, s, c);
}

// Shapes behind the head.

void lionMane(const Painter &p)
{
    for (int i = 0; i < 16; ++i) {
        // Sixteen tufts in two alternating colours. The count is even, so the last and the first
        // differ as well and the ring closes without two alike side by side.
        const double a = 2 * kPi * i / 16;
        p.ellipse(rgb(i % 2 ? u"C97B34" : u"D98A3A"),
                  200 + 92 * std::cos(a) - 36,
                  176 + 82 * sin(a) - 36,
                  72,
                  72);
    }
}

void unicornMane(const Painter &p)
{
    static const QColor colours[]
        = { rgb(u"F6C7D6"), rgb(u"BFD9F2"), rgb(u"D9C8F0"), rgb(u"FCE3B0"), rgb(u"C9E8D2") };
    // The locks go down the right side only, each 26 lower and 4 further out than the one before.
    // The loop's count has to match the colours above.
    for (int i = 0; i < 5; ++i)
        p.ellipse(colours[i], 255 + 4 * i, 96 + 26 * i, 52, 44);
}

// Three stalks a side, fanning from up and out to level, each waving on its own phase.
void gills(const Painter &p, double t)
{
    QPainter &canvas = p.canvas();
    for (int s : kSides) {
        for (int j = 0; j < 3; ++j) {
            canvas.save();
            canvas.translate(200 + 92 * s, 150 + 30 * j);
            // The side's sign mirrors the resting angle: the upper stalk stands 0.9 radians above
            // level, the lowest lies level. The wave has no such sign, so both sides turn the same
            // way, and one side's stalks rise while the other's sink.
            canvas.rotate((s * (0.45 * j - 0.9) + 0.06 * sin(j + 2 * t)) * kDegrees);
            p.strokeBody(shapes::segment({ 0, 0 }, { 46.0 * s, 0 }), rgb(u"E77C9B"), 13);
            canvas.restore();
        }
    }
}

void horns(const Painter &p)
{
    // Drawn before the head's own shape, which therefore covers whatever part of the roots lies
    // within it; the antlers rely on the same order.
    for (int s : kSides) {
        p.strokeBody(path([s](QPainterPath &q) {
                         q.moveTo(200 + 52 * s, 112);
                         q.quadTo(200 + 70 * s, 92, 200 + 62 * s, 74);
                     }),
                     rgb(u"E9DCC2"),
                     13);
    }
}

void antlers(const Painter &p)
{
    for (int s : kSides) {
        p.line(path([s](QPainterPath &q) {
                   q.moveTo(200 + 44 * s, 108);
                   q.quadTo(200 + 56 * s, 74, 200 + 52 * s, 50);
                   // A second subpath for the branch, so that beam and branch are stroked as one
                   // line.
                   q.moveTo(200 + 52 * s, 78);
                   q.lineTo(200 + 74 * s, 64);
               }),
               rgb(u"9C7452"),
               8);
    }
}

// Shapes on the head.

void headPattern(const Painter &p, const Species &s, const Colours &c)
{
    const QString &kind = s.pattern;
    if (kind == u"stripes") {
        static const QPainterPath forehead = path([](QPainterPath &q) {
            for (int d : { -16, 0, 16 }) {
                q.moveTo(200 + d, 103);
                // The outer stripes lean inwards and stop sooner: for d = 16 the end is at (212.8,
                // 117.6), while the middle stripe reaches 124.
                q.lineTo(200 + 0.8 * d, 124 - 0.4 * std::abs(d));
            }
        });
        static const QPainterPath cheeks = path([](QPainterPath &q) {
            for (int s : kSides) {
                for (int y : { 176, 196 }) {
                    q.moveTo(200 + 98 * s, y);
                    q.lineTo(200 + 80 * s, y + 4);
                }
            }
        });
        p.line(forehead, c.pattern, 5);
        p.line(cheeks, c.pattern, 4);
    } else if (kind == u"spots") {
        p.ellipse(c.pattern, 212, 112, 52, 40);
    } else if (kind == u"feathers") {
        p.ellipse(c.belly, 132, 136, 136, 112); // the face disc
    } else if (kind == u"curls") {
        const QColor curl = mix(c.body, c.white, 0.3);
        // Odd curls sit 8 lower than even ones, which gives the row an uneven edge.
        for (int i = 0; i < 7; ++i)
            p.ellipse(curl, 130 + 20 * i, 88 + 8 * (i % 2), 34, 30);
    }
}

void tuft(const Painter &p, const Colours &c)
{
    static const QPainterPath strands = path([](QPainterPath &q) {
        q.moveTo(198, 102);
        q.quadTo(190, 78, 206, 74);
        q.moveTo(202, 101);
        q.quadTo(214, 82, 222, 88);
    });
    p.line(strands, c.body, 5);
}

void faceMarking(const Painter &p, const Species &s, const Colours &c)
{
    QPainter &canvas = p.canvas();
    const QString &kind = s.face;
    if (kind == u"cream") {
        // A row whose belly is its body would lose the marking: it gets the creatures' cream.
        const QColor cream = c.belly == c.body ? rgb(u"FFF0D9") : mix(c.belly, c.white, 0.35);
        p.ellipse(cream, 156, 182, 88, 58);
    } else if (kind == u"dark") {
        p.ellipse(c.pattern, 160, 180, 80, 56);
    } else if (kind == u"mask") {
        static const QPainterPath mask = path([](QPainterPath &q) {
            q.moveTo(110, 168);
            q.quadTo(150, 150, 200, 172);
            q.quadTo(250, 150, 290, 168);
            q.quadTo(282, 200, 244, 204);
            q.quadTo(220, 202, 200, 190);
            q.quadTo(180, 202, 156, 204);
            q.quadTo(118, 200, 110, 168);
            q.closeSubpath();
        });
        p.material(mask, c.pattern);
        // The muzzle goes over the lower middle of the mask, so it has to follow it.
        p.ellipse(rgb(u"F4EFEF"), 166, 186, 68, 48);
    } else if (kind == u"slothmask") {
        for (int s : kSides) {
            const double x = 200 + 40 * s;
            canvas.save();
            // Each patch turns about its own centre, 0.35 radians or about 20 degrees, with the
            // sign of its side, so both outer ends droop. Without the save and restore the second
            // turn would add to the first.
            rotateAbout(canvas, x, 182, 0.35 * s);
            p.ellipse(c.pattern, x - 30, 166, 60, 32);
            canvas.restore();
        }
        p.ellipse(mix(c.body, c.white, 0.3), 170, 188, 60, 40);
    } else if (kind == u"snout") {
        p.ellipse(mix(c.nose, c.white, 0.45), 164, 190, 72, 46);
    } else if (kind == u"capy") {
        p.material(rounded(150, 180, 100, 62, 30), mix(c.body, p.ink(), 0.12));
    }
}

void faceFeatures(const Painter &p, const Species &s, const Colours &c)
{
    // These features are independent of the face's kind and of each other, so a row may have both
    // on top of its marking.
    if (s.has(u"cheeks")) {
        p.ellipse(rgb(u"FFF4E4"), 106, 186, 54, 50);
        p.ellipse(rgb(u"FFF4E4"), 240, 186, 54, 50);
    }
    if (s.has(u"discs")) {
        // The discs are centred on (160, 176) and (240, 176), almost exactly behind the eyes at
        // their usual height of 178.
        p.ellipse(c.belly, 126, 142, 68, 68);
        p.ellipse(c.belly, 206, 142, 68, 68);
    }
}

void eyes(const Painter &p, const Colours &c, double y, double openness)
{
    for (double x : { 160.0, 240.0 }) {
        // Below this an eye is drawn directly, with its openness handed to the painter, instead of
        // an open eye squeezed almost flat.
        if (openness < 0.2) {
            p.eye(c.eyes, false, x, y, openness);
            continue;
        }
        // A part-open eye is the open one squeezed vertically about its centre.
        QTransform place;
        // Moving before scaling keeps the eye's centre in place while its height shrinks: at 0.5
        // the area 40 high becomes 20. The key holds only the colour, so both eyes, and rows with
        // the same eye colour, share one image.
        place.translate(x, y);
        place.scale(1, openness);
        p.layer(
            u"eye/"_s + c.eyes.name(),
            QRectF(-16, -20, 32, 40),
            [&c](const Painter &q) { q.eye(c.eyes, false, 0, 0, 1); },
            place);
    }
}

void blush(const Painter &p)
{
    p.blush(135, 211);
    p.blush(265, 211);
}

// How far the mouth sits below the usual line under the row's nose; none for a bill or a beak.
std::optional<double> mouthDrop(const Species &s)
{
    // No value means no mouth at all, which is different from 0, a mouth at its usual height.
    if (s.face == u"bill" || s.face == u"beak")
        return std::nullopt;
    // Not the same as falling through to the last return: it keeps a row with both a trunk and a
    // big nose from getting the 18 below. In the same way the snout and the capybara's face win
    // over the big nose.
    if (s.face == u"trunk")
        return 0;
    if (s.face == u"snout")
        return 26;
    if (s.face == u"capy")
        return 14;
    if (s.has(u"bignose"))
        return 18;
    return 0;
}

// Every nose but the trunk, which moves.
void nose(const Painter &p, const Species &s, const Colours &c)
{
    // The face's kind is tested before the big nose, in step with mouthDrop, so that nose and
    // mouth agree. Faces that are only markings, such as a mask, fall through to the last two
    // branches.
    const QString &face = s.face;
    if (face == u"bill") {
        static const QPainterPath bill = path([](QPainterPath &q) {
            q.moveTo(160, 200);
            q.cubicTo(170, 186, 230, 186, 240, 200);
            q.cubicTo(236, 222, 164, 222, 160, 200);
            q.closeSubpath();
        });
        static const QPainterPath parting = path([](QPainterPath &q) {
            q.moveTo(170, 205);
            q.quadTo(200, 211, 230, 205);
        });
        p.material(bill, c.nose);
        p.line(parting, mix(c.nose, p.ink(), 0.35), 1.6);
    } else if (face == u"beak") {
        static const QPainterPath beak = path([](QPainterPath &q) {
            q.moveTo(188, 192);
            q.lineTo(212, 192);
            q.lineTo(200, 218);
            q.closeSubpath();
        });
        p.material(beak, c.nose);
    } else if (face == u"snout") {
        p.flat(oval(188, 204, 8, 11), c.nose);
        p.flat(oval(204, 204, 8, 11), c.nose);
    } else if (face == u"capy") {
        p.material(rounded(178, 186, 44, 16, 8), c.nose);
    } else if (s.has(u"bignose")) {
        p.material(rounded(178, 180, 44, 44, 20), c.nose);
    } else {
        p.material(shapes::nose(), c.nose, false);
    }
}

// The trunk bends as it sways, so it is drawn anew each frame.
void trunk(const Painter &p, const Colours &c, double t)
{
    // Sways 6 units to either side. The root and the first control point stay fixed, so the trunk
    // leaves the face straight down and only its lower part moves.
    const double w = 6 * sin(1.6 * t);
    p.strokeBody(path([w](QPainterPath &q) {
                     q.moveTo(200, 192);
                     q.cubicTo(200, 228, 196 + w, 248, 214 + w, 262);
                 }),
                 c.body,
                 26);
    // Centred on 214 + w, the same x as the end of the stroke, so the tip follows the sway.
    p.ellipse(c.nose, 205 + w, 252, 18, 14);
}

void mouth(const Painter &p, const Rig &rig, double drop)
{
    // An exact comparison is sound here because mouthDrop returns literal values; the usual mouth
    // then needs no change to the canvas.
    if (drop == 0) {
        p.mouth(rig);
        return;
    }
    QPainter &canvas = p.canvas();
    canvas.save();
    canvas.translate(0, drop);
    p.mouth(rig);
    canvas.restore();
}

void whiskers(const Painter &p, const Colours &c)
{
    const QColor colour = mix(c.body, p.ink(), 0.45);
    for (int s : kSides)
        p.line(shapes::whiskers(s), colour, 1.4);
}

void unicornHorn(const Painter &p)
{
    static const QPainterPath horn = path([](QPainterPath &q) {
        q.moveTo(186, 108);
        q.lineTo(200, 38);
        q.lineTo(214, 108);
        q.closeSubpath();
    });
    static const QPainterPath bands = path([](QPainterPath &q) {
        for (int l = 1; l <= 3; ++l) {
            // Each band starts 2 further in on both sides and 17 higher than the last, following
            // the horn's taper: the first goes from (191, 91) to (209, 83).
            q.moveTo(189 + 2 * l, 108 - 17 * l);
            q.lineTo(211 - 2 * l, 100 - 17 * l);
        }
    });
    p.material(horn, rgb(u"F8D98A"));
    p.line(bands, rgb(u"D9AE55"), 1.6);
}

// The value b is the height of the brows' ends; the control point 7 above lifts the middle of each
// arc by 3.5.
void brows(const Painter &p, const Colours &c, double b)
{
    p.line(path([b](QPainterPath &q) {
               for (int s : kSides) {
                   q.moveTo(200 + 28 * s, b);
                   q.quadTo(200 + 38 * s, b - 7, 200 + 48 * s, b);
               }
           }),
           mix(c.body, p.ink(), 0.5),
           2.5);
}

// Everything that turns with the head, in its order.
void head(
    Pieces &pieces, const Painter &p, const Species &s, const Colours &c, const Rig &rig, double t)
{
    // The calls below set the stacking from back to front. A plain row ends up with three still
    // images, split by the eyes and the mouth; a row with a bill has no mouth, so it needs two.
    const QRectF area = kHeadArea;
    if (s.has(u"lionmane"))
        pieces.still(area, lionMane);
    if (s.has(u"mane"))
        pieces.still(area, unicornMane);
    if (s.has(u"gills"))
        pieces.live([&] { gills(p, t); });
    if (s.ear == u"elephant") {
        // These ears change with time, so they are drawn directly. The others receive the time
        // too, but inside a cached image, where it would stay frozen at the moment the image was
        // made: they must not depend on it.
        pieces.live([&] { CharacterRenderer::ears(p, s, c.body, c.innerEar, t); });
    } else {
        pieces.still(
            area, [&](const Painter &q) { CharacterRenderer::ears(q, s, c.body, c.innerEar, t); });
    }
    if (s.has(u"horns"))
        pieces.still(area, horns);
    if (s.has(u"antlers"))
        pieces.still(area, antlers);
    const bool eyeTops = s.has(u"eyetops");
    if (eyeTops) {
        // The bumps rise behind the head in its own colour and carry the eyes, which move up to
        // 136 to sit on them.
        pieces.still(area, [&](const Painter &q) {
            q.ellipse(c.body, 126, 104, 68, 60);
            q.ellipse(c.body, 206, 104, 68, 60);
        });
    }
    pieces.still(area, [&](const Painter &q) { q.material(shapes::head(), c.body); });
    // Drawn after the head because these ears hang in front of it; the pattern and markings that
    // follow go over them.
    if (s.ear == u"floppy")
        pieces.live([&] { CharacterRenderer::floppyEars(p, c.innerEar, t); });
    pieces.still(area, [&](const Painter &q) {
        headPattern(q, s, c);
        if (s.has(u"tuft"))
            tuft(q, c);
        faceMarking(q, s, c);
        faceFeatures(q, s, c);
    });
    // The openness comes from the rig and is in no key, so the eyes must stay a live part.
    pieces.live([&] { eyes(p, c, eyeTops ? 136 : 178, rig.eyeOpen); });
    pieces.still(area, blush);
    if (s.face == u"trunk")
        pieces.live([&] { trunk(p, c, t); });
    else
        pieces.still(area, [&](const Painter &q) { nose(q, s, c); });
    if (const std::optional<double> drop = mouthDrop(s))
        pieces.live([&] { mouth(p, rig, *drop); });
    pieces.still(area, [&](const Painter &q) {
        if (s.has(u"whiskers"))
            whiskers(q, c);
        if (s.has(u"horn"))
            unicornHorn(q);
        // The brows keep 33 above the eyes in both cases: 136 to 103, and 178 to 145.
        brows(q, c, eyeTops ? 103 : 145);
    });
    // The fruit on the capybara's head bobs; every other hat sits still on the head.
    if (s.hat == u"yuzu")
        pieces.live([&] { CharacterRenderer::hat(p, *s.hat, t); });
    else if (s.hat)
        pieces.still(area, [&](const Painter &q) { CharacterRenderer::hat(q, *s.hat, t); });
    // Draws the last run. Without this the brows and whatever else follows the last live part
    // would be lost, and it has to happen here, while the variables the queued functions refer to
    // still exist.
    pieces.flush();
}

} // namespace

void CharacterRenderer::species(
    const CharacterLook &look, const Painter &p, const Rig &rig, const Species &s, double t)
{
    const Colours c(s);
    const QString key = layerKey(s);
    QPainter &canvas = p.canvas();

    canvas.save();
    // Swings by up to 0.07 radians, about 4 degrees, around a point that the torso, drawn next,
    // covers. The angle is only on the canvas, so the tail's image can be used again.
    rotateAbout(canvas, 145, 335, 0.07 * sin(2 * t));
    p.layer(key + u"/tail"_s, kTailArea, [&](const Painter &q) { tail(q, s, c); });
    canvas.restore();

    p.layer(key + u"/torso"_s, kTorsoArea, [&](const Painter &q) { torso(q, s, c); });

    canvas.save();
    // The tilt covers still images and live parts alike, as both go to this canvas. Neckwear is
    // drawn after the restore and so does not follow the head.
    rotateAbout(canvas, 200, 229, rig.headTilt);
    Pieces pieces(p, key + u"/head"_s);
    head(pieces, p, s, c, rig, t);
    canvas.restore();

    if (s.neck)
        neck(p, *s.neck, t);
    if (rig.heldItem == u"blanket")
        p.layer(u"blanket"_s, QRectF(116, 263, 168, 152), [](const Painter &q) { blanket(q); });
    // After the neckwear and the blanket, so the arms lie over both, and before the held item,
    // which ends up in front of the hand.
    arms(look, p, rig, c.paws, s.armColour(), false);
    // The item stays in the left hand, upright, and makes way for a gesture's own prop and
    // for heart hands.
    if (s.hold && !rig.heartHands && rig.heldItem.isEmpty())
        hold(p, *s.hold, rig.leftHand, t);
}

} // namespace df::motion
