/*
 * Runs one watch room as a single seat, with relay, channel, call, players and browser faked, and
 * checks what it does from entry to leaving. A test builds a rig on the fixture's clock, enters
 * the room, then feeds it presence, peers' messages or browser actions and reads three outputs:
 * the shared record of collaborator calls, the messages on the link, and the room's own state.
 * Time moves through the fake clock, so ticks, gaps and expiries can be checked to the
 * millisecond. Because record and sent messages pile up from entry on, tests clear them before the
 * step they judge.
 */
#include "room_fakes.h"
#include "view_room.h"
#include "watch/room/room_insides.h"
#include "watch/room/watch_room.h"

#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>

using df::Json;
using df::Millis;
using df::WatchRoom;
using namespace df::testing;
using df::watch::RoomStatus;

namespace {

// Compared whole with the room's error, so the wording here and in the room has to change
// together.
const QString kCouldNotOpen = "Could not open the Vezor. Check your connection and try again.";

// One room with every collaborator faked; the fakes stay reachable through the raw pointers.
struct RoomRig : ViewRoom
{
    // The party is P1 with an empty member list. Seats reported by presence still count as people
    // then; the rule that unlisted members are not heard shows only once a test lists the party.
    RoomRig(FakeClock &clock, QString me = "B", LinkHub *hub = nullptr, bool withBrowser = false)
        : ViewRoom(clock, std::move(me), withBrowser, { "P1", "A", "joined", {} }, hub)
    {
        // The lambda keeps a pointer to this rig, so a rig has to stay where it was built. The
        // room is also the context object, which ends the connection with it.
        QObject::connect(room.get(), &WatchRoom::changed, room.get(), [this] { ++notified; });
    }

    // The kinds ("t") of what the room sent, in order.
    QStringList sentKinds() const
    {
        // The link's log is read through as_const so that the loop does not detach the Qt
        // container. Looking up "t" in a const Json requires the key to exist, so each sent
        // message must carry one.
        QStringList kinds;
        for (const Json &m : std::as_const(link->sent))
            kinds.append(QString::fromStdString(m["t"].get<std::string>()));
        return kinds;
    }

