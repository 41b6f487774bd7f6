// The mesh's signalling on a scripted stack: who offers, candidates that come early or twice,
// answers and offers out of turn, broken steps, retries on the fake clock and the close.

#include "call_rig.h"

#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_testkit/testkit.h>

using namespace df;
using namespace df::testing;
using watch::CallLink;

namespace {

TEST(CallSignalling, OnlyTheSmallerIdOffersAndCandidatesCrossBothWays)
{
    FakeClock clock;
    CallRig a("A", &clock);
    CallRig b("B", &clock);
    a.start();
    b.start();

    a.call->meet("A"); // the own id
    b.call->meet("A"); // B answers A, so meeting A makes nothing
    a.call->meet("B");
    a.call->meet("B"); // a peer that exists already
    CallPair pair { a, "A", b, "B" };
    pair.exchange();

    ASSERT_EQ(a.stack->connections.size(), 1);
    ASSERT_EQ(b.stack->connections.size(), 1);
    EXPECT_EQ(a.sentTo("B"), QStringList { "offer" });
    EXPECT_EQ(b.sentTo("A"), QStringList { "answer" });
    EXPECT_EQ(a.lastTo("B"),
              (Json { { "k", "offer" },
                      { "sdp", "sdp-pc1-offer-1" },
                      { "type", "offer" },
                      { "fresh", true } }))
        << "the first offer starts a run of tries";
    EXPECT_EQ(b.recorded("pc1 remote offer sdp-pc1-offer-1"), 1);
    EXPECT_EQ(a.recorded("pc1 remote answer sdp-pc1-answer"), 1);
    EXPECT_EQ(b.recorded("pc1 local offer"), 0);
    // The offerer's own transceivers: the microphone tagged with the own stream, no camera yet.
    EXPECT_EQ(a.recorded("pc1 add audio track=mic streams=df-A"), 1);
    EXPECT_EQ(a.recorded("pc1 add video track=nothing streams=df-A"), 1);
    EXPECT_EQ(a.stack->last()->configuration.sdpSemantics, "unified-plan");
    // The answerer sends and receives on both, its microphone tagged the same way.
    const auto answerer = b.stack->last();
    for (MediaKind kind : { MediaKind::audio, MediaKind::video }) {
        EXPECT_EQ(answerer->transceiverOf(kind)->direction, TransceiverDirection::sendRecv);
        EXPECT_EQ(answerer->transceiverOf(kind)->fakeSender->streamIds, QStringList { "df-B" });
    }
    EXPECT_EQ(b.recorded("pc1 audio sends mic"), 1);

    a.stack->last()->emitCandidate({ "cand-a", "0", 0 });
    a.stack->last()->emitCandidate({ "", "0", 0 }); // the end of gathering: nothing to send
    b.stack->last()->emitCandidate({ "cand-b", std::nullopt, std::nullopt });
    pair.exchange();
    EXPECT_EQ(a.sentTo("B"), (QStringList { "offer", "ice cand-a" }));
    EXPECT_EQ(a.lastTo("B"),
              (Json { { "k", "ice" }, { "c", "cand-a" }, { "mid", "0" }, { "i", 0 } }));
    EXPECT_EQ(b.lastTo("A"),
              (Json { { "k", "ice" }, { "c", "cand-b" }, { "mid", nullptr }, { "i", nullptr } }));
    EXPECT_EQ(b.recorded("pc1 ice cand-a"), 1);
    EXPECT_EQ(a.recorded("pc1 ice cand-b"), 1);

    EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
    a.stack->last()->emitState(PeerState::connecting);
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
    a.stack->last()->emitState(PeerState::connected);
    b.stack->last()->emitState(PeerState::connected);
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);
    EXPECT_EQ(b.call->linkTo("A"), CallLink::connected);
    b.stack->last()->emitState(PeerState::disconnected); // passing trouble changes nothing
    EXPECT_EQ(b.call->linkTo("A"), CallLink::connected);
    EXPECT_EQ(a.call->linkTo("C"), CallLink::connecting) << "no such peer";
}

