// A minute of watching together, simulated on the fake clock: three people whose clocks are off
// by -7 s, 0 and +5 s, a channel that delivers in 40 ± 30 ms, and players that run true or
// 0.5 % off. Each person's film must stay near the shared position at true time once an action
// has reached everyone, and a countdown must start everywhere at nearly the same true moment.

#include "room_peers.h"
#include "watch/room/room_insides.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

#include <df_core/async.h>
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

// What a run measures of one person.
struct Measured
{
    // Signed, in ms, and read once after the last step, so it shows where the server clock ended
    // up and not its worst moment.
    qint64 clockError = 0;
    // Stays 0 if no step qualified for comparison, which would also pass the bound.
    qint64 largestGap = 0;
    std::optional<qint64> countdownStart; // true ms since the script's start
};

// Turns a task with an answer into the plain task that `later` accepts. A returned error fails the
// test through EXPECT, since the ASSERT macros use a plain `return`, which a coroutine does not
// allow.
QCoro::Task<> dropAnswer(QCoro::Task<std::optional<QString>> choosing)
{
    const std::optional<QString> error = co_await std::move(choosing);
    EXPECT_FALSE(error);
}

struct Script
{
    const char *what;
    // Fractions, in the order A, B, C: 0.005 is 0.5 %.
    double rateErrors[3];
    unsigned seed;
};

class Simulation : public ::testing::TestWithParam<Script>
{
protected:
    // A fixture member, so it outlives the hub and the people, which are locals of the test body
    // and keep using it.
    FakeClock clock;
};

