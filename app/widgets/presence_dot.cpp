/*
 * Paints a filled circle with a border, its fill chosen by the online state; a change of state
 * repaints it.
 */
#include "widgets/presence_dot.h"

#include "widgets/theme_colors.h"

#include <QPainter>
#include <QPen>

namespace df {

PresenceDot::PresenceDot(bool online, QWidget *parent)
    : QWidget(parent)
    , _online(online)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void PresenceDot::setOnline(bool online)
{
    if (online == _online)
        return;
    _online = online;
    update();
}

QSize PresenceDot::sizeHint() const
{
    return { int(kSide), int(kSide) };
}

void PresenceDot::paintEvent(QPaintEvent *)
{
    const ThemeColors colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the 9 × 9 circle, so the dot never grows past its box.
    painter.setPen(QPen(colors.white, kBorder));
    painter.setBrush(_online ? colors.online : colors.lineGrey);
    // A pen straddles the line it draws: the circle starts at 0.75 and is 7.5 across, so the
    // stroke's outer edge runs from 0 to 9.
    const double inset = kBorder / 2;
    painter.drawEllipse(QRectF(inset, inset, kSide - kBorder, kSide - kBorder));
}

} // namespace df
