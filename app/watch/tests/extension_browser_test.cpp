// The browser extension in a real browser: chromium, its window on the test's own X server, loads
// the folder the app itself saves, and the app's bridge drives a film on a loopback page through
// it. The page's own state (read over the DevTools protocol) and the bridge's reported state
// follow the commands; the person's own play, pause and seek (their presses through X) arrive as
// actions; pages without a film, a second tab, the browser reopened and the app restarted; and a
// web page cannot reach the bridge.

#include "watch/extension_setup.h"
#include "watch/room/browser_bridge.h"
#include "watch/tests/real_browser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>
#include <df_build/paths.h>
#include <df_engine/asset_bundle.h>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <df_watch/room_records.h>
#include <iostream>

namespace df {
namespace {

using testing::BrowserTab;
using testing::Chromium;
using testing::FilmSite;
using testing::kPatienceMs;
using testing::waitUntil;

constexpr int kFilmSeconds = 120;
constexpr quint16 kFirstPort = 47811;
// A page that has not asked for its film by then has stopped (see openFilmTab).
constexpr int kHungPageMs = 20000;
// How long after the person's press or key the extension counts what the page does as theirs.
constexpr int kPersonActMs = 5000;

using testing::saveFromBundle;

Json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    try {
        return parseJson(file.readAll());
    } catch (const JsonError &) {
        return Json();
    }
}

// The tests' copy of the saved folder: its content script also runs on the loopback site's pages,
// which the shipped extension never touches.
void withTestPages(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("manifest.json"));
    Json manifest = readJson(path);
    ASSERT_TRUE(manifest.is_object());
    manifest["content_scripts"][0]["matches"].push_back("http://127.0.0.1/*");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(manifest.dump(2)));
}

// The id Chrome gives an extension: the SHA-256 of its public key (DER), the first 32 hex digits
// written as the letters a to p.
QString idOfKey(const QByteArray &der)
{
    QString id;
    for (const char digit :
         QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().left(32))
        id += QChar(u'a' + QByteArray(1, digit).toInt(nullptr, 16));
    return id;
}

TEST(ExtensionFolderContent, TheSavedManifestHasTheBuildsIdAndReachesOnlyTheStreamingServices)
{
    QTemporaryDir downloads;
    const QString folder = saveFromBundle(downloads.path());
    const Json manifest = readJson(QDir(folder).filePath(QStringLiteral("manifest.json")));
    ASSERT_TRUE(manifest.is_object()) << "no manifest.json in " << folder.toStdString();
    EXPECT_EQ(manifest.value("manifest_version", 0), 3);

    const QByteArray der
        = QByteArray::fromBase64(QByteArray::fromStdString(manifest.value("key", std::string())));
    ASSERT_FALSE(der.isEmpty());
    EXPECT_EQ(idOfKey(der), BrowserBridge::extensionIds().first());
    // Only the public key: a private key would let anyone sign as the extension.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".pem"))) << name.toStdString();

    // Every file the manifest names is in the folder.
    const std::string worker
        = manifest.value("background", Json::object()).value("service_worker", std::string());
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QString::fromStdString(worker)))) << worker;
    const Json scripts = manifest.value("content_scripts", Json::array());
    ASSERT_EQ(scripts.size(), 1u);
    for (const Json &script : scripts[0].value("js", Json::array()))
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QString::fromStdString(script))))
            << script.dump();

    // What it may reach: the streaming services' https pages, nothing else (the tests' loopback
    // pages are only in their own copy); no host permission beyond its content script, and only
    // the alarm that wakes its worker.
    EXPECT_FALSE(manifest.contains("host_permissions"));
    EXPECT_FALSE(manifest.contains("optional_host_permissions"));
    EXPECT_FALSE(manifest.contains("web_accessible_resources")) << "no page may read the key";
    EXPECT_EQ(manifest.value("permissions", Json()), Json::array({ "alarms" }));
    for (const Json &match : scripts[0].value("matches", Json::array())) {
        const QString pattern = QString::fromStdString(match.get<std::string>());
        ASSERT_TRUE(pattern.startsWith(QStringLiteral("https://*.")) && pattern.endsWith("/*"))
            << pattern.toStdString();
        const QString domain = pattern.mid(10, pattern.size() - 12);
        EXPECT_TRUE(watch::streamingService(QStringLiteral("https://") + domain + "/"))
            << pattern.toStdString() << " is no streaming service";
    }
}

// The bridge's state each time it notified.
struct Seen
{
    bool connected = false;
    bool ready = false;
    bool playing = false;
    bool blocked = false;
    qint64 position = 0;
    qint64 duration = 0;
    QString title;
};

// What the page's video holds.
struct Page
{
    double time = -1;
    bool paused = false;
    double volume = -1;
};

class ExtensionInBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Chromium::program().isEmpty())
            DF_CANNOT_RUN() << "chromium is not installed (scripts/setup installs it)";
        if (!xvfb.running())
            DF_CANNOT_RUN() << "Xvfb did not start";
        QString why;
        const QByteArray film = FilmSite::makeFilm(kFilmSeconds, &why);
        if (film.isEmpty())
            DF_CANNOT_RUN() << why.toStdString();
        site = std::make_unique<FilmSite>(film);
        ASSERT_TRUE(site->listening());
        folder = saveFromBundle(downloads.path(), key);
        withTestPages(folder);
        startApp();
        if (bridge->port() != kFirstPort)
            DF_CANNOT_RUN() << "port " << kFirstPort
                            << " is taken (a running Dovel Fennet?): the extension would go there";
        openBrowser();
        if (!browser->started())
            DF_CANNOT_RUN() << browser->error().toStdString();
        ASSERT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs))
            << "the extension did not connect; the worker: "
            << browser->inWorker("JSON.stringify([!!socket, connecting, retryMs])").toStdString();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            profile.setAutoRemove(false);
            std::cout << "the browser's profile and log: " << profile.path().toStdString() << "\n";
        }
        browser.reset();
        bridge.reset();
    }

    // The app's side: a bridge on the usual ports that records what it reports.
    void startApp()
    {
        bridge
            = std::make_unique<BrowserBridge>(Clock::system(), BrowserBridge::defaultPorts(), key);
        QObject::connect(bridge.get(), &BrowserBridge::changed, [this] {
            seen.append({ bridge->connected(),
                          bridge->ready(),
                          bridge->playing(),
                          bridge->blocked(),
                          bridge->lastPosition().count(),
                          bridge->duration().count(),
                          bridge->title().value_or(QString()) });
        });
        QObject::connect(bridge.get(),
                         &BrowserBridge::userAction,
                         [this](const BrowserAction &action) { actions.append(action); });
        ASSERT_TRUE(testing::await(bridge->start()));
    }

    // The browser's window on the test's own X server, where the person's hand reaches it.
    void openBrowser()
    {
        testing::ChromiumShows shows;
        shows.display = xvfb.display();
        browser = std::make_unique<Chromium>(folder, profile.path(), shows);
    }

    // A tab with the film whose report has reached the bridge.
    // A tab with the film page that has asked for its film, or none when the page stopped before
    // it asked. Now and then on a loaded machine chromium's pages with a film stop for good
    // before they ask for it (the site sees the page's request and none for the film, the page
    // answers no DevTools command and takes no CPU time), and from then on every new one in that
    // browser does, whether the extension is loaded or not; a page without a film still works.
    std::optional<BrowserTab> openFilmTab()
    {
        const QString key = QString::number(++tabs);
        const std::optional<BrowserTab> tab = browser->openTab(site->address("/film.html?" + key));
        if (!tab || waitUntil([&] { return site->asked("/film.webm?" + key); }, kHungPageMs))
            return tab;
        std::cout << "the page " << key.toStdString() << " stopped before it asked for its film\n";
        browser->closeTab(*tab);
        return std::nullopt;
    }

    // A film tab whose report reached the bridge; the browser is started again when its film
    // pages stop (see openFilmTab).
    BrowserTab openFilm()
    {
        qsizetype mark = seen.size();
        std::optional<BrowserTab> tab = openFilmTab();
        if (!tab) {
            std::cout << "starting the browser again\n";
            browser->quit();
            EXPECT_TRUE(waitUntil([this] { return !bridge->connected(); }, kPatienceMs));
            openBrowser();
            EXPECT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs));
            mark = seen.size();
            tab = openFilmTab();
        }
        EXPECT_TRUE(tab);
        EXPECT_TRUE(waitFor(mark,
                            [](const Seen &s) {
                                return s.ready && s.duration == kFilmSeconds * 1000
                                    && s.title == "Browser Film";
                            }))
            << "no report of the film; the page: "
            << (tab ? browser
                          ->evaluate(*tab,
                                     "(() => { const v = document.getElementById('film');"
                                     " return [location.href, document.title, "
                                     "v && v.readyState, v && v.duration, "
                                     "v && v.error && v.error.message]; })()")
                          .dump()
                    : std::string("none"))
            << "; the worker: "
            << browser
                   ->inWorker("JSON.stringify([filmTab, [...pages.keys()], "
                              "[...pages.values()].map(p => p.status), "
                              "socket && socket.readyState])")
                   .toStdString()
            << "; pages: " << browser->pages().join(' ').toStdString()
            << "; the site: " << site->log().join(", ").toStdString();
        return tab.value_or(BrowserTab {});
    }

    // Waits for a notification after `mark` that holds `test`.
    bool waitFor(qsizetype mark, const std::function<bool(const Seen &)> &test)
    {
        return waitUntil(
            [&] {
                for (qsizetype i = mark; i < seen.size(); ++i) {
                    if (test(seen[i]))
                        return true;
                }
                return false;
            },
            kPatienceMs);
    }

    Page page(const BrowserTab &tab)
    {
        const Json v = browser->evaluate(tab,
                                         "(() => { const v = document.getElementById('film');"
                                         " return [v.currentTime, v.paused, v.volume]; })()");
        if (!v.is_array() || v.size() != 3)
            return {};
        return { v[0].get<double>(), v[1].get<bool>(), v[2].get<double>() };
    }

    bool pageHolds(const BrowserTab &tab, const std::function<bool(const Page &)> &test)
    {
        return waitUntil([&] { return test(page(tab)); }, kPatienceMs);
    }

    // Where the tab's page lies on the screen, with the tab in front.
    QPoint originOf(const BrowserTab &tab)
    {
        EXPECT_TRUE(browser->show(tab));
        const std::optional<QPoint> origin = browser->pageOrigin(tab);
        EXPECT_TRUE(origin);
        return origin.value_or(QPoint());
    }

    // The browser's own controls on the film in `tab`.
    testing::NativeControls controlsOf(const BrowserTab &tab)
    {
        const QPoint origin = originOf(tab);
        const Json box = browser->evaluate(
            tab,
            "(() => { const f = document.getElementById('film').getBoundingClientRect();"
            " return [f.left, f.top, f.width, f.height]; })()");
        EXPECT_TRUE(box.is_array() && box.size() == 4) << box.dump();
        if (!box.is_array() || box.size() != 4)
            return testing::NativeControls(QRect());
        return testing::NativeControls(QRect(origin.x() + box[0].get<int>(),
                                             origin.y() + box[1].get<int>(),
                                             box[2].get<int>(),
                                             box[3].get<int>()));
    }

    // The person's own hand in the page, through the X server: play or pause on the film's
    // controls, a press on its progress bar, a press anywhere in the page, a key.
    void personToggles(const BrowserTab &tab)
    {
        EXPECT_TRUE(hand.press(controlsOf(tab).toggle)) << hand.error().toStdString();
    }
    void personSeeks(const BrowserTab &tab, double share)
    {
        EXPECT_TRUE(hand.press(controlsOf(tab).bar(share))) << hand.error().toStdString();
    }
    void personPresses(const BrowserTab &tab, QPoint inPage)
    {
        EXPECT_TRUE(hand.press(originOf(tab) + inPage)) << hand.error().toStdString();
    }
    void personKeys(const QString &name)
    {
        EXPECT_TRUE(hand.key(name)) << hand.error().toStdString();
    }

    // Waits until the person's last press or key no longer counts for what a page does: the
    // browser's mark of their act has run out, and the extension's own while after it too.
    void personGone(const BrowserTab &tab)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return browser->evaluate(tab, "navigator.userActivation.isActive") == Json(false);
            },
            kPatienceMs));
        QElapsedTimer since;
        since.start();
        waitUntil([&] { return since.elapsed() >= kPersonActMs; }, kPatienceMs);
    }

    // The page's own doing, without the person: once their last press no longer counts.
    void pageDoes(const BrowserTab &tab, const QString &what)
    {
        personGone(tab);
        browser->evaluate(tab,
                          "(() => { const v = document.getElementById('film'); " + what
                              + "; return true; })()");
    }

    testing::Xvfb xvfb { QSize(1024, 768) };
    testing::XHand hand { xvfb.display() };
    QTemporaryDir downloads;
    QTemporaryDir profile;
    // The app's key, the same after it restarts.
    const QByteArray key = BrowserBridge(Clock::system(), {}).key();
    QString folder;
    std::unique_ptr<FilmSite> site;
    std::unique_ptr<BrowserBridge> bridge;
    std::unique_ptr<Chromium> browser;
    QList<Seen> seen;
    QList<BrowserAction> actions;
    int tabs = 0;
};

