// What a peer's signalling may leave with the call, however much it sends: lines of a real
// candidate's size, a bounded number per connection, early lines and offers only from someone in
// the room (or about to show) and only for the connect bound, and a bounded queue of steps.

#include "call_rig.h"

#include <df_testkit/testkit.h>

using namespace df;
using namespace df::testing;

namespace {

QString line(int n)
{
    return QString("candidate:%1 1 udp 2122260223 192.168.1.2 %2 typ host").arg(n).arg(50000 + n);
}

QStringList addedLines(const CallRig &rig)
{
    QStringList lines;
    for (const IceCandidate &candidate : rig.stack->last()->added)
        lines.append(candidate.candidate);
    return lines;
}

// B answers A; A's candidate "a" comes before A's offer, after what the row does; A is in the
// room by the time of the offer.
TEST(CallBounds, EarlyLinesComeOnlyFromSomeoneInTheRoomAndOnlyForTheConnectBound)
{
    const Millis bound = WebRtcCall::kConnectBound;
    struct Row
    {
        const char *what;
        std::function<void(CallRig &)> before; // before the candidate
        Millis waited; // between the candidate and the offer
        QStringList added;
    };
    const QList<Row> rows {
        { "A in the room", [](CallRig &b) { b.call->meet("A"); }, Millis(0), { "a" } },
        { "A never in the room", [](CallRig &) {}, Millis(0), {} },
        { "someone else in the room", [](CallRig &b) { b.call->meet("Al"); }, Millis(0), {} },
        { "A gone again",
          [](CallRig &b) {
              b.call->meet("A");
              b.call->forget("A");
          },
          Millis(0),
          {} },
        { "A gone and back",
          [](CallRig &b) {
              b.call->meet("A");
              b.call->forget("A");
              b.call->meet("A");
          },
          Millis(0),
          { "a" } },
        { "the offer just within the bound",
          [](CallRig &b) { b.call->meet("A"); },
          bound - Millis(1),
          { "a" } },
        { "the offer after the bound", [](CallRig &b) { b.call->meet("A"); }, bound, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CallRig b("B");
        b.start();
        row.before(b);
        b.call->handle("A", iceJson("a"));
        b.settle("A");
        b.clock.advance(row.waited);
        b.call->meet("A"); // A shows at last, if not before
        b.call->handle("A", offerJson("o"));
        b.settle("A");
        ASSERT_EQ(b.stack->connections.size(), 1);
        EXPECT_EQ(addedLines(b), row.added);
    }

    // A line dropped after the bound leaves no timer behind; a later line starts a new bound.
    CallRig b("B");
    b.start();
    b.call->meet("A");
    b.call->handle("A", iceJson("a"));
    b.clock.advance(bound);
    EXPECT_EQ(b.clock.activeTimers(), 0);
    b.call->handle("A", iceJson("b"));
    b.clock.advance(bound - Millis(1));
    b.call->handle("A", offerJson("o"));
    b.settle("A");
    EXPECT_EQ(addedLines(b), QStringList { "b" });
}

// Someone not in the room gets no connection, so nothing of the call goes to them; an offer that
// comes before its sender shows waits for them, with their candidates, for the connect bound.
TEST(CallBounds, AnOfferWaitsForItsSenderToShowInTheRoom)
{
    const Millis bound = WebRtcCall::kConnectBound;
    struct Row
    {
        const char *what;
        std::function<void(CallRig &)> before; // before A's offer and candidate
        std::function<void(CallRig &)> after;
        QStringList sent; // to A
        QStringList added; // to the connection, if one is made
    };
    const auto nothing = [](CallRig &) {};
    const QList<Row> rows {
        { "A shows afterwards",
          nothing,
          [](CallRig &b) { b.call->meet("A"); },
          { "answer" },
          { "a" } },
        { "A never shows", nothing, nothing, {}, {} },
        { "A shows within the bound",
          nothing,
          [](CallRig &b) {
              b.clock.advance(WebRtcCall::kConnectBound - Millis(1));
              b.call->meet("A");
          },
          { "answer" },
          { "a" } },
        { "A shows after the bound",
          nothing,
          [bound](CallRig &b) {
              b.clock.advance(bound);
              b.call->meet("A");
          },
          {},
          {} },
        { "A has left",
          [](CallRig &b) {
              b.call->meet("A");
              b.call->forget("A");
          },
          nothing,
          {},
          {} },
        { "A leaves before showing",
          nothing,
          [](CallRig &b) {
              b.call->forget("A");
              b.call->meet("A");
          },
          {},
          {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CallRig b("B");
        b.start();
        row.before(b);
        b.call->handle("A", offerJson("o"));
        b.call->handle("A", iceJson("a"));
        b.settle("A");
        EXPECT_TRUE(b.stack->connections.isEmpty());
        row.after(b);
        b.settle("A");
        EXPECT_EQ(b.sentTo("A"), row.sent);
        EXPECT_EQ(b.stack->connections.size(), row.sent.isEmpty() ? 0 : 1);
        if (!row.sent.isEmpty()) {
            EXPECT_EQ(addedLines(b), row.added);
        }
    }

    // Offers from more senders than are kept: the first ones wait, and once the bound has
    // passed there is room again.
    CallRig b("Z"); // after every sender, so it answers them
    b.start();
    const int many = int(WebRtcCall::kMaxHeld) + 5;
    const auto sender = [](int n) { return QString("P%1").arg(n); };
    for (int n = 0; n < many; ++n)
        b.call->handle(sender(n), offerJson(sender(n)));
    b.clock.advance(bound);
    b.call->handle("Q", offerJson("q"));
    for (int n = 0; n < many; ++n)
        b.call->meet(sender(n));
    b.call->meet("Q");
    for (int n = 0; n < many; ++n)
        b.settle(sender(n));
    b.settle("Q");
    ASSERT_EQ(b.stack->connections.size(), 1) << "the others' offers are too old";
    EXPECT_EQ(b.stack->last()->remoteSdp, "q");

    CallRig c("Z");
    c.start();
    for (int n = 0; n < many; ++n)
        c.call->handle(sender(n), offerJson(sender(n)));
    for (int n = 0; n < many; ++n)
        c.call->meet(sender(n));
    for (int n = 0; n < many; ++n)
        c.settle(sender(n));
    EXPECT_EQ(c.stack->connections.size(), qsizetype(WebRtcCall::kMaxHeld));
    for (int n = 0; n < many; ++n)
        EXPECT_EQ(c.sentTo(sender(n)).size(), n < int(WebRtcCall::kMaxHeld) ? 1 : 0) << n;
}

// A flood of distinct candidates, as a hostile member sends them: before the offer, while the
// connection waits for its remote description, and once it is connected.
TEST(CallBounds, AConnectionTakesAtMostTheBoundOfLinesHoweverManyArrive)
{
    const int flood = 1500;
    const int perStage = flood / 3;
    {
        SCOPED_TRACE("the answering side");
        CallRig b("B");
        b.start();
        b.call->meet("A");
        for (int n = 0; n < perStage; ++n)
            b.call->handle("A", iceJson(line(n)));
        b.call->handle("A", offerJson("o"));
        for (int n = perStage; n < flood; ++n)
            b.call->handle("A", iceJson(line(n)));
        b.settle("A");
        const QStringList added = addedLines(b);
        ASSERT_EQ(added.size(), WebRtcCall::kMaxLines);
        EXPECT_EQ(added.first(), line(0)) << "the first lines are the ones kept";
        EXPECT_EQ(added.last(), line(WebRtcCall::kMaxLines - 1));
    }
    {
        SCOPED_TRACE("the offering side, before and after the answer");
        CallRig a("A");
        a.start();
        a.call->meet("B");
        a.settle("B");
        for (int n = 0; n < perStage; ++n)
            a.call->handle("B", iceJson(line(n)));
        a.settle("B");
        EXPECT_TRUE(a.stack->last()->added.isEmpty());
        a.call->handle("B", answerJson("x"));
        for (int n = perStage; n < flood; ++n)
            a.call->handle("B", iceJson(line(n)));
        a.settle("B");
        EXPECT_EQ(a.stack->last()->added.size(), WebRtcCall::kMaxLines);
    }
}

TEST(CallBounds, ALineOrDescriptionBeyondAnyRealOneIsDropped)
{
    const qsizetype most = WebRtcCall::kMaxLine;
    struct Row
    {
        const char *what;
        Json d;
        bool added;
    };
    const QList<Row> rows {
        { "a line of the bound", iceJson(QString(most, 'c')), true },
        { "a line beyond it", iceJson(QString(most + 1, 'c')), false },
        { "a media id beyond it", iceJson("c", QString(most + 1, 'm').toStdString()), false },
        { "100 KB", iceJson(QString(100 * 1024, 'c')), false },
    };
    for (const bool early : { true, false }) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + (early ? ", early" : ", once connected"));
            CallRig b("B");
            b.start();
            b.call->meet("A");
            if (early)
                b.call->handle("A", row.d);
            b.call->handle("A", offerJson("o"));
            if (!early)
                b.call->handle("A", row.d);
            b.settle("A");
            EXPECT_EQ(b.stack->last()->added.size(), row.added ? 1 : 0);
        }
    }

    const QString longest(WebRtcCall::kMaxDescription, 's');
    CallRig b("B");
    b.start();
    b.call->meet("A");
    b.call->handle("A", offerJson(longest + "s"));
    b.settle("A");
    EXPECT_TRUE(b.stack->connections.isEmpty()) << "an offer beyond the bound makes nothing";
    b.call->handle("A", offerJson(longest));
    b.settle("A");
    EXPECT_EQ(b.stack->connections.size(), 1);
    EXPECT_EQ(b.recorded("pc1 remote offer " + longest), 1);
}

// Steps wait until the call starts, as they wait behind a slow one: a peer sending faster than
// its steps run has at most the bound of them waiting.
TEST(CallBounds, APeersWaitingStepsAreBounded)
{
    CallRig b("B");
    b.call->meet("A");
    for (int n = 0; n < 1000; ++n)
        b.call->handle("A", offerJson(QString("o%1").arg(n)));
    b.start();
    b.settle("A");
    EXPECT_EQ(b.stack->connections.size(), qsizetype(WebRtcCall::kMaxSteps));
    EXPECT_EQ(b.stack->last()->remoteSdp, QString("o%1").arg(WebRtcCall::kMaxSteps - 1));

    // Once they have run, the peer's signals are taken again.
    b.call->handle("A", offerJson("later"));
    b.settle("A");
    EXPECT_EQ(b.stack->last()->remoteSdp, "later");
}

} // namespace
