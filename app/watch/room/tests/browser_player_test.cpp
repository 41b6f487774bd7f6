/*
 * Drives a BrowserPlayer on top of a BrowserBridge, with a fake extension at the far end of the
 * bridge's socket and a fake clock underneath. Calls on the player should come out as JSON
 * messages in the extension's `heard` list, and messages the extension says should come back as
 * player state and signals. Before an extension has joined, loading a film goes to the opener
 * callback instead, which the rig records rather than launching anything.
 */
#include "bridge_client.h"
#include "watch/room/browser_player.h"

#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using df::BrowserBridge;
using df::BrowserPlayer;
using df::Json;
using df::Millis;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

const QString kFilm = QStringLiteral("https://www.netflix.com/watch/81");

// The player is built from the bridge and the bridge from the clock, so the members must stay
// declared in that order.
struct PlayerRig
{
    PlayerRig()
        : bridge(clock, freePorts(5))
        , player(bridge, [this](QString address) -> QCoro::Task<> {
            opened.append(address);
            co_return;
        })
    {
        QObject::connect(&player, &df::watch::RoomPlayer::changed, [this] { ++notified; });
        QObject::connect(
            &player, &df::RoomBrowser::userAction, [this](df::TabAction action, Millis position) {
                // Any action other than pause or play is written as "seek". A pause at 61000 ms
                // becomes "pause@61000".
                const QString name = action == df::TabAction::pause ? "pause"
                    : action == df::TabAction::play                 ? "play"
                                                                    : "seek";
                actions.append(name + "@" + QString::number(position.count()));
            });
        // An ASSERT cannot be used in a constructor, so a bridge that fails to start marks the
        // test failed but lets it run on.
        EXPECT_TRUE(await(bridge.start()));
    }

    bool join()
    {
        // A failed open returns at once; otherwise the result is true only when the bridge itself
        // reports the connection within the time limit.
        return extension.open(bridge)
            && waitUntil([this] { return bridge.connected(); }, kPatienceMs);
    }

    FakeClock clock;
    BrowserBridge bridge;
    BrowserPlayer player;
    FakeExtension extension;
    QStringList opened;
    QStringList actions;
    int notified = 0;
};

TEST(BrowserPlayer, OpensTheFilmInTheSystemBrowserUntilTheExtensionIsThere)
{
    PlayerRig rig;
    await(rig.player.load(kFilm));
    EXPECT_EQ(rig.opened, QStringList { kFilm });
    EXPECT_FALSE(rig.player.connected());

    ASSERT_TRUE(rig.join());
    await(rig.player.load(kFilm));
    EXPECT_EQ(rig.opened.size(), 1) << "the extension opens it now";
    ASSERT_TRUE(rig.extension.hears(1));
    EXPECT_EQ(rig.extension.heard.first(),
              (Json { { "t", "open" }, { "url", kFilm.toStdString() } }));
}

TEST(BrowserPlayer, ReportsTheBridgesFilmAndSteersIt)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.join());
    EXPECT_FALSE(rig.player.ready());
    EXPECT_FALSE(rig.player.duration()) << "no length reported yet";
    // Joining may already have raised `changed`, so the test counts from here instead of from
    // zero.
    const int before = rig.notified;
    rig.extension.say({ { "t", "status" },
                        { "url", kFilm.toStdString() },
                        { "title", "Heist" },
                        { "ready", true },
                        { "playing", true },
                        { "pos", 60000 },
                        { "dur", 7200000 } });
    rig.extension.say({ { "t", "user" }, { "action", "pause" }, { "pos", 61000 } });
    ASSERT_TRUE(rig.extension.sync());
    EXPECT_EQ(rig.notified, before + 2) << "the status and the action";
    EXPECT_EQ(rig.actions, QStringList { "pause@61000" });
    EXPECT_TRUE(rig.player.ready());
    EXPECT_TRUE(rig.player.hasFilm());
    EXPECT_EQ(rig.player.duration(), Millis(7200000));
    EXPECT_EQ(rig.player.title(), QStringLiteral("Heist"));
    EXPECT_EQ(rig.player.url(), kFilm);
    EXPECT_FALSE(rig.player.loading());
    EXPECT_FALSE(rig.player.error());
    EXPECT_EQ(rig.player.kind(), df::watch::RoomPlayer::Kind::browser);

    // A seek keeps the film playing or paused as it is. Each waits out the gap between commands.
    await(rig.player.seek(Millis(1000)));
    rig.clock.advance(BrowserBridge::kCommandGap);
    await(rig.player.pause());
    rig.clock.advance(BrowserBridge::kCommandGap);
    await(rig.player.seek(Millis(2500)));
    rig.clock.advance(BrowserBridge::kCommandGap);
    await(rig.player.play());
    rig.player.duck(0.35);
    rig.clock.advance(1s);
    ASSERT_TRUE(rig.extension.hears(5));
    // A seek is sent as the current state plus a position: "play" at 1000 while the film runs,
    // then "pause" at 2500 once it has been paused. Plain play and pause carry no position.
    const QList<Json> expected {
        { { "t", "cmd" }, { "command", { { "action", "play" }, { "pos", 1000 } } } },
        { { "t", "cmd" }, { "command", { { "action", "pause" } } } },
        { { "t", "cmd" }, { "command", { { "action", "pause" }, { "pos", 2500 } } } },
        { { "t", "cmd" }, { "command", { { "action", "play" } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.35 } } } },
    };
    EXPECT_EQ(rig.extension.heard, expected);
    EXPECT_TRUE(rig.player.playing());
    // The sum starts from the last seek's 2500 ms and adds both clock advances made after it.
    EXPECT_EQ(rig.player.position(), 2500ms + BrowserBridge::kCommandGap + 1s);

    rig.extension.socket.close();
    // The close reaches the bridge through the event loop, so the test must wait before checking
    // that readiness went with the connection.
    ASSERT_TRUE(waitUntil([&] { return !rig.player.connected(); }, kPatienceMs));
    EXPECT_FALSE(rig.player.ready());
}

} // namespace
