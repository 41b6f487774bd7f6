// The reminder centre on the fake clock and the fake network: when reminders fall due and how the
// due timer waits, what is stored, the result line of a typed command, and the friends'
// reminders fetched from the relay.

#include "frame/preferences.h"
#include "reminders/reminders.h"
#include "state/tests/fake_state.h"

#include <QTemporaryDir>
#include <df_core/json_limits.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::drain;
using testing::FakeRequest;
using testing::run;

const QString kSayWhen = QStringLiteral("Say when, like \"/reminder in 10 minutes stretch\" or "
                                        "\"/reminder at 3 pm call mom\".");

// The centre is built here but not started, so a test can first fill the preferences and the relay
// and then call start() itself. Until then it has no running timer. The members are declared in
// order of need: the centre is destroyed before the preferences, and those before their directory.
class Reminders : public testing::FakeState
{
protected:
    Reminders()
    {
        QObject::connect(&center, &ReminderCenter::changed, &listener, [this] { ++changes; });
        // Notes the fake time of each call, so a test sees both the order in which reminders fell
        // due and the moment of the check.
        center.onDue = [this](const Reminder &reminder) {
            fell << reminder.text + QLatin1Char('@') + QString::number(clock.elapsed().count());
        };
    }

    QDateTime in(Millis ahead) const { return clock.now().addMSecs(ahead.count()); }

    Json stored(const QString &key) const
    {
        return parseJson(prefs.string(key).value_or(QString()).toUtf8());
    }

    // The friends' reminders the relay answers with.
    void relayHolds(Json reminders)
    {
        // Replaces any earlier handler. The list is captured by value and comes back unchanged on
        // every fetch, even after a reminder was answered.
        handlers[QStringLiteral("GET v2/reminders")] = [reminders](const FakeRequest &) {
            return Answer::json({ { "reminders", reminders } });
        };
    }

    static Json friendReminder(const QString &id, const QDateTime &at, const QString &text)
    {
        // The relay's `at` is in seconds with a fraction, while the centre's own stored list uses
        // whole milliseconds: 1900000000500 ms is 1900000000.5 here.
        return { { "id", id.toStdString() },
                 { "from", "B1" },
                 { "at", double(at.toMSecsSinceEpoch()) / 1000.0 },
                 { "text", text.toStdString() } };
    }

    QStringList texts(const QList<Reminder> &reminders) const
    {
        QStringList out;
        for (const Reminder &reminder : reminders)
            out << reminder.text;
        return out;
    }

    QTemporaryDir dir;
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
    ReminderCenter center { prefs, *state, clock };
    int changes = 0;
    QStringList fell; // "text@fake ms"
};

struct WaitCase
{
    const char *name;
    std::optional<Millis> ahead; // none: no reminder at all
    Millis firstRun; // when the due check next runs
};

