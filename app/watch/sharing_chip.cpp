#include "watch/sharing_chip.h"

#include "watch/watch_room.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <df_core/async.h>

namespace df {

SharingChip::SharingChip(WatchRoom &room, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("df--SharingChip { background: rgba(253, 248, 252, 240); "
                                 "border-radius: 18px; } QLabel { color: #3a2440; "
                                 "font-weight: 600; font-size: 12px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(8);
    row->addWidget(new QLabel(kText, this));
    auto *stop = new QPushButton(QStringLiteral("Stop"), this);
    stop->setStyleSheet(QStringLiteral("QPushButton { background: #b4485c; color: white; border: "
                                       "none; border-radius: 12px; padding: 4px 12px; }"));
    row->addWidget(stop);
    WatchRoom *shared = &room;
    connect(stop, &QPushButton::clicked, this, [shared] {
        detach(shared->stopSharing(), QStringLiteral("watch: stop sharing"));
    });
}

} // namespace df