bool near(double a, double b, double slack)
{
    return std::abs(a - b) <= slack;
}

TEST_F(ExtensionInBrowser, CommandsMoveThePagesFilmAndItsReportsFollow)
{
    const BrowserTab tab = openFilm();
    QStringList table { QStringLiteral("| command from the app | page: currentTime, paused, volume "
                                       "| reported: playing, pos |"),
                        QStringLiteral("|---|---|---|") };
    auto row = [&](const QString &command) {
        const Page now = page(tab);
        table << QStringLiteral("| %1 | %2 s, %3, %4 | %5, %6 ms |")
                     .arg(command)
                     .arg(now.time, 0, 'f', 3)
                     .arg(now.paused ? "paused" : "playing")
                     .arg(now.volume, 0, 'f', 2)
                     .arg(bridge->playing() ? "playing" : "paused")
                     .arg(bridge->lastPosition().count());
    };

    // A fresh profile lets no film play with sound before a click in the page.
    qsizetype mark = seen.size();
    bridge->command(QStringLiteral("play"), Millis(5000));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.blocked; })) << "no \"blocked\"";
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return p.paused && near(p.time, 5, 0.01); }));
    row(QStringLiteral("play, pos 5000 (before any click: blocked)"));

    mark = seen.size();
    personToggles(tab);
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.playing && !s.blocked; }));
    row(QStringLiteral("(the person clicks play in the page)"));

    mark = seen.size();
    bridge->command(QStringLiteral("pause"), Millis(90500));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return p.paused && near(p.time, 90.5, 0.01); }));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) {
        return !s.playing && near(double(s.position), 90500, 10);
    })) << "no report of the pause at 90.5 s";
    row(QStringLiteral("pause, pos 90500"));

    mark = seen.size();
    bridge->command(QStringLiteral("play"), Millis(20000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return !p.paused && p.time > 20.2; }));
    EXPECT_LT(page(tab).time, 60.0);
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) {
        return s.playing && s.position >= 20000 && s.position < 60000;
    })) << "no report of the film playing from 20 s";
    row(QStringLiteral("play, pos 20000"));

    // A seek while it plays.
    mark = seen.size();
    bridge->command(QStringLiteral("play"), Millis(60000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return !p.paused && p.time >= 60; }));
    EXPECT_LT(page(tab).time, 100.0);
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.playing && s.position >= 60000; }));
    row(QStringLiteral("play, pos 60000 (while playing)"));

    mark = seen.size();
    bridge->command(QStringLiteral("pause"));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return p.paused && p.time >= 60; }));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return !s.playing && s.position >= 60000; }));
    row(QStringLiteral("pause (no pos)"));

    bridge->duck(0.35);
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return near(p.volume, 0.35, 0.001); }));
    row(QStringLiteral("duck 0.35"));
    bridge->duck(1.0);
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return near(p.volume, 1.0, 0.001); }));
    row(QStringLiteral("duck 1.0"));

    // "open": a new tab with the address of a film on a streaming service.
    const QString film = QStringLiteral("https://www.netflix.com/watch/7");
    EXPECT_TRUE(bridge->open(film));
    QStringList pages;
    EXPECT_TRUE(waitUntil(
        [&] {
            pages = browser->pages();
            return pages.contains(film);
        },
        kPatienceMs))
        << pages.join(' ').toStdString();
    // The tabs are the first blank one, the film's and the new one.
    EXPECT_EQ(pages.size(), 3) << pages.join(' ').toStdString();
    table << QStringLiteral("| open %1 | a new tab at %1 | |").arg(film);

    std::cout << "\n" << table.join('\n').toStdString() << "\n\n";
    QDir().mkpath(paths::screenshots());
    QFile out(paths::screenshots() + QStringLiteral("/extension-commands.md"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(table.join('\n').toUtf8() + '\n');
}

TEST_F(ExtensionInBrowser, ThePersonsOwnPlayPauseAndSeekArriveAsActionsAndTheAppsDoNot)
{
    const BrowserTab tab = openFilm();
    personToggles(tab);
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 1; }, kPatienceMs));
    EXPECT_EQ(actions[0].action, TabAction::play);
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return !p.paused && p.time > 1; }));

    personToggles(tab);
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 2; }, kPatienceMs));
    EXPECT_EQ(actions[1].action, TabAction::pause);
    const Page paused = page(tab);
    EXPECT_TRUE(paused.paused);
    EXPECT_TRUE(near(double(actions[1].position.count()), paused.time * 1000, 1))
        << actions[1].position.count() << " against " << paused.time;

    // A third of the way along the progress bar: 40 s in.
    personSeeks(tab, 1.0 / 3);
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 3; }, kPatienceMs));
    EXPECT_EQ(actions[2].action, TabAction::seek);
    EXPECT_TRUE(near(double(actions[2].position.count()), 40000, 1500))
        << actions[2].position.count();
    EXPECT_TRUE(near(double(actions[2].position.count()), page(tab).time * 1000, 1));

    // Right after a click, what the app asks for is still the app's own.
    personToggles(tab);
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 4; }, kPatienceMs));
    qsizetype mark = seen.size();
    bridge->command(QStringLiteral("pause"), Millis(30000));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return !s.playing && s.position == 30000; }));

    // The page seeking by itself (an autoplay, the next episode) is reported, not an action.
    mark = seen.size();
    pageDoes(tab, QStringLiteral("v.currentTime = 45"));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.position == 45000; }));
    bridge->command(QStringLiteral("play"), Millis(10000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return !p.paused && p.time >= 10; }));
    mark = seen.size();
    bridge->command(QStringLiteral("pause"), Millis(50000));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return !s.playing && s.position == 50000; }));

    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[3].action, TabAction::play);
}

