// The watch centre with its rooms faked: the preconditions of starting and joining, what each
// relay action leaves behind, invitations, the floating window, and closing a room whose party
// the relay stopped listing.

#include "centre_fixture.h"

#include <QRegularExpression>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Centre;
using testing::drain;
using testing::kDidNotWork;
using testing::kMe;
using testing::kNoLongerIn;
using testing::kP1;
using testing::kP2;
using testing::kP3;
using testing::kP4;
using testing::partyJson;
using testing::profile;
using testing::runOn;
using watch::RoomStatus;

// The order in this test is part of the contract: the relay is asked first, the app is opened
// next, and the room is made last, with the party id the relay's reply brought. The second half
// calls the same method with a room open and gets invitations instead.
TEST_F(Centre, StartOpensAPartyWithTheFriendsAndEntersItsRoomThenInvitesInto)
{
    ready();
    // Cleared after ready(), so first() below is the first value the start itself produced and not
    // one left from setting up.
    busySeen.clear();
    runOn(clock,
          centre->startWith({ profile(QStringLiteral("B1"), QStringLiteral("Bea")),
                              profile(QStringLiteral("B2"), QStringLiteral("Cal")) },
                            true));

    ASSERT_TRUE(centre->room());
    const QString party = centre->room()->party().id;
    EXPECT_EQ(party, party.toUpper());
    EXPECT_EQ(centre->room()->status(), RoomStatus::live);
    EXPECT_TRUE(centre->isHost(*centre->room()));
    EXPECT_FALSE(centre->error());
    EXPECT_FALSE(centre->busy());
    EXPECT_EQ(busySeen.first(), true) << "busy shows before the relay is asked";
    EXPECT_EQ(busySeen.last(), false);
    EXPECT_EQ(asked(),
              QStringList({ "relay start B1,B2", "open app", "room for " + party + " as ME" }));
    // The call's own lines are not among those asked() gives, so this one is looked up in the
    // whole record.
    EXPECT_TRUE(record->contains("call start camera=on servers=1"));
    ASSERT_EQ(centre->parties().size(), 1);
    EXPECT_TRUE(centre->invites().isEmpty()) << "the open room's party is no invitation";

    // With a room open, starting invites each friend in turn and opens no second party.
    record->clear();
    // The friends are passed as B2, B1, the reverse of the first call, so the expected list shows
    // that the requests follow the caller's order, with one request for each friend.
    runOn(clock,
          centre->startWith({ profile(QStringLiteral("B2"), QStringLiteral("Cal")),
                              profile(QStringLiteral("B1"), QStringLiteral("Bea")) }));
    // B1 was invited just above and is asked for again: the centre does not hold back a repeated
    // invitation, and a single friend takes the same path as a list.
    runOn(clock, centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));
    EXPECT_EQ(asked(),
              QStringList({ "relay invite " + party + " [\"B2\"]",
                            "relay invite " + party + " [\"B1\"]",
                            "relay invite " + party + " [\"B1\"]" }));
    EXPECT_EQ(centre->room()->party().id, party);
}

