/*
 * Drives WatchSync, the engine that keeps a watch party's film and playback in step, with JSON
 * messages written by hand and a clock that moves when a test advances it. One fixture holds a
 * single engine and collects its messages, its events and the calls it makes on a logging player.
 * The other passes messages between several engines through a queue while a further member, who
 * has no engine, writes whatever a test likes. Some engine calls are coroutines and are awaited;
 * others are started by a plain call, and a settle() is then needed before their effects are
 * looked at.
 */
#include "sync_test_support.h"

#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <df_watch/watch_sync.h>

using df::Json;
using df::Millis;
using df::testing::await;
using df::testing::FakeClock;
using df::testing::settle;
using df::watch::testing::LoggingPlayer;
using namespace df::watch;

namespace {

// A single engine with the id "B". Until a test sets who is present it counts as leader, so tests
// about leadership or answering set the presence themselves.
class Engine : public ::testing::Test
{
protected:
    Engine()
    {
        // Events are copied in the order they are raised, which lets tests compare the whole list
        // as well as single entries.
        QObject::connect(&sync, &WatchSync::happened, &sync, [this](const WatchEvent &e) {
            events.push_back(e);
        });
    }

    qint64 now() const { return server.now(); }
    // The kinds ("t") of what went out, in order.
    QStringList sentKinds() const
    {
        QStringList kinds;
        for (const Json &m : sent)
            kinds.append(QString::fromStdString(m["t"].get<std::string>()));
        return kinds;
    }
    // The one id serves both as the sender ("from") and as the author inside the state ("by"). The
    // room stands at `pos` at server time `at`, so a playing state made with now() stands exactly
    // at `pos` until the clock is advanced.
    Json state(bool playing, qint64 pos, qint64 at, qint64 seq, const char *by = "A") const
    {
        return { { "t", "state" },
                 { "from", by },
                 { "p",
                   { { "playing", playing },
                     { "pos", pos },
                     { "at", at },
                     { "seq", seq },
                     { "by", by } } } };
    }
    // Awaits the engine's handling and then settles, so that a test can check events, messages and
    // player calls straight after it.
    void receive(Json message)
    {
        await(sync.receive(std::move(message)));
        settle();
    }

