#pragma once
// People in one room for the tests that run several rooms together: each a room on a clock of
// their own, with a simulated film, a relay with jitter and a link into the shared channel.

#include "room_fakes.h"
#include "watch/room/room_insides.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

#include <df_testkit/await_task.h>
#include <df_watch/skewed_clock.h>
#include <random>

namespace df::testing {

using df::watch::SkewedClock;

// One person: a room on a clock of their own, a simulated film and a relay with jitter.
struct Peer
{
    Peer(FakeClock &clock,
         LinkHub &hub,
         QString id,
         Millis skew,
         double rateError,
         unsigned seed,
         int relayJitter = 30)
        : skewed(clock, skew)
        , record(std::make_shared<QStringList>())
        , random(seed)
    {
        auto relayMade = std::make_unique<FakeRelay>(clock, record);
        auto linkMade = std::make_unique<FakeLink>(clock, record, &hub);
        auto playerMade = std::make_unique<SimulatedPlayer>(skewed, rateError);
        relay = relayMade.get();
        link = linkMade.get();
        player = playerMade.get();
        relay->jitter = [this, relayJitter] {
            return Millis(std::uniform_int_distribution<int>(0, relayJitter)(random));
        };
        WatchRoom::Parts parts;
        parts.call = std::make_unique<FakeCall>(clock, record);
        parts.link = std::move(linkMade);
        parts.me = std::move(id);
        parts.party = { "P1", "A", "joined", {} };
        parts.video = std::move(playerMade);
        parts.relay = std::move(relayMade);
        parts.clock = &skewed;
        room = std::make_unique<WatchRoom>(std::move(parts));
    }

    // Half the shortest round trip of the calibration, plus the millisecond the halving drops:
    // the most the server clock may be off.
    qint64 clockBound() const
    {
        return std::min_element(relay->trips.begin(), relay->trips.end())->count() / 2 + 1;
    }

    // The server clock's error against the true one, in ms.
    qint64 clockError(FakeClock &clock) const
    {
        return df::insideOf(*room).serverClock().now() - clock.now().toMSecsSinceEpoch();
    }

    SkewedClock skewed;
    Record record;
    std::mt19937 random;
    FakeRelay *relay = nullptr;
    FakeLink *link = nullptr;
    SimulatedPlayer *player = nullptr;
    std::unique_ptr<WatchRoom> room;
};

} // namespace df::testing
