// The still scene's drawing operations: each builds its path and paint afresh and leaves the
// canvas as it found it.

#include <QPainter>
#include <cmath>
#include <df_scenes/draw.h>
#include <numbers>

namespace df::scenes {

QPainterPath D::oval(double x, double y, double width, double height)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    return path;
}

void D::flat(const QPainterPath &path, const QColor &colour) const
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.fillPath(path, colour);
    canvas.restore();
}

// Lays the colour with flat(), then a white highlight at alpha 26 of 255 over the top 32% of the
// path's bounding box: a shape 100 high is lightened in its top 32.
void D::material(const QPainterPath &path, const QColor &colour) const
{
    flat(path, colour);
    const QRectF bounds = path.boundingRect();
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps a clip already set on the canvas; replacing it would let the highlight
    // spill outside that clip.
    canvas.setClipPath(path, Qt::IntersectClip);
    canvas.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 0.32 * bounds.height()),
                    QColor(255, 255, 255, 0x1A));
    canvas.restore();
}

void D::star(const QColor &colour, double x, double y, double r) const
{
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        // Angles run clockwise from straight up in steps of 36 degrees, with tips on even k and
        // notches on odd k: k = 0 is the top tip at (x, y - r), k = 5 the bottom notch at (x, y +
        // 0.43r).
        const double a = k * std::numbers::pi / 5;
        const double rho = k % 2 == 0 ? r : 0.43 * r;
        const QPointF vertex(x + rho * std::sin(a), y - rho * std::cos(a));
        if (k == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    flat(path, colour);
}

void D::heart(const QColor &colour, double x, double y, double size) const
{
    // A heart of no size would need a singular transform.
    if (!(size > 0))
        return;
    canvas.save();
    canvas.translate(x, y);
    // The outline sits on a 40-unit grid with its origin at (x, y), not its middle: at size 80 the
    // bottom point (20, 36) lands at (x + 40, y + 72).
    canvas.scale(size / 40, size / 40);
    QPainterPath path;
    path.moveTo(20, 36);
    path.cubicTo(-16, 14, 3, -9, 20, 5);
    path.cubicTo(37, -9, 56, 14, 20, 36);
    path.closeSubpath();
    material(path, colour);
    canvas.restore();
}

} // namespace df::scenes