    // The order of these members matters: `server` reads `clock`, and `sync` uses `server` and
    // writes into `sent`. They are built from the top down and destroyed from the bottom up, so
    // `sync` is gone before anything it refers to.
    FakeClock clock;
    ServerClock server { clock };
    std::vector<Json> sent;
    std::vector<WatchEvent> events;
    WatchSync sync { server, "B", [this](const Json &m) { sent.push_back(m); } };
};

TEST_F(Engine, LeadsWhenLongestPresentWithTiesToTheSmallerId)
{
    struct Row
    {
        QMap<QString, qint64> present;
        bool leads;
    };
    // The smaller time of arrival leads, and the smaller id on a tie: at 100 each, A beats B but B
    // beats C. With nobody known the engine leads, yet with A alone listed it does not, even
    // though its own id is missing from the map.
    const Row rows[] = {
        { {}, true },
        { { { "A", 100 }, { "B", 100 } }, false },
        { { { "A", 200 }, { "B", 100 } }, true },
        { { { "B", 100 }, { "C", 100 } }, true },
        { { { "A", 100 } }, false },
    };
    for (const Row &row : rows) {
        sync.setPresent(row.present);
        EXPECT_EQ(sync.isLeader(), row.leads) << row.present.keys().join(',').toStdString();
    }
}

TEST_F(Engine, OnlyTheLeaderAnswersAHelloWithMediaBeforeState)
{
    sync.choose(MediaKind::countdown, "Match");
    settle();
    sent.clear();
    sync.setPresent({ { "A", 50 }, { "B", 100 }, { "C", 200 } });
    receive({ { "t", "hello" }, { "from", "C" } });
    EXPECT_TRUE(sent.empty()) << "A leads";

    sync.setPresent({ { "B", 100 }, { "C", 200 } });
    receive({ { "t", "hello" }, { "from", "C" } });
    ASSERT_EQ(sentKinds(), QStringList({ "media", "state" }));
    EXPECT_EQ(sent[0]["m"]["title"], "Match");
    // The choice took number 1 for the film and 2 for the paused state that follows it. The answer
    // repeats that state under its old number instead of numbering a new one.
    EXPECT_EQ(sent[1]["p"]["seq"], 2);
    EXPECT_EQ(sent[1]["from"], "B");
}

// A member joining and leaving the channel hundreds of times a second says hello each time: the
// leader answers once a gap, and an answer owed to someone gone is not given.
TEST_F(Engine, AMemberWhoComesAndGoesIsAnsweredOnceAGapWhileThere)
{
    sync.choose(MediaKind::countdown, "Match");
    settle();
    sent.clear();
    const QMap<QString, qint64> alone { { "B", 100 } };
    QMap<QString, qint64> withH = alone;
    // The clock stands still through the loop, so all 300 hellos fall within one gap. H's arrival
    // time of 200 or more is later than B's 100, which keeps B the leader throughout.
    for (int i = 0; i < 300; ++i) {
        withH["H"] = 200 + i;
        sync.setPresent(withH);
        receive({ { "t", "hello" }, { "from", "H" } });
        sync.setPresent(alone);
    }
    EXPECT_EQ(sentKinds(), QStringList({ "media", "state" })) << "the first hello only";

    sent.clear();
    // A tick after the gap is where an owed answer would be given. H was removed from the presence
    // after its last hello, so the debt has to lapse.
    clock.advance(WatchSync::kHelloAnswerGap);
    await(sync.tick());
    EXPECT_TRUE(sent.empty()) << "H is gone";

    sync.setPresent(withH);
    // The gap has passed since the last answer, so the first of these two hellos is answered at
    // once and the second falls within the new gap. That makes one film and one state in all.
    receive({ { "t", "hello" }, { "from", "H" } });
    receive({ { "t", "hello" }, { "from", "H" } });
    EXPECT_EQ(sentKinds(), QStringList({ "media", "state" }));
    sent.clear();
    receive({ { "t", "hello" }, { "from", "H" } });
    await(sync.tick());
    EXPECT_TRUE(sent.empty()) << "within the gap";
    clock.advance(WatchSync::kHelloAnswerGap);
    // The first tick pays the owed answer; the second shows that the debt was cleared with it.
    await(sync.tick());
    await(sync.tick());
    EXPECT_EQ(sentKinds(), QStringList({ "media", "state" })) << "owed, and answered once";
}

TEST_F(Engine, LeaderReannouncesEveryTenSecondsOnlyOnceAStateIsSet)
{
    await(sync.tick());
    clock.advance(Millis(20000));
    await(sync.tick());
    EXPECT_TRUE(sent.empty()) << "nothing to announce without a state";

    await(sync.play());
    // play() sends its state itself. That message is dropped here so that what is counted below
    // comes from the ticks.
    sent.clear();
    await(sync.tick());
    EXPECT_EQ(sentKinds(), QStringList({ "state" })) << "first announcement";
    // The interval is pinned to the millisecond: 9999 ms after the announcement nothing more goes
    // out, and at 10000 ms the second one does.
    clock.advance(Millis(9999));
    await(sync.tick());
    EXPECT_EQ(sent.size(), 1u);
    clock.advance(Millis(1));
    await(sync.tick());
    EXPECT_EQ(sent.size(), 2u);

    // A's arrival at 1 is earlier than B's at 2, so B stops leading. The 30 seconds that follow
    // would otherwise be long enough for another announcement.
    sync.setPresent({ { "A", 1 }, { "B", 2 } });
    clock.advance(Millis(30000));
    await(sync.tick());
    EXPECT_EQ(sent.size(), 2u) << "a follower never announces";
}

TEST_F(Engine, AdoptsOnlyNewerStatesButNumbersAboveEverythingSeen)
{
    // States are ordered by number first and by author second. After (40, "A"), number 12 loses
    // whoever signed it, (40, "A") again is no change, and (40, "AB") wins because "AB" sorts
    // after "A".
    receive(state(true, 1000, now(), 40));
    ASSERT_TRUE(sync.playback());
    EXPECT_EQ(sync.playback()->seq, 40);
    receive(state(false, 5000, now(), 12, "Z"));
    EXPECT_EQ(sync.playback()->seq, 40) << "older";
    receive(state(false, 7000, now(), 40, "A"));
    EXPECT_EQ(sync.playback()->position, Millis(1000)) << "identical numbering is not newer";
    receive(state(false, 7000, now(), 40, "AB"));
    EXPECT_EQ(sync.playback()->position, Millis(7000)) << "same number, larger author";
    // Four states came in and two were taken; the two refused ones raised no event.
    ASSERT_EQ(events.size(), 2u);
    // Each change carries the state it replaced and the new one.
    const auto &first = std::get<PlaybackChanged>(events[0]);
    EXPECT_FALSE(first.before);
    EXPECT_EQ(first.now.position, Millis(1000));
    const auto &second = std::get<PlaybackChanged>(events[1]);
    ASSERT_TRUE(second.before);
    EXPECT_EQ(second.before->by, "A");
    EXPECT_EQ(second.now.by, "AB");
    EXPECT_TRUE(second.startedOrStopped()) << "it paused";

    // Only the inner object of a state is passed in. Its number 90 must not be counted, or the
    // seek below would come out as 91.
    receive(state(false, 0, now(), 90, "Q")["p"]); // not a message: no "t", no "from"
    receive({ { "t", "media" },
              { "from", "A" },
              { "m", { { "kind", "file" }, { "title", "x" }, { "seq", 60 }, { "by", "A" } } } });
    // Films and states share one numbering. The film numbered 60 is the highest seen, above the
    // held state's 40, so the seek becomes 61.
    await(sync.seek(Millis(3000)));
    EXPECT_EQ(sync.playback()->seq, 61);
    EXPECT_EQ(sent.back()["p"]["seq"], 61);
}

TEST_F(Engine, WritesEveryMessageInItsWireForm)
{
    // The calls are made in a row and settled once at the end, so the list below also pins that
    // messages leave in the order of the calls.
    sync.start();
    sync.choose(MediaKind::link, "Trip", Millis(90000), QString("https://f.example/t.mp4"));
    sync.react(reactions()[0]);
    sync.signal("C", { { "k", "offer" } });
    sync.shareAv(true, false, true);
    sync.leave();
    settle();
    QStringList written;
    for (const Json &m : sent)
        written.append(QString::fromStdString(m.dump()));
    const QString heart = reactions()[0];
    // Whole texts are compared, so the order of the keys counts too: "t" stands first and "from"
    // last. The clock has not moved, which is why now() still gives the "at" of the state.
    EXPECT_EQ(written,
              QStringList({
                  R"({"t":"hello","from":"B"})",
                  R"({"t":"media","m":{"kind":"link","title":"Trip","dur":90000,)"
                  R"("url":"https://f.example/t.mp4","seq":1,"by":"B"},"from":"B"})",
                  QString(R"({"t":"state","p":{"playing":false,"pos":0,"at":%1,"seq":2,)"
                          R"("by":"B"},"from":"B"})")
                      .arg(now()),
                  R"({"t":"react","e":")" + heart + R"(","from":"B"})",
                  R"({"t":"rtc","to":"C","d":{"k":"offer"},"from":"B"})",
                  R"({"t":"av","mic":false,"cam":true,"screen":true,"from":"B"})",
                  R"({"t":"bye","from":"B"})",
              }));
}

// Only once the room numbers past the take-over limit does a member who does not lead answer a
// hello, with where it numbers: the newcomer's second word besides the leader's.
TEST_F(Engine, AMemberPastTheTakeOverLimitAnswersAHelloWithWhereItNumbers)
{
    sync.setPresent({ { "A", 1 }, { "B", 2 }, { "C", 3 } });
    // Exactly at the limit is not yet past it, so the first hello gets no answer from B, who does
    // not lead because A was there earlier.
    receive(state(false, 0, now(), WatchSync::kTakeOverLimit));
    receive({ { "t", "hello" }, { "from", "C" } });
    EXPECT_TRUE(sent.empty());
    // The seek takes the number after the limit. It also accounts for the "state" in the list
    // below; the hello itself brings only "seen".
    await(sync.seek(Millis(1000)));
    // Steps past the gap so that C's second hello cannot be held back on account of the first.
    clock.advance(WatchSync::kHelloAnswerGap);
    receive({ { "t", "hello" }, { "from", "C" } });
    ASSERT_EQ(sentKinds(), QStringList({ "state", "seen" }));
    EXPECT_EQ(QString::fromStdString(sent.back().dump()),
              QString(R"({"t":"seen","seq":%1,"from":"B"})").arg(WatchSync::kTakeOverLimit + 1));
}

TEST_F(Engine, DropsForeignAndMalformedMessages)
{
    // Each row fails in one respect: no sender, a sender that is not a string, the engine's own id
    // as sender, a reaction outside the offered set or not a string, a signal meant for C, a body
    // that is not an object, an unknown or missing "t", and a message that is no object at all. A
    // new check in receive() deserves a row here, with the rest of the message kept well formed so
    // that it fails for that reason alone.
    const Json dropped[] = {
        { { "t", "react" }, { "e", reactions()[0].toStdString() } },
        { { "t", "react" }, { "from", 7 }, { "e", reactions()[0].toStdString() } },
        { { "t", "react" }, { "from", "B" }, { "e", reactions()[0].toStdString() } },
        { { "t", "react" }, { "from", "A" }, { "e", "\xF0\x9F\x91\x8D" } },
        { { "t", "react" }, { "from", "A" }, { "e", 1 } },
        { { "t", "rtc" }, { "from", "A" }, { "to", "C" }, { "d", Json::object() } },
        { { "t", "rtc" }, { "from", "A" }, { "to", "B" }, { "d", "offer" } },
        { { "t", "state" }, { "from", "A" }, { "p", "x" } },
        { { "t", "dance" }, { "from", "A" } },
        { { "from", "A" } },
        Json::array(),
    };
    for (const Json &message : dropped)
        receive(message);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(sync.playback());
}

TEST_F(Engine, ReportsReactionsAvSignalsAndLeavers)
{
    sync.setPresent({ { "A", 1 }, { "B", 2 }, { "C", 3 }, { "D", 4 } });
    receive({ { "t", "react" }, { "from", "A" }, { "e", reactions()[3].toStdString() } });
    // Only a JSON true switches something on. The string "true", the number 1 and a missing key
    // all count as off, so A ends with just its microphone and C with just its camera.
    receive({ { "t", "av" }, { "from", "A" }, { "mic", true }, { "cam", "true" } });
    receive({ { "t", "av" }, { "from", "C" }, { "cam", true }, { "screen", 1 } });
    receive({ { "t", "rtc" }, { "from", "A" }, { "to", "B" }, { "d", { { "k", "offer" } } } });
    receive({ { "t", "bye" }, { "from", "C" } });
    // C has already said goodbye, so the shrinking presence reports A and D but not C a second
    // time. The flag in PeerLeft is set for C alone, the one whose "bye" arrived.
    sync.setPresent({ { "B", 2 } });
    settle();
    const std::vector<WatchEvent> expected {
        Reaction { "A", reactions()[3] },
        AvChanged { "A", true, false, false },
        AvChanged { "C", false, true, false },
        CallSignal { "A", { { "k", "offer" } } },
        PeerLeft { "C", true },
        PeerLeft { "A" },
        PeerLeft { "D" },
    };
    EXPECT_EQ(events, expected);
}

TEST_F(Engine, SendsReactionsOnlyFromTheSixAndSeesItsOwn)
{
    sync.react("\xF0\x9F\x91\x8D");
    EXPECT_TRUE(sent.empty());
    sync.react(reactions()[5]);
    settle();
    ASSERT_EQ(sentKinds(), QStringList({ "react" }));
    EXPECT_EQ(sent[0]["from"], "B");
    // The refused reaction raised no event. The accepted one is raised locally by react(), because
    // a message that came back under the engine's own id would be dropped.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], WatchEvent(Reaction { "B", reactions()[5] }));
}

TEST_F(Engine, AChoiceIsFollowedByAPausedStateAtZero)
{
    LoggingPlayer player(clock);
    await(sync.attach(&player));
    // Playing for five seconds first gives the choice something to undo. From a paused room at
    // zero the checks at the end would hold even if choose() left the state and the player alone.
    await(sync.play());
    clock.advance(Millis(5000));
    sent.clear();
    const WatchMedia media
        = sync.choose(MediaKind::link, "Trip", Millis(90000), QString("https://f.example/t.mp4"));
    settle();
    ASSERT_EQ(sentKinds(), QStringList({ "media", "state" }));
    EXPECT_EQ(sent[0]["m"], media.toJson());
    // The paused state must outnumber the film and whatever was playing before, so that peers who
    // take the film also stop at zero.
    EXPECT_EQ(sent[1]["p"]["seq"], media.seq + 1);
    EXPECT_EQ(sent[1]["p"]["playing"], false);
    EXPECT_EQ(sent[1]["p"]["pos"], 0);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), Millis(0));
}

