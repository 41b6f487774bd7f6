/*
 * Draws an open arc whose start angle comes from a frame-driven turn; each step of the turn asks
 * for a repaint.
 */
#include "wait_ring.h"

#include <QPainter>

namespace df {
namespace {

constexpr Millis kTurn { 900 };
constexpr int kSpanDegrees = 270;

} // namespace

WaitRing::WaitRing(const Look &look, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _look(look)
    , _turn(frames, kTurn, [this] { update(); })
{
    setFixedSize(look.side, look.side);
}

void WaitRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_look.colour, _look.stroke, Qt::SolidLine, Qt::RoundCap));
    // The pen is centred on its path: a stroke of 2 needs an inset of 1 to stay unclipped.
    const qreal inset = _look.stroke / 2;
    // Qt counts sixteenths of a degree counter-clockwise, so the minus turns the ring clockwise:
    // 90 degrees starts at -1440.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                    -int(_turn.degrees() * 16),
                    kSpanDegrees * 16);
}

void WaitRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _turn.setRunning(true);
}

void WaitRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _turn.setRunning(false);
}

} // namespace df
