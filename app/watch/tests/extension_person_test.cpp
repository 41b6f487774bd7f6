// A person at a real browser steers a streaming room through the extension. Chromium shows its
// window on a private X server with the folder the app saves loaded; the page is on a loopback
// site the browser takes for a streaming service's; a room of one follows its film; and the
// person's presses and keys go in through X (xdotool), as a hand makes them. Three pages: the
// <video>'s own controls, the page's controls below the film, and the page's controls over it.

#include "watch/room/browser_bridge.h"
#include "watch/room/browser_player.h"
#include "watch/room/room_insides.h"
#include "watch/room/tests/room_fakes.h"
#include "watch/room/watch_room.h"
#include "watch/tests/real_browser.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <df_build/paths.h>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <iostream>

namespace df::person_test {
namespace {

using testing::Chromium;
using testing::FilmSite;
using testing::kPatienceMs;
using testing::waitUntil;

constexpr int kFilmLength = 120;
// The site the browser takes the loopback pages for: a streaming service the extension and the
// room know.
const QString kService = QStringLiteral("www.youtube.com");
// A state the room took holds while the room checks the page this many times.
constexpr int kTicksHeld = 3;

// The page's controls below the film: a button, a progress bar that seeks where it is clicked,
// and Space on the page.
const QByteArray kBelow = R"(<!doctype html><meta charset=utf-8><title>Browser Film</title>
<style>
body { margin: 0; font: 14px sans-serif; }
#film { display: block; }
#controls { display: flex; align-items: center; gap: 8px; width: 640px; height: 40px;
  background: #222; }
#toggle { width: 64px; height: 40px; background: #c33; }
#bar { position: relative; flex: 1; height: 16px; margin-right: 8px; background: #666; }
#done { position: absolute; left: 0; top: 0; bottom: 0; width: 0; background: #fc3; }
</style>
<video id=film src="/film.webm" width=640 height=360></video>
<div id=controls><div id=toggle role=button></div><div id=bar><div id=done></div></div></div>
<script>
const film = document.getElementById('film');
const bar = document.getElementById('bar');
const toggle = () => film.paused ? film.play() : film.pause();
document.getElementById('toggle').addEventListener('click', toggle);
bar.addEventListener('click', (event) => {
  const box = bar.getBoundingClientRect();
  film.currentTime = (event.clientX - box.left) / box.width * film.duration;
});
document.addEventListener('keydown', (event) => {
  if (event.code === 'Space') { event.preventDefault(); toggle(); }
});
film.addEventListener('timeupdate', () => {
  document.getElementById('done').style.width = film.currentTime / film.duration * 100 + '%';
});
</script>
)";

// The page's controls over the film, as a streaming player lays them out: a bar along its
// bottom whose progress bar holds the film while it is dragged and plays it again on release.
const QByteArray kOver = R"(<!doctype html><meta charset=utf-8><title>Browser Film</title>
<style>
body { margin: 0; font: 14px sans-serif; }
#player { position: relative; width: 640px; height: 360px; }
#film { display: block; width: 640px; height: 360px; }
#controls { position: absolute; left: 0; right: 0; bottom: 0; height: 48px; display: flex;
  align-items: center; gap: 8px; padding: 0 8px; background: rgba(0, 0, 0, 0.5); }
#toggle { width: 40px; height: 32px; background: #c33; }
#bar { position: relative; flex: 1; height: 12px; background: rgba(255, 255, 255, 0.5); }
#done { position: absolute; left: 0; top: 0; bottom: 0; width: 0; background: #fc3; }
</style>
<div id=player><video id=film src="/film.webm"></video>
<div id=controls><div id=toggle role=button></div><div id=bar><div id=done></div></div></div></div>
<script>
const film = document.getElementById('film');
const bar = document.getElementById('bar');
const toggle = () => film.paused ? film.play() : film.pause();
document.getElementById('toggle').addEventListener('click', toggle);
let held = null;
const seekTo = (event) => {
  const box = bar.getBoundingClientRect();
  const at = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
  film.currentTime = at * film.duration;
};
bar.addEventListener('pointerdown', (event) => {
  bar.setPointerCapture(event.pointerId);
  held = { playing: !film.paused };
  film.pause();
  seekTo(event);
});
bar.addEventListener('pointermove', (event) => { if (held) seekTo(event); });
bar.addEventListener('pointerup', (event) => {
  if (!held) return;
  seekTo(event);
  const again = held.playing;
  held = null;
  if (again) film.play();
});
document.addEventListener('keydown', (event) => {
  if (event.code === 'Space') { event.preventDefault(); toggle(); }
});
film.addEventListener('timeupdate', () => {
  document.getElementById('done').style.width = film.currentTime / film.duration * 100 + '%';
});
</script>
)";

