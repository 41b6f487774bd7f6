/*
 * Strokes the friend views' glyphs on a 24-unit grid; friendIcon passes the drawing to drawnIcon
 * together with the colour and side asked for.
 */
#include "friend_glyphs.h"

#include "widgets/drawn_icon.h"

#include <QPainter>

namespace df {
namespace {

// Two heads and shoulders, the second behind the first.
void drawGroup(QPainter &p)
{
    p.drawEllipse(QPointF(9, 8.5), 3.2, 3.2);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 180
    // * 16 strokes the upper half of the ellipse.
    p.drawArc(QRectF(3, 14, 12, 10), 0, 180 * 16);
    p.drawEllipse(QPointF(16.5, 7.5), 2.6, 2.6);
    p.drawArc(QRectF(13.5, 12.5, 8.5, 8), 0, 150 * 16);
}

// On a 24-unit grid, the pen already in `colour`.
void drawGlyph(QPainter &p, FriendGlyph glyph)
{
    switch (glyph) {
    case FriendGlyph::check:
        p.drawPolyline(QPolygonF({ QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7) }));
        break;
    case FriendGlyph::group:
        drawGroup(p);
        break;
    case FriendGlyph::addGroup:
        p.save();
        // Shrinks the pair to make room for the plus: the second head's right edge, 19.1, lands at
        // 19.1 * 0.85 - 1.5 = 14.7, left of the plus, which starts at 16.
        p.translate(-1.5, 1);
        p.scale(0.85, 0.85);
        drawGroup(p);
        p.restore();
        p.drawLine(QPointF(19.5, 2.5), QPointF(19.5, 9.5));
        p.drawLine(QPointF(16, 6), QPointF(23, 6));
        break;
    }
}

} // namespace

QIcon friendIcon(FriendGlyph glyph, const QColor &colour, int side)
{
    return drawnIcon([glyph](QPainter &p) { drawGlyph(p, glyph); }, colour, side, 2);
}

} // namespace df
