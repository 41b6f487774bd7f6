/*
 * Builds the outlines and lines that several figures have in common. All but segment() keep their
 * path in a function-local static, made on the first call and handed out by const reference, so a
 * caller that needs a variant must work on a copy. Paths that are never closed, such as the thin
 * tail and the scarf's ridge, are lines to stroke rather than areas to fill.
 */
#include "character/figure_shapes.h"

#include "df_motion/character/painter.h"

namespace df::motion::shapes {

// Mirrored about x = 200: matching left and right points add up to 400, as 103 and 297 do. Moving
// one means moving its partner.
const QPainterPath &head()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(200, 99);
        q.cubicTo(261, 97, 296, 131, 297, 182);
        q.cubicTo(302, 227, 263, 253, 200, 252);
        q.cubicTo(137, 253, 98, 227, 103, 182);
        q.cubicTo(104, 131, 139, 97, 200, 99);
        q.closeSubpath();
    });
    return p;
}

const QPainterPath &nose()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(190, 196);
        q.quadTo(200, 191, 210, 196);
        q.quadTo(210, 205, 200, 208);
        q.quadTo(190, 205, 190, 196);
        q.closeSubpath();
    });
    return p;
}

// Closing the path adds the straight base from (88, 151) back to (40, 125).
const QPainterPath &pointyEar()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(40, 125);
        q.cubicTo(56, 74, 85, 46, 101, 47);
        q.cubicTo(112, 74, 105, 126, 88, 151);
        q.closeSubpath();
    });
    return p;
}

const QPainterPath &pointyEarInner()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(62, 119);
        q.quadTo(79, 77, 92, 68);
        q.quadTo(101, 106, 87, 132);
        q.closeSubpath();
    });
    return p;
}

const QPainterPath &whiskers(int side)
{
    static const auto build = [](int s) {
        return path([s](QPainterPath &q) {
            for (int k = 0; k < 3; ++k) {
                // On the right the three start 7 apart at x = 263 and end 12 apart at x = 319, so
                // they fan out; s = -1 mirrors those ends to 137 and 81.
                q.moveTo(200 + 63 * s, 204 + 7 * k);
                q.quadTo(200 + 93 * s, 197 + 11 * k, 200 + 119 * s, 198 + 12 * k);
            }
        });
    };
    static const QPainterPath left = build(-1), right = build(1);
    // Zero counts as right.
    return side < 0 ? left : right;
}

const QPainterPath &thinTail()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(151, 361);
        q.cubicTo(92, 380, 67, 331, 85, 288);
    });
    return p;
}

// Starts at (85, 288), where thinTail() ends; move both points together or a gap opens.
const QPainterPath &thinTailTip()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(85, 288);
        q.quadTo(81, 278, 84, 270);
    });
    return p;
}

const QPainterPath &bushyTail()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(155, 360);
        q.cubicTo(54, 391, 42, 312, 70, 229);
        q.cubicTo(103, 241, 89, 293, 140, 291);
        q.cubicTo(191, 294, 189, 343, 155, 360);
        q.closeSubpath();
    });
    return p;
}

const QPainterPath &bushyTailTip()
{
    // The tail above a zig-zag line from its outer edge at (60, 299) to (111, 304); the polygon
    // reaches past the tail's edges, which trim it.
    static const QPainterPath p = [] {
        QPainterPath cut;
        cut.moveTo(20, 200);
        cut.lineTo(20, 299);
        cut.lineTo(60, 299);
        cut.lineTo(74, 285);
        cut.lineTo(78, 309);
        cut.lineTo(92, 287);
        cut.lineTo(111, 304);
        cut.lineTo(121, 284);
        cut.lineTo(121, 200);
        cut.closeSubpath();
        // Cutting from bushyTail() itself keeps the tip's outer edge on the tail's edge if that
        // outline changes; the zig-zag's end points would still need moving by hand.
        return bushyTail().intersected(cut);
    }();
    return p;
}

QPainterPath segment(QPointF a, QPointF b)
{
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

const QPainterPath &scarfBand()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(131, 242);
        q.quadTo(200, 263, 269, 241);
        q.quadTo(280, 257, 266, 270);
        q.quadTo(200, 291, 132, 268);
        q.quadTo(121, 257, 131, 242);
        q.closeSubpath();
    });
    return p;
}

// Lies inside scarfBand(): halfway along, the ridge is near y = 267 and the band's edges are near
// 252 and 280.
const QPainterPath &scarfRidge()
{
    static const QPainterPath p = path([](QPainterPath &q) {
        q.moveTo(138, 258);
        q.quadTo(198, 277, 260, 257);
    });
    return p;
}

} // namespace df::motion::shapes