TEST_P(Simulation, EveryFilmStaysNearTheSharedPositionAtTrueTime)
{
    const Script &run = GetParam();
    LinkHub hub(clock, Millis(40), Millis(30), run.seed);
    const QString ids[] = { "A", "B", "C" };
    const Millis skews[] = { Millis(-7000), Millis(0), Millis(5000) };
    // Held by pointer because a Peer must not move: its room keeps the address of its clock, its
    // relay's jitter captures `this`, and `measured` is keyed by address.
    std::vector<std::unique_ptr<Peer>> people;
    std::map<const Peer *, Measured> measured;
    for (int i = 0; i < 3; ++i) {
        // Each person gets their own jitter sequence: run 2 uses seeds 20, 21 and 22.
        people.push_back(std::make_unique<Peer>(
            clock, hub, ids[i], skews[i], run.rateErrors[i], run.seed * 10 + i));
        auto entering = start(people.back()->room->enter(false));
        // Entering needs fake time to pass, so the clock is stepped for up to one simulated
        // second. Each person is live before the next one enters.
        for (int step = 0; step < 1000 && !entering->done; ++step) {
            clock.advance(Millis(1));
            settle();
        }
        ASSERT_EQ(people.back()->room->status(), RoomStatus::live);
    }
    Peer &a = *people[0];
    Peer &b = *people[1];
    Peer &c = *people[2];

    // The script: who does what, at which second.
    const auto later = [](QCoro::Task<> task) { df::detach(std::move(task), "simulated action"); };
    // Keys are ms since `begin`. The actions hold references to the locals above and are started
    // without being awaited, so the loop below has to move the clock for them to finish.
    const std::map<int, std::function<void()>> script {
        { 1000, [&] { later(dropAnswer(a.room->chooseLink("https://films.example/one.mp4"))); } },
        { 3000, [&] { later(b.room->togglePlay()); } },
        { 12000, [&] { later(c.room->togglePlay()); } },
        { 15000, [&] { later(a.room->seek(Millis(40000))); } },
        { 17000, [&] { later(b.room->togglePlay()); } },
        { 27000, [&] { later(c.room->seek(Millis(10000))); } },
        { 33000, [&] { later(a.room->togglePlay()); } },
        { 35000, [&] { b.room->chooseCountdown("Match"); } },
        { 37000, [&] { later(c.room->countdown(Millis(0))); } },
        { 47000, [&] { later(dropAnswer(a.room->chooseLink("https://films.example/two.mp4"))); } },
        { 49000, [&] { later(c.room->togglePlay()); } },
        { 52000, [&] { later(b.room->skip(Millis(30000))); } },
    };
    // An action has reached everyone, with its work done, this long after it was made.
    const qint64 reach = 100;
    // Entering the rooms has already used up fake time, so the script counts from here.
    const qint64 begin = clock.elapsed().count();
    qint64 lastAction = -1;
    for (qint64 t = 0; t <= 60000; ++t) {
        if (const auto it = script.find(int(t)); it != script.end()) {
            it->second();
            lastAction = t;
        }
        clock.advance(Millis(1));
        settle();
        const qint64 trueNow = clock.now().toMSecsSinceEpoch();
        // The state everyone holds once the last action arrived.
        std::optional<df::watch::Playback> shared;
        // The newest playback held by anyone is the reference, so a person still on an older one
        // is measured against it.
        for (const auto &p : people) {
            if (p->room->playback() && p->room->playback()->isNewerThan(shared))
                shared = p->room->playback();
        }
        for (const auto &p : people) {
            // Keeps only the first step at which the countdown has run out. Asking for C's
            // playback waits for the countdown that C starts at 37000.
            if (p->room->media() && p->room->media()->isCountdown()
                && !measured[p.get()].countdownStart && p->room->playback()
                && p->room->playback()->by == "C" && p->room->countdownLeft() == Millis(0))
                measured[p.get()].countdownStart = clock.elapsed().count() - begin;
            // Skips the time an action is still travelling: after the seek at 15000, comparison
            // resumes at t = 15100.
            if (lastAction < 0 || t < lastAction + reach || !shared)
                continue;
            // The simulated film counts only while the room has it attached.
            if (df::insideOf(*p->room).attached() != p->player)
                continue;
            // The shared position is taken at true time, not at this person's own time, so an
            // error in their clock shows up in the gap.
            const qint64 gap
                = std::llabs((p->player->position() - shared->positionAt(trueNow)).count());
            measured[p.get()].largestGap = std::max(measured[p.get()].largestGap, gap);
        }
    }

    std::cout << "[simulation] " << run.what << "\n";
    for (const auto &p : people) {
        Measured &m = measured[p.get()];
        m.clockError = p->clockError(clock);
        // The index comes from the element's address, so `p` must stay a reference into `people`.
        const double rateError = run.rateErrors[&p - &people[0]];
        // With a shortest round trip of 41 ms, clockBound is 41 / 2 + 1 = 21, which allows 71 ms
        // for an exact player and 871 ms for one that is off.
        const qint64 bound = (rateError == 0.0 ? 50 : 850) + p->clockBound();
        std::cout << "[simulation]   " << p->room->me().toStdString() << " skew "
                  << p->skewed.skew().count() << " ms, clock error " << m.clockError
                  << " ms (bound " << p->clockBound() << "), rate error " << rateError * 100
                  << " %, largest gap " << m.largestGap << " ms (bound " << bound << ")"
                  << ", countdown start " << m.countdownStart.value_or(-1) << " ms\n";
        SCOPED_TRACE(p->room->me().toStdString());
        EXPECT_LE(std::llabs(m.clockError), p->clockBound());
        EXPECT_LE(m.largestGap, bound);
        // Must stop the test here, because the pairs below dereference every start.
        ASSERT_TRUE(m.countdownStart);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            // Two clocks may err in opposite directions, so both bounds add up: with 21 ms each,
            // starts may lie 62 ms apart.
            EXPECT_LE(std::llabs(*measured[people[i].get()].countdownStart
                                 - *measured[people[j].get()].countdownStart),
                      people[i]->clockBound() + people[j]->clockBound() + 20);
        }
    }
    EXPECT_EQ(a.room->media()->title, "two");
    // Comparing A and B each with C shows that all three ended on the same state.
    EXPECT_EQ(a.room->playback(), c.room->playback());
    EXPECT_EQ(b.room->playback(), c.room->playback());
}

// The first two runs differ only in their seed; the third gives B the opposite rate error to A and
// C.
INSTANTIATE_TEST_SUITE_P(
    Runs,
    Simulation,
    ::testing::Values(Script { "exact players", { 0.0, 0.0, 0.0 }, 1 },
                      Script { "exact players, another channel", { 0.0, 0.0, 0.0 }, 2 },
                      Script { "players 0.5 % off", { 0.005, -0.005, 0.005 }, 3 }));

} // namespace
