// The room's realtime link against the stand-in: opening, refusals and time-outs, messages
// without echo, a dropped socket coming back with a fresh token, tokens renewed at heartbeats and
// closing.

#include "realtime_fixture.h"

#include <QProcess>
#include <QThread>
#include <df_api/df_failure.h>
#include <df_build/paths.h>

namespace df::testing {
namespace {

using api::RealtimeRoomLink;
using namespace std::chrono_literals;

// Gives the sentence a finished open failed with. The stored exception is rethrown so that its
// type picks the handler: a DfFailure gives its own message, another std::exception its what(). A
// task still running has no error either, so callers run finish first, or "(no failure)" would say
// nothing.
QString failureOf(const std::shared_ptr<Started<void>> &started)
{
    if (!started->error)
        return QStringLiteral("(no failure)");
    try {
        std::rethrow_exception(started->error);
    } catch (const api::DfFailure &failure) {
        return failure.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
}

// The `from` is whatever user the caller names, not necessarily the one whose link sends it; the
// forged-sender test relies on that. `n` tells messages apart, so a test can see which of them
// arrived.
Json message(const StandinUser &from, const char *t, int n = 0)
{
    return { { "t", t }, { "from", from.id.toStdString() }, { "n", n } };
}

class RealtimeLinkTest : public RealtimeParty
{
protected:
    // Opens `person`'s link on the party with its own seat and waits for it.
    void enter(Person &person)
    {
        auto opened = person.open(topic(), seatOf(person.user));
        finish(opened);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test body
        // would go on with a link that never opened.
        ASSERT_FALSE(opened->error) << failureOf(opened).toStdString();
    }
};

TEST(RealtimeSeats, FoldsPresencePayloadsIntoTheSmallestSincePerId)
{
    struct Case
    {
        const char *name;
        std::vector<Json> payloads;
        QMap<QString, qint64> seats;
    };
    // A `phx_joined` stamp outranks `since`: A with since 1 and stamp 500 is seated at 500, while
    // B without a stamp keeps its 300. A stamp that is present but unusable, such as the text "0",
    // drops the entry instead of falling back on `since`. The range ends at 2^53 inclusive, so
    // 9007199254740992 counts, while 1e300 and -1e17 do not.
    const std::vector<Case> cases = {
        { "one id twice keeps the smallest",
          { { { "id", "A" }, { "since", 500 } }, { { "id", "A" }, { "since", 300 } } },
          { { "A", 300 } } },
        { "without since it is left out",
          { { { "id", "A" } }, { { "id", "B" }, { "since", 7 } } },
          { { "B", 7 } } },
        { "since as text is left out", { { { "id", "A" }, { "since", "300" } } }, {} },
        { "an id that is not text is left out", { { { "id", 12 }, { "since", 300 } } }, {} },
        { "a fraction counts as its whole part",
          { { { "id", "A" }, { "since", 1700.9 } } },
          { { "A", 1700 } } },
        { "beyond 2^53 is not a usable time",
          { { { "id", "A" }, { "since", 1e300 } }, { { "id", "B" }, { "since", -1e17 } } },
          {} },
        { "the largest exact whole number still counts",
          { { { "id", "A" }, { "since", 9007199254740992LL } } },
          { { "A", 9007199254740992LL } } },
        { "not an object is left out", { Json::array({ "A", 1 }), Json("A") }, {} },
        { "the service's stamp counts, not the since a member writes",
          { { { "id", "A" }, { "since", 1 }, { "phx_joined", 500 } },
            { { "id", "B" }, { "since", 300 } } },
          { { "A", 500 }, { "B", 300 } } },
        { "a stamp that is no time leaves the entry out",
          { { { "id", "A" }, { "since", 1 }, { "phx_joined", "0" } } },
          {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(RealtimeRoomLink::seats(c.payloads), c.seats) << c.name;
}

TEST_F(RealtimeLinkTest, MessagesReachTheOthersOnlyAndForgedSendersGoNowhere)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    enter(a);
    enter(b);
    // Both must see each other before anything is sent; a message sent while Bo was still joining
    // could miss him and upset the counts below.
    ASSERT_TRUE(waitUntil([&] { return a.hasSeatOf(bo) && b.hasSeatOf(ann); }, kPatienceMs));
    // Seated by when the service saw each join, whatever since they wrote.
    EXPECT_GT(a.side.lastSeats().value(ann.id), 1000);
    // Both wrote the same since of 1000, so a strict order can come only from the service's
    // stamps. Ann's is the smaller because her open finished before Bo's began.
    EXPECT_LT(a.side.lastSeats().value(ann.id), a.side.lastSeats().value(bo.id));
    EXPECT_EQ(a.side.lastSeats(), b.side.lastSeats());

    a.link.send(message(ann, "state", 1));
    // Written as Bo: the service lets it go nowhere.
    a.link.send(message(bo, "react", 2));
    // Follows the forged message on the same link. Had that one been let through, it would stand
    // between 1 and 3, and the second message Bo holds would carry n 2 instead of 3.
    a.link.send(message(ann, "media", 3));
    ASSERT_TRUE(waitUntil([&] { return b.side.messages.size() >= 2; }, kPatienceMs));
    // Bo answers only once Ann's messages have reached him, so an echo to her would have been set
    // off before his hello was even sent.
    b.link.send(message(bo, "hello", 4));
    ASSERT_TRUE(waitUntil([&] { return !a.side.messages.empty(); }, kPatienceMs));

    ASSERT_EQ(b.side.messages.size(), 2u);
    EXPECT_EQ(b.side.messages[0].at("t"), "state");
    // message() writes only t, from and n; `type` and `event` come from the broadcast envelope,
    // which the room is handed along with the message.
    EXPECT_EQ(b.side.messages[0].at("type"), "broadcast");
    EXPECT_EQ(b.side.messages[0].at("event"), "m");
    EXPECT_EQ(b.side.messages[1].at("n"), 3);
    // No echo: Ann hears only Bo.
    ASSERT_EQ(a.side.messages.size(), 1u);
    EXPECT_EQ(a.side.messages[0].at("from"), bo.id.toStdString());
    EXPECT_TRUE(waitForLog("broadcast", [&](const Json &e) {
        return e.at("t") == "react" && e.at("ok") == false && e.at("from") == ann.id.toStdString();
    }));
    // The room's channel went on the wire under the service's prefix.
    const std::vector<Json> joins = logged("join");
    ASSERT_EQ(joins.size(), 2u);
    for (const Json &join : joins)
        EXPECT_EQ(join.at("topic"), wireTopic().toStdString());
}

// Numbers the messages 1 to 4 and expects only 2 and 4, the two sent while a link was open.
TEST_F(RealtimeLinkTest, SendBeforeOpenAndAfterCloseDoesNothing)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    a.link.send(message(ann, "state", 1));
    enter(a);
    enter(b);
    ASSERT_TRUE(waitUntil([&] { return a.hasSeatOf(bo); }, kPatienceMs));
    a.link.send(message(ann, "state", 2));
    ASSERT_TRUE(waitUntil([&] { return b.side.messages.size() == 1; }, kPatienceMs));
    await(a.link.close());
    a.link.send(message(ann, "state", 3));
    // Bo's own message comes round through the service after anything Ann could have sent.
    Person c(config(), ann, clock);
    // A second link for the same user, opened after the first has closed. Its message 4 marks the
    // end: if 1 or 3 had been sent, Bo would hold it by the time 4 arrives.
    enter(c);
    c.link.send(message(ann, "state", 4));
    ASSERT_TRUE(waitUntil([&] { return b.side.messages.size() >= 2; }, kPatienceMs));
    ASSERT_EQ(b.side.messages.size(), 2u);
    EXPECT_EQ(b.side.messages[0].at("n"), 2);
    EXPECT_EQ(b.side.messages[1].at("n"), 4);
    int fromAnn = 0;
    for (const Json &entry : logged("broadcast"))
        fromAnn += entry.at("from") == ann.id.toStdString();
    EXPECT_EQ(fromAnn, 2);
}

struct Refusal
{
    // Does two jobs: the test body compares it to choose the setup, and with underscores it
    // becomes the test's name. A new row needs a branch of its own there, or it runs as Ann's
    // ordinary join and is not refused.
    const char *name;
    const char *reason; // as the stand-in logs it
};

class RealtimeRefusalTest : public RealtimeLinkTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RealtimeRefusalTest, ARefusedJoinFailsTheOpenWithTheConnectionSentence)
{
    // Held as a std::string so that the comparisons below compare text and not pointers.
    const std::string row = GetParam().name;
    StandinUser who = ann;
    Json seat = seatOf(ann);
    if (row == "expired token")
        standin.advanceClock(3601);
    else if (row == "stranger")
        who = dee, seat = seatOf(dee);
    else if (row == "invited only")
        who = cy, seat = seatOf(cy);
    else if (row == "foreign presence key")
        seat = seatOf(bo);
    Person person(config(), who, clock);
    auto opened = person.open(topic(), seat);
    finish(opened);
    EXPECT_EQ(failureOf(opened), RealtimeRoomLink::kCouldNotOpen);
    EXPECT_TRUE(waitForLog("join", [&](const Json &e) {
        return e.at("ok") == false && e.at("reason") == GetParam().reason;
    }));
    // The seat is tracked only after an accepted join, so a refused one must leave no track entry.
    EXPECT_TRUE(logged("track").empty());
    // The failed open left its socket for close to end.
    await(person.link.close());
    EXPECT_EQ(person.link.client(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         RealtimeRefusalTest,
                         ::testing::Values(Refusal { "expired token", "invalid or expired token" },
                                           Refusal { "stranger", "not a member of this party" },
                                           Refusal { "invited only", "invited, not joined" },
                                           Refusal { "foreign presence key",
                                                     "the presence key is not the user" }),
                         [](const ::testing::TestParamInfo<Refusal> &info) {
                             std::string name = info.param.name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "invited only" becomes "invited_only".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Uses RealtimeClient directly, because Person and its link are given no setting for a channel
// that is not private.
TEST_F(RealtimeLinkTest, AJoinThatIsNotPrivateIsRefused)
{
    api::RealtimeClient client(
        api::RealtimeClient::endpoint(config()), TokenSource::getter(TokenSource::of(ann)), clock);
    client.setAuth(ann.accessToken);
    api::RealtimeChannel *channel
        = client.channel(topic(), { .presenceKey = ann.id, .isPrivate = false });
    // The callback writes to this vector by reference, and the vector is destroyed before the
    // client, which was declared earlier. The disconnect at the end is therefore awaited while the
    // vector still exists.
    std::vector<api::ChannelStatus> statuses;
    channel->subscribe(
        [&](api::ChannelStatus status, const QString &) { statuses.push_back(status); });
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }, kPatienceMs));
    EXPECT_EQ(statuses.front(), api::ChannelStatus::channelError);
    EXPECT_FALSE(channel->joined());
    EXPECT_TRUE(waitForLog(
        "join", [](const Json &e) { return e.at("reason") == "the channel must be private"; }));
    await(client.disconnect());
}

TEST_F(RealtimeLinkTest, AnUnansweredJoinTakesTooLongAtTwentySecondsAndARefusedOneFails)
{
    struct Case
    {
        const char *fault;
        QString sentence;
    };
    for (const Case &c : { Case { "ignore", RealtimeRoomLink::kTookTooLong },
                           Case { "refuse", RealtimeRoomLink::kCouldNotOpen } }) {
        // Log and faults outlast a pass of the loop. Both are emptied so that neither the first
        // row's entries nor its "ignore" fault reaches the second row.
        standin.realtime("DELETE", QStringLiteral("log"));
        standin.realtime("DELETE", QStringLiteral("faults"));
        standin.realtime("POST", QStringLiteral("faults"), { { "join", c.fault } });
        Person person(config(), ann, clock);
        auto opened = person.open(topic(), seatOf(ann));
        ASSERT_TRUE(waitForLog("join", [&](const Json &e) {
            return e.at("reason") == std::string("test fault: ") + c.fault;
        })) << c.fault;
        if (std::string(c.fault) == "ignore") {
            // Stops one millisecond short of the limit, where the open must still be waiting; the
            // last millisecond then ends it. This pins the limit from both sides. The "refuse" row
            // needs no clock step, since the refusal itself ends the open.
            clock.advance(RealtimeRoomLink::kOpenLimit - 1ms);
            settle();
            EXPECT_FALSE(opened->done);
            clock.advance(1ms);
        }
        finish(opened);
        EXPECT_EQ(failureOf(opened), c.sentence) << c.fault;
        await(person.link.close());
    }
}

TEST_F(RealtimeLinkTest, AFailingTokenGetterFailsTheOpenWithItsOwnSentence)
{
    Person person(config(), ann, clock);
    // Set before the open, because give() looks at the flag each time it is asked. Its DfFailure
    // must come out unchanged, not replaced by the link's general sentence.
    person.tokens->failing = true;
    auto opened = person.open(topic(), seatOf(ann));
    finish(opened);
    EXPECT_EQ(failureOf(opened), QStringLiteral("Sign in to your account first."));
    await(person.link.close());
    // Without a token no join may go out at all. Looked at after the close, when the link has
    // nothing left to send.
    EXPECT_TRUE(logged("join").empty());
}

TEST_F(RealtimeLinkTest, ADroppedSocketReportsComesBackWithAFreshTokenAndTracksAgain)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    enter(a);
    enter(b);
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
    // Ann entered first, so the first join in the log is hers.
    const Json firstJoin = logged("join").front();
    const int askedBefore = a.tokens->asked;
    // Put in place before the drop, so that the getter already holds the new token when the link
    // asks again on reconnecting.
    a.tokens->current = standin.signIn(ann).accessToken;

    standin.realtime("POST", QStringLiteral("drop"), { { "user", ann.id.toStdString() } });
    ASSERT_TRUE(waitUntil([&] { return !a.side.errors.isEmpty(); }, kPatienceMs));
    EXPECT_EQ(a.side.errors, QStringList { RealtimeRoomLink::kDropped });
    // The old seat has to disappear first; otherwise the wait for Ann's return below would be met
    // at once by the seat she had before the drop.
    ASSERT_TRUE(waitUntil([&] { return !b.hasSeatOf(ann); }, kPatienceMs));

    // The first wait before reconnecting runs on the fake clock.
    clock.advance(999ms);
    settle();
    // 999 ms have passed and the connection count is still that of the first socket; the next
    // millisecond completes the one-second wait and brings the second.
    EXPECT_EQ(a.link.client()->connections(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
    EXPECT_EQ(a.tokens->asked, askedBefore + 1);
    EXPECT_EQ(a.link.client()->connections(), 2);
    std::vector<Json> annJoins;
    for (const Json &entry : logged("join"))
        if (entry.at("user") == ann.id.toStdString() && entry.at("ok") == true)
            annJoins.push_back(entry);
    ASSERT_EQ(annJoins.size(), 2u);
    // A different session shows that the second join carried the token of the later sign-in. The
    // count of asks alone would not prove that the new token was used.
    EXPECT_NE(annJoins[1].at("session"), firstJoin.at("session"));
    // Seated again, the link is whole.
    ASSERT_TRUE(waitUntil([&] { return a.side.errors.size() == 2; }, kPatienceMs));
    EXPECT_EQ(a.side.errors, (QStringList { RealtimeRoomLink::kDropped, QString() }));
}

TEST_F(RealtimeLinkTest, AJoinerBusyWhileTheServiceAnswersStillSeatsThoseAlreadyIn)
{
    Person a(config(), ann, clock);
    enter(a);
    Person b(config(), bo, clock);
    auto opened = b.open(topic(), seatOf(bo));
    // Bo's program is busy while his join is answered: the reply and the room's presence, sent
    // one right behind the other, wait for him and are read in one go.
    ASSERT_TRUE(waitForLog("join", [&](const Json &e) {
        return e.at("user") == bo.id.toStdString() && e.at("ok") == true;
    }));
    // A real sleep on purpose: it blocks this thread, so its event loop handles nothing while the
    // frames arrive. Waiting with waitUntil would let Bo read the reply by itself and miss the
    // case.
    QThread::msleep(200);
    finish(opened);
    ASSERT_FALSE(opened->error) << failureOf(opened).toStdString();
    ASSERT_TRUE(waitUntil([&] { return a.hasSeatOf(bo); }, kPatienceMs));
    // This is the seat at stake: Ann was in before Bo and does nothing more to announce herself.
    EXPECT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
}

TEST_F(RealtimeLinkTest, ALinkWhoseEntryTheServiceForgotTracksItAgain)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    enter(a);
    enter(b);
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann) && a.hasSeatOf(bo); }, kPatienceMs));