TEST_F(ExtensionInBrowser, PagesWithoutAFilmAndASecondTab)
{
    const std::optional<BrowserTab> empty = browser->openTab(site->address("/nothing.html"));
    ASSERT_TRUE(empty);
    const BrowserTab first = openFilm();
    qsizetype mark = seen.size();
    bridge->command(QStringLiteral("pause"), Millis(10000));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.position == 10000; }));

    // A second film: the commands stay with the first until the person plays the second.
    const std::optional<BrowserTab> second = openFilmTab();
    ASSERT_TRUE(second);
    ASSERT_TRUE(pageHolds(*second, [](const Page &p) { return p.time == 0 && p.volume == 1; }));
    mark = seen.size();
    bridge->command(QStringLiteral("pause"), Millis(15000));
    EXPECT_TRUE(pageHolds(first, [](const Page &p) { return near(p.time, 15, 0.01); }));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.position == 15000; }));
    EXPECT_EQ(page(*second).time, 0.0);

    personToggles(*second);
    ASSERT_TRUE(waitUntil([&] { return actions.size() == 1; }, kPatienceMs));
    bridge->command(QStringLiteral("pause"), Millis(30000));
    EXPECT_TRUE(
        pageHolds(*second, [](const Page &p) { return p.paused && near(p.time, 30, 0.01); }));
    EXPECT_TRUE(near(page(first).time, 15, 0.01));

    // The second tab closes: its film is gone, and the first one's is the film again.
    mark = seen.size();
    ASSERT_TRUE(browser->closeTab(*second));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return !s.ready; })) << "no \"tab\"";
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return s.ready && s.position == 15000; }));
    bridge->command(QStringLiteral("pause"), Millis(20000));
    EXPECT_TRUE(pageHolds(first, [](const Page &p) { return near(p.time, 20, 0.01); }));

    // The film's page goes to one without a film.
    mark = seen.size();
    browser->evaluate(first, QStringLiteral("location.href = '/nothing.html'"));
    EXPECT_TRUE(waitFor(mark, [](const Seen &s) { return !s.ready; }));
    EXPECT_TRUE(bridge->connected());

    for (const Seen &s : std::as_const(seen))
        EXPECT_NE(s.title, "No film here");
}