// Each case breaks one precondition and leaves the others as they can be; startWith() and accept()
// must then return without an error text, a room or a request to the relay.
TEST_F(Centre, StartingOrJoiningDoesNothingWithoutItsPreconditions)
{
    const api::Profile bea = profile(QStringLiteral("B1"), QStringLiteral("Bea"));
    const api::WatchParty invited { kP1, QStringLiteral("B1"), QStringLiteral("invited"), {} };
    const struct
    {
        const char *name;
        // Runs right after freshState(), so each lambda has to bring the state up by itself, as
        // far as its case needs.
        std::function<void()> arrange;
        QList<api::Profile> friends;
    } cases[] = {
        { "an empty list", [this] { ready(); }, {} },
        { "signed out",
          [this] {
              ready();
              testing::run(state->signOut());
          },
          { bea } },
        { "before the first snapshot",
          [this] {
              // The relay client exists, its first sync is still out.
              holdNext(QStringLiteral("GET v2/sync"));
              // The hold has to be in place before this call, or the sync would be answered and
              // the snapshot would exist. testing::start leaves the call running, so the test can
              // go on while the reply is out.
              testing::start(state->start());
              drain();
              makeCentre();
              ASSERT_TRUE(state->relay());
              ASSERT_FALSE(state->snapshot());
          },
          { bea } },
        { "busy",
          [this] {
              ready();
              // The held reply keeps the first start unfinished, and with it busy() true, while
              // the loop below tries a second one.
              holdNext(QStringLiteral("POST v2/watch"));
              testing::start(centre->start(profile(QStringLiteral("B2"), QStringLiteral("Cal"))));
              drain();
              ASSERT_TRUE(centre->busy());
          },
          { bea } },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        freshState();
        each.arrange();
        record->clear();
        // Counted after arrange(), so the requests a case needs to set itself up, such as the held
        // POST of the busy case, are not taken for ones the refused calls sent.
        const int requestsBefore = int(network.requests.size());

        runOn(clock, centre->startWith(each.friends));
        // With the empty list the centre is ready in every other way, so accept() would rightly go
        // through to the relay; it is tried only where its own preconditions fail too.
        if (!each.friends.isEmpty())
            runOn(clock, centre->accept(invited));
        // Only the state's own syncs went out meanwhile.
        for (int i = requestsBefore; i < int(network.requests.size()); ++i)
            EXPECT_EQ(network.requests[i].operation, QStringLiteral("v2/sync"));
        EXPECT_TRUE(asked().isEmpty()) << asked().join(" | ").toStdString();
        EXPECT_FALSE(centre->room());
        EXPECT_FALSE(centre->error());
        // The expected value is read off the case's name: true for "busy", false for the other
        // three. Renaming that case means changing this line as well.
        EXPECT_EQ(centre->busy(), QString(each.name) == "busy") << "only the held start is busy";
    }
}

// A start can fail at three points: the relay refuses, its reply lacks the new party, or the room
// is made but cannot enter. Only the last has a room to leave, and the text shown comes from
// whichever step failed.
TEST_F(Centre, AFailedActionLeavesItsTextAndNoRoom)
{
    const struct
    {
        const char *name;
        std::optional<Answer> startFailure;
        std::optional<QString> linkFailure;
        QString error;
        bool roomLeft; // the failed room was left at once
        // The relay lists kP4 before each start. A refused call keeps that list, so 1; the empty
        // reply replaces it, so 0; a good reply brings kP4 and the new party, so 2, even though
        // the room was then left.
        int parties; // what the centre lists afterwards
    } cases[] = {
        { "a relay failure",
          Answer::failure(409, QStringLiteral("A watch party has room for five people.")),
          std::nullopt,
          QStringLiteral("A watch party has room for five people."),
          false,
          1 },
        { "a reply without the new party",
          Answer::json({ { "parties", Json::array() } }),
          std::nullopt,
          kDidNotWork,
          false,
          0 },
        { "a room that cannot enter",
          std::nullopt,
          QStringLiteral("The channel did not answer."),
          QStringLiteral("The channel did not answer."),
          true,
          2 },
    };
    ready();
    // Without this invitation a kept list and an emptied one would both count 0, and the first two
    // cases could not be told apart.
    world["watchParties"].push_back(
        partyJson(kP4, QStringLiteral("B2"), QStringLiteral("invited")));
    nextSnapshot();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startFailure = each.startFailure;
        linkFailure = each.linkFailure;
        record->clear();
        runOn(clock, centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));

        EXPECT_EQ(centre->error(), each.error);
        EXPECT_FALSE(centre->room());
        EXPECT_FALSE(centre->busy());
        EXPECT_EQ(asked().filter(QStringLiteral("relay leave")).size(), each.roomLeft ? 1 : 0)
            << asked().join(" | ").toStdString();
        // A failed relay call keeps the last list; a reply's list is kept even without the party.
        EXPECT_EQ(centre->parties().size(), each.parties);
        // The next action starts without the old text.
        centre->clearError();
        EXPECT_FALSE(centre->error());
        // Takes the party a case may have started out of the relay's world again, so the next case
        // counts from kP4 alone.
        world["watchParties"] = Json::array({ partyJson(kP4, "B2", "invited") });
    }
}