// The answering side, B, hears from A in the given order; steps run only once the call starts.
TEST(CallSignalling, EveryCandidateLineIsAddedOnceAfterTheRemoteDescription)
{
    struct Row
    {
        const char *what;
        QList<Json> beforeStart;
        QList<Json> afterStart;
        QStringList added;
    };
    const QList<Row> rows {
        { "a candidate before the offer", { iceJson("a"), offerJson("o") }, {}, { "a" } },
        { "a candidate after the offer, before the offer's step ran",
          { offerJson("o"), iceJson("a") },
          {},
          { "a" } },
        { "the same candidate twice, early",
          { iceJson("a"), iceJson("a"), offerJson("o") },
          {},
          { "a" } },
        { "early, then again once connected",
          { iceJson("a"), offerJson("o") },
          { iceJson("a"), iceJson("b") },
          { "a", "b" } },
        { "all after the start", {}, { offerJson("o"), iceJson("a"), iceJson("a") }, { "a" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CallRig b("B");
        b.call->meet("A"); // A is in the room; B answers A, so that makes nothing
        for (const Json &d : row.beforeStart)
            b.call->handle("A", d);
        b.settle();
        EXPECT_TRUE(b.stack->connections.isEmpty()) << "no step runs before the start";
        b.start();
        for (const Json &d : row.afterStart)
            b.call->handle("A", d);
        b.settle("A");

        ASSERT_EQ(b.stack->connections.size(), 1);
        QStringList added;
        for (const IceCandidate &candidate : b.stack->last()->added)
            added.append(candidate.candidate);
        EXPECT_EQ(added, row.added);
        EXPECT_LT(b.indexOf("pc1 remote offer o"), b.indexOf("pc1 ice a"));
        EXPECT_EQ(b.sentTo("A"), QStringList { "answer" });
    }
}

TEST(CallSignalling, TheOffererHoldsCandidatesForTheFirstAnswerAndIgnoresASecond)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    a.call->handle("B", iceJson("x"));
    a.call->handle("B", iceJson("y"));
    a.settle("B");
    EXPECT_TRUE(a.stack->last()->added.isEmpty()) << "no remote description yet";

    a.stack->last()->refusedLines.insert("x"); // one refused candidate spoils nothing else
    a.call->handle("B", answerJson("first"));
    a.call->handle("B", answerJson("second"));
    a.call->handle("B", iceJson("y"));
    a.call->handle("B", iceJson("z"));
    a.settle("B");
    EXPECT_EQ(a.recorded("pc1 remote answer first"), 1);
    EXPECT_EQ(a.recorded("pc1 remote answer second"), 0);
    EXPECT_EQ(a.recorded("pc1 ice x"), 0);
    EXPECT_EQ(a.recorded("pc1 ice y"), 1);
    EXPECT_EQ(a.recorded("pc1 ice z"), 1);

    // An answer from someone this side never offered to makes nothing.
    a.call->handle("C", answerJson("stray"));
    a.settle("C");
    EXPECT_EQ(a.stack->connections.size(), 1);
}

TEST(CallSignalling, ANewOfferReplacesTheConnectionAndABrokenOneIsDropped)
{
    CallRig b("B");
    b.start();
    b.call->meet("A");
    b.call->handle("A", offerJson("first"));
    b.settle("A");
    ASSERT_EQ(b.stack->connections.size(), 1);
    const auto first = b.stack->last();
    first->emitState(PeerState::connected);

    b.call->handle("A", offerJson("bad")); // the stack cannot read it
    b.call->handle("A", { { "k", "offer" }, { "type", "offer" } }); // no SDP at all
    b.call->handle("A", { { "k", "offer" }, { "sdp", "untyped" } });
    b.settle("A");

    EXPECT_TRUE(first->closed);
    ASSERT_EQ(b.stack->connections.size(), 3) << "the broken offers made one connection";
    EXPECT_EQ(b.recorded("pc3 remote offer untyped"), 1) << "a missing type reads as an offer";
    EXPECT_EQ(b.sentTo("A"), (QStringList { "answer", "answer" }));
    EXPECT_EQ(b.lastTo("A")["sdp"], "sdp-pc3-answer");
    EXPECT_EQ(b.call->peers(), QStringList { "A" });
    EXPECT_EQ(b.call->linkTo("A"), CallLink::connecting) << "the new connection starts over";
    first->emitState(PeerState::failed); // the old connection no longer speaks for the link
    EXPECT_EQ(b.call->linkTo("A"), CallLink::connecting);
}

TEST(CallSignalling, ACandidatesLineIndexIsTakenOnlyWhenAConnectionCanHaveIt)
{
    struct Row
    {
        Json mid;
        Json index;
        std::optional<QString> wantMid;
        std::optional<int> wantIndex;
    };
    const QList<Row> rows {
        { "0", 0, "0", 0 },
        { "audio", 1.9, "audio", 1 },
        { nullptr, 2147483647, std::nullopt, 2147483647 },
        { 5, 2147483648LL, std::nullopt, std::nullopt },
        { "0", -1, "0", std::nullopt },
        { "0", 9007199254740993LL, "0", std::nullopt },
        { "0", 1e300, "0", std::nullopt },
        { "0", "2", "0", std::nullopt },
        { "0", nullptr, "0", std::nullopt },
        { "0", true, "0", std::nullopt },
    };
    CallRig b("B");
    b.start();
    b.call->meet("A");
    b.call->handle("A", offerJson("o"));
    for (qsizetype i = 0; i < rows.size(); ++i)
        b.call->handle("A", iceJson(QString("c%1").arg(i), rows[i].mid, rows[i].index));
    b.call->handle("A", { { "k", "ice" }, { "c", 7 } }); // no line: dropped
    b.settle("A");

    const QList<IceCandidate> added = b.stack->last()->added;
    ASSERT_EQ(added.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].index.dump());
        EXPECT_EQ(added[i].candidate, QString("c%1").arg(i));
        EXPECT_EQ(added[i].mid, rows[i].wantMid);
        EXPECT_EQ(added[i].mlineIndex, rows[i].wantIndex);
    }
}

int offers(const CallRig &rig, const QString &peer)
{
    return int(rig.sentTo(peer).count("offer"));
}

TEST(CallRetries, TheOffererRetriesAfterTwoFourAndSixSecondsThenGivesUp)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    ASSERT_EQ(offers(a, "B"), 1);

    const QList<Millis> waits { Millis(2000), Millis(4000), Millis(6000) };
    for (qsizetype attempt = 0; attempt < waits.size(); ++attempt) {
        SCOPED_TRACE(attempt + 1);
        const auto failing = a.stack->last();
        failing->emitState(PeerState::failed);
        EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
        a.clock.advance(waits[attempt] - Millis(1));
        a.settle("B");
        EXPECT_EQ(a.stack->connections.size(), attempt + 1) << "too early";
        a.clock.advance(Millis(1));
        a.settle("B");
        EXPECT_TRUE(failing->closed);
        EXPECT_EQ(a.stack->connections.size(), attempt + 2);
        EXPECT_EQ(offers(a, "B"), attempt + 2);
        EXPECT_FALSE(a.lastTo("B").contains("fresh")) << "a retry goes on with the run";
        EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
    }

    a.stack->last()->emitState(PeerState::failed); // the fourth failure in a row
    a.clock.advance(Millis(60000));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 4);
    EXPECT_EQ(offers(a, "B"), 4);
    EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
    EXPECT_EQ(a.clock.activeTimers(), 0);

    // B leaves and comes back: tried afresh.
    a.call->forget("B");
    a.call->meet("B");
    a.settle("B");
    EXPECT_EQ(offers(a, "B"), 5);
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
    a.stack->last()->emitState(PeerState::connected);
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);

    // The success cleared the count: the next failure waits 2 s again.
    a.stack->last()->emitState(PeerState::failed);
    a.clock.advance(Millis(2000));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 6);
}

