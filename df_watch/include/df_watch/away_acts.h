#pragma once
// The person's own acts on the film made while the room's link is out, or in the moments before
// it was found out, when they may have reached nobody. The last one is kept with the record it
// made and carried out again once the link is back, numbered above everything seen by then: a
// record made before it must not win merely because it reached the others first, while one made
// after it wins as usual. A seek alone keeps its position and takes whether the room plays from
// the newest older record heard meanwhile. An act kept while the link stays out past kTellAfter
// is told the person as not shared yet. Times are the room's server clock in ms.

#include <df_core/clock.h>
#include <df_watch/room_records.h>
#include <optional>

namespace df::watch {

class AwayActs
{
public:
    // Acts this long before the link was found out may not have reached anyone. The realtime
    // link finds a dead service within a few seconds of a send.
    static constexpr Millis kUnsure { 10'000 };
    // An act kept this long while the link stays out is told the person as not shared yet.
    static constexpr Millis kTellAfter { 20'000 };
    // Once back, a seek alone waits this long to hear whether the room plays meanwhile.
    static constexpr Millis kSeekSettle { 1'500 };
    // After it is carried out, an act is still kept this long against older records that arrive
    // late (others coming back later, or their own acts from the time out).
    static constexpr Millis kGuard { 30'000 };

    // Every act of the person, with the record it made at server time `now`.
    void made(OwnAct act, const Playback &record, qint64 now);
    void setOut(bool out, qint64 now);
    bool isOut() const { return _out; }

    // Another member's record outranked the one held. False when an act kept here was made
    // after it: the record is not taken, and due() carries the act out again above it.
    bool takes(const Playback &record, qint64 now);
    // The record to carry out now (its number and author the engine's), or none.
    std::optional<Playback> due(qint64 now);
    // The act kept out past kTellAfter, once.
    std::optional<OwnAct> overdue(qint64 now);

private:
    enum class Phase { out, waiting, carried };
    struct Kept
    {
        OwnAct act = OwnAct::play;
        // A play or pause among the acts kept: the record's playing is the person's choice.
        bool choseRunning = false;
        Playback record;
        qint64 madeAt = 0;
        bool told = false;
        // The newest record of another made before the act, heard since.
        std::optional<Playback> older;
        Phase phase = Phase::out;
        // Waiting: when it is due. Carried: when it is no longer kept.
        qint64 until = 0;
    };
    static void add(std::optional<Kept> &slot, OwnAct act, const Playback &record, qint64 now);

    std::optional<Kept> _kept;
    // The acts made while the link seemed whole, within kUnsure of each other.
    std::optional<Kept> _recent;
    bool _out = false;
};

} // namespace df::watch