// The floating window and the old room are dealt with before the relay hears of the join, so the
// user is never in two rooms; the expected list fixes that order.
TEST_F(Centre, AcceptingLeavesTheOpenRoomFirstThenJoins)
{
    ready();
    openRoom();
    const QString first = centre->room()->party().id;
    runOn(clock, centre->setFloating(true));
    world["watchParties"].push_back(
        partyJson(kP2, QStringLiteral("B1"), QStringLiteral("invited")));
    nextSnapshot();
    ASSERT_EQ(centre->invites().size(), 1);
    record->clear();

    // The reply lists the party without the user yet: the joined one comes from the reply.
    world["watchParties"].back()["me"] = "joined";
    runOn(clock, centre->accept(centre->invites().first()));

    EXPECT_EQ(asked(),
              QStringList({ "float off",
                            "relay leave " + first,
                            "relay respond " + kP2 + " \"join\"",
                            "open app",
                            "room for " + kP2 + " as ME" }));
    ASSERT_TRUE(centre->room());
    // The party handed to accept() still said invited, so joined can only have come from the
    // relay's reply.
    EXPECT_EQ(centre->room()->party().me, QStringLiteral("joined"));
    EXPECT_FALSE(centre->isHost(*centre->room()));
    EXPECT_FALSE(centre->floating());

    // A party the reply no longer lists is entered as it was passed in.
    world["watchParties"] = Json::array();
    // kP3 was never in the relay's list, so the host B2 checked below can only come from the
    // argument.
    runOn(clock, centre->accept({ kP3, QStringLiteral("B2"), QStringLiteral("invited"), {} }));
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(centre->room()->party().id, kP3);
    EXPECT_EQ(centre->room()->party().host, QStringLiteral("B2"));
}

TEST_F(Centre, DecliningHidesTheInvitationForTheRunWhateverTheRelaySays)
{
    ready();
    world["watchParties"] = Json::array({ partyJson(kP1, "B1", "invited"),
                                          partyJson(kP2, "B2", "joined"),
                                          partyJson(kP3, "B2", "invited"),
                                          partyJson(kP4, "B1", "invited") });
    // Of the four parties kP2 is joined and so no invitation; the other three come out in the
    // reverse of the relay's order.
    nextSnapshot();
    auto ids = [this] {
        QStringList out;
        for (const api::WatchParty &party : centre->invites())
            out << party.id;
        return out;
    };
    EXPECT_EQ(ids(), QStringList({ kP4, kP3, kP1 })) << "the one listed last comes first";

    respondFailure = Answer::failure(500, QStringLiteral("Down"));
    // The reply is held so the moment between asking and answer can be looked at. The request path
    // carries the party id in lower case, while the centre gives it in upper case.
    holdNext(QStringLiteral("POST v2/watch/") + kP4.toLower() + QStringLiteral("/respond"));
    const int before = notified;
    auto declining = testing::start(centre->decline(centre->invites().first()));
    EXPECT_EQ(ids(), QStringList({ kP3, kP1 })) << "hidden before the relay answers";
    // Hiding the invitation is itself a change the views must hear of, so the one notification
    // comes with it and not with the reply.
    EXPECT_EQ(notified, before + 1);
    network.releaseOldest(*respondFailure);
    drain();
    ASSERT_TRUE(declining->done);
    EXPECT_FALSE(declining->error) << "a failed decline is ignored";
    EXPECT_FALSE(centre->error());
    EXPECT_FALSE(centre->busy());
    EXPECT_EQ(busySeen.count(true), 0) << "declining never shows busy";

    // Each of these snapshots lists kP4 as invited again. It stays hidden because the centre
    // remembers the declined party; parties() still has it, only invites() leaves it out.
    for (int i = 0; i < 3; ++i)
        nextSnapshot();
    EXPECT_EQ(centre->parties().last().me, QStringLiteral("invited")) << "the relay still lists it";
    EXPECT_EQ(ids(), QStringList({ kP3, kP1 }));
}

// Every check counts from the same `before`, so the numbers add up over the test: still 0 after
// three steps, 1 once a party appears, 2 after signing out.
TEST_F(Centre, OnlyASnapshotThatChangesWhatTheCentreShowsNotifies)
{
    ready();
    const int before = notified;
    state->select(QStringLiteral("B1"));
    state->clearError();
    EXPECT_EQ(notified, before) << "the state notified, the snapshot is the same";

    nextSnapshot();
    EXPECT_EQ(notified, before) << "an unchanged reply is a new snapshot that changes nothing here";
    // This makes the snapshot differ in its content, so a centre that compared whole snapshots,
    // and not just what it shows, would notify here.
    world["moments"].push_back(
        testing::moment(QStringLiteral("m1"), QStringLiteral("B1"), kMe, 9e8));
    nextSnapshot();
    EXPECT_EQ(notified, before) << "a new moment is nothing the centre shows";
    world["watchParties"].push_back(
        partyJson(kP1, QStringLiteral("B1"), QStringLiteral("invited")));
    nextSnapshot();
    EXPECT_EQ(notified, before + 1) << "a new party notifies the centre once";
    nextSnapshot();
    EXPECT_EQ(notified, before + 1);

    // Signing out takes the snapshot away and the listed party with it, which is one change and so
    // one notification.
    testing::run(state->signOut());
    EXPECT_EQ(notified, before + 2);
    EXPECT_TRUE(centre->parties().isEmpty());
    state->clearError();
    EXPECT_EQ(notified, before + 2) << "no snapshot again is the same";
}

