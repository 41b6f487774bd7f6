// Three rooms on one channel, each with the mesh call on a scripted stack: the room's presence
// and messages carry the signalling, so every pair ends with one connection on each side that
// the smaller id offered, candidates cross through the room, and a person leaving is forgotten.

#include "fake_webrtc_stack.h"
#include "room_fakes.h"
#include "watch/room/watch_room.h"
#include "watch/room/webrtc_call.h"

#include <df_testkit/testkit.h>

using namespace df;
using namespace df::testing;
using watch::CallLink;
using watch::RoomStatus;

namespace {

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

void run(FakeClock &clock, Millis duration)
{
    for (Millis t { 0 }; t < duration; t += Millis(10)) {
        clock.advance(Millis(10));
        settle();
    }
}

TEST(RoomMesh, EveryPairConnectsOnceThroughTheRoomAndALeaverIsForgotten)
{
    FakeClock clock;
    LinkHub hub(clock, Millis(40), Millis(30), 7);
    std::map<QString, std::unique_ptr<Person>> people;
    for (const QString id : { "B", "C", "A" }) {
        people[id] = std::make_unique<Person>(clock, hub, id);
        auto entering = start(people[id]->room->enter(false));
        for (int step = 0; step < 1000 && !entering->done; ++step) {
            clock.advance(Millis(1));
            settle();
        }
        ASSERT_EQ(people[id]->room->status(), RoomStatus::live) << id.toStdString();
    }
    run(clock, Millis(2000));
    Person &a = *people["A"];
    Person &b = *people["B"];
    Person &c = *people["C"];

    EXPECT_EQ(a.signalled(), (QStringList { "offer B", "offer C" }));
    EXPECT_EQ(b.signalled(), (QStringList { "offer C", "answer A" }));
    EXPECT_EQ(c.signalled(), (QStringList { "answer B", "answer A" }));
    for (Person *p : { &a, &b, &c }) {
        EXPECT_EQ(p->stack->connections.size(), 2);
        EXPECT_EQ(p->call->peers().size(), 2);
    }

    // A candidate crosses the room and lands after the offer on the other side.
    const auto aSide = a.stack->connectionWith("B");
    const auto bSide = b.stack->connectionWith("A");
    ASSERT_TRUE(aSide && bSide);
    aSide->emitCandidate({ "candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0 });
    run(clock, Millis(500));
    ASSERT_EQ(bSide->added.size(), 1);
    EXPECT_EQ(bSide->added.first().candidate, "candidate:1 1 udp 1 127.0.0.1 5000 typ host");

    for (Person *p : { &a, &b, &c }) {
        for (const auto &pc : p->stack->connections)
            pc->emitState(PeerState::connected);
    }
    EXPECT_EQ(a.call->linkTo("C"), CallLink::connected);
    EXPECT_EQ(c.call->linkTo("B"), CallLink::connected);

    await(c.room->leave());
    run(clock, Millis(2000));
    EXPECT_EQ(a.call->peers(), QStringList { "B" });
    EXPECT_EQ(b.call->peers(), QStringList { "A" });
    EXPECT_TRUE(a.stack->connectionWith("C")->closed);
    EXPECT_TRUE(b.stack->connectionWith("C")->closed);
    EXPECT_FALSE(a.stack->connectionWith("B")->closed);
    EXPECT_EQ(a.stack->connections.size(), 2) << "nobody retries a person who left";
    for (const auto &pc : c.stack->connections)
        EXPECT_TRUE(pc->closed);
}

} // namespace
