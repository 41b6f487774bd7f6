#pragma once
// What a watch view reads of an open room, and the two signals it listens to: changed() when
// something here has changed, ticked() once a second for the moving position and countdown. Views
// hold this, not the room, so they reach neither its engine, its call nor its players.

#include "watch/room/room_call.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <df_api/relay_models.h>
#include <df_core/clock.h>
#include <df_watch/room_records.h>
#include <optional>

class QWidget;

namespace df {

class RoomReads : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct Av
    {
        bool cam = false;
        bool mic = true;
        bool screen = false;
        bool operator==(const Av &) const = default;
    };

    struct FloatingReaction
    {
        int id = 0;
        QString from;
        QString emoji;
        bool operator==(const FloatingReaction &) const = default;
    };

    virtual watch::RoomStatus status() const = 0;
    virtual const std::optional<QString> &error() const = 0;
    virtual const api::WatchParty &party() const = 0;
    virtual const QString &me() const = 0;
    virtual const QList<FloatingReaction> &reactions() const = 0;
    // A friend chose a file: the user picks a copy before the room plays here.
    virtual bool needsCopy() const = 0;
    // The picked copy's length differs from the chosen film's by more than 5 s.
    virtual bool lengthMismatch() const = 0;
    // The browser film is lowered while friends talk.
    virtual bool ducked() const = 0;
    virtual const std::optional<watch::WatchMedia> &media() const = 0;
    virtual const std::optional<watch::Playback> &playback() const = 0;
    virtual bool playing() const = 0;
    virtual Millis position() const = 0;
    virtual std::optional<Millis> duration() const = 0;
    virtual Millis countdownLeft() const = 0;
    // The user first, then the others by how long they have been here.
    virtual QStringList people() const = 0;
    // The friend who shares a screen, when one does.
    virtual std::optional<QString> sharer() const = 0;
    virtual Av avOf(const QString &id) const = 0;
    bool alone() const { return people().size() == 1; }

    // How the player that follows the room now stands.
    struct PlayerNow
    {
        bool ready = false;
        bool loading = false;
        std::optional<QString> error;
        bool operator==(const PlayerNow &) const = default;
    };
    virtual PlayerNow playerNow() const = 0;
    // The room can play films in the user's browser (desktop), and the extension is connected.
    virtual bool hasBrowser() const = 0;
    virtual bool browserConnected() const = 0;
    // The in-app player's picture, placed by whoever shows it; null where there is none.
    virtual QWidget *filmView() const = 0;
    // The call's pictures: a person's camera (the user's own mirrored), a friend's shared screen,
    // how the link to a friend stands, and whether their sound fails to come over a link that is
    // up though their microphone is on.
    virtual std::optional<CallView> cameraOf(const QString &id) const = 0;
    virtual std::optional<CallView> screenOf(const QString &id) const = 0;
    virtual watch::CallLink linkTo(const QString &id) const = 0;
    virtual bool soundMissing(const QString &id) const = 0;

Q_SIGNALS:
    void changed();
    // Once a second while the room is open: the position and the countdown may have moved.
    void ticked();
};

} // namespace df