TEST(CallRetries, TheAnsweringSideNeverRetriesButGivesUpToo)
{
    CallRig b("B");
    b.start();
    b.call->meet("A");
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        b.call->handle("A", offerJson(QString("offer%1").arg(round)));
        b.settle("A");
        b.stack->last()->emitState(PeerState::failed);
        b.clock.advance(Millis(10000));
        b.settle("A");
        EXPECT_EQ(b.stack->connections.size(), round) << "a retry would make a connection";
        EXPECT_EQ(b.call->linkTo("A"), CallLink::failed);
    }
    EXPECT_EQ(offers(b, "A"), 0);
    EXPECT_EQ(b.clock.activeTimers(), 0);

    b.call->handle("A", offerJson("offer5"));
    b.settle("A");
    EXPECT_EQ(b.call->linkTo("A"), CallLink::failed) << "given up until a connection succeeds";
    b.stack->last()->emitState(PeerState::connected);
    EXPECT_EQ(b.call->linkTo("A"), CallLink::connected);
}

TEST(CallRetries, ARetryFindingAnotherConnectionOrAClosedCallDoesNothing)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    a.stack->last()->emitState(PeerState::failed);
    // B's presence changed before the retry: the room met B afresh.
    a.call->forget("B");
    a.call->meet("B");
    a.settle("B");
    ASSERT_EQ(a.stack->connections.size(), 2);
    a.clock.advance(Millis(2000));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 2);
    EXPECT_FALSE(a.stack->last()->closed);

    a.stack->last()->emitState(PeerState::failed);
    await(a.call->close());
    a.clock.advance(Millis(30000));
    a.call->handle("C", offerJson("late"));
    a.call->meet("D");
    a.settle("C");
    a.settle("D");
    EXPECT_EQ(a.stack->connections.size(), 2);
    EXPECT_TRUE(a.sentTo("C").isEmpty());
    EXPECT_TRUE(a.sentTo("D").isEmpty());
}

// The process log in a folder of its own while it lives; the call's lines in it.
class CallLog
{
public:
    CallLog() { EXPECT_TRUE(Log::shared().open(_folder.path())); }
    ~CallLog() { Log::shared().close(); }
    QStringList lines(const QString &containing) const
    {
        QFile file(Log::shared().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n').filter(containing);
    }

private:
    QTemporaryDir _folder;
};

// How a connection can hang without the stack ever saying "failed": ICE that hears nothing
// from the other side sits in new or connecting.
struct Hang
{
    const char *name;
    QList<PeerState> states;
};

TEST(CallRetries, ALinkThatHangsCountsAsFailedAfterTheBound)
{
    const QList<Hang> hangs {
        { "no state at all", {} },
        { "new", { PeerState::fresh } },
        { "connecting", { PeerState::fresh, PeerState::connecting } },
    };
    const Millis bound = WebRtcCall::kConnectBound;
    for (const Hang &hang : hangs) {
        SCOPED_TRACE(hang.name);
        CallLog log;
        CallRig a("A");
        a.start();
        a.call->meet("B");
        a.settle("B");
        const QList<Millis> waits { Millis(2000), Millis(4000), Millis(6000) };
        for (qsizetype attempt = 0; attempt <= waits.size(); ++attempt) {
            SCOPED_TRACE(attempt + 1);
            const auto hanging = a.stack->last();
            for (const PeerState state : hang.states)
                hanging->emitState(state);
            a.clock.advance(bound - Millis(1));
            a.settle("B");
            EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
            a.clock.advance(Millis(1));
            a.settle("B");
            EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
            if (attempt == waits.size())
                break;
            a.clock.advance(waits[attempt]);
            a.settle("B");
            EXPECT_TRUE(hanging->closed);
            EXPECT_EQ(offers(a, "B"), attempt + 2) << "a new offer after each hang";
        }
        // The fourth hang gives B up: no more offers, no timer left running.
        a.clock.advance(Millis(120000));
        a.settle("B");
        EXPECT_EQ(offers(a, "B"), 4);
        EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
        EXPECT_EQ(a.clock.activeTimers(), 0);
        EXPECT_EQ(log.lines("call: the link to B failed").size(), 3);
        EXPECT_EQ(log.lines("call: gave up on B").size(), 1);
    }
}

TEST(CallRetries, ALinkThatComesUpOrReturnsInTimeIsNotCounted)
{
    CallRig a("A");
    a.start();
    a.call->meet("B");
    a.settle("B");
    const auto pc = a.stack->last();
    pc->emitState(PeerState::connecting);
    a.clock.advance(WebRtcCall::kConnectBound - Millis(1));
    pc->emitState(PeerState::connected);
    a.clock.advance(Millis(120000));
    // Lost for a moment, then back: still the same connection, nothing counted.
    pc->emitState(PeerState::disconnected);
    a.clock.advance(WebRtcCall::kConnectBound - Millis(1));
    pc->emitState(PeerState::connected);
    a.clock.advance(Millis(120000));
    a.settle("B");
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);
    EXPECT_EQ(a.stack->connections.size(), 1);
    EXPECT_EQ(offers(a, "B"), 1);
    EXPECT_EQ(a.clock.activeTimers(), 0);

