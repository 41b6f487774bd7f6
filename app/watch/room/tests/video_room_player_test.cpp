// The in-app player on real films made at test time, under the test X server: it opens paused,
// is ready once the length is known, plays, pauses and seeks to the frame; every failure ends
// with its text and without `loading`. The length is polled on the fake clock, so a 20 s deadline
// takes no real time; the media player itself works in real time and is awaited generously.

#include "test_films.h"
#include "tests/themed.h"
#include "watch/room/film_view.h"
#include "watch/room/video_room_player.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <df_build/paths.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <df_watch/server_clock.h>
#include <df_watch/watch_sync.h>

using df::Millis;
using df::VideoRoomPlayer;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

struct PlayerRig
{
    PlayerRig()
    {
        QObject::connect(&player, &df::watch::RoomPlayer::changed, [this] { ++notified; });
    }

    // Starts a load and checks what holds at once: loading, no error, not ready.
    std::shared_ptr<Started<void>> startLoad(const QString &source)
    {
        const int before = notified;
        auto started = start(player.load(source));
        if (!started->done) {
            EXPECT_TRUE(player.loading());
            EXPECT_FALSE(player.error());
            EXPECT_FALSE(player.ready());
            EXPECT_GT(notified, before);
        }
        return started;
    }

    // Waits (in real time) until the media player has got somewhere, then lets one poll see it.
    void poll(const std::shared_ptr<Started<void>> &load, const std::function<bool()> &got)
    {
        ASSERT_TRUE(waitUntil([&] { return got() || load->done; }, kPatienceMs));
        clock.advance(VideoRoomPlayer::kPoll);
        ASSERT_TRUE(waitUntil([&] { return load->done; }, kPatienceMs));
    }

    void load(const QString &source)
    {
        auto started = startLoad(source);
        poll(started, [this] { return player.duration() || player.error(); });
    }

    FakeClock clock;
    VideoRoomPlayer player { clock, VideoRoomPlayer::Sound::off };
    int notified = 0;
};

class VideoRoomPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { films = new TestFilms; }
    static void TearDownTestSuite()
    {
        delete films;
        films = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(films->isValid()) << "no test film"; }

    static TestFilms *films;
};

TestFilms *VideoRoomPlayerTest::films = nullptr;

// The picture the view shows now: its start in the film, from the frames the view takes.
struct ShownFrames
{
    explicit ShownFrames(df::FilmView *view)
    {
        QObject::connect(view, &df::FilmView::shown, view, [this, view] {
            if (view->shownStart())
                last = view->shownStart();
            ++count;
        });
    }
    std::optional<Millis> last;
    int count = 0;
};

TEST_F(VideoRoomPlayerTest, OpensPausedIsReadyOnceItsLengthIsKnownAndPlaysPausesAndSeeks)
{
    PlayerRig rig;
    df::FilmView *view = rig.player.view();
    EXPECT_EQ(rig.player.view(), view) << "made once and kept";
    const std::unique_ptr<df::FilmView> owned(view);
    view->resize(640, 360);
    view->show();
    ShownFrames shown(view);

    rig.load(films->film());
    EXPECT_TRUE(rig.player.ready());
    EXPECT_FALSE(rig.player.loading());
    EXPECT_FALSE(rig.player.error());
    ASSERT_TRUE(rig.player.duration());
    EXPECT_NEAR(double(rig.player.duration()->count()), 10000.0, 100.0);
    EXPECT_EQ(rig.player.kind(), df::watch::RoomPlayer::Kind::inApp);

    // Opened paused: the first picture shows and the film stands.
    ASSERT_TRUE(waitUntil([&] { return shown.last.has_value(); }, kPatienceMs));
    EXPECT_FALSE(rig.player.playing());
    EXPECT_EQ(rig.player.position(), 0ms);

    await(rig.player.play());
    ASSERT_TRUE(waitUntil([&] { return rig.player.position() > 1000ms; }, kPatienceMs));
    EXPECT_TRUE(rig.player.playing());
    await(rig.player.pause());
    ASSERT_TRUE(waitUntil([&] { return !rig.player.playing(); }, kPatienceMs));
    const Millis stood = rig.player.position();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(rig.player.position(), stood) << "a paused film stands";

    // A paused seek lands on the frame asked for, between two key frames far apart: the room's
    // small corrections rely on that.
    for (const Millis target : { 6130ms, 2470ms, 8810ms }) {
        SCOPED_TRACE(target.count());
        shown.last.reset();
        await(rig.player.seek(target));
        ASSERT_TRUE(waitUntil(
            [&] {
                return shown.last && (*shown.last - target).count() > -50
                    && (*shown.last - target).count() < 50;
            },
            kPatienceMs))
            << "the frame shown starts at " << (shown.last ? shown.last->count() : -1);
        EXPECT_NEAR(double(rig.player.position().count()), double(target.count()), 50.0);
        EXPECT_FALSE(rig.player.playing());
    }
}

enum class Ends { atOnce, onError, atDeadline };

