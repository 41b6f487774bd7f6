/*
 * Builds labels with markup turned off; a tone becomes a "variant" property for the style sheet to
 * match, and plain sets none.
 */
#include "widgets/plain_label.h"

namespace df {

QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QLabel *
tonedLabel(const QString &text, TextTone tone, int pixels, QWidget *parent, QFont::Weight weight)
{
    auto *label = plainLabel(text, parent, false);
    QFont font = label->font();
    // A font takes only a pixel size above zero, so 0 or less leaves the label's own size.
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    switch (tone) {
    case TextTone::plain:
        break;
    case TextTone::muted:
        label->setProperty("variant", QStringLiteral("muted"));
        break;
    case TextTone::error:
        label->setProperty("variant", QStringLiteral("errorLine"));
        break;
    case TextTone::accent:
        label->setProperty("variant", QStringLiteral("accent"));
        break;
    }
    return label;
}

} // namespace df
