/*
 * Draws a named glyph as line work on a 24-unit grid and turns it into an icon. glyphIcon() wraps
 * draw() in a callback and hands it to drawnIcon() with the colour and size, so the shapes here
 * hold coordinates only. deviceGlyph() just picks a value, which a caller then passes to
 * glyphIcon().
 */
#include "glyphs.h"

#include "widgets/drawn_icon.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>

namespace df {
namespace {

// Drawn on a 24-unit grid, scaled to the size asked for.
void draw(QPainter &p, Glyph glyph)
{
    // There is no default case: a value without a case of its own draws nothing, so a new Glyph
    // needs its shape added here.
    switch (glyph) {
    case Glyph::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // Arc angles are sixteenths of a degree, counterclockwise from three o'clock. The box's
        // middle is at 3.5 + 12 / 2 = 9.5, so the half turn ends at 9.5 on both sides, where the
        // two short lines carry it down to the body at 10.5.
        p.drawArc(QRectF(8, 3.5, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 9.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9.5), QPointF(16, 10.5));
        p.drawPoint(QPointF(12, 15.5));
        break;
    case Glyph::openLock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // From 20 to 180 degrees: the left end meets the line down to the body, and the right end
        // stops in the air, which makes the lock look open.
        p.drawArc(QRectF(8, 3.5, 8, 10), 20 * 16, 160 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawPoint(QPointF(12, 15.5));
        break;
    case Glyph::devices:
        p.drawRoundedRect(QRectF(2.5, 5, 13, 10), 1.5, 1.5);
        p.drawLine(QPointF(6, 18.5), QPointF(12, 18.5));
        p.drawLine(QPointF(9, 15), QPointF(9, 18.5));
        p.drawRoundedRect(QRectF(16, 8, 6, 12), 1.5, 1.5);
        break;
    case Glyph::key:
        p.drawEllipse(QRectF(3, 8.5, 7, 7));
        p.drawLine(QPointF(10, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(15, 12), QPointF(15, 14.5));
        break;
    case Glyph::copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        // The sheet behind is left open where the front one covers it: both ends of the line stop
        // on the front sheet's edges, at its top and its left.
        p.drawPolyline(QPolygonF({ QPointF(15.5, 8.5),
                                   QPointF(15.5, 3.5),
                                   QPointF(3.5, 3.5),
                                   QPointF(3.5, 15.5),
                                   QPointF(8.5, 15.5) }));
        break;
    case Glyph::monitor:
        p.drawRoundedRect(QRectF(2.5, 3.5, 19, 13), 1.5, 1.5);
        p.drawLine(QPointF(12, 16.5), QPointF(12, 20.5));
        p.drawLine(QPointF(7.5, 20.5), QPointF(16.5, 20.5));
        break;
    case Glyph::laptop:
        p.drawRoundedRect(QRectF(4.5, 5.5, 15, 10), 1.5, 1.5);
        p.drawLine(QPointF(1.5, 19), QPointF(22.5, 19));
        break;
    case Glyph::person:
        p.drawEllipse(QRectF(8, 3.5, 8, 8));
        p.drawArc(QRectF(4, 14, 16, 14), 0, 180 * 16);
        break;
    case Glyph::personWithGear:
        p.drawEllipse(QRectF(5, 3.5, 8, 8));
        // Starts at 30 degrees and not at 0, so the right shoulder stops short and leaves room for
        // the gear.
        p.drawArc(QRectF(1.5, 14, 15, 14), 30 * 16, 150 * 16);
        p.drawEllipse(QRectF(16, 14.5, 4, 4));
        for (int spoke = 0; spoke < 6; ++spoke) {
            const QLineF ray = QLineF::fromPolar(4, spoke * 60).translated(18, 16.5);
            // A ray is 4 long from the gear's centre, and the part drawn starts at 0.62 of it,
            // about 2.5 out, clear of the ring of radius 2.
            p.drawLine(QLineF(ray.pointAt(0.62), ray.p2()));
        }
        break;
    // The braces give `hook` a scope of its own; without them the later cases would jump past its
    // construction, which does not compile.
    case Glyph::help: {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        QPainterPath hook;
        hook.moveTo(9.2, 9.5);
        hook.cubicTo(9.2, 5.8, 15, 5.8, 15, 9.3);
        hook.cubicTo(15, 11.6, 12, 11.8, 12, 14);
        p.drawPath(hook);
        p.drawPoint(QPointF(12, 17.3));
        break;
    }
    case Glyph::playCircle:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawPolygon(QPolygonF({ QPointF(10, 8), QPointF(16, 12), QPointF(10, 16) }));
        break;
    case Glyph::chevronDown:
        p.drawPolyline(QPolygonF({ QPointF(6, 9), QPointF(12, 15), QPointF(18, 9) }));
        break;
    case Glyph::chevronUp:
        p.drawPolyline(QPolygonF({ QPointF(6, 15), QPointF(12, 9), QPointF(18, 15) }));
        break;
    case Glyph::chevronLeft:
        p.drawPolyline(QPolygonF({ QPointF(15, 6), QPointF(9, 12), QPointF(15, 18) }));
        break;
    case Glyph::chevronRight:
        p.drawPolyline(QPolygonF({ QPointF(9, 6), QPointF(15, 12), QPointF(9, 18) }));
        break;
    }
}

} // namespace

QIcon glyphIcon(Glyph glyph, const QColor &color, int size)
{
    return drawnIcon([glyph](QPainter &p) { draw(p, glyph); }, color, size, 1.8);
}

Glyph deviceGlyph(const QString &platform)
{
    // The match is exact and minds case: "linux" gives the monitor, while "Linux" or an empty name
    // gives the laptop.
    return platform == QLatin1String("windows") || platform == QLatin1String("linux")
        ? Glyph::monitor
        : Glyph::laptop;
}

} // namespace df