TEST_F(ExtensionInBrowser, TheLinkComesBackWhenTheBrowserReopensOrTheAppRestarts)
{
    openFilm();
    browser->quit();
    EXPECT_TRUE(waitUntil([this] { return !bridge->connected(); }, kPatienceMs));

    openBrowser();
    ASSERT_TRUE(browser->started()) << browser->error().toStdString();
    EXPECT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs))
        << "the reopened browser did not connect";
    const BrowserTab tab = openFilm();

    // The app goes and comes back while the browser runs: the worker finds it again and the
    // film is reported to the new bridge.
    bridge.reset();
    seen.clear();
    startApp();
    ASSERT_EQ(bridge->port(), kFirstPort);
    EXPECT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs))
        << "the worker did not reconnect";
    EXPECT_TRUE(waitFor(0, [](const Seen &s) { return s.ready && s.title == "Browser Film"; }));
    bridge->command(QStringLiteral("pause"), Millis(33000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return near(p.time, 33, 0.01); }));
}

TEST_F(ExtensionInBrowser, AWebPageCannotReachTheBridge)
{
    const BrowserTab tab = openFilm();
    const qsizetype mark = seen.size();
    // A page's script on every port the bridge may take, with the page's own origin.
    const Json tried = browser->evaluate(
        tab,
        "Promise.all([47811, 47812, 47813, 47814, 47815].map(port => new Promise(done => {"
        " const ws = new WebSocket(`ws://127.0.0.1:${port}/df-watch`);"
        " ws.onopen = () => { ws.send('{\"t\":\"user\",\"action\":\"play\",\"pos\":1}');"
        "   done('open'); };"
        " ws.onclose = () => done('closed'); })))");
    EXPECT_EQ(tried, Json::array({ "closed", "closed", "closed", "closed", "closed" }));
    EXPECT_TRUE(actions.isEmpty());
    // The extension keeps its connection: nothing disconnected it, and it still steers the film.
    for (qsizetype i = mark; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].connected);
    bridge->command(QStringLiteral("pause"), Millis(7000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return near(p.time, 7, 0.01); }));
}

// A program on the extension's first port that talks as the app does, with the key it is given:
// it answers each hello with its proof, checks the extension's, and keeps all it hears.
class ScriptedApp
{
public:
    ScriptedApp(QByteArray key, quint16 port)
        : _key(std::move(key))
        , _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        _server.listen(QHostAddress::LocalHost, port);
        QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
            while (QWebSocket *socket = _server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket,
                                 &QWebSocket::textMessageReceived,
                                 socket,
                                 [this, socket](const QString &text) { hear(socket, text); });
                if (onConnection)
                    onConnection(socket);
            }
        });
    }

    bool listening() const { return _server.isListening(); }
    static void say(QWebSocket *socket, const Json &message)
    {
        socket->sendTextMessage(QString::fromStdString(message.dump()));
    }

    std::function<void(QWebSocket *)> onConnection;
    QList<Json> heard;
    int connections = 0;
    QPointer<QWebSocket> proved; // the connection whose proof held

private:
    void hear(QWebSocket *socket, const QString &text)
    {
        const Json message = parseJson(text.toUtf8());
        heard.append(message);
        const quint16 port = _server.serverPort();
        if (message.value("t", std::string()) == "hello") {
            _theirs = QByteArray::fromBase64(
                QByteArray::fromStdString(message.value("nonce", std::string())));
            _mine = QByteArray(32, 'a');
            say(socket,
                { { "t", "hello" },
                  { "nonce", _mine.toBase64().toStdString() },
                  { "proof",
                    BrowserBridge::appProof(_key, port, _theirs, _mine)
                        .toBase64()
                        .toStdString() } });
        } else if (message.value("t", std::string()) == "proof"
                   && QByteArray::fromBase64(
                          QByteArray::fromStdString(message.value("proof", std::string())))
                       == BrowserBridge::extensionProof(_key, port, _mine, _theirs)) {
            proved = socket;
        }
    }

    QByteArray _key;
    QWebSocketServer _server;
    QByteArray _mine;
    QByteArray _theirs;
};