    // Lost for good: the bound counts it, and the stack's own "failed" after that is the same
    // failure, not a second one.
    pc->emitState(PeerState::disconnected);
    a.clock.advance(WebRtcCall::kConnectBound - Millis(1));
    EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);
    a.clock.advance(Millis(1));
    EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
    pc->emitState(PeerState::failed);
    a.clock.advance(Millis(2000));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 2);
    a.stack->last()->emitState(PeerState::failed);
    a.clock.advance(Millis(3999));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 2) << "the second failure waits 4 s, not 6 s";
    a.clock.advance(Millis(1));
    a.settle("B");
    EXPECT_EQ(a.stack->connections.size(), 3);
}

// A and B, whose signalling works while the network lets nothing through: no connection ever
// leaves "connecting".
struct UnreachablePair
{
    FakeClock clock;
    CallRig a { "A", &clock };
    CallRig b { "B", &clock };
    CallPair pair { a, "A", b, "B" };

    void meet()
    {
        a.start();
        b.start();
        a.call->meet("B");
        b.call->meet("A");
        pair.exchange();
    }

    bool untilBothGaveUp() { return untilGaveUp(clock, pair); }

    // Second by second until both sides of `pair` gave the link up and nothing is left to try;
    // false when that takes more than ten minutes.
    static bool untilGaveUp(FakeClock &clock, CallPair &pair)
    {
        for (int second = 0; pair.a.call->linkTo(pair.bId) != CallLink::failed
             || pair.b.call->linkTo(pair.aId) != CallLink::failed || clock.activeTimers() > 0;
             ++second) {
            if (second == 600)
                return false;
            clock.advance(Millis(1000));
            pair.exchange();
        }
        return true;
    }
};

TEST(CallRetries, TwoPeopleWhoseLinksNeverConnectBothEndOnFailed)
{
    CallLog log;
    UnreachablePair people;
    CallRig &a = people.a;
    CallRig &b = people.b;
    people.meet();
    ASSERT_EQ(b.stack->connections.size(), 1);
    ASSERT_TRUE(people.untilBothGaveUp()) << "still trying after ten minutes";
    EXPECT_EQ(offers(a, "B"), 4) << "the first offer and three retries";
    EXPECT_EQ(offers(b, "A"), 0);
    EXPECT_EQ(b.stack->connections.size(), 4) << "each new offer replaced B's connection";
    EXPECT_EQ(a.call->linkTo("B"), CallLink::failed);
    EXPECT_EQ(b.call->linkTo("A"), CallLink::failed);
    EXPECT_EQ(log.lines("call: gave up on B").size(), 1);
    EXPECT_EQ(log.lines("call: gave up on A").size(), 1);
}

// After both sides gave the link up, the person who taps "Try again" offers a new connection,
// whichever side offered before; the other side answers it, and the link comes up.
TEST(CallRetries, TryingAgainAfterGivingUpOffersAfreshFromEitherSide)
{
    for (const char *asks : { "A", "B" }) {
        SCOPED_TRACE(asks);
        UnreachablePair people;
        CallRig &a = people.a;
        CallRig &b = people.b;
        people.meet();
        ASSERT_TRUE(people.untilBothGaveUp());
        const int offersA = offers(a, "B");
        const int offersB = offers(b, "A");

        CallRig &asker = QString(asks) == "A" ? a : b;
        CallRig &other = QString(asks) == "A" ? b : a;
        const QString otherId = QString(asks) == "A" ? "B" : "A";
        const QString askerId = asks;
        asker.call->redial(otherId);
        asker.settle(otherId);
        EXPECT_EQ(asker.call->linkTo(otherId), CallLink::connecting) << "trying again";
        people.pair.exchange();
        EXPECT_EQ(offers(a, "B") + offers(b, "A"), offersA + offersB + 1) << "one new offer";
        EXPECT_EQ(offers(asker, otherId), (QString(asks) == "A" ? offersA : offersB) + 1);
        EXPECT_EQ(other.sentTo(askerId).last(), "answer");

        asker.stack->last()->emitState(PeerState::connected);
        other.stack->last()->emitState(PeerState::connected);
        EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);
        EXPECT_EQ(b.call->linkTo("A"), CallLink::connected);
    }
}

// A friend who left after the call gave up on him comes back in a program of his own, and the
// link still never connects: the call tries him afresh, as if they had just met, whichever side
// stayed.
TEST(CallRetries, AFriendWhoComesBackAfterTheCallGaveUpIsTriedAfresh)
{
    for (const char *stays : { "A", "B" }) {
        SCOPED_TRACE(stays);
        CallLog log;
        UnreachablePair people;
        people.meet();
        ASSERT_TRUE(people.untilBothGaveUp());
        const bool aStays = QString(stays) == "A";
        CallRig &stayer = aStays ? people.a : people.b;
        const QString stayerId = stays;
        const QString leaverId = aStays ? "B" : "A";
        stayer.call->forget(leaverId);
        stayer.settle(leaverId);

        CallRig back(leaverId, &people.clock);
        back.start();
        CallPair again
            = aStays ? CallPair { stayer, "A", back, "B" } : CallPair { back, "A", stayer, "B" };
        again.aRead = again.a.sent.size();
        again.bRead = again.b.sent.size();
        const int offersBefore = offers(again.a, "B");
        stayer.call->meet(leaverId);
        back.call->meet(stayerId);
        again.exchange();
        EXPECT_EQ(stayer.call->linkTo(leaverId), CallLink::connecting) << "not failed at once";

        ASSERT_TRUE(UnreachablePair::untilGaveUp(people.clock, again));
        EXPECT_EQ(offers(again.a, "B") - offersBefore, 4) << "the first offer and three retries";
        const QStringList gaveUp = log.lines("call: gave up on " + leaverId);
        ASSERT_EQ(gaveUp.size(), 2) << "once before the friend left, once after";
        EXPECT_TRUE(gaveUp.last().contains("after 4 failed connections"))
            << gaveUp.last().toStdString();
    }
}