// The user's own id comes from the relay's profile and the host from the room's party. The row ME1
// against ME shows that whole ids are compared, not their beginnings.
TEST_F(Centre, IsHostComparesTheIdsWhateverTheirCase)
{
    const struct
    {
        const char *ownId;
        const char *host;
        bool host_;
    } cases[] = {
        { "ME", "ME", true },  { "me", "ME", true },   { "Me", "mE", true },
        { "ME", "B1", false }, { "ME1", "ME", false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.ownId) + " hosted by " + each.host);
        freshState();
        world["profile"]["id"] = each.ownId;
        ready();
        // The host is put in upper case here, so what varies is the case of the own id: the third
        // row compares Me with ME, not with mE.
        auto room = makeRoom({ QString::fromLatin1(each.host).toUpper(),
                               QString::fromLatin1(each.host).toUpper(),
                               QStringLiteral("joined"),
                               {} },
                             QString::fromLatin1(each.ownId),
                             nullptr);
        EXPECT_EQ(centre->isHost(*room), each.host_);
    }
    testing::run(state->signOut());
    // Host and own id are equal here and the answer is still no: isHost() takes the user from the
    // snapshot, not from the room.
    auto room = makeRoom({ kP1, kMe, QStringLiteral("joined"), {} }, kMe, nullptr);
    EXPECT_FALSE(centre->isHost(*room)) << "without a snapshot nobody is known";
}

TEST_F(Centre, TheFloatingWindowFollowsOnlyRealChangesAndIsOffOnTablets)
{
    ready(false);
    runOn(clock, centre->setFloating(true));
    EXPECT_FALSE(centre->floating()) << "no window to float on a tablet";

    // A second centre on the same state, this time made with a window that can float.
    centre.reset();
    makeCentre();
    floatFails = true;
    const int before = notified;
    runOn(clock, centre->setFloating(true));
    // The second wish equals the state already reached, so it neither notifies nor asks the window
    // again, even though the first move failed. The expected list therefore has a single "float
    // on".
    runOn(clock, centre->setFloating(true));
    EXPECT_TRUE(centre->floating()) << "a failing window is ignored";
    EXPECT_EQ(notified, before + 1);
    runOn(clock, centre->setFloating(false));
    EXPECT_EQ(asked(), QStringList({ "float on", "float off" }));
}

// floating() turns true as the move up starts but false only when the move down has ended, so the
// views keep the floating layout for as long as the window is small.
TEST_F(Centre, FloatingLastsUntilTheOrdinaryWindowIsBack)
{
    ready();
    openRoom();
    floatTakes = 300ms;
    QList<bool> heard;
    QObject::connect(
        centre.get(), &WatchCenter::changed, &listener, [&] { heard << centre->floating(); });

    auto up = testing::start(centre->setFloating(true));
    drain();
    EXPECT_TRUE(centre->floating()) << "floating from the start of the move";
    pass(300ms);
    ASSERT_TRUE(up->done);

    auto down = testing::start(centre->setFloating(false));
    // The second call finds the way back already begun and returns at once; at 150 ms of the 300
    // ms move it is done while the first still waits.
    auto twice = testing::start(centre->setFloating(false));
    pass(150ms);
    EXPECT_TRUE(twice->done) << "already on its way back";
    EXPECT_TRUE(centre->floating()) << "still floating while the window comes back";
    pass(150ms);
    ASSERT_TRUE(down->done);
    EXPECT_FALSE(centre->floating());
    EXPECT_EQ(heard, QList<bool>({ true, false })) << "one word as the move starts, one as it ends";
    EXPECT_EQ(floatingWhileMoving, QList<bool>({ true, true }));

    // Floating again before the window is back: the later wish wins.
    heard.clear();
    auto again = testing::start(centre->setFloating(true));
    drain();
    auto back = testing::start(centre->setFloating(false));
    auto upAgain = testing::start(centre->setFloating(true));
    pass(600ms);
    ASSERT_TRUE(again->done && back->done && upAgain->done);
    EXPECT_TRUE(centre->floating());
    // The record was not cleared, so the first pair belongs to the moves above. Of the last three,
    // every wish reached the window in the order given, and the last one decides.
    EXPECT_EQ(asked(),
              QStringList({ "float on", "float off", "float on", "float off", "float on" }));
}