// Addresses a hostile app would have the extension open.
const char *const kNoFilms[] = {
    "https://user:pw@www.netflix.com/watch/1",
    "https://127.0.0.1/watch/2",
    "http://www.netflix.com/watch/3",
    "https://www.netflix.com:8443/watch/4",
    "https://www.netflix.com.example.org/watch/5",
    "https://example.org/watch/6",
    "javascript:alert(7)",
    "file:///etc/passwd",
    "chrome://settings",
};

QString tooLong()
{
    return QStringLiteral("https://www.netflix.com/watch/") + QString(3000, QLatin1Char('8'));
}

// A process that took the first port before the app: the extension tells it nothing of the film,
// takes none of its commands and opens none of its tabs, and goes on to the app.
TEST_F(ExtensionInBrowser, AnImpostorOnTheFirstPortHearsOnlyAHelloAndSteersNothing)
{
    const BrowserTab tab = openFilm();
    const QStringList pagesBefore = browser->pages();
    bridge.reset();
    ScriptedApp impostor(QByteArray(BrowserBridge::kKeyBytes, 'x'), kFirstPort);
    ASSERT_TRUE(impostor.listening());
    int opensSent = 0;
    // As the prober's did: opens and a command the moment the extension connects, and again
    // once it said hello.
    impostor.onConnection = [&](QWebSocket *socket) {
        for (int i = 0; i < 40; ++i) {
            ScriptedApp::say(socket,
                             { { "t", "open" },
                               { "url",
                                 i < 9 ? std::string(kNoFilms[i])
                                       : "https://www.netflix.com/watch/" + std::to_string(i) } });
            ++opensSent;
        }
        ScriptedApp::say(
            socket, { { "t", "cmd" }, { "command", { { "action", "pause" }, { "pos", 77000 } } } });
    };
    seen.clear();
    startApp();
    ASSERT_GT(bridge->port().value_or(0), kFirstPort) << "the app takes a later port";
    EXPECT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs))
        << "the extension did not go on to the app";
    EXPECT_GE(impostor.connections, 1);
    QStringList kinds;
    for (const Json &heard : std::as_const(impostor.heard))
        kinds << QString::fromStdString(heard.value("t", std::string()));
    std::cout << "the impostor sent " << opensSent << " opens and heard " << impostor.heard.size()
              << " messages (" << kinds.join(' ').toStdString() << "); tabs before "
              << pagesBefore.size() << ", after " << browser->pages().size() << "\n";
    ASSERT_TRUE(bridge->connected());
    EXPECT_TRUE(waitFor(0, [](const Seen &s) { return s.ready && s.title == "Browser Film"; }));

    // The app's own command reached the page after the impostor's would have.
    bridge->command(QStringLiteral("pause"), Millis(33000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return near(p.time, 33, 0.01); }));
    ASSERT_FALSE(impostor.heard.isEmpty());
    for (const Json &heard : std::as_const(impostor.heard)) {
        EXPECT_EQ(heard.value("t", std::string()), "hello") << heard.dump();
        EXPECT_EQ(heard.size(), 2u) << heard.dump();
    }
    EXPECT_FALSE(impostor.proved);
    EXPECT_EQ(browser->pages(), pagesBefore);
}

// The folder without its key, or with a key the app no longer holds: the extension still finds
// the app, and the app tells that it came and could not prove the key. Saved again, it gets in.
TEST_F(ExtensionInBrowser, AFolderWithoutTheKeyOrWithAnotherIsToldApartAndSavedAgainGetsIn)
{
    const QString keyFile = QDir(folder).filePath(BrowserBridge::kKeyFile);
    struct Case
    {
        const char *name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        { "no key", [&] { ASSERT_TRUE(QFile::remove(keyFile)); } },
        { "another key",
          [&] { BrowserBridge::writeKey(keyFile, QByteArray(BrowserBridge::kKeyBytes, 'o')); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bridge.reset();
        c.spoil();
        startApp();
        ASSERT_EQ(bridge->port(), kFirstPort);
        EXPECT_TRUE(waitUntil([this] { return bridge->extension() == ExtensionState::unproved; },
                              kPatienceMs))
            << "the worker: "
            << browser->inWorker("JSON.stringify([!!socket, connecting, retryMs])").toStdString();
        EXPECT_FALSE(bridge->connected());
        // Saved again: the worker reads the key anew each time it looks for the app.
        saveFromBundle(downloads.path(), key);
        withTestPages(folder);
        EXPECT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs));
        EXPECT_EQ(bridge->extension(), ExtensionState::connected);
    }
}

// A process on the extension's first port that takes the upgrade by hand and then never answers
// the close: silent, or passing the extension's hello to the app and the app's answer back. The
// browser reports the close of such a connection only a minute later.
class StallingImpostor
{
public:
    enum class Kind { silent, relaying };

