#include "watch/countdown_stage.h"

#include "watch/theatre_rules.h"
#include "watch/watch_room.h"
#include "widgets/plain_label.h"

#include <QVBoxLayout>

namespace df {

CountdownStage::CountdownStage(WatchRoom &room, bool still, QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _title(plainLabel(QString(), this))
    , _clock(plainLabel(QString(), this, false))
{
    Q_UNUSED(still);
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    for (QLabel *label : { _title, _clock }) {
        label->setAlignment(Qt::AlignHCenter);
        label->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 18px; "
                                            "font-weight: 700; }"));
        column->addWidget(label);
    }
    column->addStretch();
    connect(&_room, &RoomReads::changed, this, &CountdownStage::refresh);
    connect(&_room, &RoomReads::ticked, this, &CountdownStage::refresh);
    refresh();
}

void CountdownStage::refresh()
{
    const std::optional<watch::WatchMedia> &media = _room.media();
    _title->setText(media ? QStringLiteral("“%1”").arg(media->title) : QString());
    _clock->setText(theatre::clockText(_room.position()));
}

} // namespace df
