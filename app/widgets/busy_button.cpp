#include "busy_button.h"

#include <QPainter>
#include <QVariantAnimation>

namespace df {
namespace {

struct RingStyle
{
    int size = 18;
    qreal stroke = 2;
    int spanDegrees = 270;
};

} // namespace

BusyButton::BusyButton(QWidget *parent)
    : QPushButton(parent)
    , _turn(new QVariantAnimation(this))
{
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(900);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyButton::setLabel(const QString &label)
{
    _label = label;
    if (!_busy)
        setText(label);
}

void BusyButton::setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : _label);
    if (busy)
        _turn->start();
    else
        _turn->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!_busy)
        return;
    const RingStyle style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, style.stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(width() / 2.0 - style.size / 2.0 + style.stroke / 2,
                      height() / 2.0 - style.size / 2.0 + style.stroke / 2,
                      style.size - style.stroke,
                      style.size - style.stroke);
    const int start = -int(_turn->currentValue().toDouble() * 16);
    painter.drawArc(ring, start, style.spanDegrees * 16);
}

} // namespace df
