#pragma once
// One person of a mesh test: a room on a shared fake channel, with the mesh call on a scripted
// stack, all on the fake clock.

#include "fake_webrtc_stack.h"
#include "room_fakes.h"
#include "watch/room/watch_room.h"
#include "watch/room/webrtc_call.h"

#include <df_testkit/testkit.h>

namespace df::testing {

struct Person
{
    Person(FakeClock &clock, LinkHub &hub, const QString &id)
        : record(std::make_shared<QStringList>())
    {
        stack->label = id;
        auto callMade = std::make_unique<WebRtcCall>(id, stack, clock);
        auto linkMade = std::make_unique<FakeLink>(clock, record, &hub);
        call = callMade.get();
        link = linkMade.get();
        WatchRoom::Parts parts;
        parts.call = std::move(callMade);
        parts.link = std::move(linkMade);
        parts.me = id;
        parts.party = { "P1", "A", "joined", {} };
        parts.video = std::make_unique<FakeVideo>(clock, record);
        parts.relay = std::make_unique<FakeRelay>(clock, record);
        parts.clock = &clock;
        room = std::make_unique<WatchRoom>(std::move(parts));
    }

    // The "rtc" objects this person sent, as "kind to".
    QStringList signalled() const
    {
        QStringList out;
        for (const Json &message : link->sent) {
            if (message.value("t", "") == "rtc" && message["d"].value("k", "") != "ice")
                out.append(QString::fromStdString(message["d"].value("k", "") + " "
                                                  + message.value("to", "")));
        }
        return out;
    }

    Record record;
    std::shared_ptr<FakeStack> stack = std::make_shared<FakeStack>();
    WebRtcCall *call = nullptr;
    FakeLink *link = nullptr;
    std::unique_ptr<WatchRoom> room;
};

inline void run(FakeClock &clock, Millis duration)
{
    for (Millis t { 0 }; t < duration; t += Millis(10)) {
        clock.advance(Millis(10));
        settle();
    }
}

} // namespace df::testing
