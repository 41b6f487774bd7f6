// Three rooms on one channel, each with the mesh call on a scripted stack: the room's presence
// and messages carry the signalling, so every pair ends with one connection on each side that
// the smaller id offered, candidates cross through the room, and a person leaving is forgotten.

#include "mesh_person.h"

#include <df_testkit/testkit.h>

using namespace df;
using namespace df::testing;
using watch::CallLink;
using watch::RoomStatus;

namespace {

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