    // Counts change signals from construction on, those of the entry included, so it suits lower
    // bounds better than exact counts.
    int notified = 0;
};

// Brings the room to live, which most behaviour below presupposes. ASSERT_EQ needs a void function
// and leaves only this helper, so the calling test runs on after a failed entry.
void enter(FakeClock &clock, RoomRig &rig, bool camera = false)
{
    runOn(clock, rig.room->enter(camera));
    ASSERT_EQ(rig.room->status(), RoomStatus::live) << rig.room->error().value_or("").toStdString();
}

// A peer's message as the channel hands it over.
void deliver(RoomRig &rig, Json message)
{
    // The envelope's type and event are added beside the message's own fields, not around them.
    // The message is taken by value, so the caller's copy stays as it was and can be delivered
    // again.
    message["type"] = "broadcast";
    message["event"] = "m";
    rig.link->handlers().message(message);
    // Settling here lets callers check the room straight after a delivery; the clock is not
    // advanced.
    settle();
}

class Room : public ::testing::Test
{
protected:
    // Belongs to the fixture and so outlives the rigs, which are locals of the tests and hold on
    // to it by reference.
    FakeClock clock;
};

TEST_F(Room, EntersInOrderAndSaysHelloThenItsSwitches)
{
    // The two legs of a relay request differ on purpose of the check below: an estimate that
    // assumes equal legs takes 80 / 2 = 40 ms for the way back, while the true way back is 50 ms.
    RoomRig rig(clock);
    rig.relay->up = Millis(30);
    rig.relay->down = Millis(50);
    enter(clock, rig, true);
    EXPECT_EQ(*rig.record,
              QStringList({ "relay watchIce",
                            "relay watchIce",
                            "relay watchIce",
                            "call start camera=on servers=1",
                            "link open watch:P1" }));
    // The greeting goes out before the switches, which is why the switches are read from sent[1]
    // below.
    EXPECT_EQ(rig.sentKinds(), QStringList({ "hello", "av" }));
    EXPECT_EQ(rig.link->sent[1]["mic"], true) << "a live microphone with a track";
    // The seat time is taken during entry and compared with the server clock read afterwards, so
    // up to one tick may lie between them.
    EXPECT_EQ(rig.link->seat["id"], "B");
    // The seat's time is the server's: the relay's clock is the fake clock's own.
    EXPECT_NEAR(double(rig.link->seat["since"].get<qint64>()),
                double(df::insideOf(*rig.room).serverClock().now()),
                double(Millis(WatchRoom::kTick).count()));
    // With 30 ms up and 50 ms down a midpoint estimate is off by (50 - 30) / 2 = 10 ms. The
    // tolerance of 11 adds one for rounding.
    EXPECT_NEAR(double(df::insideOf(*rig.room).serverClock().now()),
                double(clock.now().toMSecsSinceEpoch()),
                11);
    EXPECT_GE(rig.notified, 1);
}

TEST_F(Room, AFailedEntryRunsNoLaterStepAndLeavingStillShutsEverythingDown)
{
    // Each row breaks one collaborator before entry begins and lists the calls made up to and
    // including the one that failed. An unreachable relay fails on the first request, hence one
    // watchIce there and three in the other row.
    struct Row
    {
        const char *what;
        std::function<void(RoomRig &)> breakIt;
        QString error;
        QStringList steps; // what ran before the failure
    };
    const Row rows[] = {
        { "relay unreachable",
          [](RoomRig &r) { r.relay->failure = QString("Could not reach the relay."); },
          "Could not reach the relay.",
          { "relay watchIce" } },
        { "the channel does not open",
          [](RoomRig &r) {
              r.link->failure = QString("The Vezor took too long to open. Please try again.");
          },
          "The Vezor took too long to open. Please try again.",
          { "relay watchIce",
            "relay watchIce",
            "relay watchIce",
            "call start camera=off servers=1",
            "link open watch:P1" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rig is new for each row but the clock is shared, so a timer left over from one row
        // would also show in the next row's count of active timers.
        RoomRig rig(clock);
        row.breakIt(rig);
        runOn(clock, rig.room->enter(false));
        EXPECT_EQ(rig.room->status(), RoomStatus::failed);
        // The error is an optional: a room that failed without giving a text would not match
        // either.
        EXPECT_EQ(rig.room->error(), row.error);
        EXPECT_EQ(*rig.record, row.steps);
        EXPECT_TRUE(rig.link->sent.isEmpty());
        EXPECT_EQ(clock.activeTimers(), 0);

        // From here the record holds the shutdown alone. Both rows expect the same four steps,
        // although in the first one the call never started and the link never opened.
        rig.record->clear();
        // The relay refuses the leave as well. The remaining steps must still run and the status
        // must still become left.
        rig.relay->failLeaving = true;
        // Starts as true so that the check below also fails if the video is never disposed and the
        // callback never runs.
        bool engineClosedFirst = true;
        rig.video->onDispose
            = [&] { engineClosedFirst = df::insideOf(*rig.room).sync().isClosed(); };
        runOn(clock, rig.room->leave());
        EXPECT_EQ(*rig.record,
                  QStringList({ "relay leave P1", "link close", "call close", "video dispose" }));
        EXPECT_FALSE(engineClosedFirst) << "the engine closes last";
        EXPECT_TRUE(df::insideOf(*rig.room).sync().isClosed());
        EXPECT_EQ(rig.room->status(), RoomStatus::left);
    }
}

TEST_F(Room, AnUnexpectedFailureGivesTheGeneralSentence)
{
    RoomRig rig(clock);
    // The call breaks without a sentence meant for the user, so the room has to show its general
    // one. The channel opens after the call has started, so no link may be opened here.
    rig.call->failStart = true;
    runOn(clock, rig.room->enter(false));
    EXPECT_EQ(rig.room->status(), RoomStatus::failed);
    EXPECT_EQ(rig.room->error(), kCouldNotOpen);
    EXPECT_FALSE(rig.record->contains("link open watch:P1"));
}

TEST_F(Room, LeavingWhileEnteringOpensNothingAndNeverGoesLive)
{
    // Each row stops the entry at a different await. The flag tells whether the channel had
    // already been asked to open by then, which is so only in the last row.
    struct Row
    {
        const char *what;
        std::function<void(RoomRig &, std::shared_ptr<bool>)> holdAt;
        bool linkOpened;
    };
    // The first row needs no hold: a request leg of 5000 ms on the fake clock keeps the entry
    // waiting by itself. The other two wait until the shared flag turns false.
    const Row rows[] = {
        { "during the clock requests",
          [](RoomRig &r, std::shared_ptr<bool>) { r.relay->up = Millis(5000); },
          false },
        { "while the call starts",
          [](RoomRig &r, std::shared_ptr<bool> hold) { r.call->holdStart = hold; },
          false },
        { "while the channel opens",
          [](RoomRig &r, std::shared_ptr<bool> hold) { r.link->holdOpen = hold; },
          true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RoomRig rig(clock);
        // Shared between the test and the fake, so that clearing it here releases the step the
        // fake is holding.
        auto hold = std::make_shared<bool>(true);
        row.holdAt(rig, hold);
        // Started without being run to its end, unlike runOn, so that leave can come in while it
        // waits. The 200 ms that follow are far below the 5000 ms of the first row, and the
        // assertion proves the entry is still open.
        auto entering = start(rig.room->enter(false));
        clock.advance(Millis(200));
        settle();
        ASSERT_FALSE(entering->done);
        runOn(clock, rig.room->leave());
        *hold = false;
        // Lets the interrupted entry run out: of the 5000 ms leg at most 4800 are left, so 6000
        // covers it. The resumed entry must notice that the room was left, or it would say hello
        // and start its timers in a dead room.
        clock.advance(Millis(6000));
        settle();
        ASSERT_TRUE(entering->done);
        EXPECT_EQ(rig.room->status(), RoomStatus::left);
        EXPECT_EQ(rig.record->contains("link open watch:P1"), row.linkOpened);
        EXPECT_FALSE(rig.sentKinds().contains("hello"));
        EXPECT_EQ(clock.activeTimers(), 0) << "no tick, no duck check";
        // The interrupted entry and the leave may not both tell the relay; one leave is recorded,
        // and a later call adds none.
        EXPECT_EQ(rig.record->count("relay leave P1"), 1);
        runOn(clock, rig.room->leave());
        EXPECT_EQ(rig.record->count("relay leave P1"), 1) << "a second leave finds it left";
    }
}

TEST_F(Room, LeavesOnceInOrder)
{
    RoomRig rig(clock);
    enter(clock, rig);
    rig.record->clear();
    // Starts as false, so a dispose that never happens fails the check too. The engine must still
    // be open while the video is disposed and closed once leave has returned.
    bool engineOpenAtDispose = false;
    rig.video->onDispose
        = [&] { engineOpenAtDispose = !df::insideOf(*rig.room).sync().isClosed(); };
    // Passing true ends the party at the relay, where the plain leave of the other tests only
    // leaves it. The second call has to change nothing: each step is in the record once and one
    // bye was sent.
    runOn(clock, rig.room->leave(true));
    runOn(clock, rig.room->leave(true));
    EXPECT_EQ(*rig.record,
              QStringList({ "relay end P1", "link close", "call close", "video dispose" }));
    EXPECT_TRUE(engineOpenAtDispose);
    EXPECT_TRUE(df::insideOf(*rig.room).sync().isClosed());
    EXPECT_EQ(rig.sentKinds().count("bye"), 1);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(Room, AFailingCloseStepDoesNotStopTheOthers)
{
    RoomRig rig(clock);
    enter(clock, rig);
    rig.record->clear();
    // The call's close is recorded and then fails. The two steps after it, disposing the video and
    // closing the engine, show that a failure does not cut the shutdown short.
    rig.call->failClose = true;
    runOn(clock, rig.room->leave());
    EXPECT_EQ(*rig.record,
              QStringList({ "relay leave P1", "link close", "call close", "video dispose" }));
    EXPECT_TRUE(df::insideOf(*rig.room).sync().isClosed());
}

// Builds a peer's announcement of a film. Sender and chooser are the same here; a test where
// someone else passes the film on replaces "from" afterwards. Only links and streams carry a url,
// because a file has to be picked on each side.
Json media(const char *kind, const char *by, qint64 seq, std::optional<qint64> dur = 100000)
{
    Json m { { "kind", kind }, { "title", "Trip" }, { "seq", seq }, { "by", by } };
    // Without a length the key is left out altogether, so that an unknown length is not mistaken
    // for one of 0 ms.
    if (dur)
        m["dur"] = *dur;
    if (std::string(kind) == "link" || std::string(kind) == "stream")
        m["url"] = "https://films.example/trip.mp4";
    return { { "t", "media" }, { "from", by }, { "m", m } };
}

// Builds the shared playback state: the film stood at pos at server time at. While playing, the
// position now is pos plus the time since then, so 30000 taken at the present server time reads
// 32000 two seconds later.
Json state(bool playing, qint64 pos, qint64 at, qint64 seq, const char *by = "A")
{
    return {
        { "t", "state" },
        { "from", by },
        { "p",
          { { "playing", playing }, { "pos", pos }, { "at", at }, { "seq", seq }, { "by", by } } }
    };
}

TEST_F(Room, AFriendsFileWaitsForAPickedCopyOfAboutTheSameLength)
{
    RoomRig rig(clock);
    enter(clock, rig);
    // The choosing calls return an optional error text, so false means that the choice worked.
    ASSERT_FALSE(runOn(clock, rig.room->chooseFile("/films/mine.mp4", "Mine")));
    EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.video);

    // The film comes first and the state after it with the next higher seq, 10 and then 11.
    deliver(rig, media("file", "A", 10));
    deliver(rig, state(true, 30000, df::insideOf(*rig.room).serverClock().now(), 11));
    EXPECT_TRUE(rig.room->needsCopy());
    EXPECT_EQ(df::insideOf(*rig.room).attached(), nullptr) << "the own film no longer follows";
    EXPECT_FALSE(df::insideOf(*rig.room).loaded());
    // No player is attached at this point, so the position can come only from the shared state:
    // 30000 + 2000 = 32000.
    clock.advance(Millis(2000));
    EXPECT_EQ(rig.room->position(), Millis(32000)) << "from the shared state";

    struct Row
    {
        qint64 length;
        bool mismatch;
    };
    // Measured against the announced 100000 ms, a copy 4000 ms off passes and copies 6000 ms off
    // in either direction are flagged. The flag is only a notice: each copy is attached and
    // brought to the room's position, mismatch or not.
    for (const Row row : { Row { 106000, true }, Row { 104000, false }, Row { 94000, true } }) {
        rig.video->length = Millis(row.length);
        EXPECT_FALSE(runOn(clock, rig.room->pickMyCopy("/films/copy.mp4")));
        EXPECT_EQ(rig.room->lengthMismatch(), row.mismatch) << row.length;
        EXPECT_FALSE(rig.room->needsCopy());
        EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.video);
        EXPECT_NEAR(double(rig.video->position().count()), double(rig.room->position().count()), 1);
    }
    EXPECT_EQ(rig.room->media()->by, "A") << "picking a copy shares nothing";
}

// Whoever comes back into a room whose film is already chosen gets it from the room's state: a
// friend's file or their own (chosen before they left or restarted) asks for their copy, a link
// loads by itself, a countdown needs nothing; nobody is sent back to choosing.
TEST_F(Room, ComingBackFindsTheChosenFilmFromTheRoomsState)
{
    // One film as the room's state names it, with what the returning side must do: ask for a copy,
    // load by itself, or neither.
    struct Row
    {
        const char *kind;
        const char *by;
        bool needsCopy;
        QStringList loads;
    };
    const Row rows[] = {
        { "file", "A", true, {} },
        { "file", "C", true, {} }, // chosen by someone who has gone since
        { "file", "B", true, {} },
        { "link", "B", false, { "video load https://films.example/trip.mp4" } },
        { "countdown", "B", false, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " by " + row.by);
        RoomRig rig(clock);
        enter(clock, rig);
        // A's seat is older than B's, which makes A the one who answers in this scene.
        rig.link->handlers().presence({ { "A", 100 }, { "B", 200 } });
        settle();
        rig.record->clear();
        // A, the longest in the room, answers the newcomer's hello with the film and the state.
        Json chosen = media(row.kind, row.by, 10);
        // The sender and the chooser are different things: A passes on a film that B or C may have
        // chosen, and only "by" names the chooser.
        chosen["from"] = "A";
        deliver(rig, chosen);
        deliver(rig, state(false, 30000, df::insideOf(*rig.room).serverClock().now(), 11));
        settle();
        ASSERT_TRUE(rig.room->media());
        EXPECT_EQ(rig.room->needsCopy(), row.needsCopy);
        // Nothing may be loaded for files and countdowns, since no address comes with them; the
        // link must be loaded exactly once.
        EXPECT_EQ(rig.record->filter("video load"), row.loads);
        // Holds for every row, also for files where no player is attached yet, because the state
        // is paused at 30000.
        EXPECT_EQ(rig.room->position(), Millis(30000));
        if (row.needsCopy) {
            EXPECT_FALSE(runOn(clock, rig.room->pickMyCopy("/films/copy.mp4")));
            EXPECT_FALSE(rig.room->needsCopy());
            EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.video);
        }
    }
    // The chooser's own file in the room they chose it in needs no copy.
    RoomRig rig(clock);
    // The counterpart of the row with B's own file: the chooser is B in both, but here the room
    // itself opened the file, so the player already has it.
    enter(clock, rig);
    ASSERT_FALSE(runOn(clock, rig.room->chooseFile("/films/mine.mp4", "Mine")));
    EXPECT_FALSE(rig.room->needsCopy());
}

TEST_F(Room, ChoicesThatCannotPlayShareNothing)
{
    RoomRig rig(clock, "B", nullptr, true);
    enter(clock, rig);
    // Keyed by path or link. The first file fails with a reason that the user gets to read; the
    // other entries must come out as the room's general sentence for a file or for a link.
    rig.video->failing["/bad.mp4"] = "The file is damaged.";
    rig.video->failing["/silent.mp4"] = "";
    rig.video->failing["https://films.example/bad.mp4"] = "";
    rig.browser->socket = false;
    const std::pair<std::function<QCoro::Task<std::optional<QString>>()>, QString> rows[] = {
        { [&] { return rig.room->chooseFile("/bad.mp4", "Bad"); }, "The file is damaged." },
        { [&] { return rig.room->chooseFile("/silent.mp4", "Bad"); },
          "This file could not be played." },
        { [&] { return rig.room->pickMyCopy("/silent.mp4"); }, "This file could not be played." },
        { [&] { return rig.room->chooseLink("http://films.example/a.mp4"); },
          "Paste a full https:// link to a video." },
        { [&] { return rig.room->chooseLink("https://127.1/a.mp4"); },
          "Paste a full https:// link to a video." },
        { [&] { return rig.room->chooseLink(" https://films.example/bad.mp4 "); },
          "This link did not play. It needs to be a direct link to a video." },
        { [&] { return rig.room->chooseStream(); },
          "Add the Dovel Fennet extension to Chrome or Edge first." },
    };
    for (const auto &[choose, error] : rows)
        EXPECT_EQ(runOn(clock, choose()), error);
    // With the extension present two more things can be missing, a film in the tab and then its
    // address. Both give the same advice to the user.
    rig.browser->socket = true;
    rig.browser->film = false;
    EXPECT_EQ(runOn(clock, rig.room->chooseStream()),
              "Open the film in your browser and press play once, then try again.");
    rig.browser->film = true;
    rig.browser->address.reset();
    EXPECT_EQ(runOn(clock, rig.room->chooseStream()),
              "Open the film in your browser and press play once, then try again.");
    // Checked once after all the failures: none of them may have set a film here or announced one
    // to the others.
    EXPECT_FALSE(rig.room->media());
    EXPECT_FALSE(rig.sentKinds().contains("media"));
}

TEST_F(Room, ALinksTitleIsItsLastSegmentWithoutExtension)
{
    // The title is the last path segment that is not empty, percent-decoded and without query or
    // extension; if nothing is left it is Video. Only the last suffix goes, and only a short one:
    // webm and 01 are cut, while trailer1 with its eight characters stays part of the name.
    const std::pair<QString, QString> rows[] = {
        { "https://f.example/clips/My%20Trip.mp4", "My Trip" },
        { "https://f.example", "Video" },
        { "https://f.example/", "Video" },
        { "https://f.example/.mp4", "Video" },
        { "https://f.example/a/b/", "b" },
        { "https://f.example/film.final.webm?x=1", "film.final" },
        { "https://f.example/film.trailer1", "film.trailer1" },
        { "https://f.example/Ep.01", "Ep" },
    };
    for (const auto &[link, title] : rows)
        EXPECT_EQ(WatchRoom::linkTitle(link), title) << link.toStdString();
}

TEST_F(Room, AChosenLinkIsLoadedEverywhereAndSharedWithItsTitle)
{
    RoomRig rig(clock);
    enter(clock, rig);
    EXPECT_FALSE(runOn(clock, rig.room->chooseLink("https://f.example/My%20Trip.mp4")));
    ASSERT_TRUE(rig.room->media());
    EXPECT_EQ(rig.room->media()->title, "My Trip");
    // This length is what the loaded player reports, since the link itself says nothing about it.
    EXPECT_EQ(rig.room->media()->length, Millis(100000));
    // Skips the hello and the switches sent on entry. The film must go out before the state that
    // refers to it.
    EXPECT_EQ(rig.sentKinds().mid(2), QStringList({ "media", "state" }));

    rig.record->clear();
    // Unlike a friend's file, a friend's link brings its address along, so the room loads it
    // without asking for a copy.
    deliver(rig, media("link", "C", 50));
    settle();
    EXPECT_EQ(*rig.record, QStringList({ "video load https://films.example/trip.mp4" }));
    EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.video);
    EXPECT_FALSE(rig.room->needsCopy());
}

TEST_F(Room, AFriendChoosingTheLoadedLinkAgainKeepsThePlayerFollowing)
{
    RoomRig rig(clock);
    enter(clock, rig);
    ASSERT_FALSE(runOn(clock, rig.room->chooseLink("https://films.example/trip.mp4")));
    rig.record->clear();
    // C announces the very address B has loaded. The room must take over the new choice without a
    // reload and still keep the player attached, or C's play that follows would not reach it.
    deliver(rig, media("link", "C", 50));
    deliver(rig, state(true, 20000, df::insideOf(*rig.room).serverClock().now(), 51, "C"));
    EXPECT_FALSE(rig.record->contains("video load https://films.example/trip.mp4"))
        << "the film is already loaded";
    EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.video);
    EXPECT_TRUE(rig.video->playing());
    EXPECT_EQ(rig.video->position(), Millis(20000));
}

