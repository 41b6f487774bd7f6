// What a person hears of the in-app film after the room moves it: recorded from a sound server of
// the test's own, whose only output is a null sink. Judged by outcome: the film's tone is heard
// again before the film ends.

#include "test_films.h"
#include "watch/room/video_room_player.h"

#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
#include <df_testkit/testkit.h>

using df::Millis;
using df::VideoRoomPlayer;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

// A recorded peak past this is the film's tone (a sine at 0.8 of full scale), not silence.
constexpr int kHeard = 1000;

struct Move
{
    const char *name;
    std::function<void(VideoRoomPlayer &)> move;
};

void PrintTo(const Move &m, std::ostream *os)
{
    *os << m.name;
}

class FilmSound : public ::testing::TestWithParam<Move>
{
};

// A room corrects a playing film by seeking it, and places a paused one by seeking before the
// next play; either way the film's sound must come back with its picture.
TEST_P(FilmSound, IsHeardAgainAfterTheRoomMovesTheFilm)
{
    SoundServer sound;
    if (!sound.problem().isEmpty())
        DF_CANNOT_RUN() << "No PulseAudio could start: " << sound.problem().toStdString();
    const TestFilms films;
    ASSERT_TRUE(films.isValid()) << "no test film";
    FakeClock clock;
    VideoRoomPlayer player { clock, VideoRoomPlayer::Sound::on };
    auto load = start(player.load(films.film()));
    ASSERT_TRUE(waitUntil([&] { return player.duration().has_value(); }, kPatienceMs));
    clock.advance(VideoRoomPlayer::kPoll);
    ASSERT_TRUE(waitUntil([&] { return load->done; }, kPatienceMs));
    ASSERT_TRUE(player.ready());

    ASSERT_TRUE(sound.startRecording());
    await(player.play());
    ASSERT_TRUE(waitUntil([&] { return loudest(sound.recorded()) > kHeard; }, kPatienceMs))
        << "the film was never heard";

    GetParam().move(player);
    ASSERT_TRUE(sound.startRecording());
    // Until the film has run out: a second later, the recorder has what it played last.
    const Millis length = *player.duration();
    waitUntil([&] { return loudest(sound.recorded()) > kHeard || player.position() >= length; },
              kPatienceMs);
    waitUntil([&] { return loudest(sound.recorded()) > kHeard; }, 1000);
    EXPECT_GT(loudest(sound.recorded()), kHeard)
        << "silent from the move to the film's end, " << sound.recorded().size() / 44100
        << " s recorded; the film stood at " << player.position().count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Moves,
    FilmSound,
    ::testing::Values(Move { "SoughtWhilePlaying",
                             [](VideoRoomPlayer &player) { await(player.seek(2000ms)); } },
                      Move { "SoughtTwiceWhilePlaying",
                             [](VideoRoomPlayer &player) {
                                 await(player.seek(1500ms));
                                 waitUntil([] { return false; }, 300);
                                 await(player.seek(2500ms));
                             } },
                      Move { "PausedSoughtAndPlayedAgain",
                             [](VideoRoomPlayer &player) {
                                 // Each step settled in the pipeline before the next, as
                                 // when a pause, the room's placing and a play come apart.
                                 await(player.pause());
                                 waitUntil([] { return false; }, 500);
                                 await(player.seek(1500ms));
                                 waitUntil([] { return false; }, 500);
                                 await(player.play());
                             } }),
    [](const ::testing::TestParamInfo<Move> &info) { return std::string(info.param.name); });

} // namespace
