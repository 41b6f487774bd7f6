/*
 * Draws a checkable button as a track with a round thumb, read from the checked state at each
 * paint. Toggling is left to QAbstractButton. The focus handler only records how focus arrived,
 * and the paint uses that to decide on the ring.
 */
#include "switch_button.h"

#include "widgets/theme_colors.h"

#include <QFocusEvent>
#include <QPainter>

namespace df {
namespace {

struct SwitchStyle
{
    int width = 52;
    int height = 32;
    int thumbInset = 4;
    int border = 2;
};

} // namespace

SwitchButton::SwitchButton(QColor onColour, double scale, QWidget *parent)
    : QAbstractButton(parent)
    , _on(onColour)
    , _scale(scale)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    const SwitchStyle style;
    return { qRound(style.width * _scale), qRound(style.height * _scale) };
}

void SwitchButton::focusInEvent(QFocusEvent *event)
{
    _focusShown
        = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const SwitchStyle style;
    const ThemeColors colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel in on each side: at scale 1 the track is 50 by 30 with a radius of 15, and the
    // outer half of its 2 pixel outline still fits.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(sizeHint())).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(_on);
    } else {
        p.setPen(QPen(colors.outline, style.border * _scale));
        p.setBrush(colors.lavender);
    }
    p.drawRoundedRect(track, radius, radius);
    const double inset = style.thumbInset * _scale;
    // At scale 1 the thumb is 30 - 2 * 4 = 22 across when on and 15 when off.
    const double thumb = isChecked() ? track.height() - 2 * inset : track.height() / 2;
    // One radius in from the track's end, so the thumb shares its centre with the round cap: at
    // scale 1, x is 36 when on and 16 when off.
    const QPointF centre(isChecked() ? track.right() - radius : track.left() + radius,
                         track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? colors.onPlum : colors.outline);
    p.drawEllipse(centre, thumb / 2, thumb / 2);
    if (hasFocus() && _focusShown) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colors.plum, 1, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

} // namespace df
