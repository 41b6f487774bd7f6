#include "update_settings_card.h"

#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_updater/updater.h>

namespace df {
namespace {

struct UpdateCardStyle
{
    int notesPixels = ThemeType {}.updateNotes;
    int statusPixels = ThemeType {}.updateStatus;
    int gap = 10;
};

QPushButton *cardButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

void setLabel(QPushButton *button, const QString &label)
{
    button->setText(label);
    button->setAccessibleName(label);
}

} // namespace

UpdateSettingsCard::UpdateSettingsCard(Updater &updates, QWidget *parent)
    : QWidget(parent)
    , _updates(updates)
{
    const UpdateCardStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.gap);
    _notes = plainText(QString(), style.notesPixels, this);
    column->addWidget(_notes);
    _install = cardButton(this);
    column->addWidget(_install, 0, Qt::AlignLeft);
    _check = cardButton(this);
    _check->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(_check, 0, Qt::AlignLeft);
    _status = mutedText(QString(), style.statusPixels, this);
    column->addWidget(_status);

    connect(_install, &QPushButton::clicked, this, [this] {
        detach(_updates.install(), QStringLiteral("About page: install update"));
    });
    connect(_check, &QPushButton::clicked, this, [this] {
        detach(_updates.check(false), QStringLiteral("About page: update check"));
    });
    connect(&_updates, &Updater::changed, this, &UpdateSettingsCard::refresh);
    refresh();
}

QString UpdateSettingsCard::status() const
{
    return _status->text();
}

void UpdateSettingsCard::refresh()
{
    const Updater &updater = _updates;
    const std::optional<Release> &available = updater.available();
    const QString notes = available ? available->notes() : QString();
    _notes->setText(notes);
    _notes->setVisible(!notes.isEmpty());
    if (available)
        setLabel(_install, QStringLiteral("Update to ") + available->version());
    _install->setVisible(available.has_value());
    _install->setEnabled(!updater.busy());
    setLabel(_check, updater.busy() ? kWait : kCheck);
    _check->setEnabled(!updater.busy());
    _status->setText(updater.message());
    _status->setVisible(!updater.message().isEmpty());
}

} // namespace df