TEST_F(Centre, LeavingEmptiesTheSlotAtOnceEndingThePartyForEveryoneWhenAsked)
{
    ready();
    openRoom();
    const QString party = centre->room()->party().id;
    runOn(clock, centre->setFloating(true));
    // A QPointer turns null when the room is deleted, so the listener can still look at the room
    // after the slot has emptied, and the check further down can tell that it is gone.
    QPointer<WatchRoom> room = centre->room();
    // The views hear of the empty slot while the room has not begun to leave.
    QStringList seen;
    QObject::connect(centre.get(), &WatchCenter::changed, &listener, [&] {
        if (!centre->room() && room)
            seen << (room->status() == RoomStatus::live ? "live" : "not live");
    });
    auto leaving = testing::start(centre->leave(true));
    drain();
    ASSERT_TRUE(leaving->done);
    EXPECT_EQ(seen, QStringList({ "live" }));
    // leave(true) asks the relay to end the party; without it the request is "relay leave". The
    // window is brought back before either is sent.
    EXPECT_EQ(asked(), QStringList({ "float on", "float off", "relay end " + party }));
    EXPECT_FALSE(room) << "the room is gone once it has left";
    EXPECT_FALSE(centre->floating());

    // Leaving while the room still enters: the room's own leave ends the entering.
    holdLink = std::make_shared<bool>(true);
    auto starting
        = testing::start(centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));
    pass(500ms);
    ASSERT_TRUE(centre->room());
    ASSERT_EQ(centre->room()->status(), RoomStatus::joining);
    EXPECT_TRUE(centre->busy());
    // The start is still waiting for the link at this point. When the link is released afterwards,
    // that start must finish quietly, without putting the room back or leaving an error text.
    runOn(clock, centre->leave());
    EXPECT_FALSE(centre->room());
    *holdLink = false;
    pass(500ms);
    ASSERT_TRUE(starting->done);
    EXPECT_FALSE(centre->room());
    EXPECT_FALSE(centre->error());
    EXPECT_FALSE(centre->busy());
}

// Ending a room and starting the next at once: the last room's call lets go of the microphone,
// the camera and the echo canceller only as it closes, so the next room is made once it has
// closed; a leave that never ends holds the next room up for the bound only.
TEST_F(Centre, ANewRoomWaitsForTheLastRoomsCallToClose)
{
    ready();
    // Shared with the fake call, so changing the value later also takes effect on a call that was
    // made earlier.
    const auto hold = std::make_shared<bool>(false);
    shapeRoom = [hold](WatchRoom::Parts &parts) {
        // The cast holds only as long as the fixture gives its rooms a FakeCall.
        static_cast<testing::FakeCall &>(*parts.call).holdClose = hold;
    };
    openRoom();
    *hold = true;
    auto leaving = testing::start(centre->leave(false));
    pass(100ms);
    ASSERT_FALSE(centre->room()) << "the slot empties at once";
    ASSERT_TRUE(record->contains("call close"));
    auto starting
        = testing::start(centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));
    // Together with the 100 ms before it this must stay below kLeavingBound, or the new room would
    // be made while the old call is still closing.
    pass(2s);
    EXPECT_TRUE(record->filter("room for").isEmpty()) << record->join(", ").toStdString();
    EXPECT_TRUE(centre->busy());
    *hold = false;
    pass(500ms);
    ASSERT_TRUE(leaving->done && starting->done);
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(centre->room()->status(), RoomStatus::live);
    const qsizetype made = record->indexOf(QRegularExpression("room for .*"));
    // indexOf() gives -1 when nothing matches, and -1 would pass the comparison below, so the line
    // has to be found first. The patterns end in .* because this overload matches whole entries.
    EXPECT_GE(made, 0);
    EXPECT_LT(made, record->indexOf(QRegularExpression("call start .*")));

    record->clear();
    *hold = true;
    leaving = testing::start(centre->leave(false));
    pass(100ms);
    starting = testing::start(centre->start(profile(QStringLiteral("B1"), QStringLiteral("Bea"))));
    // Counted from the leave, this ends 100 ms before the bound, so no room may exist yet. The 700
    // ms that follow reach 600 ms past it, or 500 ms counted from the start, which leaves the new
    // room time to enter.
    pass(WatchCenter::kLeavingBound - 200ms);
    EXPECT_TRUE(record->filter("room for").isEmpty());
    pass(700ms);
    ASSERT_TRUE(starting->done);
    ASSERT_TRUE(centre->room());
    EXPECT_EQ(centre->room()->status(), RoomStatus::live);
    EXPECT_FALSE(leaving->done) << "the old leave goes on by itself";
    *hold = false;
    pass(100ms);
    EXPECT_TRUE(leaving->done);
}