    // Ann's entry goes while her socket stays on the topic, hearing Bo.
    standin.realtime("POST", QStringLiteral("forget"), { { "user", ann.id.toStdString() } });
    // Without this wait, the check below could pass on the state from before the entry was
    // dropped.
    ASSERT_TRUE(waitForLog("forgotten", [](const Json &) { return true; }));
    const auto tracked = [&] {
        for (const Json &socket : standin.realtime("GET", QStringLiteral("sockets")))
            for (const Json &member : socket.at("members"))
                if (member.at("user") == ann.id.toStdString())
                    return member.at("tracked").get<bool>();
        return false;
    };
    ASSERT_TRUE(waitUntil(tracked, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
    // The seat came back over the same socket, and the room was told of no trouble.
    EXPECT_EQ(a.link.client()->connections(), 1);
    EXPECT_TRUE(a.side.errors.isEmpty());
}

TEST_F(RealtimeLinkTest, ATrackRefusedAfterARejoinIsTriedAgainAndTheRoomIsTold)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    enter(a);
    enter(b);
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));

    // While Ann's link waits to reconnect, the service comes to refuse her next track.
    standin.realtime("POST", QStringLiteral("drop"), { { "user", ann.id.toStdString() } });
    ASSERT_TRUE(waitUntil([&] { return !a.side.errors.isEmpty(); }, kPatienceMs));
    // Safe to set at leisure: the reconnection waits on the fake clock, which has not moved. The
    // fault is not cleared later, yet the next try succeeds, so it holds for a single track.
    standin.realtime("POST", QStringLiteral("faults"), { { "track", "refuse" } });
    const auto refused = [&] {
        for (const Json &entry : logged("track"))
            if (entry.value("ok", true) == false && entry.at("user") == ann.id.toStdString())
                return true;
        return false;
    };
    clock.advance(1s);
    ASSERT_TRUE(waitUntil(refused, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return a.side.errors.size() == 2; }, kPatienceMs));
    EXPECT_EQ(a.side.errors,
              (QStringList { RealtimeRoomLink::kDropped, RealtimeRoomLink::kNoSeat }));

    // The next try takes the seat, and the room hears the link is whole.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return a.side.errors.size() == 3; }, kPatienceMs));
    EXPECT_EQ(a.side.errors.back(), QString());
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
    int tracks = 0;
    // Ann's tracks run accepted, refused, accepted; only the accepted ones are counted, which
    // gives 2.
    for (const Json &entry : logged("track"))
        tracks += entry.at("user") == ann.id.toStdString() && entry.value("ok", false) == true;
    // Her link's first and last.
    EXPECT_EQ(tracks, 2);
}

