/*
 * A push button that trades its label for an arc drawn over its own face while busy. The turn asks
 * for a repaint as it runs, and paintEvent() reads its angle. setBusy() and the show and hide
 * events together decide whether it runs.
 */
#include "busy_button.h"

#include "widgets/theme_colors.h"

#include <QPainter>

namespace df {
namespace {

struct RingStyle
{
    int size = 18;
    qreal stroke = 2;
    int spanDegrees = 270;
    Millis turn { 900 };
};

} // namespace

BusyButton::BusyButton(kit::FrameClock &frames, QWidget *parent)
    : QPushButton(parent)
    , _turn(frames, RingStyle {}.turn, [this] { update(); })
{ }

void BusyButton::setLabel(const QString &label)
{
    // A label given while busy waits here until setBusy(false) shows it.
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
    // When set busy while hidden, the turn starts in showEvent() instead.
    _turn.setRunning(busy && isVisible());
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
    painter.setPen(QPen(ThemeColors {}.onPlum, style.stroke, Qt::SolidLine, Qt::RoundCap));
    // Inset by half the stroke: a 16-pixel path with a 2-pixel pen fills exactly 18.
    const QRectF ring(width() / 2.0 - style.size / 2.0 + style.stroke / 2,
                      height() / 2.0 - style.size / 2.0 + style.stroke / 2,
                      style.size - style.stroke,
                      style.size - style.stroke);
    // Arcs count in sixteenths of a degree, anticlockwise, so the minus turns the ring clockwise:
    // 90 degrees gives -1440.
    const int start = -int(_turn.degrees() * 16);
    painter.drawArc(ring, start, style.spanDegrees * 16);
}

void BusyButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    _turn.setRunning(_busy);
}

void BusyButton::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    _turn.setRunning(false);
}

} // namespace df
