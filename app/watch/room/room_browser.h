#pragma once
// The film in the user's browser, reached through the browser extension: a player the room can
// attach, plus what the extension reports and the user's own actions in the browser tab.

#include "watch/room/tab_action.h"

#include <QString>
#include <df_watch/room_player.h>
#include <optional>

namespace df {

class RoomBrowser : public watch::RoomPlayer
{
    Q_OBJECT
public:
    using RoomPlayer::RoomPlayer;
    Kind kind() const override { return Kind::browser; }

    // The extension holds a connection.
    virtual bool connected() const = 0;
    // The tab reports a playable film.
    virtual bool hasFilm() const = 0;
    virtual std::optional<QString> url() const = 0;
    virtual std::optional<QString> title() const = 0;
    // Sets the browser film's volume level, 0 to 1.
    virtual void duck(double level) = 0;

Q_SIGNALS:
    // The user played, paused or sought in the tab; `position` is where the film then was.
    void userAction(df::TabAction action, df::Millis position);
};

} // namespace df