TEST_F(RealtimeLinkTest, HeartbeatsCarryTheGettersNewTokenAndKeepTheChannel)
{
    // The first sessions' tokens live a short real while; only Ann's link hears of a long one.
    standin.settings({ { "tokenLifetimeSeconds", 15 } });
    const StandinUser shortAnn = standin.signIn(ann);
    const StandinUser shortBo = standin.signIn(bo);
    standin.settings({ { "tokenLifetimeSeconds", 3600 } });
    // The default intervals replace Person's ten-hour heartbeat, so that one clock step below sets
    // off a beat.
    const api::RealtimeIntervals beating;
    Person a(config(), shortAnn, clock, beating);
    Person b(config(), shortBo, clock, beating);
    enter(a);
    enter(b);
    a.tokens->current = standin.signIn(ann).accessToken;
    // Bo's getter now throws at each beat, so his token is not renewed and runs out, in contrast
    // to Ann's.
    b.tokens->failing = true;
    clock.advance(beating.heartbeat);
    ASSERT_TRUE(waitForLog("token", [&](const Json &e) {
        return e.at("user") == ann.id.toStdString() && e.at("ok") == true;
    }));
    // One ask for the open and one for the beat. give() counts before it throws, so Bo's failed
    // asks count too.
    EXPECT_EQ(a.tokens->asked, 2);
    EXPECT_GE(b.tokens->asked, 2);
    // Only a token that changed goes out. (A beat whose answer has not come ends its socket.)
    ASSERT_TRUE(waitUntil(
        [&] {
            return !a.link.client()->heartbeatPending() && !b.link.client()->heartbeatPending();
        },
        kPatienceMs));
    clock.advance(beating.heartbeat);
    ASSERT_TRUE(waitUntil([&] { return a.tokens->asked == 3; }, kPatienceMs));

    // Bo's channel ends with its token; Ann's, whose token ran out in the same sweep or
    // before, goes on with the renewed one.
    ASSERT_TRUE(waitForLog("expired", [](const Json &) { return true; }));
    for (const Json &entry : logged("expired"))
        EXPECT_EQ(entry.at("user"), bo.id.toStdString());
    // Ann's getter was asked again at the second beat but gave the same token, so nothing more was
    // sent and the log still holds one entry.
    EXPECT_EQ(logged("token").size(), 1u);
    // socketsOf counts channel members, so 0 means that Bo has no channel left; it does not say
    // whether his socket is closed.
    EXPECT_EQ(socketsOf(bo), 0);
    EXPECT_EQ(socketsOf(ann), 1);
    ASSERT_TRUE(waitUntil([&] { return !a.hasSeatOf(bo); }, kPatienceMs));
    EXPECT_TRUE(a.side.errors.isEmpty());
}

