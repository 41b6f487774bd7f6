/*
 * Builds the frame used for a settings section: heading labels stacked above an empty layout that
 * the caller fills through body(). The subtitle label exists from the start and is shown or hidden
 * as the text is set, so the order of the widgets never changes.
 */
#include "settings_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace df {
namespace {

struct CardStyle
{
    int padding = 20;
    int titlePixels = 16;
    int subtitlePixels = 12;
    int headingGap = 2;
    int bodyGap = 12;
};

} // namespace

QLabel *plainText(const QString &text, int pixels, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

SettingsCard::SettingsCard(const QString &title, QWidget *parent)
    : QFrame(parent)
{
    const CardStyle style;
    setProperty("variant", QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    column->setSpacing(style.headingGap);
    _title = plainText(title, style.titlePixels, this);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    // An empty title hides its label, so it leaves no blank line above the contents.
    _title->setVisible(!title.isEmpty());
    column->addWidget(_title);
    _subtitle = plainText(QString(), style.subtitlePixels, this);
    _subtitle->setProperty("variant", QStringLiteral("muted"));
    _subtitle->hide();
    column->addWidget(_subtitle);
    column->addSpacing(style.bodyGap);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body);
}

QString SettingsCard::title() const
{
    return _title->text();
}

void SettingsCard::setSubtitle(const std::optional<QString> &subtitle)
{
    // An empty string and no value differ: the first keeps a blank subtitle line, the second hides
    // it.
    _subtitle->setText(subtitle.value_or(QString()));
    _subtitle->setVisible(subtitle.has_value());
}

std::optional<QString> SettingsCard::subtitle() const
{
    // isHidden reflects the label's own flag. isVisible would also be false while the card or one
    // of its parents is not on screen, and a subtitle that was set would be reported as none.
    if (_subtitle->isHidden())
        return std::nullopt;
    return _subtitle->text();
}

} // namespace df
