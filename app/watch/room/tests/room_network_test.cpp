// Several rooms on one channel, on the fake clock: joining late, losing the leader, a hostile
// member, and a minute of shared watching with skewed clocks and imperfect players.

#include "event_text.h"
#include "room_peers.h"
#include "watch/room/room_insides.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <df_watch/skewed_clock.h>
#include <iostream>

using df::Json;
using df::Millis;
using df::SimulatedPlayer;
using df::WatchRoom;
using namespace df::testing;
using df::watch::RoomStatus;

namespace {

const QString kLink = "https://films.example/trip.mp4";

// Moves time on in small steps so that deliveries and their work interleave as they would.
void pass(FakeClock &clock, Millis span, const std::function<void()> &each = {})
{
    // One step per millisecond, so a timer's work is settled before the next step and `each` sees
    // the rooms after it. A single long advance would run later timers before earlier work had
    // finished.
    for (Millis t { 0 }; t < span; t += Millis(1)) {
        clock.advance(Millis(1));
        settle();
        if (each)
            each();
    }
}

void enter(FakeClock &clock, Peer &peer)
{
    // runOn moves the clock on while the room enters, so peers entered one after another have been
    // present for different lengths of time, which decides who leads. The ASSERT below ends this
    // helper alone; the calling test goes on.
    runOn(clock, peer.room->enter(false));
    ASSERT_EQ(peer.room->status(), RoomStatus::live);
}

QStringList kindsFrom(const QList<Json> &messages, const QString &from)
{
    // Keeps the order of arrival, so a test can check both what a sender said and what it said
    // first. A message without a type adds an empty entry.
    QStringList kinds;
    for (const Json &m : messages) {
        if (m.value("from", std::string()) == from.toStdString())
            kinds.append(QString::fromStdString(m.value("t", std::string())));
    }
    return kinds;
}

class Network : public ::testing::Test
{
protected:
    // Declared before the hub, which holds a reference to it. Both outlive the peers, which are
    // locals of the test body and still part from the hub as they are destroyed.
    FakeClock clock;
    // Each delivery takes 10 to 70 ms, the same from run to run because the seed is fixed.
    LinkHub hub { clock, Millis(40), Millis(30), 7 };
};

// Shows who answers a newcomer by reading the kinds in its `received` list, one sender at a time:
// first with A leading, then, once A is gone, with B.
TEST_F(Network, ALateJoinerHearsOnlyTheLeaderAndCatchesUp)
{
    std::vector<std::unique_ptr<Peer>> peers;
    const QString ids[] = { "A", "B", "C" };
    for (int i = 0; i < 3; ++i) {
        // The fourth argument comes to -900, 0 and 900 ms for A, B and C.
        peers.push_back(
            std::make_unique<Peer>(clock, hub, ids[i], Millis(i * 900 - 900), 0.0, i, 10));
        enter(clock, *peers.back());
        pass(clock, Millis(200));
    }
    Peer &a = *peers[0];
    ASSERT_FALSE(runOn(clock, a.room->chooseLink(kLink)));
    pass(clock, Millis(300));
    // B starts the film, not the leader, so the state A later hands to the joiner is one that A
    // itself took from the channel.
    runOn(clock, peers[1]->room->togglePlay());
    // Puts the film half a minute in, so a joiner that began at the start would miss the bound
    // below by far.
    pass(clock, Millis(30000));

    Peer late(clock, hub, "D", Millis(2500), 0.0, 9, 10);
    enter(clock, late);
    // The answers arrive within 150 ms of joining, well before any re-announcement; the
    // switches once the room answers the arrivals of that moment together.
    pass(clock, Millis(150) + WatchRoom::kArrivalsGap);
    // A hello takes at most 70 ms to reach A and the answer at most 70 ms to come back: 140 ms,
    // inside the 150 waited.
    EXPECT_EQ(kindsFrom(late.link->received, "A"), QStringList({ "media", "state", "av" }))
        << "the leader answers the hello, media first";
    EXPECT_EQ(kindsFrom(late.link->received, "B"), QStringList({ "av" }));
    EXPECT_EQ(kindsFrom(late.link->received, "C"), QStringList({ "av" }));

    ASSERT_TRUE(late.room->media());
    EXPECT_EQ(late.room->media()->url, kLink);
    ASSERT_TRUE(late.room->playing());
    // Measures a player against the peer's own playback state read at the fake clock's true time,
    // not at the peer's skewed one. An error in the peer's idea of the time therefore shows up in
    // the gap.
    const auto gap = [&](Peer &peer) {
        const Millis shared = peer.room->playback()->positionAt(clock.now().toMSecsSinceEpoch());
        return std::llabs((peer.player->position() - shared).count());
    };
    // The joiner seeks once the answer is in: only clock errors stand between them.
    const qint64 bound = 50 + std::llabs(late.clockError(clock)) + std::llabs(a.clockError(clock));
    // The bound adds the joiner's clock error and the leader's to 50 ms: errors of 10 and 15 would
    // allow 75. It has to be worked out while A still exists.
    EXPECT_LE(gap(late), bound);

    // The leader vanishes without a word; the next longest present announces at its first tick.
    const qint64 seqBefore = late.room->playback()->seq;
    // Destroys A outright, without leave(). The reference `a` must not be used from here on.
    peers[0].reset();
    pass(clock, Millis(1100));
    // The first entry is the "av" B sent when D arrived; mid(1) passes over it, leaving what B
    // announced after A went.
    EXPECT_EQ(kindsFrom(late.link->received, "B").mid(1), QStringList({ "media", "state" }));
    EXPECT_EQ(late.room->playback()->seq, seqBefore) << "the same state, announced again";
    EXPECT_FALSE(df::insideOf(*late.room).present().contains("A"));

    Peer later(clock, hub, "E", Millis(-4000), 0.0, 11, 10);
    enter(clock, later);
    pass(clock, Millis(150) + WatchRoom::kArrivalsGap);
    // B now gives the full answer that A gave before, while D, who came later, sends its switches
    // alone.
    EXPECT_EQ(kindsFrom(later.link->received, "B"), QStringList({ "media", "state", "av" }));
    EXPECT_EQ(kindsFrom(later.link->received, "D"), QStringList({ "av" }));
    EXPECT_TRUE(later.room->playing());
}

// A member who writes whatever it likes: each row is one message of it as the channel would
// deliver it, and what the receivers make of it.
TEST_F(Network, AHostileMemberCannotBreakOrSplitTheRoom)
{
    Peer a(clock, hub, "A", Millis(-7000), 0.0, 1, 10);
    Peer b(clock, hub, "B", Millis(0), 0.0, 2, 10);
    Peer c(clock, hub, "C", Millis(5000), 0.0, 3, 10);
    for (Peer *p : { &a, &b, &c }) {
        enter(clock, *p);
        pass(clock, Millis(100));
    }
    ASSERT_FALSE(runOn(clock, a.room->chooseLink(kLink)));
    pass(clock, Millis(200));
    // The film is chosen and playing before the first row, because the checks in the loop read
    // through playback() and media() and need both to be there.
    runOn(clock, a.room->togglePlay());
    pass(clock, Millis(2000));

    QStringList heard;
    // A is not listened to, so each row's expectation names B and C alone.
    for (Peer *p : { &b, &c }) {
        QObject::connect(&df::insideOf(*p->room).sync(),
                         &df::watch::WatchSync::happened,
                         p->room.get(),
                         [&heard, p](const df::watch::WatchEvent &e) {
                             heard.append(p->room->me() + ": " + describe(e));
                         });
    }
    // The higher of the two numbers, so that one more is newer for B and for C alike.
    const auto seqNow = [&] {
        return std::max(df::insideOf(*b.room).sync().seq(), df::insideOf(*c.room).sync().seq());
    };
    // Starts from a state the rooms would take and lays the row's fields over it, so a row differs
    // from a good message just where it says. With { "pos", -5 } the number, the time and the
    // sender stay good.
    const auto stateMsg = [&](Json p) {
        Json base { { "playing", true },
                    { "pos", 5000 },
                    { "at", clock.now().toMSecsSinceEpoch() },
                    { "seq", seqNow() + 1 },
                    { "by", "M" } };
        for (auto it = p.begin(); it != p.end(); ++it)
            base[it.key()] = it.value();
        return Json { { "t", "state" }, { "from", "M" }, { "p", base } };
    };
    // The same for a film: a good link under another title, with the row's fields laid over it.
    const auto mediaMsg = [&](Json m) {
        Json base { { "kind", "link" },
                    { "title", "Other" },
                    { "url", "https://films.example/o.mp4" },
                    { "seq", seqNow() + 1 },
                    { "by", "M" } };
        for (auto it = m.begin(); it != m.end(); ++it)
            base[it.key()] = it.value();
        return Json { { "t", "media" }, { "from", "M" }, { "m", base } };
    };
    const QString heart = df::watch::reactions()[0];

    // The message is a function so that it is built when its row runs: its time and number must
    // follow the rows before it, some of which raise the number. An empty `heard` means that both
    // rooms passed the message over.
    struct Row
    {
        const char *what;
        std::function<Json()> message;
        QStringList heard; // by B, then by C
        std::function<void()> check = [] {};
    };
    const double twoTo41 = 2199023255552.0;
    const Row rows[] = {
        { "\"t\" unknown",
          [] {
              return Json { { "t", "dance" }, { "from", "M" } };
          },
          {} },
        { "\"t\" missing",
          [] {
              return Json { { "from", "M" }, { "e", "x" } };
          },
          {} },
        { "\"from\" a number",
          [] {
              return Json { { "t", "hello" }, { "from", 5 } };
          },
          {} },
        { "\"playing\" \"true\"",
          [&] {
              // Text in place of a boolean makes the rooms drop the whole state; it is not read as
              // true.
              return stateMsg({ { "playing", "true" } });
          },
          {} },
        { "pos -5",
          [&] {
              // A position below zero does not spoil the message: the state is taken, with the
              // position held at 0.
              return stateMsg({ { "pos", -5 } });
          },
          { "B: PlaybackChanged", "C: PlaybackChanged" },
          [&] { EXPECT_EQ(b.room->playback()->position, Millis(0)); } },
        { "pos 2^41",
          [&] {
              return stateMsg({ { "pos", twoTo41 } });
          },
          { "B: PlaybackChanged", "C: PlaybackChanged" },
          [&] {
              // 2^41 was sent and 2^40 is kept, so the shared position has a ceiling of its own,
              // apart from the film's length that holds the player.
              EXPECT_EQ(b.room->playback()->position, Millis(1099511627776));
              EXPECT_EQ(b.player->position(), *b.player->duration()) << "held at the film's end";
          } },
        { "rate 8",
          [&] {
              // The state is taken but the rate is not: it stays at 1.0.
              return stateMsg({ { "rate", 8 } });
          },
          { "B: PlaybackChanged", "C: PlaybackChanged" },
          [&] { EXPECT_EQ(c.room->playback()->rate, 1.0); } },
        { "seq 9.2e18",
          [&] {
              // Close to the top of a signed 64-bit number. Were it taken, hardly any higher
              // number would be left for later changes.
              return stateMsg({ { "seq", 9.2e18 } });
          },
          {} },
        { "at 1e300",
          [&] {
              // Far beyond what a 64-bit time in milliseconds can hold; the whole state is
              // dropped.
              return stateMsg({ { "at", 1e300 } });
          },
          {} },
        { "an http link",
          [&] {
              return mediaMsg({ { "url", "http://films.example/o.mp4" } });
          },
          {} },
        { "https://127.1/",
          [&] {
              return mediaMsg({ { "url", "https://127.1/" } });
          },
          {} },
        { "https://x.localhost/",
          [&] {
              // Names under localhost also mean the receiver's own machine.
              return mediaMsg({ { "url", "https://x.localhost/" } });
          },
          {} },
        { "a 10,000-unit title",
          [&] {
              // A long title does not cost the choice: the film is taken and its title cut to 120
              // units.
              return mediaMsg({ { "title", std::string(10000, 'T') } });
          },
          { "B: MediaChosen(120 units)", "C: MediaChosen(120 units)" } },
        { "a reaction outside the six",
          [] {
              return Json { { "t", "react" }, { "from", "M" }, { "e", "\xF0\x9F\x92\xA9" } };
          },
          {} },
        { "a reaction of the six",
          [&] {
              return Json { { "t", "react" }, { "from", "M" }, { "e", heart.toStdString() } };
          },
          { "B: Reaction M", "C: Reaction M" } },
        { "\"mic\" \"true\"",
          [] {
              // Unlike a state, an "av" with values of the wrong type is still taken: the text and
              // the number 1 both count as off.
              return Json { { "t", "av" }, { "from", "M" }, { "mic", "true" }, { "cam", 1 } };
          },
          { "B: AvChanged mic=0 cam=0 screen=0", "C: AvChanged mic=0 cam=0 screen=0" } },
        { "\"rtc\" to another",
          [] {
              // Addressed to A, so B and C have nothing to hear.
              return Json {
                  { "t", "rtc" }, { "from", "M" }, { "to", "A" }, { "d", Json::object() }
              };
          },
          {} },
        { "non-object \"d\"",
          [] {
              // Addressed to B this time, so it is the form of "d" that stops it.
              return Json { { "t", "rtc" }, { "from", "M" }, { "to", "B" }, { "d", "offer" } };
          },
          {} },
        { "100-deep nesting",
          [] {
              return Json { { "t", "state" }, { "from", "M" }, { "p", nested(100) } };
          },
          {} },
        { "a title of 1 MB",
          [&] {
              return mediaMsg({ { "title", std::string(1 << 20, 'x') } });
          },
          { "B: MediaChosen(120 units)", "C: MediaChosen(120 units)" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        heard.clear();
        // M has no seat on the channel; the comparison after the row shows that sending messages
        // does not give it one.
        const auto presentBefore = df::insideOf(*b.room).present();
        const auto seqBefore
            = std::max(df::insideOf(*b.room).sync().seq(), df::insideOf(*c.room).sync().seq());
        hub.inject(row.message());
        // inject() delivers at once, so this leaves time for what the rooms do about the message,
        // not for its journey.
        pass(clock, Millis(50));
        EXPECT_EQ(heard, row.heard);
        row.check();
        EXPECT_EQ(df::insideOf(*b.room).present(), presentBefore);
        // A row may raise the number by one at most, the step that stateMsg and mediaMsg ask for,
        // so no message can push it far ahead.
        EXPECT_LE(std::max(df::insideOf(*b.room).sync().seq(), df::insideOf(*c.room).sync().seq()),
                  seqBefore + 1);
        // B and C must hold the same state and film after each row, whether they took the message
        // or dropped it.
        EXPECT_EQ(b.room->playback(), c.room->playback());
        EXPECT_EQ(b.room->media(), c.room->media());
        std::cout
            << "[hostile] " << row.what << " | B heard: "
            << (heard.isEmpty() ? QString("nothing") : heard.filter("B:").join("; ")).toStdString()
            << " | playback seq " << b.room->playback()->seq << " pos "
            << b.room->playback()->position.count() << " | media \""
            << b.room->media()->title.left(12).toStdString() << "\" seq " << b.room->media()->seq
            << " | present " << df::insideOf(*b.room).present().keys().join(',').toStdString()
            << "\n";
    }

    // Everyone is still up: the honest members' next change reaches and is taken by all.
    EXPECT_EQ(b.room->status(), RoomStatus::live);
    EXPECT_EQ(c.room->status(), RoomStatus::live);
    // The current film is M's by now, so C's choice has to replace it for everyone, A included.
    ASSERT_FALSE(runOn(clock, c.room->chooseLink(kLink)));
    pass(clock, Millis(200));
    runOn(clock, b.room->togglePlay());
    runOn(clock, b.room->seek(Millis(42000)));
    pass(clock, Millis(3000));
    for (Peer *p : { &a, &b, &c }) {
        SCOPED_TRACE(p->room->me().toStdString());
        EXPECT_EQ(p->room->media()->by, "C");
        EXPECT_EQ(p->room->playback()->by, "B");
        EXPECT_TRUE(p->room->playing());
        // The seek went to 42000 and 3000 ms have passed since, which makes 45000; the 900 either
        // way leaves room for delivery and clock errors.
        EXPECT_NEAR(double(p->player->position().count()), 45000.0, 900.0);
    }
}

} // namespace