TEST_F(RealtimeLinkTest, CloseWithARefusedUntrackStillLeavesAndDisconnects)
{
    Person a(config(), ann, clock);
    Person b(config(), bo, clock);
    enter(a);
    enter(b);
    ASSERT_TRUE(waitUntil([&] { return b.hasSeatOf(ann); }, kPatienceMs));
    standin.realtime("POST", QStringLiteral("faults"), { { "untrack", "refuse" } });

    await(a.link.close());
    EXPECT_EQ(a.link.client(), nullptr);
    // The untrack was really tried and refused; the close went on to leave and disconnect all the
    // same.
    EXPECT_TRUE(waitForLog("untrack", [&](const Json &e) { return e.at("ok") == false; }));
    ASSERT_TRUE(waitUntil([&] { return socketsOf(ann) == 0 && !b.hasSeatOf(ann); }, kPatienceMs));
    // Nothing comes back by itself: no reconnection, no seat.
    clock.advance(60s);
    settle();
    // Bo's hello passes through the service after the minute on the clock, so once it is logged, a
    // rejoin set off by that step has had its chance to show.
    b.link.send(message(bo, "hello"));
    ASSERT_TRUE(waitForLog("broadcast", [](const Json &e) { return e.at("t") == "hello"; }));
    EXPECT_EQ(socketsOf(ann), 0);
    // Counts refused joins as well, so even a failed attempt to come back would raise it above 1.
    int annJoins = 0;
    for (const Json &entry : logged("join"))
        annJoins += entry.at("user") == ann.id.toStdString();
    EXPECT_EQ(annJoins, 1);
    EXPECT_TRUE(a.side.errors.isEmpty());
}