TEST_F(Room, ReactionsFloatForAMomentAndAtMostThirtyAtOnce)
{
    RoomRig rig(clock);
    enter(clock, rig);
    const QString heart = df::watch::reactions()[0];
    // Reaction n comes at n * 50 ms, so the loop ends at 1500 ms. That is below the 2600 ms a
    // reaction floats, so all thirty are still there and only the limit can push one out.
    for (int i = 0; i < 30; ++i) {
        rig.room->react(heart);
        settle();
        clock.advance(Millis(50));
    }
    EXPECT_EQ(rig.room->reactions().size(), 30);
    EXPECT_EQ(rig.room->reactions().first().id, 0);
    rig.room->react(heart);
    settle();
    EXPECT_EQ(rig.room->reactions().size(), 30);
    EXPECT_EQ(rig.room->reactions().first().id, 1) << "the 31st pushes out the oldest";
    EXPECT_EQ(rig.room->reactions().last().from, "B");

    // Adds 1149 ms to the 1500 already gone, which makes 2649. Reaction 1 came at 50 and ends at
    // 50 + 2600 = 2650, so it is still there now and gone one millisecond later.
    clock.advance(Millis(2600 - 30 * 50 - 1 + 50));
    EXPECT_EQ(rig.room->reactions().first().id, 1) << "reaction 1 came 50 ms after reaction 0";
    clock.advance(Millis(1));
    EXPECT_EQ(rig.room->reactions().first().id, 2);
    // The youngest reaction came at 1500 and ends at 4100; the clock now stands at 5250.
    clock.advance(Millis(2600));
    EXPECT_TRUE(rig.room->reactions().isEmpty());
}

