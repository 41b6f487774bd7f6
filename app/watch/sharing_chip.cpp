#include "watch/sharing_chip.h"

#include "watch/room/watch_room.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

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
    const ThemeColors colors;
    QColor page = colors.cream;
    page.setAlpha(style.pageAlpha);
    setObjectName(QStringLiteral("chip"));
    setStyleSheet(QStringLiteral("#chip { background: %1; border-radius: %2px; }")
                      .arg(cssColor(page))
                      .arg(style.radius));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(
        style.left, style.inner, actionLabel ? style.inner : style.inner, style.inner);
    row->setSpacing(style.gap);
    _text = new QLabel(text, this);
    _text->setTextFormat(Qt::PlainText);
    _text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                             .arg(colors.ink.name())
                             .arg(style.textPixels));
    row->addWidget(_text);
    if (actionLabel) {
        _button = new QPushButton(*actionLabel, this);
        _button->setProperty("variant", QStringLiteral("rose"));
        _button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px;"
                           " padding: 3px 12px; }")
                .arg(colors.rose.name()));
        connect(_button, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        row->addWidget(_button);
    }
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
            if (room)
                detach(room->stopSharing(), QStringLiteral("watch: stopping the share"));
        },
        parent)
{ }

} // namespace df
