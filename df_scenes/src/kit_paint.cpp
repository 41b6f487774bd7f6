// Paint helpers and scenery shared by every scene.

#include <QPainter>
#include <QRadialGradient>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

void fill(QPainter &canvas, const QPainterPath &path, const QColor &colour)
{
    canvas.fillPath(path, colour);
}

void glow(QPainter &canvas, const QColor &colour, double x, double y, double r)
{
    const double radius = 1.6 * r;
    if (!(radius > 0) || !(colour.alphaF() > 0))
        return;
    QRadialGradient light(QPointF(x, y), radius);
    QColor mid = colour;
    mid.setAlphaF(colour.alphaF() * 0.45f);
    QColor clear = colour;
    clear.setAlphaF(0);
    light.setColorAt(0, colour);
    light.setColorAt(0.4, mid);
    light.setColorAt(1, clear);
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_Plus);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(light);
    canvas.drawEllipse(QPointF(x, y), radius, radius);
    canvas.restore();
}

} // namespace df::scenes