// What a view hears of a room through its reads, in order: "changed", or "tick" with how far the
// position moved.
struct ViewLog
{
    // Listens through the read interface alone, as a view does. The connections keep a pointer to
    // this log, so it must stay in place and live as long as the room can still signal.
    explicit ViewLog(df::RoomReads &room)
    {
        last = room.position();
        QObject::connect(
            &room, &df::RoomReads::changed, &room, [this] { lines.append("changed"); });
        // Each tick logs the way since the previous tick and then moves the mark, so the logged
        // steps add up to the whole distance. A change does not move the mark; any jump it brings
        // shows in the next tick.
        QObject::connect(&room, &df::RoomReads::ticked, &room, [this, &room] {
            lines.append(QStringLiteral("tick +%1").arg((room.position() - last).count()));
            last = room.position();
        });
    }
    QStringList lines;
    Millis last;
};

TEST_F(Room, AStillRoomOnlyTicksThePositionAndAPeersPauseNotifiesOnce)
{
    RoomRig rig(clock);
    enter(clock, rig);
    ASSERT_FALSE(runOn(clock, rig.room->chooseFile("/films/mine.mp4", "Mine")));
    runOn(clock, rig.room->togglePlay());
    ASSERT_TRUE(rig.room->playing());
    settle();

    ViewLog views(*rig.room);
    // Cleared so that a state found below can only be one sent during the ten quiet seconds.
    rig.link->sent.clear();
    for (int second = 0; second < 10; ++second) {
        clock.advance(WatchRoom::kTick);
        settle();
    }
    EXPECT_FALSE(views.lines.contains("changed")) << "nothing changed for ten seconds";
    EXPECT_GE(views.lines.size(), 10) << "the position moved on every second";
    // Adds up the numbers behind the plus sign. A step backwards is logged as a minus after the
    // plus and is subtracted, so a position that jitters cannot pass as steady progress.
    qint64 moved = 0;
    for (const QString &line : std::as_const(views.lines))
        moved += line.section(u'+', 1).toLongLong();
    EXPECT_NEAR(double(moved), 10000, 1000) << views.lines.join(", ").toStdString();
    EXPECT_TRUE(rig.sentKinds().contains("state")) << "the leader re-announced all the same";

    views.lines.clear();
    const Millis where = rig.room->position();
    // The pause names the position where the room already stands and carries a seq far above its
    // own, so playing is the one thing that changes and a single notice is enough.
    deliver(rig,
            state(false, where.count(), df::insideOf(*rig.room).serverClock().now(), 1000, "A"));
    EXPECT_EQ(views.lines, QStringList { "changed" });
    EXPECT_FALSE(rig.room->playing());
    EXPECT_FALSE(rig.video->playing()) << "the player followed";
    EXPECT_EQ(rig.room->position(), where);

    views.lines.clear();
    clock.advance(WatchRoom::kTick);
    settle();
    EXPECT_EQ(views.lines, QStringList { "tick +0" }) << "a paused room stays put";
}

