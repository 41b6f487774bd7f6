#include "watch/watch_layer.h"

#include "state/app_state.h"
#include "watch/theatre_rules.h"
#include "watch/watch_center.h"
#include "watch/watch_room.h"
#include "watch/watch_screen.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <df_core/async.h>
#include <df_motion/kit/frame_clock.h>

namespace df {

WatchLayer::WatchLayer(WatchCenter &center, AppState &state, QWidget *parent)
    : QWidget(parent)
    , _center(center)
    , _state(state)
    , _invite(new QWidget(this))
    , _inviteLine(plainLabel(QString(), _invite, false))
    , _join(new QPushButton(QStringLiteral("Join"), _invite))
    , _later(new QPushButton(QStringLiteral("Not now"), _invite))
    , _toast(new QPushButton(this))
{
    _invite->setObjectName(QStringLiteral("inviteRow"));
    _invite->setAttribute(Qt::WA_StyledBackground);
    _invite->setStyleSheet(QStringLiteral(
        "QWidget#inviteRow { background: white; border: 1px solid #e6dbe8; border-radius: 16px; }"
        "QLabel { color: #3a2440; font-weight: 700; font-size: 14px; }"));
    auto *row = new QHBoxLayout(_invite);
    row->setContentsMargins(14, 10, 10, 10);
    row->addWidget(new QLabel(QStringLiteral("🍿"), _invite));
    row->addWidget(_inviteLine, 1);
    row->addWidget(_join);
    row->addWidget(_later);
    _toast->setStyleSheet(QStringLiteral("QPushButton { background: rgba(30, 20, 36, 230); color: "
                                         "white; border: none; border-radius: 12px; padding: "
                                         "8px 14px; font-size: 12px; }"));
    connect(_toast, &QPushButton::clicked, this, [this] { _center.clearError(); });
    connect(_join, &QPushButton::clicked, this, [this] {
        const QList<api::WatchParty> invites = _center.invites();
        if (!invites.isEmpty())
            detach(_center.accept(invites.first()), QStringLiteral("watch: join"));
    });
    connect(_later, &QPushButton::clicked, this, [this] {
        const QList<api::WatchParty> invites = _center.invites();
        if (!invites.isEmpty())
            detach(_center.decline(invites.first()), QStringLiteral("watch: not now"));
    });
    connect(&_center, &WatchCenter::changed, this, &WatchLayer::refresh);
    connect(&_state, &AppState::changed, this, &WatchLayer::refresh);
    refresh();
}

WatchScreen *WatchLayer::screen() const
{
    return _screen;
}

QString WatchLayer::inviteText() const
{
    return _invite->isHidden() ? QString() : _inviteLine->text();
}

QString WatchLayer::toastText() const
{
    return _toast->isHidden() ? QString() : _toast->accessibleName();
}

void WatchLayer::refresh()
{
    WatchRoom *room = _center.room();
    const bool theatre = room && !_center.floating();
    // Each new room gets a theatre of its own.
    if (_screen && (!theatre || _screenRoom != room)) {
        // Gone from sight at once; deleted once whatever in it asked for this has returned.
        _screen->hide();
        _screen->deleteLater();
        _screen = nullptr;
        _screenRoom = nullptr;
    }
    if (theatre && !_screen) {
        _screen = new WatchScreen(_center, _state, *room, _still, kit::FrameClock::instance(), this);
        _screenRoom = room;
        // The theatre reads the room while it paints: it goes with the room at the latest.
        connect(room, &QObject::destroyed, _screen, &QObject::deleteLater);
        _screen->setGeometry(rect());
        _screen->show();
    }
    const QList<api::WatchParty> invites = room ? QList<api::WatchParty>() : _center.invites();
    _invite->setVisible(!invites.isEmpty());
    if (!invites.isEmpty()) {
        const QString host = theatre::nameOf(_state, invites.first().host);
        _inviteLine->setText(host + QStringLiteral(" invites you"));
        _join->setEnabled(!_center.busy());
    }
    const std::optional<QString> &error = _center.error();
    _toast->setVisible(error.has_value());
    if (error) {
        const QString text = QStringLiteral("🍿 ") + *error;
        _toast->setText(text);
        _toast->setAccessibleName(text);
    }
    place();
}

void WatchLayer::place()
{
    if (_screen)
        _screen->setGeometry(rect());
    QRegion takes;
    if (_screen)
        takes = QRegion(rect());
    if (!_invite->isHidden()) {
        const QSize hint = _invite->sizeHint();
        const int w = std::min(std::max(hint.width(), 340), width() - 40);
        _invite->setGeometry(20, height() - 20 - hint.height(), w, hint.height());
        _invite->raise();
        takes += _invite->geometry();
    }
    if (!_toast->isHidden()) {
        _toast->adjustSize();
        const int w = std::min(_toast->width(), 420);
        _toast->setGeometry((width() - w) / 2, 16, w, _toast->height());
        _toast->raise();
        takes += _toast->geometry();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, takes.isEmpty());
    if (takes.isEmpty())
        clearMask();
    else
        setMask(takes);
}

void WatchLayer::resizeEvent(QResizeEvent *)
{
    place();
}

} // namespace df