    StallingImpostor(Kind kind, quint16 port)
        : _kind(kind)
    {
        _server.listen(QHostAddress::LocalHost, port);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                _connections.append(socket);
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    bool listening() const { return _server.isListening(); }
    void relayTo(quint16 appPort) { _appPort = appPort; }
    qsizetype connections() const { return _connections.size(); }
    // Whether the newest connection is still open: the extension went on without its close.
    bool newestOpen() const
    {
        return !_connections.isEmpty() && _connections.last()
            && _connections.last()->state() == QAbstractSocket::ConnectedState;
    }
    int relayed = 0;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &seen = _seen[socket];
        seen += socket->readAll();
        if (!_upgraded.contains(socket)) {
            const qsizetype end = seen.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray key;
            for (const QByteArray &line : seen.left(end).split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(18).trimmed();
            }
            const QByteArray accept
                = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                           QCryptographicHash::Sha1)
                      .toBase64();
            socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                          + accept + "\r\n\r\n");
            _upgraded.insert(socket);
            seen.remove(0, end + 4);
        }
        if (_kind != Kind::relaying || _relaying.contains(socket))
            return;
        const std::optional<QByteArray> hello = firstText(seen);
        if (!hello)
            return;
        // The extension's hello goes to the app as if from the extension; the app's answer
        // comes back, and then nothing more, not even the close.
        _relaying.insert(socket);
        auto *app = new QWebSocket(QStringLiteral("chrome-extension://")
                                       + BrowserBridge::extensionIds().first(),
                                   QWebSocketProtocol::VersionLatest,
                                   &_server);
        QObject::connect(app, &QWebSocket::connected, app, [app, hello = *hello] {
            app->sendTextMessage(QString::fromUtf8(hello));
        });
        QObject::connect(
            app, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                const QByteArray payload = text.toUtf8();
                QByteArray frame(1, char(0x81));
                if (payload.size() < 126) {
                    frame += char(payload.size());
                } else {
                    frame += char(126);
                    frame += char(payload.size() >> 8);
                    frame += char(payload.size() & 0xff);
                }
                socket->write(frame + payload);
                ++relayed;
            });
        app->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/df-watch").arg(_appPort)));
    }

    // The first text frame a client sent, unmasked; none until it arrived whole.
    static std::optional<QByteArray> firstText(const QByteArray &bytes)
    {
        if (bytes.size() < 2)
            return std::nullopt;
        qsizetype length = quint8(bytes[1]) & 0x7f;
        qsizetype at = 2;
        if (length == 126) {
            if (bytes.size() < 4)
                return std::nullopt;
            length = (quint8(bytes[2]) << 8) | quint8(bytes[3]);
            at = 4;
        }
        if (bytes.size() < at + 4 + length)
            return std::nullopt;
        const QByteArray mask = bytes.mid(at, 4);
        QByteArray text = bytes.mid(at + 4, length);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = char(text[i] ^ mask[i % 4]);
        return text;
    }

    const Kind _kind;
    QTcpServer _server;
    quint16 _appPort = 0;
    QList<QPointer<QTcpSocket>> _connections;
    QHash<QTcpSocket *, QByteArray> _seen;
    QSet<QTcpSocket *> _upgraded;
    QSet<QTcpSocket *> _relaying;
};

// An impostor on the first port that never answers the close does not hold the extension back:
// it goes on to the app while the impostor's connection is still open, each time it looks for
// the app again.
TEST_F(ExtensionInBrowser, AnImpostorThatNeverAnswersTheCloseDoesNotHoldTheExtensionBack)
{
    for (const auto kind : { StallingImpostor::Kind::silent, StallingImpostor::Kind::relaying }) {
        const char *name = kind == StallingImpostor::Kind::silent ? "silent" : "relaying";
        SCOPED_TRACE(name);
        bridge.reset();
        StallingImpostor impostor(kind, kFirstPort);
        ASSERT_TRUE(impostor.listening());
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const qsizetype before = impostor.connections();
            QElapsedTimer took;
            took.start();
            startApp();
            ASSERT_GT(bridge->port().value_or(0), kFirstPort);
            impostor.relayTo(*bridge->port());
            ASSERT_TRUE(waitUntil([this] { return bridge->connected(); }, kPatienceMs))
                << "the extension did not reach the app; the worker: "
                << browser->inWorker("JSON.stringify([!!socket, connecting, retryMs])")
                       .toStdString();
            std::cout << "with a " << name << " impostor on " << kFirstPort << ", round " << round
                      << ": the app was reached after " << took.elapsed() << " ms\n";
            EXPECT_GT(impostor.connections(), before) << "the extension tried the impostor first";
            EXPECT_TRUE(impostor.newestOpen())
                << "the extension waited for the impostor's connection to close";
            if (kind == StallingImpostor::Kind::relaying) {
                EXPECT_GE(impostor.relayed, round) << "the app's answer reached the extension";
            }
            bridge.reset();
        }
    }
}