// A view that shows the time in whole seconds hears of each new second of the playing film as
// it comes, not at the room's own beat; paused, it hears only the room's tick.
TEST_F(Room, ViewsHearEachNewSecondOfThePlayingFilmAsItComes)
{
    RoomRig rig(clock);
    enter(clock, rig);
    ASSERT_FALSE(runOn(clock, rig.room->chooseFile("/films/mine.mp4", "Mine")));
    // Out of step with the room's beat, which began when the room was entered.
    runOn(clock, rig.room->seek(Millis(300)));
    runOn(clock, rig.room->togglePlay());
    ASSERT_TRUE(rig.room->playing());
    settle();

    QList<qint64> heard; // the film's position at each tick
    QObject::connect(rig.room.get(), &df::RoomReads::ticked, rig.room.get(), [&] {
        heard.append(rig.room->position().count());
    });
    // Taken after the seek and the play, so the film starts near 300 ms and its full seconds fall
    // between the room's beats.
    const qint64 from = rig.room->position().count();
    // Steps of a single millisecond keep the recorded positions exact enough for the narrow window
    // below; one jump of five seconds could not show when each tick came.
    for (int step = 0; step < 5000; ++step) {
        clock.advance(Millis(1));
        settle();
    }
    const qint64 to = rig.room->position().count();
    ASSERT_GE(to - from, 4900);
    QStringList shown;
    for (qint64 at : std::as_const(heard))
        shown.append(QString::number(at));
    // Starts at the first full second after the start. From 300 to 5300 that is seconds 1 to 5,
    // each of which needs a tick at or just after it: for second 2, from 2000 to 2000 plus the
    // permitted lateness and one.
    for (qint64 second = from / 1000 + 1; second <= to / 1000; ++second) {
        const bool told = std::any_of(heard.begin(), heard.end(), [second](qint64 at) {
            return at >= second * 1000
                && at <= second * 1000 + WatchRoom::kSecondHandLate.count() + 1;
        });
        EXPECT_TRUE(told) << "second " << second << "; heard at " << shown.join(", ").toStdString();
    }
    // Five beats and five film seconds make ten, with two to spare for the edges. The bound keeps
    // the second hand from turning into a stream of ticks.
    EXPECT_LE(heard.size(), 2 * 5 + 2) << "about twice a second: the beat and the film's seconds";

    runOn(clock, rig.room->togglePlay());
    ASSERT_FALSE(rig.room->playing());
    heard.clear();
    clock.advance(Millis(5000));
    settle();
    EXPECT_EQ(heard.size(), 5) << "paused, the room's beat alone";
}

TEST_F(Room, NewcomersAreMetAndToldTheSwitchesOnceAndTheVanishedAreForgotten)
{
    RoomRig rig(clock);
    enter(clock, rig);
    // Reports who is seated and since when, then waits out the gap after which the room answers
    // arrivals. Without the wait newcomers would not have been met yet.
    const auto seats = [&](QMap<QString, qint64> present) {
        rig.link->handlers().presence(present);
        clock.advance(WatchRoom::kArrivalsGap);
        settle();
    };
    seats({ { "A", 100 }, { "B", 200 }, { "C", 300 } });
    deliver(
        rig,
        { { "t", "av" }, { "from", "C" }, { "mic", true }, { "cam", true }, { "screen", true } });
    EXPECT_EQ(rig.call->micsOn, QSet<QString> { "C" }) << "the call knows whose sound is due";
    rig.record->clear();
    rig.link->sent.clear();
    seats({ { "A", 100 }, { "B", 200 }, { "C", 300 }, { "D", 50 } });
    EXPECT_EQ(*rig.record, QStringList({ "call meets D" }));
    EXPECT_EQ(rig.sentKinds(), QStringList({ "av" }));
    // The own seat comes first and the others follow by age: D since 50, A since 100, C since 300.
    // D arrived last in this test but has the oldest seat time.
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "D", "A", "C" }));
    EXPECT_EQ(rig.room->sharer(), "C");
    // The fields are camera, microphone and screen. A person who has announced nothing is shown
    // with the microphone on, although the call was told of C's sound alone.
    EXPECT_EQ(rig.room->avOf("A"), (WatchRoom::Av { false, true, false })) << "nothing announced";

    rig.record->clear();
    // C's seat disappears without a goodbye. What C shares is kept for a return, while the sound,
    // the screen and the place among the present go at once.
    seats({ { "A", 100 }, { "B", 200 }, { "D", 50 } });
    // The presence and the engine's leaver event both miss the seat; the call takes it twice
    // calmly. Nobody said goodbye, so nobody is forgotten for good.
    EXPECT_TRUE(rig.record->contains("call misses C"));
    EXPECT_EQ(rig.record->filter("misses").size(), rig.record->count("call misses C"));
    EXPECT_TRUE(rig.record->filter("forgets").isEmpty());
    EXPECT_TRUE(df::insideOf(*rig.room).av().contains("C")) << "kept for the seat's return";
    EXPECT_FALSE(df::insideOf(*rig.room).present().contains("C"));
    EXPECT_FALSE(rig.room->sharer());
    EXPECT_TRUE(rig.call->micsOn.isEmpty()) << "no sound is due from a seat that went";

    rig.record->clear();
    // A goodbye goes further than a lost seat: the call forgets the person instead of only missing
    // them. D is still seated, so B is not alone.
    deliver(rig, { { "t", "bye" }, { "from", "A" } });
    EXPECT_TRUE(rig.record->contains("call forgets A"));
    EXPECT_FALSE(df::insideOf(*rig.room).present().contains("A"));
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "D" }));
    EXPECT_FALSE(rig.room->alone());
}