// The expected waits are the smaller of the time left and kLongestWait, plus kDueSlack: two hours
// gives 300000 + 50 ms, twenty seconds gives 20000 + 50 ms.
TEST_F(Reminders, TheDueTimerWaitsAtMostFiveMinutes)
{
    const WaitCase cases[] = {
        { "twoHours", 2h, 300'050ms },
        { "twentySeconds", 20s, 20'050ms },
        { "none", std::nullopt, 0ms },
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReminderCenter fresh(prefs, *state, clock);
        prefs.setString(ReminderCenter::kStoredKey, QStringLiteral("[]"));
        int runs = 0;
        QObject::connect(&fresh, &ReminderCenter::changed, &listener, [&runs] { ++runs; });
        fresh.start();
        if (c.ahead)
            fresh.add({ QStringLiteral("me-1"), QStringLiteral("Tea"), in(*c.ahead), {} });
        // Adding a reminder emits `changed` too, so the count begins afterwards and shows the runs
        // of the due check.
        runs = 0;
        if (!c.ahead) {
            // Only the refresh timer runs, and refreshing does nothing while signed out.
            EXPECT_EQ(clock.activeTimers(), 1);
            // Ten minutes cover five refresh periods and more than one longest wait, so a due
            // check armed without need would show.
            clock.advance(10min);
            EXPECT_EQ(runs, 0);
            continue;
        }
        clock.advance(c.firstRun - 1ms);
        EXPECT_EQ(runs, 0) << "ran before its time";
        clock.advance(1ms);
        EXPECT_EQ(runs, 1);
        // The check after five minutes finds the two-hour reminder still ahead and has to wait
        // again; the twenty-second one is due.
        EXPECT_EQ(fresh.due().size(), *c.ahead < 300s ? 1 : 0);
        clock.advance(3h);
        ASSERT_EQ(fresh.due().size(), 1);
        fresh.done(fresh.due().first());
    }
}

// The first two reminders are 30 ms apart and added in the wrong order. The check wakes at 20000 +
// 50 ms, past both times, so one run takes both and has to order them by time, not by their place
// in the list.
TEST_F(Reminders, RemindersDueTogetherFallInTimeOrder)
{
    center.start();
    center.add({ QStringLiteral("me-2"), QStringLiteral("Second"), in(20s + 30ms), {} });
    center.add({ QStringLiteral("me-1"), QStringLiteral("First"), in(20s), {} });
    center.add({ QStringLiteral("me-3"), QStringLiteral("Later"), in(1h), {} });
    clock.advance(20'050ms);
    EXPECT_EQ(fell, (QStringList { "First@20050", "Second@20050" }));
    EXPECT_EQ(texts(center.due()), (QStringList { "First", "Second" }));
    EXPECT_EQ(texts(center.mine()), QStringList { "Later" });
    // A due reminder is no longer stored.
    EXPECT_EQ(stored(ReminderCenter::kStoredKey).size(), 1u);
}

TEST_F(Reminders, StoresExactlyIdTimeAndText)
{
    center.start();
    // Without the odd 123 ms, a time cut to whole seconds would pass unnoticed.
    clock.advance(123ms); // a time with milliseconds
    ASSERT_TRUE(run(center.command(QStringLiteral("/remind in 10 minutes stretch"))));
    const QDateTime due = clock.now().addSecs(600);
    const Json list = stored(ReminderCenter::kStoredKey);
    ASSERT_EQ(list.size(), 1u);
    const Json expected
        = { { "id", "me-" + std::to_string(clock.now().toMSecsSinceEpoch() * 1000) },
            { "at", due.toMSecsSinceEpoch() },
            { "text", "Stretch" } };
    EXPECT_EQ(list[0], expected);
    // JSON numbers compare by value, so 5.0 would equal 5 above; this asks for the integer kind as
    // well.
    EXPECT_TRUE(list[0]["at"].is_number_integer());

    // Read back by the next start.
    ReminderCenter next(prefs, *state, clock);
    next.start();
    ASSERT_EQ(next.mine().size(), 1);
    EXPECT_EQ(next.mine().first(), center.mine().first());
}

TEST_F(Reminders, AnUnreadableStoredEntryCostsOnlyItself)
{
    // Of the five entries, two lack a usable time and one is a bare number, so two stay. A numeric
    // id and a boolean text are no grounds to drop an entry: they are turned into the strings 4
    // and true.
    prefs.setString(ReminderCenter::kStoredKey,
                    QStringLiteral(R"([{"id":"me-1","at":1900000000000.9,"text":"Tea"},)"
                                   R"({"id":"me-2","at":"soon","text":"Lost"},)"
                                   R"({"id":"me-3","text":"No time"}, 7,)"
                                   R"({"id":4,"at":1900000001000,"text":true}])"));
    prefs.setString(ReminderCenter::kHandledKey, QStringLiteral(R"(["r1","r2"])"));
    center.start();
    ASSERT_EQ(center.mine().size(), 2);
    EXPECT_EQ(center.mine()[0].at.toMSecsSinceEpoch(), 1900000000000) << "the fraction dropped";
    EXPECT_EQ(center.mine()[1].id, QStringLiteral("4"));
    EXPECT_EQ(center.mine()[1].text, QStringLiteral("true"));

    // Saving keeps what was read.
    center.add({ QStringLiteral("me-5"), QStringLiteral("Walk"), in(1h), {} });
    EXPECT_EQ(stored(ReminderCenter::kStoredKey).size(), 3u);
    EXPECT_EQ(stored(ReminderCenter::kHandledKey), Json({ "r1", "r2" }));

    // A list that is no list at all leaves nothing loaded.
    prefs.setString(ReminderCenter::kStoredKey, QStringLiteral("{\"id\":1}"));
    ReminderCenter broken(prefs, *state, clock);
    broken.start();
    EXPECT_TRUE(broken.mine().isEmpty());
}

TEST_F(Reminders, KeepsTheLastTwoHundredHandledIds)
{
    center.start();
    // These reminders were never in due(), yet done() records their ids, as `B1` marks them as set
    // by a friend. Of r0 to r249 the oldest 50 go, which leaves r50 in front.
    for (int i = 0; i < 250; ++i)
        center.done({ QStringLiteral("r%1").arg(i), QStringLiteral("x"), in(0ms), "B1" });
    const Json ids = stored(ReminderCenter::kHandledKey);
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids.front(), "r50");
    EXPECT_EQ(ids.back(), "r249");
}

TEST_F(Reminders, TheResultLineStaysFourSeconds)
{
    center.start();
    // The command has to open the line; here it stands after another word, so nothing is done.
    EXPECT_FALSE(run(center.command(QStringLiteral("hello /remindme in 5 min"))));
    EXPECT_FALSE(center.notice());
    EXPECT_TRUE(center.mine().isEmpty());

    changes = 0;
    EXPECT_TRUE(run(center.command(QStringLiteral("/remind stretch"))));
    EXPECT_EQ(center.notice(), kSayWhen);
    EXPECT_EQ(changes, 1);
    clock.advance(3s);
    // A second line restarts the wait.
    EXPECT_TRUE(run(center.command(QStringLiteral("/remind at 3 pm tea"))));
    EXPECT_EQ(center.notice(), QStringLiteral("⏰ Reminder set for 3:00 pm: Tea"));
    // The first line would have gone at 4000 ms. The second came at 3000 ms, so the notice must
    // last through 6999 ms and be gone at 7000 ms.
    clock.advance(3999ms);
    EXPECT_TRUE(center.notice());
    clock.advance(1ms);
    EXPECT_FALSE(center.notice());
}

TEST_F(Reminders, SnoozeSetsAnOwnReminderTenMinutesOn)
{
    center.start();
    center.add({ QStringLiteral("me-1"), QStringLiteral("Tea"), in(1s), {} });
    clock.advance(1050ms);
    ASSERT_EQ(center.due().size(), 1);
    center.snooze(center.due().first());
    EXPECT_TRUE(center.due().isEmpty());
    ASSERT_EQ(center.mine().size(), 1);
    const Reminder again = center.mine().first();
    EXPECT_EQ(again.id, "me-1-z" + QString::number(clock.now().toMSecsSinceEpoch()));
    // The ten minutes count from the snooze at 1050 ms, not from the old time at 1000 ms, and the
    // next check comes 50 ms after they end.
    EXPECT_EQ(again.at, in(10min));
    EXPECT_EQ(again.text, QStringLiteral("Tea"));
    clock.advance(10min + 50ms);
    EXPECT_EQ(texts(center.due()), QStringList { "Tea" });
}

TEST_F(Reminders, FetchesFriendsRemindersAndLeavesAnsweredOnesOut)
{
    startReady();
    // One reminder for each path: still ahead, already past by five seconds, and answered earlier
    // according to the stored ids.
    relayHolds({ friendReminder("r-late", in(1h), "Call"),
                 friendReminder("r-now", in(-5s), "Water"),
                 friendReminder("r-done", in(1h), "Old") });
    prefs.setString(ReminderCenter::kHandledKey, QStringLiteral(R"(["r-done"])"));
    center.start();
    // start() does not wait for the fetch, so the answer is taken in while the queue is drained.
    drain();
    EXPECT_EQ(texts(center.fromFriends()), QStringList { "Call" });
    ASSERT_EQ(texts(center.due()), QStringList { "Water" }) << "fetched after its time";
    EXPECT_EQ(center.due().first().from, QStringLiteral("B1"));

    // The next fetch still lists the due one and the answered one: neither comes back.
    run(center.refresh());
    EXPECT_EQ(texts(center.fromFriends()), QStringList { "Call" });
    EXPECT_EQ(center.due().size(), 1);

    // Done tells the relay; after that the relay may list it again and it stays away.
    center.done(center.due().first());
    drain();
    EXPECT_EQ(network.to(QStringLiteral("v2/reminders/r-now/done"), "POST").size(), 1u);
    run(center.refresh());
    EXPECT_EQ(texts(center.fromFriends()), QStringList { "Call" });
    EXPECT_TRUE(center.due().isEmpty());
    // Friends' reminders are never stored.
    EXPECT_EQ(stored(ReminderCenter::kStoredKey), Json::array());
}

TEST_F(Reminders, ANewDirectMomentFetchesAtOnce)
{
    startReady();
    relayHolds(Json::array());
    center.start();
    drain();
    const size_t before = network.to(QStringLiteral("v2/reminders"), "GET").size();
    relayHolds({ friendReminder("r-1", in(1h), "Call") });
    // A moment from the friend straight to the user. The sync after kSyncPause brings it in, and
    // the centre then fetches without waiting for its own two-minute timer.
    world["moments"].push_back(testing::moment(
        QStringLiteral("m1"), QStringLiteral("B1"), testing::kMe, clock.now().toSecsSinceEpoch()));
    clock.advance(AppState::kSyncPause);
    drain();
    EXPECT_EQ(network.to(QStringLiteral("v2/reminders"), "GET").size(), before + 1);
    EXPECT_EQ(texts(center.fromFriends()), QStringList { "Call" });
}

TEST_F(Reminders, AFetchOvertakenBySignOutChangesNothing)
{
    startReady();
    relayHolds({ friendReminder("r-1", in(1h), "Call") });
    center.start();
    drain();
    // The list must be filled first; otherwise an empty list at the end would prove nothing about
    // the sign-out.
    ASSERT_EQ(texts(center.fromFriends()), QStringList { "Call" });

    // The answer is held so that the sign-out comes while refresh() is suspended.
    holdNext(QStringLiteral("GET v2/reminders"));
    auto fetching = testing::start(center.refresh());
    drain();
    ASSERT_EQ(network.heldCount(), 1);
    run(state->signOut());
    drain();
    // The fetch must have finished, or the list might be empty merely because its answer had yet
    // to be handled.
    ASSERT_TRUE(fetching->done);
    EXPECT_TRUE(center.fromFriends().isEmpty())
        << "an answer for a sign-in that ended filled the list";
}

TEST_F(Reminders, FriendsRemindersFollowTheSignedInUser)
{
    struct Case
    {
        const char *what;
        int moments; // direct moments in the first snapshot
    };
    // Moments in the first snapshot look new to a centre that counts from zero. With two there,
    // signing in must still fetch once, not a second time on their account.
    const Case cases[] = {
        { "a start with nothing sent yet", 0 },
        { "a start with moments there", 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state = makeState();
        store->stored = testing::sessionFor(testing::kMe, QStringLiteral("me@example.com"), clock);
        world["profile"]["id"] = testing::kMe.toStdString();
        world["moments"] = Json::array();
        for (int i = 0; i < c.moments; ++i)
            world["moments"].push_back(testing::moment(QStringLiteral("m%1").arg(i),
                                                       QStringLiteral("B1"),
                                                       testing::kMe,
                                                       clock.now().toSecsSinceEpoch()));
        relayHolds({ friendReminder("r-call", in(1h), "Call"),
                     friendReminder("r-water", in(-5s), "Water") });
        ReminderCenter fresh(prefs, *state, clock);
        fresh.start(); // before the state starts, as at start-up
        // Already past, so it falls due before the sign-in fetches anything; that is why Tea
        // stands before Water below.
        fresh.add({ QStringLiteral("me-1"), QStringLiteral("Tea"), in(-1s), {} });
        // The network's record holds the earlier case's fetches too, so the count is taken as a
        // difference.
        const size_t before = network.to(QStringLiteral("v2/reminders"), "GET").size();

        // Signing in fetches at once, and once.
        const Millis signedInAt = clock.elapsed();
        run(state->start());
        ASSERT_EQ(state->phase(), Phase::ready);
        const auto fetches = network.to(QStringLiteral("v2/reminders"), "GET");
        ASSERT_EQ(fetches.size(), before + 1);
        EXPECT_EQ(fetches.back().at, signedInAt);
        EXPECT_EQ(texts(fresh.fromFriends()), QStringList { "Call" });
        EXPECT_EQ(texts(fresh.due()), (QStringList { "Tea", "Water" }));

        // Signing out takes the friends' reminders along, cards already due among them; the
        // user's own stay on this device.
        int changed = 0;
        QObject::connect(&fresh, &ReminderCenter::changed, &listener, [&changed] { ++changed; });
        // Water goes without being marked as handled: the second case expects the same id to fall
        // due again.
        run(state->signOut());
        EXPECT_TRUE(fresh.fromFriends().isEmpty());
        EXPECT_EQ(texts(fresh.due()), QStringList { "Tea" });
        EXPECT_GE(changed, 1);
        // Passes the one-hour time of `Call`, which would fall due here if it had been kept.
        clock.advance(2h);
        EXPECT_EQ(fresh.due().size(), 1) << "nothing of the user who left fell due";

        // The next user sees only what their own friends set.
        world["profile"]["id"] = "U2";
        store->stored
            = testing::sessionFor(QStringLiteral("U2"), QStringLiteral("u2@example.com"), clock);
        relayHolds({ friendReminder("r-walk", in(1h), "Walk") });
        run(state->start());
        EXPECT_EQ(texts(fresh.fromFriends()), QStringList { "Walk" });
        run(state->signOut());
    }
}

TEST_F(Reminders, ARefusedReminderForAFriendSaysWhyAndKeepsNothing)
{
    startReady();
    center.start();
    // The relay's message becomes the result line, and the wave that goes with a friend's reminder
    // is not sent after a refusal.
    handlers[QStringLiteral("POST v2/reminders")] = [](const FakeRequest &) {
        return Answer::failure(403, QStringLiteral("You can only set reminders for friends."));
    };
    EXPECT_TRUE(run(center.command(QStringLiteral("/remind @Bea in 10 minutes water"))));
    EXPECT_EQ(center.notice(), QStringLiteral("You can only set reminders for friends."));
    EXPECT_TRUE(center.mine().isEmpty());
    EXPECT_TRUE(network.to(QStringLiteral("v2/moments"), "POST").empty()) << "no wave";

    handlers[QStringLiteral("POST v2/reminders")] = [](const FakeRequest &) {
        return Answer::json({ { "id", "x" } });
    };
    handlers[QStringLiteral("POST v2/moments")]
        = [this](const FakeRequest &) { return Answer::json(world); };
    // Lower-case `@bea` still finds Bea, and the result line spells the name with its capital. The
    // fake clock stands at nine in the morning, so ten minutes on is 9:10 am.
    EXPECT_TRUE(run(center.command(QStringLiteral("/remind @bea in 10 minutes water"))));
    EXPECT_EQ(center.notice(), QStringLiteral("⏰ Bea will be reminded at 9:10 am: Water"));
    const auto sent = network.to(QStringLiteral("v2/reminders"), "POST");
    // The refused request counts as well, so the last body is the one to check. It names the
    // friend by id and gives the time in seconds.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ((*sent.back().body)["recipient"], "B1");
    EXPECT_EQ((*sent.back().body)["at"], double(in(10min).toMSecsSinceEpoch()) / 1000.0);
    EXPECT_TRUE(center.mine().isEmpty()) << "a friend's reminder is kept by the relay only";
}

} // namespace
} // namespace df