const QByteArray kNative = R"(<!doctype html><meta charset=utf-8><title>Browser Film</title>
<style>body { margin: 0; } #film { display: block; }</style>
<video id=film src="/film.webm" width=640 height=360 controls></video>
)";

// Where the page's own controls lie: the play/pause button's middle, and the progress bar's left
// and right ends at its middle height.
const char *const kPageControls
    = "(() => { const t = document.getElementById('toggle').getBoundingClientRect();"
      " const b = document.getElementById('bar').getBoundingClientRect();"
      " return [t.left + t.width / 2, t.top + t.height / 2, b.left, b.right,"
      " b.top + b.height / 2]; })()";

struct FilmPage
{
    const char *name;
    const QByteArray *html;
    bool native; // Chromium's own controls, which are not in the page
};

const FilmPage kPages[] {
    { "itsOwnControls", &kNative, true },
    { "controlsBelow", &kBelow, false },
    { "controlsOver", &kOver, false },
};

// The relay's clock is this computer's.
class NearRelay final : public RoomRelay
{
public:
    QCoro::Task<api::WatchIceReply> watchIce() override
    {
        api::WatchIceReply reply;
        reply.ice.serverNow = QDateTime::currentDateTimeUtc();
        reply.roundTrip = Millis(0);
        co_return reply;
    }
    QCoro::Task<> leaveParty(QString) override { co_return; }
    QCoro::Task<> endParty(QString) override { co_return; }
    QCoro::Task<bool> listsMe(QString) override { co_return true; }
};

// What the page's film holds.
struct Film
{
    double time = -1;
    bool paused = false;
};

class PersonAtTheBrowser : public ::testing::TestWithParam<FilmPage>
{
protected:
    void SetUp() override
    {
        if (Chromium::program().isEmpty())
            DF_CANNOT_RUN() << "chromium is not installed (scripts/setup installs it)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            DF_CANNOT_RUN() << "xdotool is not installed (scripts/setup installs it)";
        if (!xvfb.running())
            DF_CANNOT_RUN() << "Xvfb did not start";
        QString why;
        const QByteArray film = FilmSite::makeFilm(kFilmLength, &why);
        if (film.isEmpty())
            DF_CANNOT_RUN() << why.toStdString();
        site = std::make_unique<FilmSite>(film, kService);
        if (!site->listening())
            DF_CANNOT_RUN() << site->error().toStdString();
        site->addPage(QStringLiteral("/watch"), *GetParam().html);

        bridge = std::make_unique<BrowserBridge>(Clock::system(), BrowserBridge::defaultPorts());
        // On whichever of its ports is free: the extension tries them all.
        if (!testing::await(bridge->start()))
            DF_CANNOT_RUN() << "every port of the bridge is taken";
        makeRoom();

        const QString folder = testing::saveFromBundle(downloads.path(), bridge->key());
        testing::ChromiumShows shows;
        shows.display = xvfb.display();
        shows.page = QStringLiteral("https://%1/watch?v=film").arg(kService);
        shows.mappedHost = kService;
        shows.mappedPort = site->port();
        browser = std::make_unique<Chromium>(folder, profile.path(), shows);
        if (!browser->started())
            DF_CANNOT_RUN() << browser->error().toStdString();
        const std::optional<testing::BrowserTab> first = browser->firstTab();
        ASSERT_TRUE(first);
        tab = *first;
        ASSERT_TRUE(waitUntil([this] { return bridge->hasFilm(); }, kPatienceMs))
            << "the page's film did not reach the app; the site: "
            << site->log().join(", ").toStdString();

        const std::optional<QPoint> origin = browser->pageOrigin(tab);
        ASSERT_TRUE(origin);
        if (GetParam().native) {
            const Json box = evaluate(
                "(() => { const f = document.getElementById('film').getBoundingClientRect();"
                " return [f.left, f.top, f.width, f.height]; })()");
            ASSERT_TRUE(box.is_array() && box.size() == 4) << box.dump();
            const testing::NativeControls controls(QRect(origin->x() + box[0].get<int>(),
                                                         origin->y() + box[1].get<int>(),
                                                         box[2].get<int>(),
                                                         box[3].get<int>()));
            toggle = controls.toggle;
            barStart = controls.barStart;
            barEnd = controls.barEnd;
        } else {
            const Json controls = evaluate(QString::fromLatin1(kPageControls));
            ASSERT_TRUE(controls.is_array() && controls.size() == 5) << controls.dump();
            const auto x = [&](int i) { return origin->x() + int(controls[i].get<double>()); };
            const auto y = [&](int i) { return origin->y() + int(controls[i].get<double>()); };
            toggle = QPoint(x(0), y(1));
            barStart = QPoint(x(2) + 1, y(4));
            barEnd = QPoint(x(3) - 1, y(4));
        }
    }