// The service closed B's channel and B came straight back, while B's own seats never lost the
// others. B calls again those it calls (C, D) whose link is not up; a link still up (E) carried
// the call meanwhile and is left as it is. A calls B afresh itself.
TEST_F(Room, ALinkBackAfterAFaultCallsAgainThoseThisSideCalls)
{
    RoomRig rig(clock);
    enter(clock, rig);
    // B's seat is younger than A's and older than those of C, D and E, which decides who calls
    // whom: the older seat calls the younger.
    rig.link->handlers().presence(
        { { "A", 100 }, { "B", 200 }, { "C", 300 }, { "D", 400 }, { "E", 500 } });
    settle();
    rig.call->links = { { "A", df::watch::CallLink::connected },
                        { "C", df::watch::CallLink::connecting },
                        { "D", df::watch::CallLink::failed },
                        { "E", df::watch::CallLink::connected } };
    rig.record->clear();
    rig.link->handlers().error(QStringLiteral("The Vezor connection dropped. Trying again\u2026"));
    settle();
    EXPECT_TRUE(rig.record->filter("redials").isEmpty()) << "not while the link is out";
    // The same handler reports the recovery, this time without a text. Only now may the redials go
    // out; while the channel was out they could not have been delivered.
    rig.link->handlers().error(QString());
    settle();
    EXPECT_EQ(rig.record->filter("redials"), QStringList({ "call redials C", "call redials D" }));
    EXPECT_FALSE(rig.room->error());

    rig.record->clear();
    // A second all-clear follows no fault, so it must not disturb links that are being set up.
    rig.link->handlers().error(QString());
    settle();
    EXPECT_TRUE(rig.record->filter("redials").isEmpty()) << "nothing was wrong";
}

// While the link was out, whatever either side said was lost: back, the room tells its switches
// again and asks for the others', which it answers once however many ask. A seat that went
// meanwhile keeps what its person shares, and the call hears of it again on their return.
TEST_F(Room, ALinkBackRetellsTheSwitchesAndASeatBackKeepsWhatItShares)
{
    RoomRig rig(clock);
    enter(clock, rig);
    rig.link->handlers().presence({ { "A", 100 }, { "B", 200 }, { "C", 300 } });
    clock.advance(WatchRoom::kArrivalsGap);
    settle();
    deliver(rig, { { "t", "av" }, { "from", "C" }, { "mic", true }, { "cam", true } });
    rig.link->sent.clear();
    rig.link->handlers().error(QStringLiteral("The Vezor connection dropped. Trying again\u2026"));
    settle();
    rig.link->handlers().error(QString());
    settle();
    ASSERT_EQ(rig.sentKinds(), QStringList({ "av" }));
    // A missing key reads as false here. The request is needed because the others' switches may
    // have changed while this side heard nothing.
    EXPECT_EQ(rig.link->sent[0].value("ask", false), true);

    rig.link->sent.clear();
    // Two people ask within one gap. The answer waits until the gap is over and goes out once for
    // both, without a request of its own, or two rooms could keep asking each other.
    deliver(rig, { { "t", "av" }, { "from", "A" }, { "mic", false }, { "ask", true } });
    deliver(rig,
            { { "t", "av" }, { "from", "C" }, { "mic", true }, { "cam", true }, { "ask", true } });
    EXPECT_TRUE(rig.link->sent.isEmpty());
    clock.advance(WatchRoom::kArrivalsGap);
    settle();
    ASSERT_EQ(rig.sentKinds(), QStringList({ "av" }));
    EXPECT_FALSE(rig.link->sent[0].contains("ask")) << "an answer asks nothing back";
    EXPECT_EQ(rig.room->avOf("A"), (WatchRoom::Av { false, false, false }));

    // C's seat goes and returns with a new seat time and no new announcement. The switches must
    // come from what was kept, and the call has to be told again that C's sound is due.
    rig.link->handlers().presence({ { "A", 100 }, { "B", 200 } });
    settle();
    EXPECT_FALSE(rig.call->micsOn.contains("C")) << "no sound is due from a seat that went";
    rig.link->handlers().presence({ { "A", 100 }, { "B", 200 }, { "C", 350 } });
    clock.advance(WatchRoom::kArrivalsGap);
    settle();
    EXPECT_EQ(rig.room->avOf("C"), (WatchRoom::Av { true, true, false }));
    EXPECT_TRUE(rig.call->micsOn.contains("C"));
}