// The party is missing from the snapshot (false) or listed (true), one sync a second.
TEST_F(Centre, ARoomIsClosedOnTheFirstSnapshotPastTwentySecondsThatCompletesTwoMisses)
{
    const struct
    {
        const char *name;
        std::vector<bool> listed;
        int closesAt; // the index of the snapshot that closes it; -1: never
    } cases[] = {
        // Open about 0.1 s before the first of these snapshots; the 21st comes after 20 s.
        { "gone at once", std::vector<bool>(30, false), 20 },
        { "one miss at a time never closes",
          { true, false, true, false, true, false, true, false, true, false,
            true, false, true, false, true, false, true, false, true, false,
            true, false, true, false, true, false, true, false, true, false },
          -1 },
        { "two misses past twenty seconds",
          { true, true, true, true, true, true, true, true, true,  true, true,  true,  true, true,
            true, true, true, true, true, true, true, true, false, true, false, false, true },
          25 },
        { "misses before the grace count once it is over",
          { false, false, false, false, false, false, false, false, false, false, false,
            false, false, false, false, false, false, false, true,  false, false, false },
          20 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The centre works on the state, so it goes before the state is replaced; requests still
        // held from the last case are dropped and drained so they cannot reach the new one.
        centre.reset();
        network.dropHeld();
        drain();
        state = makeState();
        world["watchParties"] = Json::array();
        ready();
        openRoom();
        const QString party = centre->room()->party().id;
        // Floating, so that closing the room also has to bring the ordinary window back.
        runOn(clock, centre->setFloating(true));
        const Json listed = Json::array({ partyJson(party, kMe, QStringLiteral("joined")) });
        record->clear();
        int closedAt = -1;
        // Stops at the first snapshot that closed the room, so closedAt can be compared with the
        // table; it stays -1 when the list runs out first.
        for (int i = 0; i < int(each.listed.size()) && closedAt < 0; ++i) {
            world["watchParties"] = each.listed[size_t(i)] ? listed : Json::array();
            nextSnapshot();
            if (!centre->room()) {
                closedAt = i;
                EXPECT_GT(clock.elapsed() - openedAt, WatchCenter::kMissingGrace);
            }
        }
        EXPECT_EQ(closedAt, each.closesAt);
        if (each.closesAt < 0) {
            EXPECT_FALSE(centre->error());
            continue;
        }
        EXPECT_EQ(centre->error(), kNoLongerIn);
        EXPECT_FALSE(centre->floating());
        // The user hosts this party, yet the request is "relay leave" and not "relay end": a room
        // closed for missing snapshots does not end the party for others.
        EXPECT_EQ(asked(), QStringList({ "float off", "relay leave " + party }))
            << "the user alone leaves, after the window";
    }
}

TEST_F(Centre, GoingLeavesTheOpenRoomWithoutWaiting)
{
    ready();
    openRoom();
    const QString party = centre->room()->party().id;
    QPointer<WatchRoom> room = centre->room();
    int heard = 0;
    QObject::connect(centre.get(), &WatchCenter::changed, &listener, [&heard] { ++heard; });
    // Destroying the centre has to send the leave by itself, since nobody is left to wait for it;
    // drain() moves no clock time. No changed signal may come out meanwhile, as its listeners
    // would be calling into a centre that is being destroyed.
    centre.reset();
    drain();
    EXPECT_EQ(asked(), QStringList({ "relay leave " + party }));
    EXPECT_FALSE(room);
    EXPECT_EQ(heard, 0);
}

} // namespace
} // namespace df