    void TearDown() override
    {
        if (HasFailure()) {
            shoot(QStringLiteral("failed"));
            profile.setAutoRemove(false);
            std::cout << "the browser's profile and log: " << profile.path().toStdString() << "\n";
        }
        if (room)
            testing::await(room->leave());
        room.reset();
        browser.reset();
        bridge.reset();
    }

    // A room of one whose film is the browser's.
    void makeRoom()
    {
        auto record = std::make_shared<QStringList>();
        WatchRoom::Parts parts;
        parts.browser
            = std::make_unique<BrowserPlayer>(*bridge, [](QString) -> QCoro::Task<> { co_return; });
        parts.call = std::make_unique<testing::FakeCall>(Clock::system(), record);
        auto made = std::make_unique<testing::FakeLink>(Clock::system(), record);
        link = made.get();
        parts.link = std::move(made);
        parts.me = QStringLiteral("A");
        parts.party = { QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("joined"), {} };
        parts.video = std::make_unique<testing::FakeVideo>(Clock::system(), record);
        parts.relay = std::make_unique<NearRelay>();
        room = std::make_unique<WatchRoom>(std::move(parts));
        QObject::connect(room.get(), &WatchRoom::ticked, room.get(), [this] { ++ticks; });
        testing::await(room->enter(false));
        ASSERT_EQ(room->status(), watch::RoomStatus::live);
        link->handlers().presence({ { QStringLiteral("A"), QDateTime::currentMSecsSinceEpoch() } });
    }

    Json evaluate(const QString &expression) { return browser->evaluate(tab, expression); }

    Film film()
    {
        const Json v = evaluate(
            "(() => { const v = document.getElementById('film'); return [v.currentTime, v.paused]; "
            "})()");
        if (!v.is_array() || v.size() != 2)
            return {};
        return { v[0].get<double>(), v[1].get<bool>() };
    }

    // The room's own record of the film: changed by the person's acts, never by the page's own.
    qint64 roomSeq() const { return room->playback() ? room->playback()->seq : -1; }
    Millis roomPosition() const
    {
        return room->playback() ? room->playback()->positionAt(insideOf(*room).serverClock().now())
                                : Millis(-1);
    }

    // Waits until the room and the page hold `test`, then lets the room check the page
    // kTicksHeld times and asks again: a page put back by the room fails it then.
    bool holds(const char *what, const std::function<bool(const Film &)> &test)
    {
        const auto both = [&] { return test(film()); };
        if (!waitUntil(both, kPatienceMs)) {
            std::cout << what << ": never held; the room " << (room->playing() ? "plays" : "stands")
                      << " at " << roomPosition().count() << " ms, the page at " << film().time
                      << " s, " << (film().paused ? "paused" : "playing") << "\n";
            return false;
        }
        const int from = ticks;
        waitUntil([&] { return ticks >= from + kTicksHeld; }, kPatienceMs);
        if (!both()) {
            std::cout << what << ": held, then put back; the room "
                      << (room->playing() ? "plays" : "stands") << " at " << roomPosition().count()
                      << " ms, the page at " << film().time << " s, "
                      << (film().paused ? "paused" : "playing") << "\n";
            return false;
        }
        return true;
    }

    // The person's hand and keys, through the X server.
    void press(QPoint at) { ASSERT_TRUE(hand.press(at)) << hand.error().toStdString(); }
    void pressOnBar(double share)
    {
        press(QPoint(barStart.x() + int(std::lround((barEnd.x() - barStart.x()) * share)),
                     barStart.y()));
    }
    void key(const QString &name) { ASSERT_TRUE(hand.key(name)) << hand.error().toStdString(); }

