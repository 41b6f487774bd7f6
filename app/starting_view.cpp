#include "starting_view.h"

#include "theme_colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace df {
namespace {

struct SpinnerStyle
{
    qreal diameter = 40;
    qreal stroke = 4;
    int spanDegrees = 100;
    int turnMs = 1000;
};

} // namespace

StartingView::StartingView(QWidget *parent)
    : QWidget(parent)
    , _turn(new QVariantAnimation(this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgba(theme::kCream));
    setPalette(p);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(SpinnerStyle {}.turnMs);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void StartingView::paintEvent(QPaintEvent *)
{
    const SpinnerStyle style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center();
    const QRectF box(centre.x() - style.diameter / 2,
                     centre.y() - style.diameter / 2,
                     style.diameter,
                     style.diameter);
    QPen track(QColor::fromRgba(theme::kLavender), style.stroke);
    painter.setPen(track);
    painter.drawEllipse(box);
    QPen arc(QColor::fromRgba(theme::kPlum), style.stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    const int start = 90 * 16 - int(_turn->currentValue().toDouble() * 16);
    painter.drawArc(box, start, -style.spanDegrees * 16);
}

void StartingView::showEvent(QShowEvent *)
{
    _turn->start();
}

void StartingView::hideEvent(QHideEvent *)
{
    _turn->stop();
}

} // namespace df