// One friend's program cannot make a connection at all; the other's offers find no answer. Both
// say that the call could not connect, whichever of them offers.
TEST(CallFailure, BothSidesSayItWhenOneCannotMakeAConnection)
{
    for (const char *cannot : { "A", "B" }) {
        SCOPED_TRACE(cannot);
        UnreachablePair people;
        CallRig &broken = QString(cannot) == "A" ? people.a : people.b;
        const QString otherId = QString(cannot) == "A" ? "B" : "A";
        broken.stack->failConnections = true;
        people.meet();
        EXPECT_EQ(broken.call->linkTo(otherId), CallLink::failed) << "known at once";
        ASSERT_TRUE(people.untilBothGaveUp()) << "still connecting after ten minutes";
        EXPECT_EQ(people.a.call->linkTo("B"), CallLink::failed);
        EXPECT_EQ(people.b.call->linkTo("A"), CallLink::failed);
        EXPECT_TRUE(people.b.sentTo("A").isEmpty());

        // Try again from the side that can: it offers, and the other side says at once that it
        // still cannot.
        CallRig &able = QString(cannot) == "A" ? people.b : people.a;
        able.call->redial(cannot);
        people.pair.exchange();
        EXPECT_EQ(able.sentTo(cannot).count("offer"), QString(cannot) == "A" ? 1 : 5);
        EXPECT_EQ(broken.call->linkTo(otherId), CallLink::failed);
    }
}

// After both sides gave an unreachable link up, Try again on either side starts a full run of
// tries on both: neither reads failed while it runs, and the side that offers retries it.
TEST(CallFailure, TryAgainFromEitherSideStartsAFullRunOfTriesOnBoth)
{
    for (const char *asks : { "A", "B" }) {
        SCOPED_TRACE(asks);
        CallLog log;
        UnreachablePair people;
        people.meet();
        ASSERT_TRUE(people.untilBothGaveUp());
        const int offersBefore = offers(people.a, "B") + offers(people.b, "A");
        CallRig &asker = QString(asks) == "A" ? people.a : people.b;
        CallRig &other = QString(asks) == "A" ? people.b : people.a;
        const QString otherId = QString(asks) == "A" ? "B" : "A";
        asker.call->redial(otherId);
        people.pair.exchange();
        EXPECT_EQ(asker.call->linkTo(otherId), CallLink::connecting);
        EXPECT_EQ(other.call->linkTo(asks), CallLink::connecting) << "the other side too";

        ASSERT_TRUE(people.untilBothGaveUp());
        EXPECT_EQ(offers(people.a, "B") + offers(people.b, "A") - offersBefore, 4)
            << "the new offer and three retries";
        for (const QString id : { "A", "B" }) {
            const QStringList gaveUp = log.lines("call: gave up on " + id);
            ASSERT_EQ(gaveUp.size(), 2);
            EXPECT_TRUE(gaveUp.last().contains("after 4 failed connections"))
                << gaveUp.last().toStdString();
        }
    }
}

