/*
 * Paints a ring with a turning arc at the widget's centre; the turn asks for a repaint as it
 * moves, and showing or hiding the widget starts or stops it.
 */
#include "starting_view.h"

#include "widgets/theme_colors.h"

#include <QPainter>

namespace df {
namespace {

struct SpinnerStyle
{
    qreal diameter = 40;
    qreal stroke = 4;
    int spanDegrees = 100;
    Millis turn { 1000 };
};

} // namespace

StartingView::StartingView(kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _turn(frames, SpinnerStyle {}.turn, [this] { update(); })
{
    // Without this a child widget paints no background of its own, and the palette's window colour
    // would have no effect.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ThemeColors {}.cream);
    setPalette(p);
}

void StartingView::paintEvent(QPaintEvent *)
{
    const SpinnerStyle style;
    const ThemeColors colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center();
    const QRectF box(centre.x() - style.diameter / 2,
                     centre.y() - style.diameter / 2,
                     style.diameter,
                     style.diameter);
    painter.setPen(QPen(colors.lavender, style.stroke));
    painter.drawEllipse(box);
    painter.setPen(QPen(colors.plum, style.stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. At 0 degrees the
    // start is 1440, twelve o'clock; at 90 it is 0. The negative span runs clockwise.
    const int start = 90 * 16 - int(_turn.degrees() * 16);
    painter.drawArc(box, start, -style.spanDegrees * 16);
}

void StartingView::showEvent(QShowEvent *)
{
    _turn.setRunning(true);
}

void StartingView::hideEvent(QHideEvent *)
{
    _turn.setRunning(false);
}

} // namespace df