struct FailureCase
{
    const char *name;
    std::function<QString(const TestFilms &, SilentServer &)> source;
    Ends ends;
    QString text;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class VideoRoomPlayerFailure : public VideoRoomPlayerTest,
                               public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(VideoRoomPlayerFailure, EndsWithItsTextAndNotLoading)
{
    const FailureCase &c = GetParam();
    PlayerRig rig;
    SilentServer server;
    auto load = rig.startLoad(c.source(*films, server));
    switch (c.ends) {
    case Ends::atOnce:
        EXPECT_TRUE(load->done);
        break;
    case Ends::onError:
        rig.poll(load, [&] { return rig.player.error().has_value(); });
        break;
    case Ends::atDeadline:
        ASSERT_TRUE(waitUntil([&] { return server.connections() > 0; }, kPatienceMs));
        for (Millis waited { 0 }; waited < VideoRoomPlayer::kDeadline - VideoRoomPlayer::kPoll;
             waited += VideoRoomPlayer::kPoll) {
            rig.clock.advance(VideoRoomPlayer::kPoll);
            settle();
        }
        EXPECT_FALSE(load->done) << "still waiting at 19.9 s";
        EXPECT_TRUE(rig.player.loading());
        rig.clock.advance(VideoRoomPlayer::kPoll);
        ASSERT_TRUE(waitUntil([&] { return load->done; }, kPatienceMs));
        break;
    }
    EXPECT_EQ(rig.player.error(), c.text);
    EXPECT_FALSE(rig.player.loading());
    EXPECT_FALSE(rig.player.ready());
    EXPECT_FALSE(rig.player.playing());
}

INSTANTIATE_TEST_SUITE_P(
    Sources,
    VideoRoomPlayerFailure,
    ::testing::Values(FailureCase { "missingFile",
                                    [](const TestFilms &f, SilentServer &) { return f.missing(); },
                                    Ends::atOnce,
                                    VideoRoomPlayer::kCouldNotOpen },
                      FailureCase { "folder",
                                    [](const TestFilms &f, SilentServer &) { return f.path({}); },
                                    Ends::atOnce,
                                    VideoRoomPlayer::kCouldNotOpen },
                      FailureCase { "addressWithoutHost",
                                    [](const TestFilms &, SilentServer &) {
                                        return QStringLiteral("https:///film.webm");
                                    },
                                    Ends::atOnce,
                                    VideoRoomPlayer::kCouldNotOpen },
                      FailureCase { "garbageBytes",
                                    [](const TestFilms &f, SilentServer &) { return f.garbage(); },
                                    Ends::onError,
                                    VideoRoomPlayer::kCouldNotPlay },
                      FailureCase { "serverNeverAnswers",
                                    [](const TestFilms &, SilentServer &s) { return s.address(); },
                                    Ends::atDeadline,
                                    VideoRoomPlayer::kDidNotStart }),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(VideoRoomPlayerTest, AnErrorAfterOpeningKeepsTheFilmOpen)
{
    PlayerRig rig;
    FilmServer server(films->film());
    rig.load(server.address());
    ASSERT_TRUE(rig.player.ready()) << rig.player.error().value_or(QString()).toStdString();

    // The server goes away before the rest of the film came.
    server.breakDown();
    const int before = rig.notified;
    await(rig.player.play());
    ASSERT_TRUE(waitUntil([&] { return rig.player.error().has_value(); }, kPatienceMs));
    EXPECT_EQ(rig.player.error(), VideoRoomPlayer::kCouldNotPlay);
    EXPECT_GT(rig.notified, before);
    EXPECT_TRUE(rig.player.ready()) << "still opened, with its length";
    EXPECT_FALSE(rig.player.loading());
}

// A newer load overtakes one still polling: the older one's end must not touch the newer state.
TEST_F(VideoRoomPlayerTest, ALoadOvertakenByANewerOneEndsWithoutTouchingItsState)
{
    PlayerRig rig;
    SilentServer server;
    auto first = rig.startLoad(server.address());
    rig.clock.advance(VideoRoomPlayer::kDeadline - 100ms);
    settle();
    ASSERT_FALSE(first->done);

    rig.clock.advance(1ms); // the newer load's polls fall between the older one's
    auto second = rig.startLoad(films->film());
    // The older load's deadline passes while the newer one still waits for its length.
    rig.clock.advance(200ms);
    settle();
    ASSERT_TRUE(waitUntil([&] { return first->done; }, kPatienceMs));
    EXPECT_FALSE(rig.player.error()) << "no false \"did not start\"";
    if (!second->done) {
        EXPECT_TRUE(rig.player.loading()) << "not loaded yet";
    }

    rig.poll(second, [&] { return rig.player.duration().has_value(); });
    EXPECT_TRUE(rig.player.ready());
    EXPECT_FALSE(rig.player.error());
    EXPECT_FALSE(rig.player.loading());

    // A load after a failure starts clean at once.
    auto failed = rig.startLoad(films->garbage());
    rig.poll(failed, [&] { return rig.player.error().has_value(); });
    ASSERT_EQ(rig.player.error(), VideoRoomPlayer::kCouldNotPlay);
    auto again = rig.startLoad(films->film());
    rig.poll(again, [&] { return rig.player.duration().has_value(); });
    EXPECT_TRUE(rig.player.ready());
    EXPECT_FALSE(rig.player.error());

    // Disposed while a load waits: the load ends quietly and nobody hears of it.
    auto last = rig.startLoad(server.address());
    await(rig.player.dispose());
    const int before = rig.notified;
    rig.clock.advance(VideoRoomPlayer::kDeadline);
    ASSERT_TRUE(waitUntil([&] { return last->done; }, kPatienceMs));
    EXPECT_EQ(rig.notified, before);
}

TEST_F(VideoRoomPlayerTest, ShowsThePlayingFilmFittedOnBlack)
{
    Themed themed;
    PlayerRig rig;
    QWidget window;
    window.setWindowTitle(QStringLiteral("In-app player"));
    window.resize(800, 360);
    df::FilmView *view = rig.player.view();
    view->setParent(&window);
    view->setGeometry(0, 0, 800, 360);
    // What the stage draws over the film (curtains, banners, reactions) must stay on top of it.
    QWidget over(&window);
    over.setGeometry(520, 160, 40, 40); // over the white bar
    over.setAutoFillBackground(true);
    QPalette red = over.palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    over.setPalette(red);
    over.raise();
    window.show();
    ShownFrames shown(view);

    rig.load(films->film());
    ASSERT_TRUE(rig.player.ready());
    await(rig.player.play());
    ASSERT_TRUE(
        waitUntil([&] { return rig.player.position() > 2000ms && shown.count > 10; }, kPatienceMs));
    waitUntil([] { return false; }, 200);

    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QImage shot
        = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QDir().mkpath(df::paths::screenshots());
    ASSERT_TRUE(shot.save(df::paths::screenshots() + QStringLiteral("/watch-video-playing.png")));

    // A 16:9 film in an 800 x 360 view: black bars left and right, the film in the middle.
    const auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 24; };
    EXPECT_TRUE(dark(10, 180)) << "black beside the film";
    EXPECT_TRUE(dark(790, 180));
    int lit = 0;
    for (int x = 100; x < 700; x += 20)
        lit += dark(x, 120) ? 0 : 1;
    EXPECT_GT(lit, 20) << "the colour bars show across the film";
    const QColor covered = shot.pixelColor(540, 180);
    EXPECT_TRUE(covered.red() > 200 && covered.green() < 40 && covered.blue() < 40)
        << "a widget over the film shows: " << covered.name().toStdString();
}

} // namespace

