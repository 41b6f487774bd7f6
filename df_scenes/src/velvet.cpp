// The velvet curtain shared by the stage scenes.

#include "velvet.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <df_motion/kit/pixels.h>

namespace df::scenes {

namespace {

// The curtain as shapes: the plain colour, then each fold's stripe, all cut to the rectangle.
void velvetShapes(
    QPainter &canvas, const QRectF &rect, const QColor &colour, double folds, double sway)
{
    canvas.save();
    canvas.setClipRect(rect, Qt::IntersectClip);
    QPainterPath plain;
    plain.addRect(rect);
    canvas.fillPath(plain, colour);
    const double fw = rect.width() / folds;
    if (std::isfinite(folds) && folds > 0 && std::isfinite(sway) && fw > 0) {
        for (int n = 0; n < folds; ++n) {
            const double x0 = rect.left() + n * fw + (n % 2 ? -sway : sway);
            QLinearGradient fold(x0, 0, x0 + fw, 0);
            fold.setColorAt(0, QColor::fromRgba(0x38000000));
            fold.setColorAt(0.35, QColor::fromRgba(0x00000000));
            fold.setColorAt(0.6, QColor::fromRgba(0x22FFFFFF));
            fold.setColorAt(1, QColor::fromRgba(0x30000000));
            QPainterPath stripe;
            stripe.addRect(QRectF(QPointF(x0, rect.top()), QPointF(x0 + fw, rect.bottom())));
            canvas.fillPath(stripe, fold);
        }
    }
    canvas.restore();
}

// One device row of the curtain as it would lie at row `y`, on its own.
QImage velvetRow(const QPainter &canvas,
                 const QRect &reach,
                 int y,
                 const QRectF &rect,
                 const QColor &colour,
                 double folds,
                 double sway)
{
    QImage row(reach.width(), 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    QPainter painter(&row);
    painter.setRenderHints(canvas.renderHints());
    painter.setTransform(canvas.deviceTransform() * QTransform::fromTranslate(-reach.left(), -y));
    velvetShapes(painter, rect, colour, folds, sway);
    return row;
}

} // namespace

void velvet(QPainter &canvas, const QRectF &rect, const QColor &colour, double folds, double sway)
{
    if (!rect.isValid() || !std::isfinite(rect.left()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.top()) || !std::isfinite(rect.bottom()))
        return;
    // Upright on an image, every row between the first and the last is the same (the folds
    // shade across only): those rows are drawn once and laid on row by row. Qt's fill of the
    // whole curtain, fold after fold, cost as much as the rest of a stage scene.
    QImage *image = kit::paintedImage(canvas);
    const QTransform device = canvas.deviceTransform();
    const QRect reach = image ? device.mapRect(rect).toAlignedRect() & image->rect() : QRect();
    if (!image || device.type() > QTransform::TxScale || canvas.opacity() < 1
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver || reach.height() < 3) {
        velvetShapes(canvas, rect, colour, folds, sway);
        return;
    }
    const QImage first = velvetRow(canvas, reach, reach.top(), rect, colour, folds, sway);
    const QImage inner = velvetRow(canvas, reach, reach.top() + 1, rect, colour, folds, sway);
    const QImage last = velvetRow(canvas, reach, reach.bottom(), rect, colour, folds, sway);
    canvas.save();
    canvas.resetTransform();
    canvas.setTransform(canvas.deviceTransform().inverted());
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(QPointF(reach.left(), reach.top()), first);
    for (int y = reach.top() + 1; y < reach.bottom(); ++y)
        canvas.drawImage(QPointF(reach.left(), y), inner);
    canvas.drawImage(QPointF(reach.left(), reach.bottom()), last);
    canvas.restore();
}

} // namespace df::scenes