// A browser tab's title reaches the chooser's own screens as it reaches the peers': cut and
// never turned around.
TEST_F(Engine, AChosenTitleIsShownAsThePeersShowIt)
{
    // U+202E, the right-to-left override, makes the text after it read backwards: with it in
    // front, "4pm.exe" is displayed as "exe.mp4". The third title mixes it with the isolate marks
    // U+2067 and U+2069 and is too long as well.
    const QString rlo(QChar(0x202E));
    const QString titles[] = {
        rlo + QStringLiteral("4pm.exe"),
        QString(1000, u'T'),
        QStringLiteral("\u2067A\u2069 ") + rlo + QString(300, u'x'),
    };
    for (const QString &title : titles) {
        sent.clear();
        const WatchMedia media
            = sync.choose(MediaKind::stream, title, Millis(1000), QString("https://f.example/t"));
        settle();
        // The raw title is put back into the message and parsed as a peer would parse it. The
        // chooser's own copy and the title that was sent are then held against that result, so
        // both sides must clean titles by the same rules.
        Json asAPeerHearsIt = media.toJson();
        asAPeerHearsIt["title"] = title.toStdString();
        const auto peers = WatchMedia::fromJson(asAPeerHearsIt);
        ASSERT_TRUE(peers);
        EXPECT_EQ(media.title, peers->title);
        EXPECT_EQ(sync.media()->title, peers->title);
        EXPECT_EQ(sent.at(0)["m"]["title"], peers->title.toStdString());
        EXPECT_LE(media.title.size(), WatchMedia::kMaxTitleUnits);
        EXPECT_FALSE(media.title.contains(rlo));
    }
}

TEST_F(Engine, CountdownStartsEveryoneFourSecondsLater)
{
    // A negative start is raised to zero. The countdown is an ordinary playing state whose
    // position does not begin to move until the four seconds are over.
    await(sync.countdown(Millis(-20)));
    EXPECT_EQ(sync.countdownLeft(), Millis(4000));
    EXPECT_EQ(sync.playback()->position, Millis(0));
    clock.advance(Millis(3999));
    EXPECT_EQ(sync.countdownLeft(), Millis(1));
    EXPECT_EQ(sync.playback()->positionAt(now()), Millis(0));
    clock.advance(Millis(1));
    EXPECT_EQ(sync.countdownLeft(), Millis(0));
    // 6500 ms after the call the room stands at 2500, since the first 4000 ms do not count as
    // playing time.
    clock.advance(Millis(2500));
    EXPECT_EQ(sync.playback()->positionAt(now()), Millis(2500));
    await(sync.pause());
    EXPECT_EQ(sync.countdownLeft(), Millis(0));
}

