#pragma once
// One entered room made of the room's fakes on the fake clock, for the watch views' tests: the
// fakes stay reachable, and peers' messages can be handed to the room as the channel would.

#include "room_fakes.h"
#include "watch/room/watch_room.h"

#include <df_testkit/testkit.h>

namespace df::testing {

struct ViewRoom
{
    explicit ViewRoom(FakeClock &clock,
                      QString me = QStringLiteral("A"),
                      bool withBrowser = false,
                      api::WatchParty party
                      = { QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("joined"), {} },
                      LinkHub *hub = nullptr)
        : clock(clock)
    {
        auto relayMade = std::make_unique<FakeRelay>(clock, record);
        auto callMade = std::make_unique<FakeCall>(clock, record);
        auto linkMade = std::make_unique<FakeLink>(clock, record, hub);
        auto videoMade = std::make_unique<FakeVideo>(clock, record);
        relay = relayMade.get();
        call = callMade.get();
        link = linkMade.get();
        video = videoMade.get();
        WatchRoom::Parts parts;
        if (withBrowser) {
            auto browserMade = std::make_unique<FakeBrowser>(clock, record);
            browser = browserMade.get();
            parts.browser = std::move(browserMade);
        }
        parts.call = std::move(callMade);
        parts.link = std::move(linkMade);
        parts.me = me;
        parts.party = std::move(party);
        parts.video = std::move(videoMade);
        parts.relay = std::move(relayMade);
        parts.clock = &clock;
        room = std::make_unique<WatchRoom>(std::move(parts));
    }

    void enter(bool camera = false)
    {
        runOn(clock, room->enter(camera));
        ASSERT_EQ(room->status(), watch::RoomStatus::live);
    }

    // A peer's message as the channel hands it over.
    void deliver(Json message)
    {
        message["type"] = "broadcast";
        message["event"] = "m";
        link->handlers().message(message);
        settle();
    }

    FakeClock &clock;
    Record record = std::make_shared<QStringList>();
    FakeRelay *relay = nullptr;
    FakeCall *call = nullptr;
    FakeLink *link = nullptr;
    FakeVideo *video = nullptr;
    FakeBrowser *browser = nullptr;
    std::unique_ptr<WatchRoom> room;
};

} // namespace df::testing