// A connection whose close takes long (a busy or stuck media pipeline) holds up neither a retry
// nor Try again: the new offer goes out at once.
TEST(CallFailure, ANewTryNeverWaitsForTheOldConnectionToClose)
{
    struct Row
    {
        const char *what;
        std::function<void(CallRig &)> tryAgain;
    };
    const QList<Row> rows {
        { "a retry",
          [](CallRig &a) {
              a.stack->last()->emitState(PeerState::failed);
              a.clock.advance(WebRtcCall::kRetryStep);
          } },
        { "Try again", [](CallRig &a) { a.call->redial("B"); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CallRig a("A");
        a.start();
        a.call->meet("B");
        a.settle("B");
        const auto first = a.stack->last();
        a.stack->holdClose = std::make_shared<SharedResult<>>();
        row.tryAgain(a);
        settle();
        EXPECT_TRUE(first->closed);
        EXPECT_EQ(a.recorded("pc1 closed"), 0) << "still closing";
        EXPECT_EQ(offers(a, "B"), 2);
        EXPECT_EQ(a.call->linkTo("B"), CallLink::connecting);
        a.stack->holdClose->succeed();
        a.settle("B");
        EXPECT_EQ(a.recorded("pc1 closed"), 1);
        EXPECT_EQ(a.call->peers(), QStringList { "B" });
        EXPECT_FALSE(a.stack->last()->closed);
    }
}

TEST(CallLifecycle, CloseReleasesEverythingAndLaterSignalsDoNothing)
{
    CallRig b("B");
    b.start(true);
    b.call->meet("A");
    b.call->handle("A", offerJson("o"));
    b.settle("A");
    const auto pc = b.stack->last();
    pc->emitTrack(MediaKind::video, false);
    b.settle();
    ASSERT_EQ(await(b.call->shareScreen("s1")), std::nullopt);
    const auto mic = b.stack->track("mic");
    const auto cam = b.stack->track("cam");
    const auto screen = b.stack->track("screen:s1");

    await(b.call->close());
    EXPECT_TRUE(b.call->closed());
    for (const auto &track : { mic, cam, screen })
        EXPECT_TRUE(track->stopped) << track->id().toStdString();
    for (const QString name : { "mic", "cam", "screen:s1", "df-B", "df-in-A" })
        EXPECT_TRUE(b.stack->stream(name)->released) << name.toStdString();
    EXPECT_TRUE(pc->closed);
    ASSERT_EQ(b.stack->renderers.size(), 2);
    for (const auto &renderer : b.stack->renderers)
        EXPECT_TRUE(renderer->disposed);
    EXPECT_EQ(b.call->selfView(), std::nullopt);
    EXPECT_TRUE(b.call->peers().isEmpty());

    const qsizetype sent = b.sent.size();
    const qsizetype recorded = b.stack->record->size();
    b.call->handle("A", offerJson("after"));
    b.call->handle("A", iceJson("after"));
    b.settle("A");
    EXPECT_EQ(b.sent.size(), sent);
    EXPECT_EQ(b.stack->record->size(), recorded);
}

} // namespace

// A and B in a call, their connection in `state` on both sides.
struct MetPair
{
    explicit MetPair(PeerState state)
    {
        a.start();
        b.start();
        a.call->meet("B");
        b.call->meet("A");
        pair.exchange();
        for (CallRig *rig : { &a, &b })
            rig->stack->last()->emitState(state);
    }

    FakeClock clock;
    CallRig a { "A", &clock };
    CallRig b { "B", &clock };
    CallPair pair { a, "A", b, "B" };
};

// The service stalled and dropped a seat while the call ran on, then gave it back: a connection
// that was up carries on, from either side; one that was not, or a seat gone past the grace, is
// let go and made again.
TEST(CallSeats, ASeatTheServiceDropsForAMomentKeepsAConnectionThatIsUp)
{
    struct Row
    {
        const char *what;
        const char *side; // whose call misses the other's seat
        bool up; // the connection was up when the seat went
        Millis away;
        bool kept;
        bool saysBye = false; // the goodbye comes after the seat went
        bool goesDown = false; // the connection goes down after the seat went
    };
    const Row rows[] = {
        { "the offerer, back in time", "A", true, WebRtcCall::kSeatGrace - Millis(1), true },
        { "the answerer, back in time", "B", true, WebRtcCall::kSeatGrace - Millis(1), true },
        { "the offerer, back too late", "A", true, WebRtcCall::kSeatGrace, false },
        { "the offerer, not up", "A", false, Millis(1000), false },
        { "the offerer, a goodbye", "A", true, Millis(1000), false, true },
        { "the offerer, its connection down", "A", true, Millis(1000), false, false, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MetPair met(row.up ? PeerState::connected : PeerState::connecting);
        auto &[clock, a, b, pair] = met;
        const bool aMisses = QString(row.side) == "A";
        CallRig &missing = aMisses ? a : b;
        const QString other = aMisses ? "B" : "A";
        const auto before = missing.stack->last();
        const int offersBefore = offers(a, "B");

        missing.call->miss(other);
        missing.settle(other);
        EXPECT_EQ(before->closed, !row.up) << "a link that is not up goes at once";
        if (row.saysBye) {
            missing.call->forget(other);
            missing.settle(other);
            EXPECT_TRUE(before->closed) << "a goodbye lets go at once";
        }
        if (row.goesDown) {
            before->emitState(PeerState::disconnected);
            missing.settle(other);
            EXPECT_TRUE(before->closed) << "a kept connection that goes down goes";
        }
        clock.advance(row.away);
        missing.settle(other);
        missing.call->meet(other);
        pair.exchange();

        EXPECT_EQ(before->closed, !row.kept);
        EXPECT_EQ(missing.stack->connections.size(), row.kept ? 1 : 2);
        EXPECT_EQ(offers(a, "B") - offersBefore, row.kept ? 0 : 1);
        if (row.kept) {
            EXPECT_EQ(missing.call->linkTo(other), CallLink::connected);
            // Nothing waits to undo it later.
            clock.advance(WebRtcCall::kConnectBound * 4);
            missing.settle(other);
            EXPECT_FALSE(before->closed);
            EXPECT_EQ(missing.call->linkTo(other), CallLink::connected);
        }
        await(a.call->close());
        await(b.call->close());
        EXPECT_TRUE(before->closed);
    }
}

// A friend whose program died and started again comes back to the seat it had: their new room
// says hello, and a connection kept from before (up as far as this side can tell) is let go and
// offered afresh, whether the hello comes after the seat or before it.
TEST(CallSeats, AKeptConnectionGoesWhenThePeersRoomIsNew)
{
    for (const bool helloFirst : { false, true }) {
        SCOPED_TRACE(helloFirst ? "hello before the seat" : "hello after the seat");
        MetPair met(PeerState::connected);
        auto &[clock, a, b, pair] = met;
        const auto before = a.stack->last();
        const int offersBefore = offers(a, "B");

        a.call->miss("B");
        a.settle("B");
        if (helloFirst)
            a.call->greeted("B");
        a.call->meet("B");
        if (!helloFirst)
            a.call->greeted("B");
        a.settle("B");
        EXPECT_TRUE(before->closed);
        EXPECT_EQ(a.stack->connections.size(), 2);
        EXPECT_EQ(offers(a, "B") - offersBefore, 1);

        // A hello from a peer met in the ordinary way changes nothing.
        const auto now = a.stack->last();
        now->emitState(PeerState::connected);
        a.call->greeted("B");
        a.settle("B");
        EXPECT_FALSE(now->closed);
        EXPECT_EQ(offers(a, "B") - offersBefore, 1);
        await(a.call->close());
        await(b.call->close());
    }
}

// A stood still while B's link to A went down and B missed A's seat; A, back, still holds the
// link it thinks up and would never offer again. B, who answers, asks A to call: A makes the link
// afresh at once. B asks only then: not on a first meeting, nor of a kept link; and A takes no
// ask while an offer of its own is on its way.
TEST(CallReturns, TheSideThatAnswersAsksAReturningCallerToOfferAfresh)
{
    const auto asks = [](const CallRig &rig) { return rig.sentTo("A").count("call"); };
    {
        MetPair met(PeerState::connected);
        auto &[clock, a, b, pair] = met;
        EXPECT_EQ(asks(b), 0) << "a first meeting";
        b.call->miss("A");
        b.settle("A");
        EXPECT_EQ(b.call->linkTo("A"), CallLink::connected) << "kept while the seat is gone";
        b.call->meet("A");
        b.settle("A");
        EXPECT_EQ(asks(b), 0) << "a kept link carries on";

        const auto stale = a.stack->last();
        b.call->miss("A");
        b.stack->last()->emitState(PeerState::failed);
        b.settle("A");
        clock.advance(Millis(90'000));
        b.call->meet("A");
        b.settle("A");
        EXPECT_EQ(asks(b), 1);
        const int offersBefore = offers(a, "B");
        pair.exchange();
        EXPECT_EQ(offers(a, "B") - offersBefore, 1) << "A offers afresh";
        EXPECT_TRUE(stale->closed);
        for (CallRig *rig : { &a, &b })
            rig->stack->last()->emitState(PeerState::connected);
        EXPECT_EQ(a.call->linkTo("B"), CallLink::connected);
        EXPECT_EQ(b.call->linkTo("A"), CallLink::connected);

        // An ask while A's own offer is on its way: that offer is the answer.
        a.call->redial("B");
        a.settle("B");
        const int offering = offers(a, "B");
        a.call->handle("B", Json { { "k", "call" } });
        a.settle("B");
        EXPECT_EQ(offers(a, "B"), offering);
        await(a.call->close());
        await(b.call->close());
    }
}

namespace {

// What a connection's statistics say of the sound that came: `packets` so far, or no count.
QList<StatsReport> soundIn(std::optional<qint64> packets)
{
    QVariantMap values { { "kind", "audio" }, { "audioLevel", 0.0 } };
    if (packets)
        values.insert("packetsReceived", *packets);
    return { { "in-audio", "inbound-rtp", values } };
}

// How B's link to A reads on the screen: the link, and whether A's sound is missing over it.
struct Hearing
{
    CallLink link;
    bool soundMissing;
    bool operator==(const Hearing &) const = default;
};

void PrintTo(const Hearing &hearing, std::ostream *out)
{
    *out << "link " << int(hearing.link) << (hearing.soundMissing ? ", sound missing" : "");
}

Hearing hearingOf(const CallRig &rig, const QString &peer)
{
    return { rig.call->linkTo(peer), rig.call->soundMissing(peer) };
}

constexpr Hearing kHeard { CallLink::connected, false };
constexpr Hearing kUnheard { CallLink::connected, true };

} // namespace

// B hears A over a link that is up. A's microphone is on, so a packet is due at least every
// 400 ms: when none comes for the bound, B's link to A says it brings no sound, until sound comes
// again, A mutes, or Try again makes a new connection that brings it.
TEST(CallSound, ALinkUpWithoutSoundFromAnOpenMicrophoneSaysSo)
{
    MetPair met(PeerState::connected);
    auto &[clock, a, b, pair] = met;
    qint64 packets = 0;
    const auto arrive = [&](qint64 more) {
        packets += more;
        b.stack->last()->reports = soundIn(packets);
    };
    const auto pass = [&](Millis span, bool flowing = false) {
        for (Millis passed { 0 }; passed < span; passed += WebRtcCall::kSoundCheck) {
            if (flowing)
                arrive(5);
            clock.advance(WebRtcCall::kSoundCheck);
            b.settle("A");
        }
    };
    const Millis bound = WebRtcCall::kSoundBound;
    const Millis check = WebRtcCall::kSoundCheck;
    arrive(0);

    b.call->setPeerMic("A", true);
    pass(Millis(60'000), true);
    EXPECT_EQ(hearingOf(b, "A"), kHeard) << "sound comes";
    pass(bound - check);
    EXPECT_EQ(hearingOf(b, "A"), kHeard) << "a moment's gap is nothing";
    const int changes = b.changes;
    pass(check * 2);
    EXPECT_EQ(hearingOf(b, "A"), kUnheard);
    EXPECT_GT(b.changes, changes) << "the screen learns it";
    arrive(1);
    pass(check);
    EXPECT_EQ(hearingOf(b, "A"), kHeard) << "sound came again";

    // A muted friend sends nothing; unmuted, their sound is due from then on.
    pass(bound + check);
    ASSERT_EQ(hearingOf(b, "A"), kUnheard);
    b.call->setPeerMic("A", false);
    EXPECT_EQ(hearingOf(b, "A"), kHeard);
    pass(Millis(60'000));
    EXPECT_EQ(hearingOf(b, "A"), kHeard);
    EXPECT_EQ(clock.activeTimers(), 0) << "nothing listens while no sound is due";
    b.call->setPeerMic("A", true);
    pass(bound - check);
    EXPECT_EQ(hearingOf(b, "A"), kHeard);
    pass(check * 2);
    EXPECT_EQ(hearingOf(b, "A"), kUnheard);

    // Try again: a new connection, judged afresh once up, on its own count.
    const auto before = b.stack->last();
    b.call->redial("A");
    pair.exchange();
    ASSERT_NE(b.stack->last(), before);
    EXPECT_EQ(hearingOf(b, "A"), (Hearing { CallLink::connecting, false }));
    for (CallRig *rig : { &a, &b })
        rig->stack->last()->emitState(PeerState::connected);
    packets = 0;
    arrive(0);
    pass(bound - check);
    EXPECT_EQ(hearingOf(b, "A"), kHeard);
    pass(check * 2);
    EXPECT_EQ(hearingOf(b, "A"), kUnheard);
    arrive(3);
    pass(check);
    EXPECT_EQ(hearingOf(b, "A"), kHeard);

    await(b.call->close());
    EXPECT_EQ(clock.activeTimers(), 0);
    await(a.call->close());
}

// Nothing is said on what the call cannot know: statistics that count no packets or fail, a
// friend whose microphone is off, a link that is not up.
TEST(CallSound, NoSoundIsSaidOnlyOfALinkUpWithPacketsCounted)
{
    const struct
    {
        const char *what;
        PeerState state;
        bool micOn;
        std::optional<qint64> packets;
        bool failStats;
        Hearing hearing;
    } rows[] = {
        { "no count", PeerState::connected, true, std::nullopt, false, kHeard },
        { "statistics fail", PeerState::connected, true, 0, true, kHeard },
        { "microphone off", PeerState::connected, false, 0, false, kHeard },
        { "not up", PeerState::connecting, true, 0, false, { CallLink::connecting, false } },
        { "all known", PeerState::connected, true, 0, false, kUnheard },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MetPair met(row.state);
        auto &[clock, a, b, pair] = met;
        b.stack->last()->reports = soundIn(row.packets);
        b.stack->last()->failStats = row.failStats;
        b.call->setPeerMic("A", row.micOn);
        for (int i = 0; i < 10; ++i) {
            clock.advance(WebRtcCall::kSoundCheck);
            b.settle("A");
        }
        EXPECT_EQ(hearingOf(b, "A"), row.hearing);
        await(a.call->close());
        await(b.call->close());
    }
}

// Whatever befalls a person, the call keeps one record of them, and none once nothing of them is
// left: a seat missed keeps the link that is up until it comes back, its grace passes, their room
// is new or they say goodbye; an offer of someone not met yet waits for its bound.
TEST(CallPeople, EachPersonIsOneRecordThatGoesOnceNothingOfThemIsLeft)
{
    const Millis bound = WebRtcCall::kConnectBound;
    struct Row
    {
        const char *what;
        std::function<void(CallRig &)> act; // on A's call, with B met and the link up
        QStringList known;
        QStringList peers;
        bool keptOpen; // the link to B made at first
    };
    const QList<Row> rows {
        { "forgotten", [](CallRig &a) { a.call->forget("B"); }, {}, {}, false },
        { "missed", [](CallRig &a) { a.call->miss("B"); }, { "B" }, {}, true },
        { "missed past the grace",
          [](CallRig &a) {
              a.call->miss("B");
              a.clock.advance(WebRtcCall::kSeatGrace);
          },
          {},
          {},
          false },
        { "missed and met again",
          [](CallRig &a) {
              a.call->miss("B");
              a.call->meet("B");
          },
          { "B" },
          { "B" },
          true },
        { "missed and met again twice",
          [](CallRig &a) {
              for (int i = 0; i < 2; ++i) {
                  a.call->miss("B");
                  a.call->meet("B");
              }
          },
          { "B" },
          { "B" },
          true },
        { "missed, then their room is new",
          [](CallRig &a) {
              a.call->miss("B");
              a.call->greeted("B");
          },
          {},
          {},
          false },
        { "missed, then a goodbye",
          [](CallRig &a) {
              a.call->miss("B");
              a.call->forget("B");
          },
          {},
          {},
          false },
        { "an offer from someone not met yet",
          [](CallRig &a) { a.call->handle("C", offerJson("c")); },
          { "B", "C" },
          { "B" },
          true },
        { "an offer from someone never met, past its bound",
          [bound](CallRig &a) {
              a.call->handle("C", offerJson("c"));
              a.call->handle("C", iceJson("c"));
              a.clock.advance(bound);
              a.call->handle("D", offerJson("d"));
          },
          { "B", "D" },
          { "B" },
          true },
        { "an offer from someone not met yet, who says goodbye",
          [](CallRig &a) {
              a.call->handle("C", offerJson("c"));
              a.call->forget("C");
          },
          { "B" },
          { "B" },
          true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MetPair met(PeerState::connected);
        auto &[clock, a, b, pair] = met;
        const auto first = a.stack->last();
        row.act(a);
        a.settle("B");
        EXPECT_EQ(a.call->known(), row.known);
        EXPECT_EQ(a.call->peers(), row.peers);
        EXPECT_EQ(a.stack->connections.size(), 1) << "nothing made afresh";
        EXPECT_EQ(first->closed, !row.keptOpen);
        await(a.call->close());
        await(b.call->close());
    }
}

// A person's signalling steps run one after another even across a goodbye: steps that wait for
// the call to start still end after the person is forgotten, those of their return run after
// them, and a wait for all of them ends once they have run.
TEST(CallPeople, StepsWaitingAcrossAGoodbyeAndAReturnRunOnceEachAndInTurn)
{
    for (const bool back : { false, true }) {
        SCOPED_TRACE(back ? "met again" : "gone");
        CallRig a("A");
        a.call->meet("B"); // A offers, once the call has started
        const auto waiting = start(a.call->settled("B"));
        a.call->forget("B");
        EXPECT_EQ(a.call->known(), QStringList { "B" }) << "their steps still wait";
        if (back)
            a.call->meet("B");
        a.start();
        a.settle("B");
        EXPECT_TRUE(waiting->done);
        EXPECT_EQ(a.sentTo("B"), back ? QStringList { "offer" } : QStringList {});
        EXPECT_EQ(a.stack->connections.size(), back ? 1 : 0);
        EXPECT_EQ(a.call->known(), back ? QStringList { "B" } : QStringList {});
        await(a.call->close());
    }
}