// One case of a player that has strayed from the shared state. The room stands at 60000 ms in
// every row.
struct DriftRow
{
    const char *what;
    RoomPlayer::Kind kind;
    bool playing; // the shared state
    qint64 playerAt; // where the player stands, ms
    bool force;
    // The length the player reports for its film, ms; empty when it reports none. When it is below
    // 60000, the player is expected at its own end instead of at the room's position.
    std::optional<qint64> duration;
    // The exact calls the engine must make, in order; empty means that the player is left alone.
    QStringList calls;
};

TEST_F(Engine, BringsThePlayerBackOnlyPastItsTolerance)
{
    const auto inApp = RoomPlayer::Kind::inApp;
    const auto browser = RoomPlayer::Kind::browser;
    // The rows bracket each tolerance without naming it. An in-app player in a playing room may be
    // 700 ms off but not 1000, in a paused room 100 but not 300, and under force 40 but not 100. A
    // browser gets more room: 2 s but not 3 while playing. A limit moved within its bracket will
    // not be noticed here.
    const DriftRow rows[] = {
        { "in-app 700 ms ahead of a playing room", inApp, true, 60700, false, {}, {} },
        { "in-app 1 s ahead", inApp, true, 61000, false, {}, { "seek 60000" } },
        { "in-app 100 ms off a paused room, tick", inApp, false, 60100, false, {}, {} },
        { "in-app 100 ms off, forced", inApp, false, 60100, true, {}, { "seek 60000" } },
        { "in-app 40 ms off, forced", inApp, false, 60040, true, {}, {} },
        { "in-app 300 ms off a paused room", inApp, false, 60300, false, {}, { "seek 60000" } },
        { "browser 2 s behind a playing room", browser, true, 58000, false, {}, {} },
        { "browser 3 s behind", browser, true, 57000, false, {}, { "seek 60000" } },
        { "browser 1.6 s off a paused room", browser, false, 61600, false, {}, { "seek 60000" } },
        { "browser 100 ms off, forced", browser, false, 60100, true, {}, {} },
        { "browser 2 s off, forced", browser, false, 62000, true, {}, { "seek 60000" } },
        { "past the film's end, standing at its end", inApp, true, 50000, false, 50000, {} },
        { "past the film's end, far from it", inApp, true, 30000, false, 50000, { "seek 50000" } },
    };
    for (const DriftRow &row : rows) {
        SCOPED_TRACE(row.what);
        // A new engine and player for every row keep the log of calls and the browser's waiting
        // time between seeks from carrying over.
        WatchSync engine(server, "B", [](const Json &) {});
        // The state arrives before a player is attached, so taking it cannot leave a call in the
        // log.
        await(engine.receive(state(row.playing, 60000, now(), 1)));
        LoggingPlayer player(clock, row.kind);
        player.place(Millis(row.playerAt), row.playing);
        if (row.duration)
            player.setDuration(Millis(*row.duration));
        if (row.force) {
            // Attaching applies with force.
            await(engine.attach(&player));
        } else {
            // Attach where nothing needs doing, then stray and let the tick apply unforced.
            player.place(Millis(std::min<qint64>(60000, row.duration.value_or(60000))),
                         row.playing);
            await(engine.attach(&player));
            // The forced pass had nothing to correct, so it made no seek that could delay the next
            // one, and the calls compared below are the tick's alone.
            ASSERT_TRUE(player.calls.isEmpty());
            player.place(Millis(row.playerAt), row.playing);
            await(engine.tick());
        }
        EXPECT_EQ(player.calls, row.calls);
    }
}

// Past the chosen film's end the leader stops the room there, once, for everyone; the others
// wait for it. A player that ran out is never started again while the room lies past its end:
// played at its end a media player starts over.
TEST_F(Engine, StopsTheRoomAtTheFilmsEnd)
{
    struct Row
    {
        const char *what;
        QMap<QString, qint64> present;
        std::optional<qint64> length; // of the chosen film, ms
        bool stops;
    };
    const Row rows[] = {
        { "the leader, alone", {}, 50000, true },
        { "the leader of two", { { "B", 100 }, { "C", 200 } }, 50000, true },
        { "not the leader", { { "A", 50 }, { "B", 100 } }, 50000, false },
        { "a film of unknown length", {}, std::nullopt, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // `sent` belongs to the fixture and is shared by the rows, while the engine is new in
        // each. The fixture's own `sync` plays no part here.
        sent.clear();
        WatchSync engine(server, "B", [this](const Json &m) { sent.push_back(m); });
        engine.setPresent(row.present);
        engine.choose(MediaKind::file,
                      "Film",
                      row.length ? std::optional(Millis(*row.length)) : std::nullopt);
        settle();
        LoggingPlayer player(clock, RoomPlayer::Kind::inApp);
        // The player knows its length in every row, even where the chosen film has none. The last
        // row thus shows that the leader stops the room by the film's length, not by the player's.
        player.setDuration(Millis(50000));
        player.place(Millis(48000), false);
        await(engine.attach(&player));
        await(engine.receive(state(true, 48000, now(), 10, "A")));
        // The room moves on to 48000 + 2500 = 50500, which is 500 ms past the film's end.
        clock.advance(Millis(2500));
        player.place(Millis(50000), false); // it ran out
        player.calls.clear();
        sent.clear();

        await(engine.tick());
        // The second tick checks that stopping is not repeated: it must see a paused room and
        // leave the number as it is.
        await(engine.tick());
        EXPECT_FALSE(player.calls.contains("play")) << "never started over";
        ASSERT_TRUE(engine.playback());
        EXPECT_EQ(!engine.playback()->playing, row.stops);
        if (row.stops) {
            EXPECT_EQ(engine.playback()->position, Millis(50000));
            // Then the leader's usual announcement repeats the same state.
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent[0]["t"], "state");
            for (const Json &m : sent) {
                if (m["t"] == "state") {
                    EXPECT_EQ(m["p"]["seq"], sent[0]["p"]["seq"]) << "stopped once";
                }
            }
            EXPECT_EQ(sent[0]["p"]["playing"], false);
            EXPECT_EQ(sent[0]["p"]["pos"], 50000);
        }
    }
}

