#pragma once
// What lies beneath a room's reads for views: its engine, call, server clock and players, and the
// bookkeeping behind people() and avOf(). For tests and the test programs; views read the room.

#include "watch/room/watch_room.h"

namespace df {

class RoomInsides
{
public:
    explicit RoomInsides(const WatchRoom &room)
        : _room(room)
    { }

    watch::WatchSync &sync() const { return *_room._sync; }
    RoomCall &call() const { return *_room._call; }
    RoomLink &link() const { return *_room._link; }
    const watch::ServerClock &serverClock() const { return _room._clock; }
    watch::RoomPlayer &player() const { return _room.player(); }
    watch::RoomPlayer *attached() const { return _room._attached; }
    // Where the film itself stands while it follows the room (a paused room reads where it
    // stopped), else the room's position.
    Millis filmPosition() const
    {
        const watch::RoomPlayer *film = _room.following();
        return film ? film->position() : _room.position();
    }
    const std::optional<QString> &loaded() const { return _room._loaded; }
    const QMap<QString, qint64> &present() const { return _room._present; }
    const QMap<QString, WatchRoom::Av> &av() const { return _room._av; }

private:
    const WatchRoom &_room;
};

inline RoomInsides insideOf(const WatchRoom &room)
{
    return RoomInsides(room);
}

} // namespace df
