// Who hears and sees what when a moment arrives or a reminder falls due, decided from the user's
// own settings, with a sound and a notifier that record what they were asked to do.

#include "alerts/alerts.h"

#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using Events = QStringList;

// The log belongs to someone else and is held by reference, so it must outlive this object. A
// QCoro task runs at once up to its first suspension and this one has none, so the entry is in the
// log when the call returns.
class RecordingSound final : public MessageSound
{
public:
    explicit RecordingSound(Events &events)
        : _events(events)
    { }
    QCoro::Task<> pop() override
    {
        _events << QStringLiteral("pop");
        co_return;
    }

private:
    Events &_events;
};

class RecordingNotifier final : public Notifier
{
public:
    explicit RecordingNotifier(Events &events)
        : _events(events)
    { }
    QCoro::Task<> show(QString title, QString body) override
    {
        // Title and body go in as one entry, "title|body", so a single list comparison checks both
        // texts and their place among the pops.
        _events << title + QLatin1Char('|') + body;
        co_return;
    }

private:
    Events &_events;
};

// One sound and one notifier writing into one log, so the order of the two shows.
struct Recorder
{
    // Must stay the first member: members are initialised in declaration order, and the two below
    // bind references to this list. A copied Recorder would still write into the original's log.
    Events events;
    RecordingSound sound { events };
    RecordingNotifier notifier { events };
};

// The argument order is sound, work mode, notifications, which differs from the field order in the
// braces. Three bools in a row compile in any order, so check each call against this signature.
DeviceSettings settingsWith(bool sound, bool workMode, bool notifications)
{
    return DeviceSettings().copyWith(
        { .workMode = workMode, .sound = sound, .notifications = notifications });
}

api::Profile profile(Json json)
{
    return api::Profile(std::make_shared<Json>(std::move(json)));
}

api::Moment moment(const std::optional<QString> &text)
{
    Json json = { { "id", "M1" }, { "sender", "B1" }, { "recipient", "ME" }, { "gesture", "hug" } };
    // No text leaves the key out of the JSON altogether, while an empty string is written as "".
    // The "no text" and "empty text" rows therefore reach the alerts as different data.
    if (text)
        json["text"] = text->toStdString();
    return api::Moment(std::make_shared<Json>(std::move(json)));
}

// The user's own profile in each row. Only online, afk and dnd write an availability;
// privatePreview and statusless leave that key out, and absent gives no profile at all.
enum class Me { absent, online, afk, dnd, privatePreview, statusless };

std::optional<api::Profile> me(Me kind)
{
    Json json = { { "id", "ME" }, { "name", "Me" } };
    switch (kind) {
    case Me::absent:
        return std::nullopt;
    case Me::online:
        json["availability"] = "online";
        break;
    case Me::afk:
        json["availability"] = "afk";
        break;
    case Me::dnd:
        json["availability"] = "dnd";
        break;
    case Me::privatePreview:
        json["privatePreview"] = true;
        break;
    case Me::statusless:
        break;
    }
    return profile(std::move(json));
}

TEST(ArrivalAlerts, DecideFromTheUsersOwnSettings)
{
    const QString pop = QStringLiteral("pop");
    // Expected notes are titled "Bee", the display name, while the sender's profile says "Bea". A
    // note titled from the profile itself would fail the comparison.
    const auto note
        = [](const char *body) { return QStringLiteral("Bee|") + QString::fromUtf8(body); };
    struct Case
    {
        const char *what;
        // Here work mode comes first, unlike in settingsWith. The values true, true, true, false
        // mean work mode on, sound on, notifications on, app not in front.
        bool workMode, sound, notifications, inFront;
        Me me;
        std::optional<QString> text;
        // Compared as a whole list, so a missing, extra or swapped entry fails: { pop, note }
        // demands the pop first.
        Events expected;
        // Last and with a default, so that only the row about the sender has to spell it out.
        bool senderHidesEverything = false; // the sender's own "dnd" and private preview
    };
    // clang-format off
    const Case cases[] = {
        { "work mode silences all", true, true, true, false, Me::online, "hi", {} },
        { "do not disturb silences all", false, true, true, false, Me::dnd, "hi", {} },
        { "away still alerts", false, true, true, false, Me::afk, "hi", { pop, note("hi") } },
        { "no status is online", false, true, true, false, Me::statusless, "hi", { pop, note("hi") } },
        { "without an own profile", false, true, true, false, Me::absent, "hi", { pop, note("hi") } },
        { "in front: only the pop", false, true, true, true, Me::online, "hi", { pop } },
        { "sound off, in front: nothing", false, false, true, true, Me::online, "hi", {} },
        { "in the background: pop, then the note", false, true, true, false, Me::online,
          "hi there", { pop, note("hi there") } },
        { "notifications off", false, true, false, false, Me::online, "hi", { pop } },
        { "sound off", false, false, true, false, Me::online, "hi", { note("hi") } },
        { "no text", false, false, true, false, Me::online, std::nullopt,
          { note("Sent you a greeting") } },
        { "empty text", false, false, true, false, Me::online, "", { note("Sent you a greeting") } },
        { "text as received", false, false, true, false, Me::online, "  <b>so</b> & \n",
          { note("  <b>so</b> & \n") } },
        { "private preview hides the text", false, false, true, false, Me::privatePreview,
          "secret", { note("A little moment for you") } },
        { "private preview without text", false, false, true, false, Me::privatePreview,
          std::nullopt, { note("A little moment for you") } },
        { "the sender's settings play no part", false, true, true, false, Me::online, "hi",
          { pop, note("hi") }, true },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        const DeviceSettings settings = settingsWith(c.sound, c.workMode, c.notifications);
        // Counts how often the settings source is called. Each row expects exactly one read per
        // moment, including the rows where nothing is heard or shown, so one decision cannot mix
        // two states of the settings.
        int settingsRead = 0;
        // The sources are given by position: settings, own profile, whether the app is in front,
        // display name. They capture this iteration's locals by reference, so the alerts must not
        // be used beyond it.
        ArrivalAlerts alerts(recorder.sound,
                             recorder.notifier,
                             { [&] {
                                  ++settingsRead;
                                  return settings;
                              },
                               [&] { return me(c.me); },
                               [&] { return c.inFront; },
                               [](const api::Profile &person) {
                                   return person.id() == QLatin1String("B1") ? QStringLiteral("Bee")
                                                                             : person.name();
                               } });
        Json sender = { { "id", "B1" }, { "name", "Bea" } };
        // With both set on the sender, reading the wrong profile would silence the alert or hide
        // the text. The row still expects the pop and "hi".
        if (c.senderHidesEverything) {
            sender["availability"] = "dnd";
            sender["privatePreview"] = true;
        }
        const auto started = testing::start(alerts.handle(moment(c.text), profile(sender)));
        testing::settle();
        // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECT lines
        // below let the loop go on.
        ASSERT_TRUE(started->done);
        EXPECT_EQ(recorder.events, c.expected);
        EXPECT_EQ(settingsRead, 1);
    }
}