// Play on a film that has run out starts it over for everyone; anywhere short of the end it
// plays on from there. The end is the chosen film's, or the copy's when that is shorter.
TEST_F(Engine, PlayAtTheFilmsEndStartsItOverForEveryone)
{
    struct Row
    {
        const char *what;
        qint64 film; // the chosen film's length, ms
        qint64 copy; // this copy's length
        qint64 stands; // where the paused room stands
        qint64 shows; // where the copy shows
        qint64 from; // where play starts
    };
    // The end that counts is the smaller of the two lengths: 50000 for a copy of 56000, and 48000
    // for a copy of 48000. In the second row the copy shows 49960, just short of the end, and must
    // still be treated as finished, while 49000 is far enough away to play on from.
    const Row rows[] = {
        { "stopped at the end", 50000, 50000, 50000, 50000, 0 },
        { "its last picture starts short of the end", 50000, 50000, 50000, 49960, 0 },
        { "a longer copy, where the room stopped", 50000, 56000, 50000, 50000, 0 },
        { "a shorter copy at its own end", 50000, 48000, 48000, 48000, 0 },
        { "paused just before the end", 50000, 50000, 49000, 49000, 49000 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        sent.clear();
        WatchSync engine(server, "B", [this](const Json &m) { sent.push_back(m); });
        engine.choose(MediaKind::file, "Film", Millis(row.film));
        settle();
        LoggingPlayer player(clock, RoomPlayer::Kind::inApp);
        player.setDuration(Millis(row.copy));
        player.place(Millis(row.shows), false);
        await(engine.receive(state(false, row.stands, now(), 10, "A")));
        await(engine.attach(&player));
        // Attaching applies the room's state and may move the player, so it is put back where the
        // row wants it and the log is emptied. What is left in the log afterwards comes from
        // play().
        player.place(Millis(row.shows), false);
        player.calls.clear();
        sent.clear();

        await(engine.play());
        ASSERT_TRUE(engine.playback());
        EXPECT_TRUE(engine.playback()->playing);
        EXPECT_EQ(engine.playback()->position, Millis(row.from));
        ASSERT_FALSE(sent.empty());
        // The engine's own record is not enough: peers start over only if the state that was sent
        // carries the new position as well.
        EXPECT_EQ(sent.back()["p"]["pos"], row.from) << "everyone is told";
        EXPECT_TRUE(player.calls.contains("play")) << player.calls.join(", ").toStdString();
        EXPECT_NEAR(double(player.position().count()), double(row.from), 50);
    }
}

// A player that ran out a little ahead of the playing room, as far as the room lets it stray,
// waits at its end for the room's: told to play there it would start over (a browser's film
// does). One further off is sought back first and then plays.
TEST_F(Engine, APlayerThatRanOutAheadOfTheRoomWaitsAtItsEnd)
{
    struct Row
    {
        const char *what;
        RoomPlayer::Kind kind;
        qint64 room; // where the playing room stands, ms; the film is 50 s long
        QStringList calls;
    };
    // The player stands at 50000 and is stopped although the room plays. 2 s is within what a
    // browser may stray and 500 ms within what the app may, so both wait. 10 s is not, and there
    // the seek has to come before the play.
    const Row rows[] = {
        { "the browser's, 2 s ahead", RoomPlayer::Kind::browser, 48000, {} },
        { "the app's, half a second ahead", RoomPlayer::Kind::inApp, 49500, {} },
        { "the browser's, 10 s ahead", RoomPlayer::Kind::browser, 40000, { "seek 40000", "play" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LoggingPlayer player(clock, row.kind);
        player.setDuration(Millis(50000));
        WatchSync engine(server, "B", [](const Json &) {});
        engine.choose(MediaKind::stream, "Film", Millis(50000));
        settle();
        await(engine.receive(state(true, row.room, now(), 10, "A")));
        // Placed just where the room is and already playing, the player gives the attach nothing
        // to do, and the log is still empty when the tick comes.
        player.place(Millis(row.room), true);
        await(engine.attach(&player));
        player.place(Millis(50000), false); // it ran out
        ASSERT_TRUE(player.calls.isEmpty());

        await(engine.tick());
        EXPECT_EQ(player.calls, row.calls);
    }
}

TEST_F(Engine, SeeksTheBrowserAtMostOnceInEightSecondsUnlessForced)
{
    LoggingPlayer player(clock, RoomPlayer::Kind::browser);
    player.place(Millis(10000), true);
    receive(state(true, 10000, now(), 1));
    await(sync.attach(&player));
    ASSERT_TRUE(player.calls.isEmpty());

    player.place(Millis(7000), true); // 3 s behind
    await(sync.tick());
    EXPECT_EQ(player.calls, QStringList({ "seek 10000" }));
    // The room has moved on to 14000, so a player at 11000 is again 3 s behind. That is beyond the
    // tolerance, but only 4 s have passed since the last seek.
    clock.advance(Millis(4000));
    player.place(Millis(11000), true); // 3 s behind again
    await(sync.tick());
    EXPECT_EQ(player.calls.size(), 1) << "held within 8 s of the last seek";
    // A newly taken state is applied with force, so the wait between seeks does not hold it back,
    // although the last seek is still only 4 s old.
    receive(state(true, 20000, now(), 2));
    EXPECT_EQ(player.calls.last(), "seek 20000") << "a new state is applied at once";
    // Eight seconds after the last seek the room stands at 20000 + 8000 = 28000. The player at
    // 24000 is 4 s behind, and an ordinary tick may seek again.
    clock.advance(Millis(8000));
    player.place(Millis(24000), true);
    await(sync.tick());
    EXPECT_EQ(player.calls.last(), "seek 28000");
}

TEST_F(Engine, AFailingPlayerFailsTheStepAndTheNextTickRepairs)
{
    LoggingPlayer player(clock);
    await(sync.attach(&player));
    player.failNextCall();
    // The player's error reaches the caller, but the shared state is not rolled back. The room
    // then plays while the player stands still, a difference the next tick can see and repair,
    // provided the failed step did not leave the engine marked as busy.
    EXPECT_THROW(await(sync.play()), std::runtime_error);
    EXPECT_TRUE(sync.playback()->playing) << "the shared state stays";
    EXPECT_FALSE(player.playing());
    await(sync.tick());
    EXPECT_TRUE(player.playing()) << "the guard was released";
}

TEST_F(Engine, ClosedEngineSendsEmitsAndReceivesNothing)
{
    LoggingPlayer player(clock);
    await(sync.attach(&player));
    await(sync.play());
    settle();
    events.clear();
    sent.clear();
    await(sync.close());
    // Moves the player far from the room and stops it, so that a tick which still worked would
    // have something to correct. The 20 seconds further down likewise make an announcement due.
    player.place(Millis(90000), false);
    sync.start();
    sync.leave();
    sync.react(reactions()[0]);
    sync.shareAv(true, true, true);
    receive(state(false, 1, now(), 99));
    clock.advance(Millis(20000));
    await(sync.tick());
    settle();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(events.empty());
    // Attaching without a state made no call, so the single one is the play from before the
    // closing.
    EXPECT_TRUE(player.calls.size() == 1) << "only the play before closing";
    // 1 is the number that play() took; the state numbered 99 came after the closing and was not
    // adopted.
    EXPECT_EQ(sync.playback()->seq, 1);
}

TEST_F(Engine, OneOffMessagesCarryTheirKeys)
{
    sync.start();
    sync.shareAv(true, false, true);
    sync.signal("C", { { "k", "ice" }, { "c", "candidate" } });
    sync.leave();
    // Nothing is awaited or settled before this check, so each of the four must hand over its
    // message before its call returns. For leave() this matters most, as the engine may be closed
    // right after it.
    ASSERT_EQ(sentKinds(), QStringList({ "hello", "av", "rtc", "bye" }));
    EXPECT_EQ(sent[1],
              Json::parse(R"({"t":"av","mic":false,"cam":true,"screen":true,"from":"B"})"));
    EXPECT_EQ(sent[2]["to"], "C");
    EXPECT_EQ(sent[2]["d"]["c"], "candidate");
}

// Three members' engines passing what they send to one another, and a fourth member, H, who
// writes the room's messages by hand. Whatever H sends, the honest three keep agreeing and a
// change by any of them still reaches all.
class HostilePeer : public ::testing::Test
{
protected:
    HostilePeer()
    {
        for (const char *id : { "A", "B", "C" })
            add(id);
        // A was there first and leads; H came last and does not. Tests in which H leads seat it at
        // 0 instead.
        present = { { "A", 1 }, { "B", 2 }, { "C", 3 }, { "H", 4 } };
        for (auto &[id, sync] : rooms)
            sync->setPresent(present);
    }

    // Adds an engine that does not yet know who is present, so the caller has to follow with
    // setPresent(). The returned reference survives later additions: when `rooms` grows, the
    // pointers move but the engines stay where they are.
    WatchSync &add(const QString &id)
    {
        // Sending only appends to the queue. No engine is therefore called from within another's
        // send, and messages go round in the order they were sent.
        auto sync = std::make_unique<WatchSync>(
            server, id, [this](const Json &m) { queue.push_back(m); });
        WatchSync &added = *sync;
        rooms.emplace_back(id, std::move(sync));
        return added;
    }
    // Someone who joins now, seated at `since`: everyone, the newcomer too, knows him present.
    WatchSync &arrive(const QString &id, qint64 since)
    {
        present.insert(id, since);
        // The loop runs before the newcomer is added, so the newcomer is given the presence
        // separately below.
        for (auto &[each, sync] : rooms)
            sync->setPresent(present);
        WatchSync &arrived = add(id);
        arrived.setPresent(present);
        return arrived;
    }
    WatchSync &room(const QString &id)
    {
        // A plain search by id. It throws for a member whom a test has removed, which also applies
        // to agreed(), as it asks for A, B and C.
        for (auto &[each, sync] : rooms)
            if (each == id)
                return *sync;
        throw std::logic_error("no such room");
    }
    // Delivers everything sent until nothing more is, each message to every other member.
    void deliver()
    {
        while (!queue.empty()) {
            // The message is copied and taken out of the queue before anyone receives it, because
            // answers are appended to the same vector meanwhile and a reference to its front could
            // dangle. What H sends reaches every engine, since none of them has that id.
            const Json message = queue.front();
            queue.erase(queue.begin());
            ++delivered;
            for (auto &[id, sync] : rooms)
                if (message.value("from", std::string()) != id.toStdString())
                    await(sync->receive(message));
            settle();
        }
    }
    // A state H writes; `by` as it likes.
    void hostileState(bool playing, qint64 pos, qint64 seq, const QString &by = "H")
    {
        // "from" stays H whatever `by` says, so a test can have H sign for somebody else. The
        // state is delivered at once, behind anything that was still waiting in the queue.
        queue.push_back({ { "t", "state" },
                          { "from", "H" },
                          { "p",
                            { { "playing", playing },
                              { "pos", pos },
                              { "at", server.now() },
                              { "seq", seq },
                              { "by", by.toStdString() } } } });
        deliver();
    }
    // Whether the three honest rooms hold the same state, and which.
    std::optional<Playback> agreed()
    {
        // An empty result means either that the rooms differ or that one of them holds no state
        // yet. The time stamp is left out of the comparison.
        const auto first = room("A").playback();
        for (const char *id : { "B", "C" }) {
            const auto other = room(id).playback();
            if (!first || !other || other->seq != first->seq || other->by != first->by
                || other->playing != first->playing || other->position != first->position)
                return std::nullopt;
        }
        return first;
    }

    FakeClock clock;
    ServerClock server { clock };
    QMap<QString, qint64> present;
    std::vector<std::pair<QString, std::unique_ptr<WatchSync>>> rooms;
    std::vector<Json> queue;
    // Counts messages taken off the queue, not how many engines each of them reached.
    int delivered = 0;
};

TEST_F(HostilePeer, CannotUseUpTheNumbersNorSignForOthers)
{
    await(room("A").play());
    deliver();
    ASSERT_TRUE(agreed());
    const qint64 start = agreed()->seq;

    struct Try
    {
        const char *what;
        qint64 seq;
        QString by;
        bool taken;
    };
    // The attempts are all measured from `start`, so the one that is taken has to come last, as it
    // moves the numbering. The author U+FFFF in the first row sorts after the other ids and would
    // win any tie at the last number. The two final rows pin the limit of a leap: exactly kSeqLeap
    // is allowed, one more is not.
    const Try tries[] = {
        { "the last number there is, a foreign author",
          qint64(kSeqLimit),
          QString(QChar(0xFFFF)),
          false },
        { "the last number there is, its own name", qint64(kSeqLimit), "H", false },
        { "signed as the leader", start + 1, "A", false },
        { "signed as nobody present", start + 1, "Z", false },
        { "a leap past what honest changes reach", start + WatchSync::kSeqLeap + 1, "H", false },
        { "a leap within it", start + WatchSync::kSeqLeap, "H", true },
    };
    for (const Try &t : tries) {
        const qint64 before = agreed()->seq;
        hostileState(false, 99000, t.seq, t.by);
        const auto now = agreed();
        ASSERT_TRUE(now) << t.what << ": the honest rooms disagree";
        EXPECT_EQ(now->seq != before, t.taken) << t.what;
    }

    // After every try a change of each honest member still reaches everyone.
    for (const char *id : { "B", "C", "A" }) {
        // A comes last although its id is the smallest. Its seek still wins, because each change
        // is numbered above everything seen and the author decides only between equal numbers.
        await(room(id).seek(Millis(5000)));
        deliver();
        const auto now = agreed();
        ASSERT_TRUE(now) << id;
        EXPECT_EQ(now->by, id);
        EXPECT_EQ(now->position, Millis(5000));
    }
}

// B chooses the film and moves it, then goes: the leader's answer to a newcomer's hello still
// carries B's film and state, and the newcomer takes both from the leader (never from H).
TEST_F(HostilePeer, SomeoneWhoComesBackFindsTheFilmOfAMemberWhoLeft)
{
    room("B").choose(MediaKind::file, "Trip", Millis(120000));
    deliver();
    await(room("B").seek(Millis(30000)));
    deliver();
    ASSERT_TRUE(agreed() && agreed()->by == "B");

    present.remove("B");
    // Removes B's engine altogether, so whatever the newcomer learns must come from those who
    // stayed. They hear that B has gone from arrive(), which hands them the changed presence.
    rooms.erase(
        std::find_if(rooms.begin(), rooms.end(), [](const auto &r) { return r.first == "B"; }));
    WatchSync &newcomer = arrive("D", 5);
    newcomer.start();
    deliver();
    ASSERT_TRUE(newcomer.media());
    EXPECT_EQ(newcomer.media()->title, "Trip");
    EXPECT_EQ(newcomer.media()->by, "B");
    ASSERT_TRUE(newcomer.playback());
    EXPECT_EQ(newcomer.playback()->by, "B");
    EXPECT_EQ(newcomer.playback()->position, Millis(30000));
    EXPECT_FALSE(newcomer.playback()->playing);

    // Another newcomer hears B's film from H first: not taken, as H does not lead.
    WatchSync &late = arrive("E", 6);
    Json m = room("A").media()->toJson();
    // The higher number makes sure that the film is not refused merely for being old.
    m["seq"] = room("A").seq() + 1;
    queue.push_back({ { "t", "media" }, { "from", "H" }, { "m", m } });
    deliver();
    EXPECT_FALSE(late.media());
}

TEST_F(HostilePeer, ANewcomerTakesTheRoomsNumberingFromTheLeaderAlone)
{
    await(room("A").play());
    deliver();
    // H pushes the numbers up as far as each step allows, twice.
    for (int i = 0; i < 2; ++i)
        hostileState(true, 0, room("A").seq() + WatchSync::kSeqLeap);
    // From 1 the numbers went to 1 + 2 * kSeqLeap, and B's pause adds one more.
    await(room("B").pause());
    deliver();
    ASSERT_TRUE(agreed());
    // A newcomer who counts from zero could not get this far with one permitted leap, so it needs
    // the leader's word to join the numbering.
    ASSERT_GT(agreed()->seq, WatchSync::kSeqLeap);

    WatchSync &newcomer = arrive("D", 5);
    // What H says first is not taken from a stranger; the leader's answer to the hello is.
    hostileState(true, 42000, room("A").seq() + WatchSync::kSeqLeap + 5);
    EXPECT_FALSE(newcomer.playback());
    newcomer.start();
    deliver();
    ASSERT_TRUE(newcomer.playback());
    EXPECT_EQ(newcomer.playback()->seq, agreed()->seq);
    EXPECT_FALSE(newcomer.playback()->playing);
    await(newcomer.play());
    deliver();
    EXPECT_TRUE(agreed() && agreed()->playing && agreed()->by == "D");
}

// H was there first and leads. Whatever number H hands the room, a newcomer among it, every
// honest member's seek still reaches every other.
TEST_F(HostilePeer, ALeadersNumberNeverSplitsTheRoom)
{
    // The arrival time 0 puts H before A, so H's states now carry the weight of the leader's.
    present.insert("H", 0);
    for (auto &[id, sync] : rooms)
        sync->setPresent(present);
    await(room("A").play());
    deliver();
    ASSERT_TRUE(agreed());

    struct Try
    {
        const char *what;
        qint64 seq;
        bool taken;
    };
    // The two numbers that are taken rise from one to the next, as a lower one would be refused
    // for being old. The second row and the last lie on either side of the take-over limit: one
    // past it is refused, the limit itself is accepted.
    const Try tries[] = {
        { "the last number believed", qint64(kSeqLimit) - WatchSync::kSeqLeap, false },
        { "just past the take-over", WatchSync::kTakeOverLimit + 1, false },
        { "far above, within the take-over", qint64(1) << 40, true },
        { "the take-over's last", WatchSync::kTakeOverLimit, true },
    };
    QStringList honest { "A", "B", "C" };
    // Every seek gets a position of its own, so a state left over from an earlier seek cannot pass
    // for the new one.
    int position = 1000;
    for (const Try &t : tries) {
        SCOPED_TRACE(t.what);
        // A newcomer, numbering nothing yet, when H's number comes.
        const QString newcomer = "N" + QString::number(honest.size());
        // The seats start at 13, after everyone else, so newcomers never displace H as leader.
        // add() does not spread the presence, which is why the loop below tells every engine, the
        // new one included.
        present.insert(newcomer, 10 + honest.size());
        WatchSync &arrived = add(newcomer);
        honest.append(newcomer);
        for (auto &[id, sync] : rooms)
            sync->setPresent(present);
        hostileState(true, 0, t.seq);
        // Compares two truths: the number was adopted exactly when the row says so. The newcomer
        // and a member of long standing must decide alike, or the room would split.
        EXPECT_EQ(arrived.seq() == t.seq, t.taken);
        EXPECT_EQ(room("A").seq() == t.seq, t.taken);

        for (const QString &id : honest) {
            position += 1000;
            await(room(id).seek(Millis(position)));
            deliver();
            for (const QString &other : honest) {
                const auto held = room(other).playback();
                ASSERT_TRUE(held) << other.toStdString() << " after " << id.toStdString();
                EXPECT_EQ(held->by, id) << other.toStdString();
                EXPECT_EQ(held->position, Millis(position)) << other.toStdString();
            }
        }
    }
    // After the limit is handed out, seven members seek once each: A, B, C and the four newcomers.
    // The numbering therefore ends only a few steps above the limit.
    EXPECT_LT(room("A").seq(), WatchSync::kTakeOverLimit + 100);
}

// H led and handed the room the take-over's last number, then went. Whoever stays, a newcomer
// who comes later takes the room's numbering, follows it and is followed.
TEST_F(HostilePeer, ANewcomerGetsInStepAfterALeaderHandedTheRoomItsLastNumber)
{
    struct Case
    {
        const char *what;
        QStringList stay;
    };
    // With three staying, members besides the leader can confirm where the room numbers. With A
    // alone nobody can, and the newcomer still has to get in step.
    const Case cases[] = {
        { "three stay", { "A", "B", "C" } },
        { "the leader alone stays", { "A" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a new room, since the previous one ended with a high numbering and
        // members missing.
        rooms.clear();
        queue.clear();
        for (const char *id : { "A", "B", "C" })
            add(id);
        present = { { "H", 0 }, { "A", 1 }, { "B", 2 }, { "C", 3 } };
        for (auto &[id, sync] : rooms)
            sync->setPresent(present);
        hostileState(true, 1000, WatchSync::kTakeOverLimit);
        ASSERT_TRUE(agreed());
        ASSERT_EQ(agreed()->seq, WatchSync::kTakeOverLimit);
        // Takes the room one past the limit, to a number that a newcomer does not accept on a
        // leader's word alone.
        await(room("B").pause());
        deliver();
        ASSERT_TRUE(agreed() && agreed()->seq > WatchSync::kTakeOverLimit);

        queue.push_back({ { "t", "bye" }, { "from", "H" } });
        deliver();
        present.remove("H");
        for (const QString id : { "A", "B", "C" }) {
            if (!c.stay.contains(id)) {
                present.remove(id);
                std::erase_if(rooms, [&id](const auto &r) { return r.first == id; });
            }
        }
        WatchSync &newcomer = arrive("D", 5);
        newcomer.start();
        deliver();
        ASSERT_TRUE(newcomer.playback());
        EXPECT_EQ(newcomer.playback()->seq, room("A").playback()->seq);
        EXPECT_FALSE(newcomer.playback()->playing);

        // The newcomer's play reaches everyone, and a member's pause reaches the newcomer.
        await(newcomer.play());
        deliver();
        // agreed() cannot serve here, because it looks up B and C, who have left in the second
        // case.
        for (const QString &id : c.stay) {
            ASSERT_TRUE(room(id).playback());
            EXPECT_TRUE(room(id).playback()->playing) << id.toStdString();
            EXPECT_EQ(room(id).playback()->by, "D") << id.toStdString();
        }
        // This is C when three stay and A when only the leader does.
        await(room(c.stay.last()).seek(Millis(7000)));
        deliver();
        EXPECT_EQ(newcomer.playback()->position, Millis(7000));
        EXPECT_EQ(newcomer.playback()->by, c.stay.last());
    }
}

// The room numbers past the take-over limit, so a newcomer holds back both the leader's film and
// its state until another member's word comes; then both are taken, neither lost.
TEST_F(HostilePeer, ANewcomerTakesTheLeadersHeldBackFilmAndStateOnAMembersWord)
{
    present = { { "H", 0 }, { "A", 1 }, { "B", 2 }, { "C", 3 } };
    for (auto &[id, sync] : rooms)
        sync->setPresent(present);
    hostileState(false, 0, WatchSync::kTakeOverLimit);
    // With the limit handed out just before, the film takes the limit + 1, its paused state + 2
    // and the seek below + 3. Both things the newcomer needs are thus numbered past the limit.
    room("B").choose(MediaKind::file, "Trip", Millis(120000));
    deliver();
    await(room("B").seek(Millis(30000)));
    deliver();
    queue.push_back({ { "t", "bye" }, { "from", "H" } });
    deliver();
    present.remove("H");
    for (auto &[id, sync] : rooms)
        sync->setPresent(present);
    const auto where = agreed();
    ASSERT_TRUE(where && where->seq > WatchSync::kTakeOverLimit);

    WatchSync &newcomer = arrive("D", 5);
    newcomer.start();
    deliver();
    ASSERT_TRUE(newcomer.media());
    EXPECT_EQ(newcomer.media()->title, "Trip");
    ASSERT_TRUE(newcomer.playback());
    EXPECT_EQ(newcomer.playback()->seq, where->seq);
    EXPECT_EQ(newcomer.playback()->position, Millis(30000));
}

// While H leads, the members' word carries a newcomer only to where the room is: H's number far
// above it is never taken, the room's own is, and the room stays one.
TEST_F(HostilePeer, AMembersWordOnlyCarriesANewcomerToWhereTheRoomIs)
{
    present = { { "H", 0 }, { "A", 1 }, { "B", 2 }, { "C", 3 } };
    for (auto &[id, sync] : rooms)
        sync->setPresent(present);
    hostileState(false, 0, WatchSync::kTakeOverLimit);
    await(room("B").seek(Millis(2000)));
    deliver();
    const auto where = agreed();
    ASSERT_TRUE(where && where->seq > WatchSync::kTakeOverLimit);

    WatchSync &newcomer = arrive("D", 5);
    newcomer.start();
    deliver();
    // The newcomer's hello was answered by members who number just past the limit. H's number lies
    // three leaps above that, so their word does not cover it.
    hostileState(true, 0, where->seq + 3 * WatchSync::kSeqLeap);
    EXPECT_FALSE(newcomer.playback());
    // Hearing where the members number does not move the newcomer's own count; that waits for a
    // state it accepts.
    EXPECT_EQ(newcomer.seq(), 0);
    // H's answer at the room's own number is taken.
    hostileState(where->playing, where->position.count(), where->seq, where->by);
    ASSERT_TRUE(newcomer.playback());
    EXPECT_EQ(newcomer.playback()->seq, where->seq);
    await(newcomer.seek(Millis(3000)));
    deliver();
    const auto held = agreed();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->by, "D");
    EXPECT_EQ(held->position, Millis(3000));
    EXPECT_EQ(newcomer.playback()->by, "D");
}

TEST_F(HostilePeer, AFloodOfHellosIsAnsweredOnceASecond)
{
    await(room("A").play());
    deliver();
    const int before = delivered;
    // The hellos share one instant and come from one sender, so the first is answered and the
    // other 999 fall within the gap.
    for (int i = 0; i < 1000; ++i)
        queue.push_back({ { "t", "hello" }, { "from", "H" } });
    deliver();
    // No film has been chosen, so an answer is the state alone: 1000 hellos and one state are 1001
    // messages.
    EXPECT_EQ(delivered - before, 1000 + 1) << "the leader's state, once";
    clock.advance(WatchSync::kHelloAnswerGap);
    queue.push_back({ { "t", "hello" }, { "from", "H" } });
    deliver();
    // One more hello and one more state. No tick has run in between, so an answer owed from the
    // flood does not add a message of its own.
    EXPECT_EQ(delivered - before, 1000 + 1 + 2) << "answered again a second later";
    // Another member's hello is answered at once.
    queue.push_back({ { "t", "hello" }, { "from", "C" } });
    deliver();
    // The gap is kept for each sender separately: C's hello and its answer make the last two,
    // although H was answered at this same instant.
    EXPECT_EQ(delivered - before, 1000 + 1 + 2 + 2);
}

} // namespace