// The service dropped A's seat and A came straight back, both within one turn of this side (a
// closed channel joined again at once): the leave heard late must not unseat A again.
TEST_F(Room, ASeatThatGoesAndComesBackWithinOneTurnStaysMet)
{
    RoomRig rig(clock);
    enter(clock, rig);
    rig.link->handlers().presence({ { "A", 100 }, { "B", 200 }, { "C", 300 } });
    settle();
    rig.record->clear();
    // Nothing is settled between the two reports, so anything the first one queued runs when A is
    // already seated again. A late leave would add a second miss to the record and drop A from the
    // people.
    rig.link->handlers().presence({ { "B", 200 }, { "C", 300 } });
    rig.link->handlers().presence({ { "A", 400 }, { "B", 200 }, { "C", 300 } });
    clock.advance(WatchRoom::kArrivalsGap);
    settle();
    // A's new seat time of 400 puts A behind C.
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "C", "A" }));
    EXPECT_EQ(rig.record->filter(" A"), QStringList({ "call misses A", "call meets A" }));

    // A seat that stays gone is still missed, and then forgotten.
    rig.record->clear();
    // Here the room settles after the seat has gone, and both sources of the miss get through.
    // That is the double miss which must not appear for A above.
    rig.link->handlers().presence({ { "A", 400 }, { "B", 200 } });
    settle();
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "A" }));
    EXPECT_EQ(rig.record->filter(" C"), QStringList({ "call misses C", "call misses C" }))
        << "the seat went, the engine's leave said so again, and nobody said goodbye";
}

// A member who joins and leaves the channel hundreds of times a second: the room answers the burst
// with one announcement of its switches, and meets only those still there when it answers.
TEST_F(Room, ABurstOfArrivalsIsAnsweredOnceAndMeetsOnlyThoseStillThere)
{
    RoomRig rig(clock);
    enter(clock, rig);
    // The seats that stay. Each round returns to them at its end, so that C is a newcomer again in
    // the next round.
    const QMap<QString, qint64> settled { { "A", 100 }, { "B", 200 } };
    rig.link->handlers().presence(settled);
    clock.advance(WatchRoom::kArrivalsGap);
    settle();
    for (const int arrivals : { 1, 2, 300 }) {
        SCOPED_TRACE(arrivals);
        rig.record->clear();
        rig.link->sent.clear();
        // H comes and goes in every pass with a new seat time, and the clock stands still
        // throughout. The whole burst therefore falls into one gap, whether it has one arrival or
        // 300.
        for (int i = 0; i < arrivals; ++i) {
            QMap<QString, qint64> more = settled;
            more.insert("H", 300 + i);
            rig.link->handlers().presence(more);
            rig.link->handlers().presence(settled);
            settle();
        }
        // C stays, and is the only one the answer may meet: the room has to look at the seats when
        // the gap is over, not at a list gathered during the burst.
        QMap<QString, qint64> more = settled;
        more.insert("C", 900);
        rig.link->handlers().presence(more);
        settle();
        EXPECT_TRUE(rig.link->sent.isEmpty()) << "nothing answered at once";
        clock.advance(WatchRoom::kArrivalsGap);
        settle();
        EXPECT_EQ(rig.sentKinds(), QStringList({ "av" }));
        EXPECT_EQ(rig.record->filter("meets"), QStringList({ "call meets C" }))
            << "H is not there when the room answers";
        rig.link->handlers().presence(settled);
        settle();
    }
}

TEST_F(Room, AMemberWhoLeftThePartyIsNoLongerHeardUntilListedAgain)
{
    RoomRig rig(clock);
    enter(clock, rig);
    const auto seats = [&](QMap<QString, qint64> present) {
        rig.link->handlers().presence(present);
        clock.advance(WatchRoom::kArrivalsGap);
        settle();
    };
    // Hands the room a fresh party list, which replaces the one before, and waits out the arrivals
    // gap so that anyone let in again has been met.
    const auto listed = [&](QStringList ids) {
        df::api::WatchParty party { "P1", "A", "joined", {} };
        for (const QString &id : ids)
            party.members.append({ id });
        rig.room->partyListed(party);
        clock.advance(WatchRoom::kArrivalsGap);
        settle();
    };
    listed({ "A", "B", "C" });
    seats({ { "A", 100 }, { "B", 200 }, { "C", 300 } });
    ASSERT_EQ(rig.room->people(), QStringList({ "B", "A", "C" }));

    // C leaves the party, but the service still lists his seat and passes on what he sends.
    rig.record->clear();
    // Being dropped from the list takes C out of the room at once, without a goodbye and without a
    // change in presence.
    listed({ "A", "B" });
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "A" }));
    EXPECT_TRUE(rig.record->contains("call forgets C"));
    // The channel still reports C's seat and carries C's messages. Switches, call signalling and
    // reactions must each be stopped, so one of every kind is sent.
    seats({ { "A", 100 }, { "B", 200 }, { "C", 300 } });
    deliver(rig, { { "t", "av" }, { "from", "C" }, { "cam", true } });
    deliver(rig, { { "t", "rtc" }, { "from", "C" }, { "to", "B" }, { "d", { { "k", "offer" } } } });
    // The sender's id is in lower case here, and that does not get it past the membership rule
    // either.
    deliver(
        rig,
        { { "t", "react" }, { "from", "c" }, { "e", df::watch::reactions()[0].toStdString() } });
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "A" }));
    EXPECT_TRUE(rig.record->filter("meets C").isEmpty());
    EXPECT_TRUE(rig.record->filter("handles C").isEmpty());
    // C's announcement came after the removal and must not be stored, or it would come to light
    // once C is listed again.
    EXPECT_FALSE(df::insideOf(*rig.room).av().contains("C"));
    EXPECT_TRUE(rig.room->reactions().isEmpty());

    // Invited back and in again: heard once more.
    listed({ "A", "B", "C" });
    // No new presence was reported in between: the seat from the last report counts again as soon
    // as the list names C.
    EXPECT_EQ(rig.room->people(), QStringList({ "B", "A", "C" }));
    EXPECT_TRUE(rig.record->contains("call meets C"));
}

TEST_F(Room, OwnSwitchesComeFromTheCallAndAreAnnounced)
{
    RoomRig rig(clock);
    enter(clock, rig);
    rig.link->sent.clear();
    runOn(clock, rig.room->setMic(false));
    runOn(clock, rig.room->setCam(true));
    EXPECT_EQ(runOn(clock, rig.room->shareScreen("")), "Pick a screen.");
    EXPECT_FALSE(runOn(clock, rig.room->shareScreen("screen:1")));
    // The order is camera, microphone, screen: the camera was switched on, the microphone off, and
    // a screen is shared.
    EXPECT_EQ(rig.room->avOf("B"), (WatchRoom::Av { true, false, true }));
    // The request is to switch on, but what the room shows and announces follows the call, which
    // has no track to offer.
    rig.call->micTrack = false;
    runOn(clock, rig.room->setMic(true));
    EXPECT_FALSE(rig.room->avOf("B").mic) << "no microphone track, no live microphone";
    // Five calls to the switches, the refused share among them, and five messages. Each message
    // carries the whole set, so the last one still says that the screen is shared.
    ASSERT_EQ(rig.sentKinds().size(), 5);
    EXPECT_EQ(rig.link->sent.last()["screen"], true);
    EXPECT_EQ(rig.link->sent.last()["mic"], false);
}

