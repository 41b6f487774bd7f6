#include "update_settings_card.h"

#include "settings/settings_card.h"
#include "updates/updater.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct UpdateCardStyle
{
    int statusPixels = 13;
    int gap = 10;
};

} // namespace

UpdateSettingsCard::UpdateSettingsCard(Updater &updater, QWidget *parent)
    : QWidget(parent)
    , _updater(updater)
{
    const UpdateCardStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.gap);
    _status = mutedText(QString(), style.statusPixels, this);
    column->addWidget(_status);
    _check = new QPushButton(kCheck, this);
    _check->setProperty("variant", QStringLiteral("outlined"));
    _check->setAccessibleName(kCheck);
    _check->setCursor(Qt::PointingHandCursor);
    _check->setAutoDefault(false);
    column->addWidget(_check, 0, Qt::AlignLeft);
    connect(_check, &QPushButton::clicked, this, [this] {
        if (!_checking)
            detach(check(), QStringLiteral("Looking for updates"));
    });
    connect(&_updater, &Updater::changed, this, &UpdateSettingsCard::refresh);
    refresh();
}

QString UpdateSettingsCard::status() const
{
    return _status->text();
}

QCoro::Task<> UpdateSettingsCard::check()
{
    QPointer<UpdateSettingsCard> self(this);
    _checking = true;
    refresh();
    QCoro::Task<> looking = _updater.check(false);
    co_await std::move(looking);
    if (!self)
        co_return;
    _checking = false;
    refresh();
}

void UpdateSettingsCard::refresh()
{
    const std::optional<QString> available = _updater.available();
    const QString status = available ? QStringLiteral("Version %1 is available.").arg(*available)
                                     : QStringLiteral("You have the newest version we know of.");
    if (_status->text() != status)
        _status->setText(status);
    _check->setEnabled(!_checking);
}

} // namespace df