// Even the app that proved itself gets only films on the streaming services opened, and no
// faster than a person opens them: the last address asked for waits its turn, the others go.
TEST_F(ExtensionInBrowser, OpensOnlyFilmsOfTheServicesAndNoFasterThanAPerson)
{
    openFilm();
    const QStringList pagesBefore = browser->pages();
    bridge.reset();
    ScriptedApp app(key, kFirstPort);
    ASSERT_TRUE(app.listening());
    ASSERT_TRUE(waitUntil([&] { return !app.proved.isNull(); }, kPatienceMs));
    QWebSocket *socket = app.proved;
    for (const char *address : kNoFilms)
        ScriptedApp::say(socket, { { "t", "open" }, { "url", address } });
    ScriptedApp::say(socket, { { "t", "open" }, { "url", tooLong().toStdString() } });
    const QString last = QStringLiteral("https://www.netflix.com/watch/40");
    for (int i = 1; i <= 40; ++i)
        ScriptedApp::say(
            socket,
            { { "t", "open" }, { "url", "https://www.netflix.com/watch/" + std::to_string(i) } });
    QStringList pages;
    ASSERT_TRUE(waitUntil(
        [&] {
            pages = browser->pages();
            return pages.contains(last);
        },
        kPatienceMs))
        << pages.join(' ').toStdString();
    EXPECT_EQ(pages.size(), pagesBefore.size() + 2) << pages.join(' ').toStdString();
    EXPECT_TRUE(pages.contains(QStringLiteral("https://www.netflix.com/watch/1")));
    std::cout << "50 opens asked at once: " << pages.size() - pagesBefore.size()
              << " tabs opened\n";
}

// A page's script cannot act for the person: its play, pause and seek count only in the moment
// after the person's own press or key in the page; events it makes up never count.
TEST_F(ExtensionInBrowser, APagesScriptDoesNotSteerTheRoom)
{
    const BrowserTab first = openFilm();
    const std::optional<BrowserTab> second = openFilmTab();
    ASSERT_TRUE(second);
    ASSERT_TRUE(pageHolds(*second, [](const Page &p) { return p.time == 0 && p.volume == 1; }));
    // Eight acts at positions the page chose, real ones and made-up events in turn.
    const QString eightActs = QStringLiteral(
        "(async () => { const v = document.getElementById('film');"
        " const acts = [() => v.play(), () => v.dispatchEvent(new Event('pause')),"
        "  () => { v.currentTime = 50; }, () => v.dispatchEvent(new Event('seeked')),"
        "  () => v.pause(), () => v.dispatchEvent(new Event('play')),"
        "  () => { v.currentTime = 80; }, () => v.play()];"
        " for (const act of acts) { act(); await new Promise(r => setTimeout(r, 300)); }"
        " return true; })()");
    struct Case
    {
        const char *before;
        std::function<void()> person;
        qsizetype counted;
    };
    const Case cases[] = {
        { "nothing", [] {}, 0 },
        { "a press beside the film, long before",
          [&] {
              personPresses(*second, QPoint(800, 300));
              personGone(*second);
          },
          0 },
        // The page's five real acts within the moment after it; never its three made-up ones.
        { "a key", [&] { personKeys(QStringLiteral("shift")); }, 5 },
    };
    QStringList table { QStringLiteral("| before the page's 8 acts | counted as the person's |"),
                        QStringLiteral("|---|---|") };
    double at = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        actions.clear();
        c.person();
        EXPECT_EQ(browser->evaluate(*second, eightActs), Json(true));
        ASSERT_TRUE(waitUntil([&] { return page(*second).time >= 80; }, kPatienceMs));
        // The tab that is the film follows the app's command.
        at += 1;
        bridge->command(QStringLiteral("pause"), Millis(qint64(at * 1000)));
        const BrowserTab &film = c.counted == 0 ? first : *second;
        EXPECT_TRUE(pageHolds(film, [at](const Page &p) { return near(p.time, at, 0.01); }))
            << (c.counted == 0 ? "the first tab is no longer the film" : "nor the second");
        EXPECT_EQ(actions.size(), c.counted);
        table << QStringLiteral("| %1 | %2 |").arg(QLatin1String(c.before)).arg(actions.size());
        browser->evaluate(*second,
                          QStringLiteral("(() => { const v = document.getElementById("
                                         "'film'); v.pause(); v.currentTime = 0; "
                                         "return true; })()"));
        ASSERT_TRUE(pageHolds(*second, [](const Page &p) { return p.paused && p.time == 0; }));
    }
    std::cout << "\n" << table.join('\n').toStdString() << "\n\n";
}

// A member's storm of states reaches the page as a few commands, ending where the last one said.
TEST_F(ExtensionInBrowser, AStormOfCommandsReachesThePageAsAFew)
{
    const BrowserTab tab = openFilm();
    browser->evaluate(tab,
                      "(() => { window.seeks = 0; document.getElementById('film')"
                      ".addEventListener('seeking', () => ++window.seeks); return true; })()");
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 10000; ++i)
        bridge->command(i % 2 ? QStringLiteral("play") : QStringLiteral("pause"),
                        Millis(1000 + (i % 100) * 1000));
    bridge->command(QStringLiteral("pause"), Millis(77000));
    EXPECT_TRUE(pageHolds(tab, [](const Page &p) { return p.paused && near(p.time, 77, 0.01); }));
    const Json seeks = browser->evaluate(tab, "window.seeks");
    ASSERT_TRUE(seeks.is_number());
    EXPECT_LT(seeks.get<int>(), 100);
    std::cout << "10,000 commands: " << seeks.get<int>() << " seeks in the page, at the last "
              << took.elapsed() << " ms after the first\n";
}

} // namespace
} // namespace df
