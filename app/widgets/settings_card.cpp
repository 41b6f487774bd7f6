/*
 * Builds the card as one vertical column: title, subtitle, a spacer of fixed height, then a nested
 * layout for the contents. The labels hold the state themselves: the getters read their text, and
 * their hidden flags decide whether the spacer shows. A change to either heading line therefore
 * ends in placeGap().
 */
#include "settings_card.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace df {
namespace {

struct CardStyle
{
    int titlePixels = ThemeType {}.cardTitle;
    int subtitlePixels = ThemeType {}.small;
    int subtitleGap = 2; // between the title and the subtitle under it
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

QLabel *mutedText(const QString &text, int pixels, QWidget *parent)
{
    QLabel *label = plainText(text, pixels, parent);
    label->setProperty("variant", QStringLiteral("muted"));
    return label;
}

SettingsCard::SettingsCard(const QString &title, QWidget *parent)
    : SettingsCard(title, std::nullopt, parent)
{ }

SettingsCard::SettingsCard(const QString &title,
                           const std::optional<QString> &subtitle,
                           QWidget *parent)
    : QFrame(parent)
{
    const CardStyle style;
    setProperty("variant", QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // No automatic spacing, so the distances in the heading come only from the subtitle's top
    // margin and the spacer, and a hidden line leaves no space behind.
    column->setSpacing(0);
    _title = plainText(title, style.titlePixels, this);
    QFont bold = _title->font();
    bold.setWeight(QFont::Bold);
    _title->setFont(bold);
    _title->setVisible(!title.isEmpty());
    column->addWidget(_title);
    _subtitle = mutedText(QString(), style.subtitlePixels, this);
    if (!title.isEmpty())
        _subtitle->setContentsMargins(0, style.subtitleGap, 0, 0);
    column->addWidget(_subtitle);
    _gap = new QWidget(this);
    _gap->setFixedHeight(kHeadingGap);
    column->addWidget(_gap);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body);
    // A card given more height than it needs keeps its contents at the top.
    column->addStretch(1);
    // Comes last because it ends in placeGap(), which reads both labels and the spacer.
    setSubtitle(subtitle);
}

QString SettingsCard::title() const
{
    return _title->text();
}

void SettingsCard::setTitle(const QString &title)
{
    if (title == _title->text())
        return;
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    placeGap();
}

void SettingsCard::setSubtitle(const std::optional<QString> &subtitle)
{
    _subtitle->setText(subtitle.value_or(QString()));
    // A subtitle that is present but empty still shows its line, and subtitle() returns it as an
    // empty string, not as nullopt.
    _subtitle->setVisible(subtitle.has_value());
    placeGap();
}

std::optional<QString> SettingsCard::subtitle() const
{
    if (_subtitle->isHidden())
        return std::nullopt;
    return _subtitle->text();
}

void SettingsCard::placeGap()
{
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the card is not yet on screen.
    _gap->setVisible(!_title->isHidden() || !_subtitle->isHidden());
}

} // namespace df
