// Arms with their hands or paws for every drawn figure, the cup a hand holds, and the blanket.
#include "df_motion/character/look.h"
#include "df_motion/character/painter.h"
#include "df_motion/character/renderer.h"
#include "df_motion/character/rig.h"

#include <QPainter>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace df::motion {
namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

// Two halves of a heart, one per hand, in the frame of the left hand.
void heartHand(const Painter &p, const QColor &hand)
{
    // Both strokes end at x = 16, on the side facing the other hand. arms() mirrors the right
    // hand, so the two halves touch when the hands are 32 apart.
    static const QPainterPath upper = path([](QPainterPath &q) {
        q.moveTo(-6, 9);
        q.cubicTo(-22, -4, -12, -23, 1, -16);
        q.lineTo(16, -7);
    });
    static const QPainterPath lower = path([](QPainterPath &q) {
        q.moveTo(-2, 15);
        q.quadTo(6, 25, 16, 30);
    });
    static const QPainterPath knuckles = path([](QPainterPath &q) {
        for (int y : { 5, 11, 17 }) {
            q.moveTo(-8, y);
            q.lineTo(-2, y + 2);
        }
    });
    p.material(oval(-11, -2, 21, 25), hand);
    p.strokeBody(upper, hand, 7);
    p.strokeBody(lower, hand, 7);
    p.line(knuckles, mix(hand, p.ink(), 0.25), 0.9);
}

void humanHand(const Painter &p, const QColor &hand, bool open)
{
    if (open) {
        for (int i = 0; i < 4; ++i) {
            // Fingers start at x = -10, -3, 4 and 11 and reach up to y = -27, -30, -27 and -24, so
            // the second is the longest. The factor 1.2 spreads the tips wider than the roots.
            const double d = -10 + 7 * i;
            const double tip = -24 - 3 * (2 - std::abs(i - 1));
            p.strokeBody(path([d, tip](QPainterPath &q) {
                             q.moveTo(d, -5);
                             q.lineTo(1.2 * d, tip);
                         }),
                         hand,
                         5.5);
        }
        static const QPainterPath thumb = path([](QPainterPath &q) {
            q.moveTo(-9, 1);
            q.lineTo(-21, -8);
        });
        p.strokeBody(thumb, hand, 7);
        return;
    }
    static const QPainterPath creases = path([](QPainterPath &q) {
        for (int x : { -5, 1, 7 }) {
            q.moveTo(x, 4);
            q.lineTo(x, 10);
        }
    });
    // A closed hand adds this ellipse to the palm that arms() has already drawn, then the creases
    // over both.
    p.ellipse(hand, -15, -3, 9, 16);
    p.line(creases, mix(hand, p.ink(), 0.2), 0.8);
}

void openPaw(const Painter &p, const QColor &hand, bool penguin)
{
    if (penguin) {
        static const QPainterPath flipper = path([](QPainterPath &q) {
            q.moveTo(-10, 9);
            q.cubicTo(-20, -9, -8, -35, 0, -37);
            q.cubicTo(10, -34, 20, -10, 10, 9);
            q.closeSubpath();
        });
        p.material(flipper, hand);
        return;
    }
    for (int x : { -8, 0, 8 })
        p.ellipse(hand, x - 4, -22 - 0.1 * std::abs(x), 8, 14);
    const QColor pad = mix(hand, p.ink(), 0.35);
    p.ellipse(pad, -7, -3, 14, 12);
    for (int x : { -8, 0, 8 })
        p.ellipse(pad, x - 2.5, -17, 5, 6);
}

void thumbUp(const Painter &p, const QColor &hand)
{
    static const QPainterPath thumb = path([](QPainterPath &q) {
        q.moveTo(-5, -4);
        q.quadTo(-21, -25, -10, -31);
        q.quadTo(-3, -35, 0, -19);
        q.lineTo(5, -7);
    });
    p.strokeBody(thumb, hand, 9);
}

// The coffee cup about its own origin, which sits 14 left of and 12 above the hand.
void cup(const Painter &p)
{
    // The handle goes first, so the cup's side covers its inner edge: it begins at x = 25 and the
    // cup reaches 31.
    p.line(oval(25, 2, 18, 22), rgb(u"EFE6D6"), 5);
    p.material(rounded(-4, -5, 35, 36, 8), rgb(u"FFF4E4"));
    p.ellipse(rgb(u"7A5944"), -3, -8, 33, 10);
    QPainterPath steam;
    for (int dx : { 5, 17 }) {
        steam.moveTo(dx, -17);
        steam.cubicTo(dx - 8, -25, dx + 8, -31, dx, -40);
    }
    p.line(steam, rgb(u"C3B2A8", 0.65), 2);
}

} // namespace

