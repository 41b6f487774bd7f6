/*
 * Paints one chat glyph into a transparent pixmap and returns it as a QIcon. Shapes use the
 * coordinates of a 24 by 24 grid, and the scale set before the switch fits them to the asked size.
 * The cases start from one round-ended pen and no fill, and change either where they need to.
 */
#include "chat_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace df {

QIcon chatIcon(ChatGlyph glyph, const QColor &colour, int side)
{
    // Drawn at twice the size for sharp edges on high-density screens; on a 24-unit grid.
    QPixmap pixmap(side * 2, side * 2);
    // Set before the painter opens, so that it works in logical units: a side of 12 gives 24 real
    // pixels and a scale of 0.5.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 24.0, side / 24.0);
    QPen pen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ChatGlyph::clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({ QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14) }));
        break;
    case ChatGlyph::eye: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.quadTo(12, 2, 21.5, 12);
        eye.quadTo(12, 22, 2.5, 12);
        p.drawPath(eye);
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
        if (glyph == ChatGlyph::pinFilled)
            p.setBrush(colour);
        p.drawPath(head);
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    }
    case ChatGlyph::dots:
        // Without a pen the dots keep their radius of 2; the 2-unit outline would make it 3.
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
    return QIcon(pixmap);
}

} // namespace df
