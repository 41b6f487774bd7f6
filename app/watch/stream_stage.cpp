#include "watch/stream_stage.h"

#include "watch/watch_room.h"
#include "widgets/plain_label.h"

#include <QVBoxLayout>

namespace df {

StreamStage::StreamStage(WatchRoom &room, AppState &state, WatchCenter &center, QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _title(plainLabel(QString(), this))
{
    Q_UNUSED(state);
    Q_UNUSED(center);
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    _title->setAlignment(Qt::AlignHCenter);
    _title->setStyleSheet(QStringLiteral("QLabel { background: #fdf8fc; color: #3a2440; "
                                         "border-radius: 22px; padding: 18px; font-size: 17px; "
                                         "font-weight: 700; }"));
    column->addWidget(_title);
    column->addStretch();
    connect(&_room, &RoomReads::changed, this, &StreamStage::refresh);
    refresh();
}

void StreamStage::refresh()
{
    const std::optional<watch::WatchMedia> &media = _room.media();
    _title->setText(media ? QStringLiteral("“%1”").arg(media->title) : QString());
}

} // namespace df