// Unlike an arriving moment, a due reminder is still shown in work mode; only its pop is dropped.
// With sound and work mode both on, the expected log is the note alone.
TEST(ReminderAlerts, PopUnlessSilencedAndNotifyWheneverAsked)
{
    struct Case
    {
        // The same order as settingsWith takes, and not the order used in the arrival cases above.
        bool sound, workMode, notifications;
        Events expected;
    };
    const QString pop = QStringLiteral("pop");
    const QString note = QStringLiteral("⏰ Reminder|stretch");
    // clang-format off
    const Case cases[] = {
        { true, false, true, { pop, note } },
        { true, true, true, { note } }, // work mode keeps the sound only
        { false, false, true, { note } },
        { true, false, false, { pop } },
        { false, true, false, {} },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sound << c.workMode << c.notifications);
        Recorder recorder;
        // Nothing is returned here that the test could wait on, so settle() has to run before the
        // log is compared. The recorder lives until the end of the iteration, after that.
        alertReminderDue(settingsWith(c.sound, c.workMode, c.notifications),
                         recorder.sound,
                         recorder.notifier,
                         QStringLiteral("stretch"));
        testing::settle();
        EXPECT_EQ(recorder.events, c.expected);
    }
}

// A player that records what it is asked and fails when told to.
class RecordingPlayer final : public SoundPlayer
{
public:
    void stop() override { calls << QStringLiteral("stop"); }
    QCoro::Task<> play(QString path) override
    {
        // Recorded before the failure check, so a play that fails still appears among the calls.
        calls << QStringLiteral("play ") + path;
        // An empty text means success. The exception is thrown inside a coroutine, so it is kept
        // in the task and surfaces where the caller awaits it, not at the call to play().
        if (!failure.isEmpty())
            throw SoundError(failure.toStdString());
        co_return;
    }

    QStringList calls;
    QString failure;
};

TEST(AudioSounds, StopsWhatPlaysAndLogsEveryFailure)
{
    QStringList logged;
    const LogLine log = [&](const QString &line) { logged << line; };
    // Shared, so the test can read the calls and switch the failure on after AudioSounds has been
    // given the player.
    auto player = std::make_shared<RecordingPlayer>();
    AudioSounds sounds(player, QStringLiteral("/assets/sounds/pop.wav"), log);
    // Two pops give four calls, because each one stops the player before it plays, even the first,
    // when nothing has been played yet.
    testing::start(sounds.pop());
    testing::start(sounds.pop());
    testing::settle();
    EXPECT_EQ(
        player->calls,
        QStringList(
            { "stop", "play /assets/sounds/pop.wav", "stop", "play /assets/sounds/pop.wav" }));
    EXPECT_TRUE(logged.isEmpty());

    player->failure = QStringLiteral("there is no audio output");
    // The started task is kept this time, since the check needs both its completion and its error:
    // the failure must end up in the log and not in the task.
    const auto failed = testing::start(sounds.pop());
    testing::settle();
    EXPECT_TRUE(failed->done);
    EXPECT_FALSE(failed->error) << "a failed pop never reaches its caller";
    EXPECT_EQ(logged,
              QStringList({ "Could not play the message sound: there is no audio output" }));

    // A missing player is an accepted state: pop() still completes and reports through the same
    // log. That log already holds the line from the failed play, so the count expected below is 2.
    AudioSounds silent(nullptr, QStringLiteral("/assets/sounds/pop.wav"), log);
    testing::start(silent.pop());
    testing::settle();
    EXPECT_EQ(logged.size(), 2);
    // Only the prefix is compared, which leaves the wording of the reason free.
    EXPECT_TRUE(logged.back().startsWith(QStringLiteral("Could not play the message sound: ")));
}

} // namespace
} // namespace df
