/*
 * Paints one line of text cut to the widget's current width, while asking the layout for the width
 * of the whole. Measuring, cutting and painting each look up the nearest pictures anew.
 */
#include "elided_label.h"

#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/plain_tip.h"

#include <QPainter>
#include <cmath>

namespace df {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    setToolTip(plainToolTip(text));
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &colour)
{
    _colour = colour;
    update();
}

QString ElidedLabel::shownText() const
{
    return elidedEmojiText(EmojiScope::of(this), _text, font(), width());
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up with a pixel to spare: 40.2 asks for 42, so rounding does not cut a text given
    // its hint.
    return { int(std::ceil(EmojiScope::of(this).advanceOf(_text, font()))) + 1,
             fontMetrics().height() };
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(_colour.value_or(palette().color(foregroundRole())));
    // An unchanged cut text keeps its document between paints.
    _shown.setText(shownText());
    if (!_shown.draw(EmojiScope::of(this), p, rect(), Qt::AlignLeft | Qt::AlignVCenter))
        paintAgainLater(this);
}

} // namespace df
