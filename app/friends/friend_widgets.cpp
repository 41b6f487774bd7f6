/*
 * Builds the labels and the round badge the friend views share. A section heading is a pixelLabel
 * with its font adjusted afterwards, and the badge paints the group glyph over its disc.
 */
#include "friend_widgets.h"

#include "friends/friend_glyphs.h"

#include <QLabel>
#include <QPainter>

namespace df {

QLabel *
pixelLabel(const QString &text, int pixels, TextTone tone, QWidget *parent, QFont::Weight weight)
{
    return tonedLabel(text, tone, pixels, parent, weight);
}

QLabel *
sectionHeading(const QString &text, int pixels, TextTone tone, double spacing, QWidget *parent)
{
    QLabel *label = pixelLabel(text, pixels, tone, parent, QFont::Bold);
    // Starts from the label's own font, so the size and weight pixelLabel gave it stay.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
    return label;
}

CircleBadge::CircleBadge(int side, int iconSide, QColor ink, QColor ground, QWidget *parent)
    : QWidget(parent)
    , _iconSide(iconSide)
    , _ink(ink)
    , _ground(ground)
{
    setFixedSize(side, side);
}

void CircleBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_ground);
    p.drawEllipse(QRectF(rect()));
    // Centres the icon by splitting the space left over: a badge of 28 with an icon of 16 puts it
    // at 6, 6.
    const QRect icon((width() - _iconSide) / 2, (height() - _iconSide) / 2, _iconSide, _iconSide);
    friendIcon(FriendGlyph::group, _ink, _iconSide).paint(&p, icon);
}

} // namespace df
