/*
 * Draws small glyphs as vector shapes and wraps them as icons. chatIcon() passes drawnIcon() a
 * painting callback, which holds its own copies of the glyph and colour and calls drawGlyph(). The
 * shapes use fixed grid coordinates, so the requested side does not enter them.
 */
#include "chat_icons.h"

#include "widgets/drawn_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace df {

namespace {

// On a 24-unit grid, the pen already in `colour`.
void drawGlyph(QPainter &p, ChatGlyph glyph, const QColor &colour)
{
    switch (glyph) {
    case ChatGlyph::clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({ QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14) }));
        break;
    case ChatGlyph::eye: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        // A quadratic curve goes only halfway to its control point: the lids peak at y 7 and 17,
        // not 2 and 22.
        eye.quadTo(12, 2, 21.5, 12);
        eye.quadTo(12, 22, 2.5, 12);
        p.drawPath(eye);
        // Set after the outline is drawn, so that only the pupil is filled.
        p.setBrush(colour);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        break;
    }
    case ChatGlyph::pinOutline:
    case ChatGlyph::pinFilled: {
        QPainterPath head;
        head.moveTo(8, 3.5);
        head.lineTo(16, 3.5);
        head.lineTo(15, 10);
        head.lineTo(18, 14);
        head.lineTo(6, 14);
        head.lineTo(9, 10);
        head.closeSubpath();
        // Both pins share one path; the outline keeps the brush the painter came with.
        if (glyph == ChatGlyph::pinFilled)
            p.setBrush(colour);
        p.drawPath(head);
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    }
    case ChatGlyph::dots:
        // Without a pen the dots keep their radius of 2, as a stroke would widen them.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const double y : { 5.5, 12.0, 18.5 })
            p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case ChatGlyph::cross:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    }
}

} // namespace

QIcon chatIcon(ChatGlyph glyph, const QColor &colour, int side)
{
    return drawnIcon(
        [glyph, colour](QPainter &p) { drawGlyph(p, glyph, colour); }, colour, side, 2);
}

} // namespace df
