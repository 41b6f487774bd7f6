// What a person hears of the in-app film after the room moves it or plays it: recorded from a
// sound server of the test's own, whose only output is a null sink. Judged by outcome: the film's
// tone is heard again before the film ends.

#include "test_films.h"
#include "watch/room/video_room_player.h"

#include <QElapsedTimer>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/sound_server.h>
#include <df_testkit/testkit.h>
#include <iostream>
#include <optional>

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

// A sound server of the test's own and a player with sound on, the test film loaded in it.
template<typename Param> class LoadedFilm : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        if (!sound.problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start: " << sound.problem().toStdString();
        ASSERT_TRUE(films.isValid()) << "no test film";
        loaded.emplace(clock, VideoRoomPlayer::Sound::on);
        VideoRoomPlayer &player = *loaded;
        auto load = start(player.load(films.film()));
        ASSERT_TRUE(waitUntil([&] { return player.duration().has_value(); }, kPatienceMs));
        clock.advance(VideoRoomPlayer::kPoll);
        ASSERT_TRUE(waitUntil([&] { return load->done; }, kPatienceMs));
        ASSERT_TRUE(player.ready());
    }

    SoundServer sound;
    const TestFilms films;
    FakeClock clock;
    std::optional<VideoRoomPlayer> loaded;
};

void PrintTo(const Move &m, std::ostream *os)
{
    *os << m.name;
}

class FilmSound : public LoadedFilm<Move>
{
};

// A room corrects a playing film by seeking it, and places a paused one by seeking before the
// next play; either way the film's sound must come back with its picture.
TEST_P(FilmSound, IsHeardAgainAfterTheRoomMovesTheFilm)
{
    VideoRoomPlayer &player = *loaded;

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

// One thing the room does to the film, or a check of what is heard.
struct Step
{
    enum class Kind { play, pause, seek, wait, heard };
    Kind kind;
    int ms = 0; // where a seek goes; how long a wait lasts
};

constexpr Step kPlay { Step::Kind::play };
constexpr Step kPause { Step::Kind::pause };
// The tone is heard before the film ends, and still heard a moment later.
constexpr Step kListen { Step::Kind::heard };

constexpr Step seekTo(int ms)
{
    return { Step::Kind::seek, ms };
}

// Real time for the pipeline to settle, as between a room's steps that come apart.
constexpr Step waitFor(int ms)
{
    return { Step::Kind::wait, ms };
}

struct Sequence
{
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Sequence &sequence, std::ostream *os)
{
    *os << sequence.name;
}

// The film played, then sought a moment after each Play: as soon as it is asked to play, and up
// to 350 ms later, while the pipeline is still starting.
std::vector<Step> soughtWhileStarting()
{
    std::vector<Step> steps { kPlay, kListen };
    for (int gap = 0; gap <= 350; gap += 50) {
        const int target = 1000 + (gap / 50 % 4) * 1500;
        steps.insert(steps.end(),
                     { kPause, waitFor(700), kPlay, waitFor(gap), seekTo(target), kListen });
    }
    return steps;
}

class FilmPlays : public LoadedFilm<Sequence>
{
};

// Whatever the room did to the film before, each Play is heard. How long the tone took after the
// Play or seek before each check is printed, as a reading, not judged: the machine may be slow.
TEST_P(FilmPlays, IsHeardAfterEveryPlay)
{
    VideoRoomPlayer &player = *loaded;
    const Millis length = *player.duration();
    const auto heardOrOver
        = [&] { return loudest(sound.recorded()) > kHeard || player.position() >= length; };

    QElapsedTimer since; // the last Play or seek
    std::string delays;
    const std::vector<Step> &steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        switch (step.kind) {
        case Step::Kind::play:
            ASSERT_TRUE(sound.startRecording());
            since.start();
            await(player.play());
            break;
        case Step::Kind::pause:
            await(player.pause());
            break;
        case Step::Kind::seek:
            since.start();
            await(player.seek(Millis(step.ms)));
            // What the film played before the seek is not what is judged after it.
            ASSERT_TRUE(sound.startRecording());
            break;
        case Step::Kind::wait:
            waitUntil([] { return false; }, step.ms);
            break;
        case Step::Kind::heard:
            waitUntil(heardOrOver, kPatienceMs);
            ASSERT_GT(loudest(sound.recorded()), kHeard)
                << "silent at step " << i << " until the film's end; it stood at "
                << player.position().count() << " ms";
            delays += ' ' + std::to_string(since.elapsed()) + " ms";
            // Not a moment's sound before the sink falls silent.
            waitUntil([] { return false; }, 500);
            ASSERT_TRUE(sound.startRecording());
            waitUntil(heardOrOver, kPatienceMs);
            ASSERT_GT(loudest(sound.recorded()), kHeard)
                << "heard at step " << i << ", then silent until the film's end; it stood at "
                << player.position().count() << " ms";
            break;
        }
    }
    std::cout << "[ reading  ] heard after" << delays << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    Sequences,
    FilmPlays,
    ::testing::Values(
        Sequence { "FirstPlay", { kPlay, kListen } },
        Sequence { "PausedAndPlayedAgain",
                   { kPlay, kListen, kPause, waitFor(500), kPlay, kListen } },
        // The room places a paused film before its first Play.
        Sequence { "PlacedThenPlayed", { seekTo(3000), waitFor(500), kPlay, kListen } },
        Sequence { "PlacedTwiceThenPlayed",
                   { seekTo(1000), waitFor(300), seekTo(3000), waitFor(500), kPlay, kListen } },
        // A room a Play finds off its place seeks it and plays it at once.
        Sequence { "PlayedRightAfterASeek", { seekTo(3000), kPlay, kListen } },
        Sequence { "PausedSoughtAndPlayedInRounds",
                   { kPlay,
                     kListen,
                     kPause,
                     waitFor(500),
                     seekTo(1000),
                     waitFor(500),
                     kPlay,
                     kListen,
                     kPause,
                     waitFor(500),
                     seekTo(4000),
                     kPlay,
                     kListen,
                     kPause,
                     seekTo(2000),
                     waitFor(500),
                     kPlay,
                     kListen } },
        // A Pause reaches a room a moment late: it seeks the playing film back to the Pause's
        // place and pauses it at once.
        Sequence { "PausedRightAfterASeek",
                   { kPlay, kListen, seekTo(1000), kPause, waitFor(1500), kPlay, kListen } },
        // The room corrects a film that has only just started.
        Sequence { "SoughtWhileItStarts", soughtWhileStarting() }),
    [](const ::testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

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
