/*
 * Lays out the texts and a switch, and turns a click on either into a request to the owner. Both
 * paths meet in ask(), which passes on the opposite of the stored value and stores nothing. After
 * construction only setValue() changes that value, moving the switch with it, so a request the
 * owner ignores leaves the row as it was.
 */
#include "switch_row.h"

#include "widgets/settings_card.h"
#include "widgets/switch_button.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace df {
namespace {

struct SwitchRowStyle
{
    int titlePixels = ThemeType {}.rowTitle;
    int subtitlePixels = ThemeType {}.small;
    int gap = 12; // between the texts and the switch
    int lineGap = 2;
};

} // namespace

SwitchRow::SwitchRow(const QString &title,
                     const std::optional<QString> &subtitle,
                     bool value,
                     OnChanged onChanged,
                     QWidget *parent)
    : QWidget(parent)
    , _value(value)
    , _onChanged(std::move(onChanged))
{
    const SwitchRowStyle style;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style.gap);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(style.lineGap);
    _title = plainText(title, style.titlePixels, this);
    texts->addWidget(_title);
    if (subtitle) {
        QLabel *line = mutedText(*subtitle, style.subtitlePixels, this);
        texts->addWidget(line);
    }
    // The texts take the spare width, which keeps the switch at the far end.
    row->addLayout(texts, 1);
    _switch = new SwitchButton(ThemeColors {}.plum, 1, this);
    _switch->setAccessibleName(title);
    _switch->setChecked(value);
    _switch->setEnabled(bool(_onChanged));
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    if (_onChanged)
        setCursor(Qt::PointingHandCursor);
    // The button flips itself on a press; put it back at once, the owner decides.
    connect(_switch, &SwitchButton::clicked, this, [this] {
        // Done before ask(), since the callback may call setValue() at once and that result must
        // stand. setChecked() does not emit clicked(), so this does not run again.
        _switch->setChecked(_value);
        ask();
    });
}

QString SwitchRow::title() const
{
    return _title->text();
}

void SwitchRow::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    _switch->setChecked(value);
}

void SwitchRow::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    event->setAccepted(event->button() == Qt::LeftButton && _onChanged);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The whole row answers, as a list row does.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ask();
}

// While the stored value is false this asks for true, and a second press before the owner answers
// asks for true again.
void SwitchRow::ask()
{
    if (_onChanged)
        _onChanged(!_value);
}

} // namespace df