// A room of one steering the player through the film's end: the film stands at its last picture
// and the room stops there with it. Played again at its end, the media player would start over
// from the first picture. The film runs in real time; the room's clock is moved past the end only
// once the film has run out.
TEST_F(VideoRoomPlayerTest, TheRoomStopsAtTheFilmsEndAndTheFilmStandsThere)
{
    PlayerRig rig;
    df::FilmView *view = rig.player.view();
    const std::unique_ptr<df::FilmView> owned(view);
    view->resize(640, 360);
    view->show();
    ShownFrames shown(view);
    rig.load(films->film());
    ASSERT_TRUE(rig.player.ready());
    const Millis length = *rig.player.duration();

    df::watch::ServerClock server(rig.clock);
    df::watch::WatchSync sync(server, QStringLiteral("ME"), [](df::Json) {});
    sync.choose(df::watch::MediaKind::file, QStringLiteral("Bars"), length);
    await(sync.attach(&rig.player));
    await(sync.seek(length - 1500ms));
    await(sync.play());
    ASSERT_TRUE(waitUntil([&] { return rig.player.position() > length - 1200ms; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return !rig.player.playing(); }, kPatienceMs))
        << "the film ran out";

    rig.clock.advance(3000ms);
    Millis lowest = rig.player.position();
    for (int second = 0; second < 4; ++second) {
        await(sync.tick());
        rig.clock.advance(1000ms);
        waitUntil([&] { return rig.player.playing() || rig.player.position() < length - 500ms; },
                  500);
        lowest = std::min(lowest, rig.player.position());
    }
    ASSERT_TRUE(sync.playback());
    EXPECT_FALSE(sync.playback()->playing) << "the room stops with the film";
    EXPECT_EQ(sync.playback()->position, length);
    EXPECT_FALSE(rig.player.playing());
    EXPECT_GT(lowest, length - 300ms) << "the film never started over";
    ASSERT_TRUE(shown.last);
    EXPECT_GT(*shown.last, length - 500ms) << "its last picture shows";

    // From the end the film plays again once someone seeks back.
    await(sync.seek(length - 4000ms));
    await(sync.play());
    ASSERT_TRUE(waitUntil([&] { return rig.player.position() > length - 3500ms; }, kPatienceMs));
    EXPECT_TRUE(rig.player.playing());
    EXPECT_LT(rig.player.position(), length - 1000ms);
}