TEST_F(RealtimeLinkTest, CloseWhileOpeningFailsTheOpenAndLeavesNothingBehind)
{
    standin.realtime("POST", QStringLiteral("faults"), { { "join", "ignore" } });
    Person person(config(), ann, clock);
    auto opened = person.open(topic(), seatOf(ann));
    // Makes sure the close comes while the join is out and unanswered, not before the open has
    // sent anything.
    ASSERT_TRUE(waitForLog("join", [](const Json &) { return true; }));
    await(person.link.close());
    // The clock has not moved, so it is the close that ends the open and not the time limit; hence
    // the sentence for a failed open and not the one for a slow one.
    finish(opened);
    EXPECT_EQ(failureOf(opened), RealtimeRoomLink::kCouldNotOpen);
    // Looks at the whole list of sockets, because socketsOf would overlook one that never got a
    // channel.
    ASSERT_TRUE(waitUntil(
        [&] { return standin.realtime("GET", QStringLiteral("sockets")).empty(); }, kPatienceMs));
}

TEST_F(RealtimeLinkTest, APeerKilledWithoutGoodbyeLeavesTheOthersSeats)
{
    Person a(config(), ann, clock);
    enter(a);
    QProcess probe;
    // A separate process plays Bo, since only a process can be killed with no chance to untrack,
    // leave or close its socket properly.
    probe.start(df::paths::realtimeProbe(), { standin.baseUrl(), bo.accessToken, topic(), bo.id });
    ASSERT_TRUE(waitUntil([&] { return a.hasSeatOf(bo); }, kPatienceMs))
        << probe.readAllStandardOutput().toStdString();
    probe.kill();
    probe.waitForFinished(kPatienceMs);
    ASSERT_TRUE(waitUntil([&] { return !a.hasSeatOf(bo); }, kPatienceMs));
    // Only the dead peer's seat goes; Ann's own stays, and her link reports no error.
    EXPECT_TRUE(a.side.lastSeats().contains(ann.id));
    EXPECT_TRUE(a.side.errors.isEmpty());
}