TEST_F(Room, BrowserActionsMoveTheRoomOnlyBeyondTheirNoise)
{
    RoomRig rig(clock, "B", nullptr, true);
    enter(clock, rig);
    // The browser's film is playing at one minute when it is chosen. The room takes over the
    // position but not the playing.
    rig.browser->report(Millis(60000), true);
    EXPECT_FALSE(runOn(clock, rig.room->chooseStream()));
    settle();
    EXPECT_EQ(&df::insideOf(*rig.room).player(), rig.browser);
    EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.browser);
    EXPECT_EQ(rig.room->media()->title, "Heist");
    EXPECT_EQ(rig.room->media()->service(), "Netflix");
    EXPECT_FALSE(rig.room->playing()) << "a stream starts paused at the browser's position";
    EXPECT_EQ(rig.room->playback()->position, Millis(60000));

    const qint64 seqBefore = rig.room->playback()->seq;
    // The room stands paused at 60000, so this is 1500 ms away and counts as noise. As it moves
    // nothing, the next seek is again measured from 60000 and is 2500 ms away, which is enough.
    rig.browser->act(df::TabAction::seek, Millis(61500));
    settle();
    EXPECT_EQ(rig.room->playback()->seq, seqBefore) << "1.5 s away changes nothing";
    rig.browser->act(df::TabAction::seek, Millis(62500));
    settle();
    EXPECT_EQ(rig.room->playback()->position, Millis(62500)) << "2.5 s away seeks everyone";
    rig.browser->act(df::TabAction::play, Millis(62500));
    settle();
    EXPECT_TRUE(rig.room->playing());
    rig.browser->act(df::TabAction::play, Millis(62500));
    settle();
    // The seek and the first play raised seq by one each. The second play asks for what the room
    // already does and must not send a new state round.
    EXPECT_EQ(rig.room->playback()->seq, seqBefore + 2) << "nothing for a second play";
    rig.browser->act(df::TabAction::pause, Millis(63000));
    settle();
    EXPECT_FALSE(rig.room->playing());

    runOn(clock, rig.room->openInBrowser());
    EXPECT_TRUE(rig.record->contains("browser open https://www.netflix.com/watch/7"));
}

// A page loaded afresh whose film the person plays before it has its length: the play counts,
// and the film is brought to the room's place once it is there.
TEST_F(Room, APlayOnAFreshPageCountsBeforeItsFilmIsThere)
{
    RoomRig rig(clock, "B", nullptr, true);
    enter(clock, rig);
    rig.browser->report(Millis(60000), false);
    ASSERT_FALSE(runOn(clock, rig.room->chooseStream()));
    settle();
    ASSERT_EQ(df::insideOf(*rig.room).attached(), rig.browser);

    // The tab is reloaded: its film has no length yet when the person presses Play.
    rig.browser->film = false;
    // A report without a film detaches the browser, so from here on the page cannot pull the room
    // along with its position.
    rig.browser->report(Millis(0), false);
    settle();
    ASSERT_EQ(df::insideOf(*rig.room).attached(), nullptr);
    const qint64 seq = rig.room->playback()->seq;
    rig.browser->act(df::TabAction::seek, Millis(5000));
    settle();
    EXPECT_EQ(rig.room->playback()->seq, seq) << "a seek of a film that is not there yet";
    // The page says 0 because its film is not there yet. Only the wish to play is taken from it;
    // taking the position too would throw everyone back to the start.
    rig.browser->act(df::TabAction::play, Millis(0));
    settle();
    EXPECT_TRUE(rig.room->playing()) << "the person's first play counts";
    EXPECT_EQ(rig.room->playback()->position, Millis(60000)) << "from where the room stood";

    rig.record->clear();
    rig.browser->film = true;
    // The film has appeared and already plays from 0. The room attaches it and seeks it to 60000
    // but must not pause it, since the room is playing.
    rig.browser->report(Millis(0), true);
    settle();
    EXPECT_EQ(df::insideOf(*rig.room).attached(), rig.browser);
    EXPECT_TRUE(rig.record->contains("browser seek 60000")) << rig.record->join(", ").toStdString();
    EXPECT_TRUE(rig.browser->playing()) << "the page is not put back";
    EXPECT_TRUE(rig.room->playing());
}

TEST_F(Room, TalkingFriendsLowerTheBrowserFilmUntilTheyFallSilent)
{
    RoomRig rig(clock, "B", nullptr, true);
    enter(clock, rig);
    // Loud friends alone change nothing: without a stream there is no browser film to lower, even
    // after two seconds.
    rig.call->loudness = 0.5;
    clock.advance(Millis(2000));
    settle();
    EXPECT_TRUE(rig.browser->levels.isEmpty()) << "only while the room watches a stream";

    ASSERT_FALSE(runOn(clock, rig.room->chooseStream()));
    clock.advance(Millis(400));
    settle();
    EXPECT_EQ(rig.browser->levels, QList<double>({ 0.35 }));
    // At 0.03 the friends count as silent, while 0.2 further down counts as talking. After 800 ms
    // the 1.2 s of quiet have not passed, after 1600 ms they have. The list shows changes only, so
    // a steady level adds nothing.
    rig.call->loudness = 0.03;
    clock.advance(Millis(800));
    settle();
    EXPECT_EQ(rig.browser->levels.size(), 1);
    clock.advance(Millis(800));
    settle();
    EXPECT_EQ(rig.browser->levels, QList<double>({ 0.35, 1.0 })) << "1.2 s after the last loud";

    rig.call->loudness = 0.2;
    clock.advance(Millis(400));
    settle();
    EXPECT_TRUE(rig.room->ducked());
    // The room is left while the film is lowered. Leaving must put the level back to 1.0, since no
    // check runs afterwards that could do it and the browser's film would stay quiet.
    runOn(clock, rig.room->leave());
    EXPECT_EQ(rig.browser->levels, QList<double>({ 0.35, 1.0, 0.35, 1.0 }));
}

} // namespace
