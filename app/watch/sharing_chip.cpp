/*
 * Builds a one-row label with an optional button, and a variant whose button ends the room's
 * screen share.
 */
#include "watch/sharing_chip.h"

#include "watch/room/watch_room.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <df_core/async.h>

namespace df {

Chip::Chip(const QString &text,
           std::optional<QString> actionLabel,
           std::function<void()> action,
           QWidget *parent,
           ChipStyle style)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("sharingChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(
        style.left, style.inner, actionLabel ? style.inner : style.inner, style.inner);
    row->setSpacing(style.gap);
    _text = new QLabel(text, this);
    // Plain text shows markup characters as they are; QLabel would otherwise guess whether to read
    // them as rich text.
    _text->setTextFormat(Qt::PlainText);
    _text->setProperty("variant", QStringLiteral("sharingText"));
    row->addWidget(_text);
    if (actionLabel) {
        _button = new QPushButton(*actionLabel, this);
        _button->setProperty("variant", QStringLiteral("rose"));
        // The callback is copied into the connection, and tested because calling an empty
        // std::function throws.
        connect(_button, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        row->addWidget(_button);
    }
    // Maximum keeps the chip from growing past its size hint, so it stays as wide as its content.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString Chip::text() const
{
    return _text->text();
}

SharingChip::SharingChip(WatchRoom &room, QWidget *parent)
    : Chip(
        QStringLiteral("You are sharing your screen"),
        QStringLiteral("Stop"),
        [room = QPointer<WatchRoom>(&room)] {
            // The weak pointer turns a click after the room is gone into nothing; detach is used
            // because a click handler cannot await.
            if (room)
                detach(room->stopSharing(), QStringLiteral("watch: stopping the share"));
        },
        parent)
{ }

} // namespace df