TEST_F(RealtimeLinkTest, AnUnansweredHeartbeatDropsTheSocketAndAnsweredOnesDoNot)
{
    const api::RealtimeIntervals beating;
    Person a(config(), ann, clock, beating);
    enter(a);
    // Beats answered in time keep the socket.
    for (int n = 1; n <= 3; ++n) {
        clock.advance(beating.heartbeat);
        // The beat goes out within the clock step itself. Its answer must then arrive before the
        // next step, or that step would find it unanswered and drop a healthy socket.
        ASSERT_TRUE(a.link.client()->heartbeatPending());
        ASSERT_TRUE(waitUntil([&] { return !a.link.client()->heartbeatPending(); }, kPatienceMs));
    }
    EXPECT_EQ(a.link.client()->connections(), 1);
    EXPECT_TRUE(a.side.errors.isEmpty());

    // The service goes quiet: the next beat finds the one before it unanswered.
    standin.realtime("POST", QStringLiteral("faults"), { { "latencyMs", 60'000 } });
    clock.advance(beating.heartbeat);
    settle();
    clock.advance(beating.heartbeat);
    ASSERT_TRUE(waitUntil([&] { return !a.side.errors.isEmpty(); }, kPatienceMs));
    EXPECT_EQ(a.side.errors, QStringList { RealtimeRoomLink::kDropped });
    // Lifted before the clock reaches the reconnect wait; otherwise the answers to the new socket
    // would be held back for a minute as well.
    standin.realtime("DELETE", QStringLiteral("faults"));
    clock.advance(beating.reconnect.front());
    ASSERT_TRUE(waitUntil(
        [&] { return a.link.client()->connections() == 2 && socketsOf(ann) == 1; }, kPatienceMs));
}

// The service stops answering (a stopped process keeps its sockets open): the room must hear of
// it soon after its person sends something, and within a heartbeat and its answer otherwise.
TEST_F(RealtimeLinkTest, AServiceThatStopsAnsweringIsToldSoonAfterASendOrAnUnansweredBeat)
{
    struct Case
    {
        const char *name;
        bool quiet;
        bool send;
        Millis wait; // on the fake clock, after the send
        bool told;
    };
    const api::RealtimeIntervals beating;
    // The first two rows differ only in whether the service answers, so it is the silence and not
    // the send that is reported. The third waits the same 10 s with nothing sent and must stay
    // quiet; the fourth waits for a whole heartbeat plus the time allowed for its answer.
    const Case cases[] = {
        { "a send the quiet service leaves unanswered", true, true, 10s, true },
        { "a send the service answers", false, true, 10s, false },
        { "a quiet service and nothing sent, before its beat", true, false, 10s, false },
        { "a quiet service's beat unanswered",
          true,
          false,
          beating.heartbeat + beating.heartbeatAnswer,
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Person a(config(), ann, clock, beating);
        enter(a);
        // Set only after enter, because a join under this delay would not be answered in time.
        if (c.quiet)
            standin.realtime("POST", QStringLiteral("faults"), { { "latencyMs", 60'000 } });
        if (c.send)
            a.link.send(message(ann, "state"));
        // A service that answers does so before the clock moves on.
        if (!c.quiet) {
            // Moving the clock while an answer is still on its way would make the healthy row look
            // like the silent one.
            ASSERT_TRUE(
                waitUntil([&] { return !a.link.client()->heartbeatPending(); }, kPatienceMs));
        }
        settle();
        clock.advance(c.wait);
        settle();
        // Told on the fake clock's step itself: the stand-in closes a silent socket by its own
        // clock much later, which must not pass for being told.
        if (c.told) {
            EXPECT_EQ(a.side.errors, QStringList { RealtimeRoomLink::kDropped });
        } else {
            EXPECT_TRUE(a.side.errors.isEmpty());
            EXPECT_EQ(a.link.client()->connections(), 1);
        }
        // Cleared before the close so that leaving is not held up by the delay. The wait below
        // then lets the next row start with no socket of Ann's left over.
        standin.realtime("DELETE", QStringLiteral("faults"));
        await(a.link.close());
        ASSERT_TRUE(waitUntil([&] { return socketsOf(ann) == 0; }, kPatienceMs));
    }
}

} // namespace
} // namespace df::testing
