/*
 * Draws a navigation button: an icon above a label, both in one tone, with a rounded fill behind
 * them while selected. The selection is a flag that only setSelected() changes, so the owner has
 * to update it; a click alone does not. paintEvent centres icon and label as one block, then gives
 * drawIcon a painter already moved to the icon's corner and set to the tone.
 */
#include "nav_button.h"

#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace df {
namespace {

struct NavButtonStyle
{
    int iconSide = 20;
    int labelPixels = ThemeType {}.navLabel;
    int height = 56;
    int radius = ThemeShapes {}.navRadius;
    double fillOpacity = 0.6;
    double stroke = 1.6;
    int gap = 4;
};

// The icons in a 20 × 20 box, drawn with the current pen.
void drawIcon(QPainter &p, NavButton::Icon icon)
{
    switch (icon) {
    case NavButton::Icon::chats: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2, 3, 16, 11.5), 4, 4);
        QPainterPath tail;
        // The tail starts at y 14, just inside the bubble, whose lower edge is at 14.5. The union
        // is therefore one outline with no line between the two shapes.
        tail.moveTo(6, 14);
        tail.lineTo(5, 18);
        tail.lineTo(10, 14);
        p.drawPath(bubble.united(tail));
        break;
    }
    case NavButton::Icon::fennet: {
        p.save();
        // The caller sets no brush, so the filled shapes borrow the pen's colour. It has to be
        // read before the next line replaces the pen.
        p.setBrush(p.pen().color());
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(6, 10, 8, 7));
        for (const QPointF toe :
             { QPointF(4, 8), QPointF(8, 4.5), QPointF(12, 4.5), QPointF(16, 8) })
            p.drawEllipse(toe, 1.9, 2.3);
        p.restore();
        break;
    }
    case NavButton::Icon::watch:
        p.drawRoundedRect(QRectF(4, 6, 12, 6), 2, 2);
        p.drawRoundedRect(QRectF(2, 9, 16, 6), 2, 2);
        p.drawLine(QPointF(4, 15), QPointF(4, 17));
        p.drawLine(QPointF(16, 15), QPointF(16, 17));
        break;
    case NavButton::Icon::studio: {
        p.save();
        // The brush is drawn upright around the origin and then turned by 45 degrees about the
        // centre of the box. Its point at (0, 9) lands near (3.6, 16.4), at the lower left.
        p.translate(10, 10);
        p.rotate(45);
        p.drawRoundedRect(QRectF(-1.8, -9, 3.6, 10), 1.5, 1.5);
        QPainterPath tip;
        tip.moveTo(-2.6, 2);
        tip.quadTo(-3, 8, 0, 9);
        tip.quadTo(3, 8, 2.6, 2);
        tip.closeSubpath();
        p.drawPath(tip);
        p.restore();
        break;
    }
    case NavButton::Icon::settings: {
        QPainterPath gear;
        const QPointF c(10, 10);
        for (int i = 0; i < 16; ++i) {
            const double angle = i * M_PI / 8;
            // Sixteen corners, 22.5 degrees apart, go in pairs between radius 8 and 6, which gives
            // four teeth. Corners 0 and 1 are outer, 2 and 3 inner, and 4 starts the next tooth at
            // (10, 18).
            const double r = (i % 4 < 2) ? 8 : 6;
            const QPointF at = c + QPointF(r * qCos(angle), r * qSin(angle));
            i == 0 ? gear.moveTo(at) : gear.lineTo(at);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(c, 2.5, 2.5);
        break;
    }
    }
}

} // namespace

NavButton::NavButton(Icon icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Buttons in a row share its width, while the height stays at that of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavButton::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    update();
}

QSize NavButton::sizeHint() const
{
    const NavButtonStyle style;
    return { 48, style.height };
}

void NavButton::paintEvent(QPaintEvent *)
{
    const NavButtonStyle style;
    const ThemeColors colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_selected) {
        QColor fill = colors.lavender;
        fill.setAlphaF(style.fillOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), style.radius, style.radius);
    }
    const QColor tone = _selected ? colors.plum : colors.muted;
    QFont font = this->font();
    font.setPixelSize(style.labelPixels);
    font.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics metrics(font);
    // With a text height of 14 the block is 20 + 4 + 14 = 38. In a button 56 high it starts at 9,
    // and the label at 33.
    const int block = style.iconSide + style.gap + metrics.height();
    const int top = (height() - block) / 2;

    // The move to the icon's corner is undone after drawing, because the label's rectangle is in
    // widget coordinates.
    p.save();
    p.translate((width() - style.iconSide) / 2.0, top);
    p.setPen(QPen(tone, style.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawIcon(p, _icon);
    p.restore();

    p.setFont(font);
    p.setPen(tone);
    const QRect label(0, top + style.iconSide + style.gap, width(), metrics.height());
    p.drawText(label,
               Qt::AlignHCenter | Qt::AlignVCenter,
               metrics.elidedText(text(), Qt::ElideRight, width() - 2));
}

} // namespace df
