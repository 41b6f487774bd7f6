// Three people in a room whose service stops answering for 45 s while its sockets stay open: what
// they do to the film meanwhile must reach everyone once the links are back, the newest act
// winning, with the position a playing film has reached since; and a person whose act waits long
// is told so.

#include "room_peers.h"
#include "watch/room/watch_room.h"

#include <df_api/realtime_room_link.h>
#include <df_core/async.h>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>

using df::Millis;
using df::WatchRoom;
using namespace df::testing;
using df::watch::RoomStatus;

namespace {

QCoro::Task<> expectChosen(QCoro::Task<std::optional<QString>> choosing)
{
    const std::optional<QString> error = co_await std::move(choosing);
    EXPECT_FALSE(error);
}

class LinkOut : public ::testing::Test
{
protected:
    // Ann enters first and leads; the film is chosen and stands paused at its start.
    void SetUp() override
    {
        for (const QString id : { "A", "B", "C" }) {
            people.push_back(std::make_unique<Peer>(
                clock, hub, id, Millis(0), 0.0, unsigned(people.size() + 1)));
            auto entering = start(people.back()->room->enter(false));
            run(Millis(1000));
            ASSERT_TRUE(entering->done);
            ASSERT_EQ(people.back()->room->status(), RoomStatus::live);
        }
        df::detach(expectChosen(room(0).chooseLink("https://films.example/one.mp4")), "choosing");
        run(Millis(2000));
    }

    WatchRoom &room(int i) { return *people[std::size_t(i)]->room; }

    void run(Millis span)
    {
        for (qint64 ms = 0; ms < span.count(); ms += 10) {
            clock.advance(Millis(10));
            settle();
        }
    }

    FakeClock clock;
    LinkHub hub { clock, Millis(40), Millis(0) };
    std::vector<std::unique_ptr<Peer>> people;
};

struct OutAct
{
    qint64 at; // ms after the service went quiet
    int who; // 0 Ann (the host, who leads), 1 Ben, 2 Cy
    enum { toggle, seek, skip } what;
    qint64 ms = 0;
};

TEST_F(LinkOut, ActsMadeWhileOutReachEveryoneOnceBackTheNewestWinning)
{
    struct Case
    {
        const char *name;
        bool playingBefore; // the room plays from 0 for a second before the service goes quiet
        std::vector<OutAct> acts;
        bool playing; // what everyone reads 3 s after the links are back
        qint64 position;
    };
    constexpr qint64 kNoticed = 6'000; // the link tells its room this long after going quiet
    constexpr qint64 kBack = 45'000;
    constexpr qint64 kRead = kBack + 3'000;
    const Case cases[] = {
        { "a guest plays", false, { { 8'000, 1, OutAct::toggle } }, true, kRead - 8'000 },
        { "a guest pauses the playing room",
          true,
          { { 8'000, 1, OutAct::toggle } },
          false,
          1'000 + 8'000 },
        { "a guest seeks", false, { { 20'000, 2, OutAct::seek, 60'000 } }, false, 60'000 },
        { "a guest plays before the drop is noticed",
          false,
          { { 4'000, 1, OutAct::toggle } },
          true,
          kRead - 4'000 },
        // Ben skips from where his paused film stands; Ann's older play still holds, so the film
        // plays on from there.
        { "the host plays, a guest skips later",
          false,
          { { 8'000, 0, OutAct::toggle }, { 25'000, 1, OutAct::skip, 10'000 } },
          true,
          10'000 + kRead - 25'000 },
        { "a guest seeks the playing room, another pauses later",
          true,
          { { 8'000, 2, OutAct::seek, 60'000 }, { 20'000, 1, OutAct::toggle } },
          false,
          1'000 + 20'000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        people.clear();
        SetUp();
        if (c.playingBefore) {
            df::detach(room(0).togglePlay(), "playing");
            run(Millis(1000));
        }
        hub.goQuiet();
        std::vector<OutAct> acts = c.acts;
        qint64 t = 0;
        for (const OutAct &act : acts) {
            if (t < kNoticed && act.at >= kNoticed) {
                run(Millis(kNoticed - t));
                t = kNoticed;
                hub.tellDropped(df::api::RealtimeRoomLink::kDropped);
            }
            run(Millis(act.at - t));
            t = act.at;
            WatchRoom &by = room(act.who);
            switch (act.what) {
            case OutAct::toggle:
                df::detach(by.togglePlay(), "toggling");
                break;
            case OutAct::seek:
                df::detach(by.seek(Millis(act.ms)), "seeking");
                break;
            case OutAct::skip:
                df::detach(by.skip(Millis(act.ms)), "skipping");
                break;
            }
        }
        if (t < kNoticed) {
            run(Millis(kNoticed - t));
            t = kNoticed;
            hub.tellDropped(df::api::RealtimeRoomLink::kDropped);
        }
        run(Millis(kBack - t));
        hub.back();
        run(Millis(kRead - kBack));
        for (const auto &p : people) {
            SCOPED_TRACE(p->room->me().toStdString());
            ASSERT_TRUE(p->room->playback());
            EXPECT_EQ(p->room->playback(), room(0).playback());
            EXPECT_EQ(p->player->playing(), c.playing);
            EXPECT_NEAR(double(p->player->position().count()), double(c.position), 1000.0);
            EXPECT_FALSE(p->room->error());
        }
    }
}

TEST_F(LinkOut, AnActWaitingLongIsToldAndStillCarriedOutOnceBack)
{
    const QString kDropped = df::api::RealtimeRoomLink::kDropped;
    hub.goQuiet();
    run(Millis(6'000));
    hub.tellDropped(kDropped);
    run(Millis(2'000));
    df::detach(room(1).togglePlay(), "playing");
    run(Millis(19'000));
    EXPECT_EQ(room(1).error(), kDropped);
    run(Millis(2'000));
    EXPECT_EQ(room(1).error(),
              QStringLiteral(
                  "The Vezor connection is still down: your play has not reached the others yet."));
    EXPECT_EQ(room(0).error(), kDropped);
    EXPECT_EQ(room(2).error(), kDropped);
    run(Millis(16'000));
    hub.back();
    run(Millis(3'000));
    for (const auto &p : people) {
        SCOPED_TRACE(p->room->me().toStdString());
        EXPECT_FALSE(p->room->error());
        EXPECT_TRUE(p->player->playing());
        EXPECT_NEAR(double(p->player->position().count()), 40'000.0, 1000.0);
    }
}

} // namespace
