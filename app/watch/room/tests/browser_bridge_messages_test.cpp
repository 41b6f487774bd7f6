/*
 * Checks both directions of a proved connection: what the bridge stores from the extension's
 * reports, and what it sends when the room gives commands. The fixtures begin with the extension
 * already joined, so the tests deal in messages alone. Reports go in through the fake extension,
 * and their effect is read from the bridge's getters and the rig's record of notifications and
 * actions; outgoing messages collect in order in the extension's heard list. The playing position
 * and the gap between commands both follow the rig's clock, so a test has to advance it for either
 * to move on.
 */
#include "bridge_rig.h"

using df::BrowserAction;
using df::BrowserBridge;
using df::Json;
using df::Millis;
using df::TabAction;
using namespace df::testing;
using namespace std::chrono_literals;

namespace {

// A bridge with the extension connected.
class Connected : public ::testing::Test
{
protected:
    // The bridge must listen before the extension can join. A fatal failure here makes GoogleTest
    // skip the test body, so the tests may rely on the connection.
    void SetUp() override
    {
        rig.listen();
        ASSERT_TRUE(rig.join(extension));
    }

    // Declared before the extension and therefore destroyed after it, so the bridge outlives the
    // connection made to it.
    Rig rig;
    FakeExtension extension;
};

// The two aliases below give their tests suite names of their own while sharing this fixture.
class BridgeMessages : public Connected
{
};
using BridgePosition = BridgeMessages;
using BridgeCommands = BridgeMessages;

struct StatusCase
{
    const char *name;
    Json status;
    // Empty where the bridge is to keep no address, which differs from an address it keeps without
    // knowing a service for it.
    std::optional<QString> url;
    std::optional<QString> service;
    std::optional<QString> title;
    bool ready;
    bool playing;
    // In whole milliseconds, after rounding and after unusable values have become 0.
    qint64 position;
    qint64 duration;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

// Given to status() for a field the message is to lack, as the case named missing does with the
// position and the title.
const Json kDrop = Json(Json::value_t::discarded);

// Takes the parameter through WithParamInterface because Connected is already a test class;
// TestWithParam would bring in a second ::testing::Test base.
class BridgeStatus : public Connected, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(BridgeStatus, StoresWhatTheTabReports)
{
    const StatusCase &c = GetParam();
    // Sets the blocked flag first, so that the check at the end proves the status cleared it.
    extension.say({ { "t", "blocked" } });
    ASSERT_TRUE(waitUntil([&] { return rig.bridge.blocked(); }, kPatienceMs));
    // Counted after the blocked message has landed, so that no notification from joining or from
    // that message can pass for the status's own.
    const int before = rig.notified;
    extension.say(c.status);
    ASSERT_TRUE(waitUntil([&] { return rig.notified > before; }, kPatienceMs));
    const BrowserBridge &b = rig.bridge;
    EXPECT_EQ(b.url(), c.url);
    EXPECT_EQ(b.service(), c.service);
    EXPECT_EQ(b.title(), c.title);
    EXPECT_EQ(b.ready(), c.ready);
    EXPECT_EQ(b.playing(), c.playing);
    // Compares the reported position, not position(), which runs on with the clock while a film
    // plays.
    EXPECT_EQ(b.lastPosition(), Millis(c.position));
    EXPECT_EQ(b.duration(), Millis(c.duration));
    EXPECT_FALSE(b.blocked()) << "a status clears it";
    // All three parts are needed: the case beyondWhole is ready and on a service but its duration
    // reads as 0, and notAService has a duration but no service, so neither has a film.
    EXPECT_EQ(b.hasFilm(), c.ready && c.service && c.duration > 0);
}

// Flags count only as real booleans, so the text "true" and the number 1 both read as false.
// Numbers round half up, 1234.6 to 1235 and 99.5 to 100, while negative, textual and missing ones
// become 0. The largest position kept is 9007199254740992, which is 2 to the power 53; the next
// double, two higher, already reads as 0. A wrong field costs that field and not the message: with
// a numeric url and title, the position and duration are still stored.
INSTANTIATE_TEST_SUITE_P(
    Messages,
    BridgeStatus,
    ::testing::Values(
        StatusCase { "film", status({}), kNetflix, "Netflix", "Heist", true, false, 1000, 7200000 },
        StatusCase { "playing",
                     status({ { "playing", true } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     true,
                     1000,
                     7200000 },
        StatusCase { "readyAsText",
                     status({ { "ready", "true" }, { "playing", 1 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     false,
                     false,
                     1000,
                     7200000 },
        StatusCase { "negative",
                     status({ { "pos", -5 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "numberAsText",
                     status({ { "pos", "5" } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "missing",
                     status({ { "pos", kDrop }, { "title", kDrop } }),
                     kNetflix,
                     "Netflix",
                     std::nullopt,
                     true,
                     false,
                     0,
                     7200000 },
        StatusCase { "halfUp",
                     status({ { "pos", 1234.6 }, { "dur", 99.5 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     1235,
                     100 },
        StatusCase { "largestWhole",
                     status({ { "pos", 9007199254740992.0 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     9007199254740992LL,
                     7200000 },
        StatusCase { "beyondWhole",
                     status({ { "pos", 9007199254740994.0 }, { "dur", 1e300 } }),
                     kNetflix,
                     "Netflix",
                     "Heist",
                     true,
                     false,
                     0,
                     0 },
        StatusCase { "notAService",
                     status({ { "url", "https://films.example.org/a.mp4" } }),
                     "https://films.example.org/a.mp4",
                     std::nullopt,
                     "Heist",
                     true,
                     false,
                     1000,
                     7200000 },
        StatusCase { "notPlayable",
                     status({ { "url", "http://www.netflix.com/watch/81" } }),
                     std::nullopt,
                     std::nullopt,
                     "Heist",
                     true,
                     false,
                     1000,
                     7200000 },
        StatusCase { "urlNotText",
                     status({ { "url", 5 }, { "title", 7 } }),
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     true,
                     false,
                     1000,
                     7200000 }),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// 1e400 overflows a double: the JSON helper alone would refuse the whole message.
TEST_F(BridgeMessages, ReadsAnOverflowingNumberAsZeroAndKeepsTheRest)
{
    // Sent as raw text because a Json value built here could not hold 1e400 as a finite number.
    // The position falls to 0 while the title and the duration of 5000 survive.
    rig.tell(extension, [&] {
        extension.sayText(
            QStringLiteral(R"({"t":"status","url":"https://www.netflix.com/watch/81",)"
                           R"("title":"Heist","ready":true,"pos":1e400,"dur":5000})"));
    });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.bridge.lastPosition(), 0ms);
    EXPECT_EQ(rig.bridge.duration(), 5000ms);
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Heist"));
}

TEST_F(BridgeMessages, DropsOversizedBinaryMalformedAndUnknownFramesWithoutNotifying)
{
    const std::string head = R"({"t":"status","url":"https://www.netflix.com/watch/81","title":")";
    const std::string tail = R"(","ready":true,"dur":5000})";
    // A title of "€" (three bytes each) that makes the text exactly `units` long.
    const auto sized = [&](qsizetype units) {
        // Head and tail are ASCII, so their byte counts equal their UTF-16 units, and the euro
        // sign is one unit in a QString. The fill therefore makes the text exactly as long as
        // asked.
        const qsizetype fill = units - qsizetype(head.size() + tail.size());
        return QString::fromStdString(head) + QString(fill, QChar(0x20AC))
            + QString::fromStdString(tail);
    };
    const QList<std::pair<const char *, std::function<void()>>> dropped {
        { "20000 units", [&] { extension.sayText(sized(BrowserBridge::kMaxText)); } },
        { "binary",
          [&] {
              // The content would be accepted as text, so the frame's type is the sole reason to
              // drop it.
              extension.socket.sendBinaryMessage(QByteArray::fromStdString(status({}).dump()));
          } },
        { "array", [&] { extension.sayText(QStringLiteral("[1, 2]")); } },
        { "text", [&] { extension.sayText(QStringLiteral("\"status\"")); } },
        { "malformed", [&] { extension.sayText(QStringLiteral("{\"t\": \"status\"")); } },
        { "unknown kind",
          [&] {
              // Otherwise a full status, and a kind that belongs to the handshake: once the
              // connection is proved, a hello means nothing.
              extension.say(status({ { "t", "hello" } }));
          } },
        { "kind not text",
          [&] {
              extension.say(status({ { "t", 1 } }));
          } },
    };
    for (const auto &[name, say] : dropped) {
        SCOPED_TRACE(name);
        rig.tell(extension, say);
        // No notification is half of the check; the ready flag and the title show that no usable
        // field slipped in from a dropped frame.
        EXPECT_EQ(rig.changes, 0);
        EXPECT_FALSE(rig.bridge.ready());
        EXPECT_FALSE(rig.bridge.title());
    }
    // One unit below the limit gets through, so the limit itself is the first length refused. In
    // UTF-8 this text takes close to 60000 bytes.
    rig.tell(extension, [&] { extension.sayText(sized(BrowserBridge::kMaxText - 1)); });
    EXPECT_EQ(rig.changes, 1) << "19999 units of three-byte letters are within the byte cap";
    EXPECT_TRUE(rig.bridge.ready());
    // The title has its full computed length, so a long text is taken whole and not cut.
    EXPECT_EQ(rig.bridge.title()->size(),
              BrowserBridge::kMaxText - 1 - qsizetype(head.size()) - qsizetype(tail.size()));
    // Bad frames are dropped without ending the proved connection.
    EXPECT_TRUE(rig.bridge.connected());
}

TEST_F(BridgeMessages, TabUserAndBlockedChangeOnlyTheirOwnPart)
{
    rig.tell(extension, status({ { "playing", true }, { "pos", 4000 } }));
    ASSERT_TRUE(rig.bridge.hasFilm());

    // A user's action also moves the stored position, rounded like a status: 5000.4 becomes 5000.
    rig.tell(extension, { { "t", "user" }, { "action", "seek" }, { "pos", 5000.4 } });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.actions, (QList<BrowserAction> { { TabAction::seek, 5000ms } }));
    EXPECT_EQ(rig.bridge.lastPosition(), 5000ms);

    // Two of these carry a position of 1, yet the stored one stays at 5000: without a known action
    // the position is ignored too.
    for (const Json &odd : { Json { { "t", "user" }, { "action", "stop" }, { "pos", 1 } },
                             Json { { "t", "user" }, { "action", 3 }, { "pos", 1 } },
                             Json { { "t", "user" } } }) {
        SCOPED_TRACE(odd.dump());
        rig.tell(extension, odd);
        EXPECT_EQ(rig.changes, 1) << "notifies all the same";
        EXPECT_EQ(rig.actions.size(), 1) << "but is no action";
        EXPECT_EQ(rig.bridge.lastPosition(), 5000ms);
    }

    // A negative position does not void the action; it is recorded as a pause at 0.
    rig.tell(extension, { { "t", "user" }, { "action", "pause" }, { "pos", -3 } });
    EXPECT_EQ(rig.actions.last(), (BrowserAction { TabAction::pause, 0ms }));

    // Losing the tab clears the service and the ready flag, and that alone makes hasFilm() false
    // although the duration is still there.
    rig.tell(extension, { { "t", "tab" } });
    EXPECT_EQ(rig.changes, 1);
    EXPECT_FALSE(rig.bridge.service());
    EXPECT_FALSE(rig.bridge.ready());
    EXPECT_FALSE(rig.bridge.hasFilm());
    EXPECT_EQ(rig.bridge.url(), kNetflix) << "the rest stays";
    EXPECT_EQ(rig.bridge.title(), QStringLiteral("Heist"));
    EXPECT_TRUE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.duration(), 7200000ms);
}

TEST_F(BridgePosition, RunsOnWhilePlayingForAtMostFiveSeconds)
{
    // The position is the last report plus the time since, with at most five seconds added: 60000
    // gives 62000 after 2 s, and after 10 s it stops at 65000 instead of 70000.
    rig.tell(extension, status({ { "playing", true }, { "pos", 60000 } }));
    EXPECT_EQ(rig.bridge.position(), 60000ms);
    rig.clock.advance(2s);
    EXPECT_EQ(rig.bridge.position(), 62000ms);
    rig.clock.advance(8s);
    EXPECT_EQ(rig.bridge.position(), 65000ms);

    rig.tell(extension, status({ { "playing", false }, { "pos", 60000 } }));
    rig.clock.advance(3s);
    EXPECT_EQ(rig.bridge.position(), 60000ms) << "a paused film stands";
}

TEST_F(BridgeCommands, SendTheRoomsCommandsAndUpdateTheGuessQuietly)
{
    rig.tell(extension, status({ { "playing", true }, { "pos", 60000 } }));
    const int before = rig.notified;

    // Each waits out the gap after the one before it.
    const std::function<void()> asked[] = {
        [&] { rig.bridge.command(QStringLiteral("pause"), Millis(90500)); },
        [&] { rig.bridge.command(QStringLiteral("play")); },
        [&] { rig.bridge.duck(0.35); },
        [&] { rig.bridge.duck(1.7); },
        [&] { rig.bridge.duck(-1); },
    };
    for (const auto &ask : asked) {
        ask();
        // Letting the gap pass after each request keeps the bridge from merging it with the next,
        // so the five arrive as five messages.
        rig.clock.advance(BrowserBridge::kCommandGap);
    }
    EXPECT_TRUE(rig.bridge.open(QStringLiteral("https://www.netflix.com/watch/9")));
    ASSERT_TRUE(extension.hears(6));
    // A play without a position is sent without the pos field, and levels are held between 0 and
    // 1, so 1.7 goes out as 1.0 and -1 as 0.0.
    const QList<Json> expected {
        { { "t", "cmd" }, { "command", { { "action", "pause" }, { "pos", 90500 } } } },
        { { "t", "cmd" }, { "command", { { "action", "play" } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.35 } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 1.0 } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.0 } } } },
        { { "t", "open" }, { "url", "https://www.netflix.com/watch/9" } },
    };
    EXPECT_EQ(extension.heard, expected);
    EXPECT_EQ(rig.notified, before) << "the next status corrects the guess";

    // The guess follows the command without waiting for a report. A pause at 90500 still reads
    // 90500 after 3 s, while a play from 1000 reads 2000 after 1 s.
    rig.bridge.command(QStringLiteral("pause"), Millis(90500));
    rig.clock.advance(3s);
    EXPECT_FALSE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.position(), 90500ms);
    rig.bridge.command(QStringLiteral("play"), Millis(1000));
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.bridge.playing());
    EXPECT_EQ(rig.bridge.position(), 2000ms);
}

// A member's storm of states: the first command goes at once, the rest wait out the gap and go
// as one, the last action at the last position asked for; the guess follows every one at once.
TEST_F(BridgeCommands, AStormReachesTheExtensionAsAFewCommandsEndingAtTheLast)
{
    // As the first command it leaves at once and starts the gap that the storm then falls into.
    rig.bridge.duck(0.5);
    for (int i = 0; i < 10000; ++i) {
        rig.bridge.command(i % 2 ? QStringLiteral("play") : QStringLiteral("pause"),
                           Millis(i * 10));
        rig.bridge.duck(i % 2 ? 0.2 : 0.3);
    }
    // Carries no position, so it replaces the waiting action but keeps the last position asked
    // for. The loop ended at i = 9999 with a play at 99990, and the two merge into a pause at
    // 99990.
    rig.bridge.command(QStringLiteral("pause"));
    EXPECT_EQ(rig.bridge.position(), 99990ms);
    EXPECT_FALSE(rig.bridge.playing());
    // Anything already sent must have arrived before the count is read; otherwise a second message
    // still on its way would go unnoticed.
    ASSERT_TRUE(extension.sync());
    EXPECT_EQ(extension.heard.size(), 1);
    rig.clock.advance(BrowserBridge::kCommandGap - 1ms);
    ASSERT_TRUE(extension.sync());
    EXPECT_EQ(extension.heard.size(), 1) << "the rest wait out the gap";
    rig.clock.advance(1ms);
    // Playback and volume wait in separate places, so a later duck does not replace the pause.
    // Both leave when the same gap ends, which with the first duck makes three.
    ASSERT_TRUE(extension.hears(3));
    const QList<Json> expected {
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.5 } } } },
        { { "t", "cmd" }, { "command", { { "action", "pause" }, { "pos", 99990 } } } },
        { { "t", "cmd" }, { "command", { { "action", "duck" }, { "level", 0.2 } } } },
    };
    EXPECT_EQ(extension.heard, expected);

    // A storm that goes on: one command a millisecond for two seconds.
    extension.heard.clear();
    // Lets the earlier gap run out, so the new storm's first command goes at once.
    rig.clock.advance(BrowserBridge::kCommandGap);
    for (int i = 0; i < 2000; ++i) {
        rig.bridge.command(QStringLiteral("play"), Millis(i));
        rig.clock.advance(1ms);
    }
    rig.clock.advance(BrowserBridge::kCommandGap);
    ASSERT_TRUE(extension.sync());
    // The bound is one command at the start and one for each full gap within the 2000 ms.
    EXPECT_LE(extension.heard.size(), 2000 / BrowserBridge::kCommandGap.count() + 1);
    ASSERT_FALSE(extension.heard.isEmpty());
    // Merging may skip positions on the way but not the final one, which was 1999.
    EXPECT_EQ(extension.heard.last()["command"]["pos"], 1999);

    // Nothing waits across connections: the next one starts afresh.
    rig.bridge.command(QStringLiteral("play"), Millis(5));
    rig.bridge.command(QStringLiteral("pause"), Millis(6));
    extension.socket.close();
    ASSERT_TRUE(waitUntil([&] { return !rig.bridge.connected(); }, kPatienceMs));
    FakeExtension next;
    ASSERT_TRUE(rig.join(next));
    // Gives a leftover command the time to go out, so the empty list afterwards means that it was
    // discarded and not merely late.
    rig.clock.advance(BrowserBridge::kCommandGap);
    ASSERT_TRUE(next.sync());
    EXPECT_TRUE(next.heard.isEmpty());
}

// The extension opens films on the streaming services alone: no other site, no user name or
// password, no private or loopback address, nothing too long.
TEST_F(BridgeCommands, OpenSendsOnlyAStreamingServicesFilm)
{
    // Several of these come close to an accepted address: the service's name as the start of
    // another host, http in place of https, or the right host with 5000 digits after it. A check
    // on part of the address would let them through.
    const QString refused[] = {
        QStringLiteral("https://example.com/film"),
        QStringLiteral("http://www.netflix.com/watch/1"),
        QStringLiteral("https://user:pw@www.netflix.com/watch/1"),
        QStringLiteral("https://127.0.0.1/watch/1"),
        QStringLiteral("https://www.netflix.com.example.com/watch/1"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("https://www.netflix.com/watch/") + QString(5000, QLatin1Char('1')),
    };
    for (const QString &address : refused)
        EXPECT_FALSE(rig.bridge.open(address)) << address.left(80).toStdString();
    EXPECT_TRUE(rig.bridge.open(QStringLiteral("https://www.youtube.com/watch?v=1")));
    ASSERT_TRUE(extension.hears(1));
    // After the one expected message, this makes sure that nothing from the refused addresses
    // follows it; the comparison then covers the whole list.
    ASSERT_TRUE(extension.sync());
    EXPECT_EQ(extension.heard,
              QList<Json>({ { { "t", "open" }, { "url", "https://www.youtube.com/watch?v=1" } } }));
}

} // namespace
