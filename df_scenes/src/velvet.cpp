// The velvet curtain shared by the stage scenes.

#include "velvet.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace df::scenes {

void velvet(QPainter &canvas, const QRectF &rect, const QColor &colour, double folds, double sway)
{
    if (!rect.isValid() || !std::isfinite(rect.left()) || !std::isfinite(rect.right())
        || !std::isfinite(rect.top()) || !std::isfinite(rect.bottom()))
        return;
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

} // namespace df::scenes