    // What the person sees, for a failing run and for people to look at.
    void shoot(const QString &step)
    {
        QDir().mkpath(paths::screenshots());
        testing::screenshot(xvfb.display(),
                            paths::screenshots()
                                + QStringLiteral("/extension-person-%1-%2.png")
                                      .arg(QLatin1String(GetParam().name), step));
    }

    // Waits until the person's last press or key no longer counts for what the page does: the
    // browser's mark of their act has run out, and the extension's own time after it too.
    void personGone()
    {
        ASSERT_TRUE(
            waitUntil([&] { return evaluate("navigator.userActivation.isActive") == Json(false); },
                      kPatienceMs));
        const int from = ticks;
        waitUntil([&] { return ticks >= from + 6; }, kPatienceMs);
    }

    testing::Xvfb xvfb { QSize(1024, 768) };
    testing::XHand hand { xvfb.display() };
    QTemporaryDir downloads;
    QTemporaryDir profile;
    std::unique_ptr<FilmSite> site;
    std::unique_ptr<BrowserBridge> bridge;
    std::unique_ptr<WatchRoom> room;
    testing::FakeLink *link = nullptr;
    std::unique_ptr<Chromium> browser;
    testing::BrowserTab tab;
    int ticks = 0;
    QPoint toggle;
    QPoint barStart;
    QPoint barEnd;
};

bool near(double a, double b, double slack)
{
    return std::abs(a - b) <= slack;
}

TEST_P(PersonAtTheBrowser, TheirPressesAndKeysSteerTheRoomAndThePagesScriptDoesNot)
{
    // The room follows the page's film, standing at its start.
    ASSERT_EQ(testing::await(room->chooseStream()), std::nullopt);
    ASSERT_TRUE(holds("the room's start",
                      [&](const Film &f) { return !room->playing() && f.paused && f.time < 1; }));
    qint64 seq = roomSeq();
    const auto changed = [&] {
        const bool moved = roomSeq() != seq;
        seq = roomSeq();
        return moved;
    };

    press(toggle);
    EXPECT_TRUE(holds("the person's play",
                      [&](const Film &f) { return room->playing() && !f.paused && f.time > 0; }));
    EXPECT_TRUE(changed());
    shoot(QStringLiteral("played"));

    key(QStringLiteral("space"));
    EXPECT_TRUE(holds("the person's Space", [&](const Film &f) {
        return !room->playing() && f.paused && near(roomPosition().count() / 1000.0, f.time, 2.5);
    }));
    EXPECT_TRUE(changed());

    // The app's Play reaches the page.
    testing::await(room->togglePlay());
    EXPECT_TRUE(holds("the app's play", [&](const Film &f) { return !f.paused; }));
    changed();

    // Three quarters along the progress bar: 90 s into the film.
    pressOnBar(0.75);
    EXPECT_TRUE(holds("the person's seek", [&](const Film &f) {
        return room->playing() && !f.paused && near(f.time, 90, 8)
            && near(roomPosition().count() / 1000.0, f.time, 2.5);
    }));
    EXPECT_TRUE(changed());
    shoot(QStringLiteral("sought"));

    press(toggle);
    EXPECT_TRUE(holds("the person's pause", [&](const Film &f) {
        return !room->playing() && f.paused && f.time > 80
            && near(roomPosition().count() / 1000.0, f.time, 2.5);
    }));
    EXPECT_TRUE(changed());
    shoot(QStringLiteral("paused"));

    // The page's script alone, long after the person's last press: the room stays as it was and
    // puts the page back.
    testing::await(room->togglePlay());
    ASSERT_TRUE(holds("the app's play", [&](const Film &f) { return !f.paused; }));
    changed();
    personGone();
    evaluate("document.getElementById('film').pause()");
    EXPECT_TRUE(
        holds("the page's pause", [&](const Film &f) { return room->playing() && !f.paused; }));
    EXPECT_FALSE(changed()) << "the page's own pause changed the room";
    evaluate("document.getElementById('film').currentTime = 10");
    EXPECT_TRUE(holds("the page's seek",
                      [&](const Film &f) { return room->playing() && !f.paused && f.time > 80; }));
    EXPECT_FALSE(changed()) << "the page's own seek changed the room";
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         PersonAtTheBrowser,
                         ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<FilmPage> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace df::person_test