void CharacterRenderer::arms(const CharacterLook &look,
                             const Painter &p,
                             const Rig &rig,
                             const QColor &hand,
                             const QColor &arm,
                             bool human)
{
    const bool penguin = look.character() == u"penguin";
    const double width = human ? 29 : (penguin ? 32 : 30);
    QPainter &canvas = p.canvas();
    const bool thumb = rig.handShape == u"thumb";
    // Names the drawing chosen in the layer callback below, so both must branch alike. Heart hands
    // win over everything else, and a penguin differs from other creatures only while its hands
    // are open.
    const QStringView kind = rig.heartHands ? u"heart"
        : human                             ? (rig.openHands ? u"human-open" : u"human")
        : !rig.openHands                    ? u"paw"
        : penguin                           ? u"flipper"
                                            : u"paw-open";
    struct Side
    {
        int side;
        QPointF hand;
        QPointF elbow;
    };
    for (const Side &s :
         { Side { -1, rig.leftHand, rig.leftElbow }, Side { 1, rig.rightHand, rig.rightElbow } }) {
        // A human's shoulders are at x = 157 and 243, a creature's wider and lower at 146 and 254.
        const QPointF shoulder
            = human ? QPointF(200 + 43 * s.side, 253) : QPointF(200 + 54 * s.side, 285);
        p.strokeBody(path([&](QPainterPath &q) {
                         q.moveTo(shoulder);
                         // The elbow is the curve's control point: the arm bends toward it without
                         // passing through it.
                         q.quadTo(s.elbow, s.hand);
                     }),
                     arm,
                     width);

        canvas.save();
        canvas.translate(s.hand);
        if (rig.heartHands) {
            // Leaves the left hand as drawn and mirrors the right one. Heart hands are not turned
            // along the forearm, or their halves would no longer face each other.
            canvas.scale(-s.side, 1);
        } else {
            // The hand's up points along the forearm, away from the elbow.
            const QPointF d = s.hand - s.elbow;
            // Up is negative y, hence the added quarter turn. A forearm pointing straight up gives
            // -90 + 90 = 0 degrees, one pointing right gives 90.
            canvas.rotate((std::atan2(d.y(), d.x()) + std::numbers::pi / 2) * kDegrees);
        }
        // Shape, thumb and colour with its alpha are part of the key, so hands that differ in one
        // of them get separate names. The side is left out because both hands share one drawing.
        p.layer(u"hand/%1%2/%3"_s.arg(kind, thumb ? u"+thumb" : u"", hand.name(QColor::HexArgb)),
                QRectF(-30, -44, 64, 80),
                [&](const Painter &q) {
                    if (rig.heartHands) {
                        heartHand(q, hand);
                    } else {
                        // The palm lies under the fingers or toes; a raised thumb is added last,
                        // over the finished hand.
                        q.ellipse(hand, -13, -15, 26, 31);
                        if (human)
                            humanHand(q, hand, rig.openHands);
                        else if (rig.openHands)
                            openPaw(q, hand, penguin);
                    }
                    if (thumb)
                        thumbUp(q, hand);
                });
        canvas.restore();
    }
    // Drawn after both hands, so the cup covers part of the right one. It follows that hand's
    // position but not its turn and so stays upright: a hand at (250, 300) puts the cup's origin
    // at (236, 288).
    if (rig.heldItem == u"cup") {
        QTransform place;
        place.translate(rig.rightHand.x() - 14, rig.rightHand.y() - 12);
        p.layer(
            u"cup"_s, QRectF(-8, -44, 58, 80), [](const Painter &q) { cup(q); }, place);
    }
}

void CharacterRenderer::blanket(const Painter &p)
{
    static const QPainterPath sheet = path([](QPainterPath &q) {
        q.moveTo(128, 269);
        q.quadTo(200, 289, 272, 269);
        q.lineTo(278, 384);
        q.quadTo(200, 411, 122, 384);
        q.closeSubpath();
    });
    static const QPainterPath stripes = path([](QPainterPath &q) {
        // Eight stripes, from x = 139 to 265. They start below the sagging top edge, which is at y
        // = 279 in the middle, and stop short of the hem, so none sticks out of the sheet.
        for (int x = 139; x <= 265; x += 18) {
            q.moveTo(x, 290);
            q.lineTo(x - 3, 381);
        }
    });
    p.material(sheet, rgb(u"B5B6CC"));
    p.line(stripes, rgb(u"DAD8E6"), 1.3);
}

} // namespace df::motion
