/*
 * Fills the floating window with a row of faces and a row of call and film buttons. The
 * constructor builds the fixed frame once, and refresh() brings the faces and the play, microphone
 * and camera buttons up to date whenever the room or the app state changes. Presses go to the
 * room, or to the centre for the way back, and the view does not change its own state on a press:
 * it waits for the next change signal.
 */
#include "watch/watch_mini.h"

#include "state/app_state.h"
#include "watch/mini_face.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "widgets/theme_theatre.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_motion/kit/frame_clock.h>

namespace df {

WatchMini::WatchMini(
    WatchCenter &center, AppState &state, WatchRoom &room, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _center(center)
    , _state(state)
    , _room(room)
    , _frames(frames)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(6);
    auto *lights = new FairyLights(false, frames, this);
    lights->setFixedHeight(FairyLights::kHeight);
    column->addWidget(lights);
    // The row is stretched to the viewport while the faces fit, and scrolls sideways once they
    // need more width. Vertical scrolling has no bar.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    _faceRow = new QWidget;
    _faceRow->setAttribute(Qt::WA_TranslucentBackground);
    _faceLayout = new QHBoxLayout(_faceRow);
    _faceLayout->setContentsMargins(0, 0, 0, 0);
    _faceLayout->setSpacing(10);
    // One stretch on each side keeps the faces centred. refresh() inserts between them, so the
    // first must stay at index 0.
    _faceLayout->addStretch(1);
    _faceLayout->addStretch(1);
    scroll->setWidget(_faceRow);
    // The scroll area fills its widget's background, which a translucent widget never paints:
    // the row would count as opaque and show whatever was below it.
    _faceRow->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    _play = new MiniButton(this);
    buttons->addWidget(_play);
    for (const QString &emoji : kReactions) {
        auto *button = new MiniButton(this);
        // Reactions do not depend on the room's state, so they are set once here and refresh()
        // leaves them alone.
        button->set(
            emoji, QString(), [this, emoji] { _room.react(emoji); }, false);
        _reactions << button;
        buttons->addWidget(button);
    }
    _mic = new MiniButton(this);
    _cam = new MiniButton(this);
    _back = new MiniButton(this);
    _back->set(
        QStringLiteral("⤢"),
        QStringLiteral("Back to the room"),
        [this] { detach(_center.setFloating(false), QStringLiteral("watch: back to the room")); },
        false);
    buttons->addWidget(_mic);
    buttons->addWidget(_cam);
    buttons->addWidget(_back);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(&_room, &RoomReads::changed, this, &WatchMini::refresh);
    connect(&_state, &AppState::changed, this, &WatchMini::refresh);
    refresh();
}

void WatchMini::refresh()
{
    // The faces, kept per person and put in the room's order.
    const QStringList people = _room.people();
    // Faces are matched by id and reused, so a change in the room does not rebuild the widgets of
    // people who stay.
    QList<MiniFace *> now;
    for (const QString &id : people) {
        MiniFace *face = nullptr;
        for (MiniFace *kept : std::as_const(_faces))
            if (kept->id() == id)
                face = kept;
        if (!face)
            face = new MiniFace(_room, _state, id, _frames, _faceRow);
        now << face;
    }
    // Must run before _faces is replaced below, as the old list is the only record of who left.
    for (MiniFace *gone : std::as_const(_faces))
        if (!now.contains(gone))
            gone->deleteLater();
    // Each face is taken out and put back behind the leading stretch at index 0. Going from A, B,
    // C to C, A, B, the first step already gives C, A, B, and the next two put A and B back where
    // they were. A new face needs show(), since a child added to a visible parent starts hidden.
    for (int i = 0; i < now.size(); ++i) {
        _faceLayout->removeWidget(now[i]);
        _faceLayout->insertWidget(1 + i, now[i]);
        now[i]->show();
    }
    _faces = now;
    const QList<RoomReads::FloatingReaction> &reactions = _room.reactions();
    for (MiniFace *face : std::as_const(_faces)) {
        std::optional<QString> latest;
        // Later entries overwrite earlier ones, so a person's last reaction in the list wins; with
        // none, the face gets an empty optional.
        for (const RoomReads::FloatingReaction &each : reactions)
            if (each.from == face->id())
                latest = each.emoji;
        face->refresh(latest);
    }

    const bool playing = _room.playing();
    // Until the player is ready the button gets an empty function instead of an action.
    _play->set(playing ? QStringLiteral("⏸") : QStringLiteral("▶"),
               playing ? QStringLiteral("Pause for everyone") : QStringLiteral("Play for everyone"),
               _room.playerNow().ready ? std::function<void()>([this] {
                   detach(_room.togglePlay(), QStringLiteral("watch: play from the mini window"));
               })
                                       : std::function<void()>(),
               false);
    const RoomReads::Av own = _room.avOf(_room.me());
    // The handler keeps the microphone state that the button showed and asks for its opposite.
    // Each refresh replaces it along with the icon, so the two stay in step.
    _mic->set(
        own.mic ? QStringLiteral("🎙") : QStringLiteral("🔇"),
        own.mic ? QStringLiteral("Mute") : QStringLiteral("Unmute"),
        [this, on = own.mic] { detach(_room.setMic(!on), QStringLiteral("watch: microphone")); },
        !own.mic);
    _cam->set(
        own.cam ? QStringLiteral("📷") : QStringLiteral("🚫"),
        own.cam ? QStringLiteral("Camera off") : QStringLiteral("Camera on"),
        [this] { detach(theatre::switchCamera(this, _room), QStringLiteral("watch: camera")); },
        !own.cam);
}

void WatchMini::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theatreColors().faceNight);
}

} // namespace df
