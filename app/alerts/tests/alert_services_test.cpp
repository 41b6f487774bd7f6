// The notifier against a notification service on a private bus, and the pop played through the
// sound-effects module into a PulseAudio null sink whose recording shows whether it sounded.

#include "alert_services.h"
#include "alerts/alerts.h"
#include "alerts/system_notifier.h"

#include <df_build/paths.h>
#include <df_sound_effects/sound_effects_plugin.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::kPatienceMs;
using testing::TestNotifications;
using testing::waitUntil;

// Runs a task to its end on the real event loop (the bus answers in real time).
template<typename T> void finish(QCoro::Task<T> task)
{
    const auto started = testing::start(std::move(task));
    // A failed ASSERT leaves only this function: the test is marked as failed, but the caller's
    // next line still runs.
    ASSERT_TRUE(waitUntil([&] { return started->done; }, kPatienceMs));
    ASSERT_FALSE(started->error);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own bus and an empty
// log.
class Notifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            DF_CANNOT_RUN() << "No private bus: " << bus.problem().toStdString();
    }

    // A notifier on its own connection; what it logs goes to `logged`.
    std::unique_ptr<SystemNotifier> notifier()
    {
        // The notifier and the service sit in one process but use connections of different names,
        // so their calls really pass through the daemon. The callback keeps a pointer to the
        // fixture, so a notifier must not outlive it.
        return std::make_unique<SystemNotifier>(bus.connect(QStringLiteral("notifier")),
                                                [this](const QString &line) { logged << line; });
    }

    bool serve(TestNotifications &service)
    {
        return service.serve(bus.connect(QStringLiteral("service")));
    }

    testing::PrivateBus bus;
    QStringList logged;
};

TEST_F(Notifications, BodiesAreEscapedOnlyForAServiceThatReadsMarkup)
{
    struct Case
    {
        QStringList capabilities;
        QString body;
    };
    const QString typed = QStringLiteral("<b>x</b> & y");
    // The same typed text goes through all three cases. Only the service that lists body-markup
    // gets the angle brackets and the ampersand as entities; the other two, one of them with no
    // capabilities at all, get the text exactly as typed.
    const Case cases[] = {
        { { "body", "body-markup", "actions" }, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y") },
        { { "body", "actions" }, typed },
        { {}, typed },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        // Each case needs a bus of its own, for a new service and a notifier that has not asked
        // yet. The fixture's bus stays unconnected here: connection names are shared across the
        // process, so an open "service" on it would be handed back in place of a connection to
        // this bus.
        testing::PrivateBus own;
        TestNotifications service(c.capabilities);
        ASSERT_TRUE(service.serve(own.connect(QStringLiteral("service"))));
        SystemNotifier notifier(own.connect(QStringLiteral("notifier")),
                                [this](const QString &line) { logged << line; });
        finish(notifier.show(QStringLiteral("Bee & <i>co</i>"), typed));
        // The end of the task is not taken as proof of delivery; what the service recorded is.
        ASSERT_TRUE(waitUntil([&] { return !service.shown.isEmpty(); }, kPatienceMs));
        const testing::ShownNotification &shown = service.shown.first();
        EXPECT_EQ(shown.appName, QStringLiteral("Dovel Fennet"));
        EXPECT_EQ(shown.summary, QStringLiteral("Bee & <i>co</i>")) << "a summary holds no markup";
        EXPECT_EQ(shown.body, c.body);
        // Zero means that the notification replaces none.
        EXPECT_EQ(shown.replacesId, 0u);
    }
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Notifications, EachShowIsANotificationOfItsOwnAndTheServiceIsAskedOnce)
{
    TestNotifications service({ QStringLiteral("body") });
    ASSERT_TRUE(serve(service));
    const auto shows = notifier();
    // Two reminders fall due in the same second, before the service has answered anything.
    const auto first
        = testing::start(shows->show(QStringLiteral("⏰ Reminder"), QStringLiteral("tea")));
    // The service lives in this thread, so its slots run only when the event loop turns. The
    // second show thus starts while the first still waits for the capabilities, and the count of
    // one below proves that both share a single question.
    const auto second
        = testing::start(shows->show(QStringLiteral("⏰ Reminder"), QStringLiteral("stretch")));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, kPatienceMs));
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 2; }, kPatienceMs));
    EXPECT_EQ(service.shown[0].body, QStringLiteral("tea"));
    EXPECT_EQ(service.shown[1].body, QStringLiteral("stretch"));
    EXPECT_EQ(service.shown[1].replacesId, 0u) << "the second must not replace the first";
    EXPECT_EQ(service.capabilityQuestions, 1);
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(Notifications, WithoutAServiceOneLineIsLoggedAndTheRunStaysSilent)
{
    // The bus configuration names no directory of services, so the daemon cannot start a desktop's
    // own notification service on demand, and the name has no owner.
    const auto shows = notifier();
    // finish() also checks that the task ends without an error: a missing service must reach the
    // log and not the caller.
    finish(shows->show(QStringLiteral("Bee"), QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return !logged.isEmpty(); }, kPatienceMs));
    finish(shows->show(QStringLiteral("Bee"), QStringLiteral("again")));

    // A service that comes later is not asked: the set-up is not tried again.
    TestNotifications late({ QStringLiteral("body") });
    ASSERT_TRUE(serve(late));
    finish(shows->show(QStringLiteral("Bee"), QStringLiteral("and again")));
    // The checks below expect that nothing more happened, so pending events get their turn first;
    // a stray call could otherwise still be on its way.
    testing::settle();
    EXPECT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Notifications are not available: ")))
        << logged.first().toStdString();
    // Longer than the bare prefix, so a reason must follow it.
    EXPECT_GT(logged.first().size(), QStringLiteral("Notifications are not available: ").size());
    EXPECT_EQ(late.capabilityQuestions, 0);
    EXPECT_TRUE(late.shown.isEmpty());
}

TEST_F(Notifications, AFailedNotificationIsLogged)
{
    TestNotifications service({ QStringLiteral("body") });
    ASSERT_TRUE(serve(service));
    const auto shows = notifier();
    finish(shows->show(QStringLiteral("Bee"), QStringLiteral("hi")));
    // Once this notification has arrived the set-up is known to be done, so the failure that
    // follows belongs to the call itself, which is logged in other words than a failed set-up.
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 1; }, kPatienceMs));
    // The service goes away after the set-up: the next notification cannot be shown.
    bus.connect(QStringLiteral("service"))
        .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    // Connecting as "service" again gave back the open connection that owns the name, and only the
    // owner can release it. With the name free, this call has no receiver.
    finish(shows->show(QStringLiteral("Bee"), QStringLiteral("gone")));
    ASSERT_TRUE(waitUntil([&] { return !logged.isEmpty(); }, kPatienceMs));
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Could not show a notification: ")))
        << logged.first().toStdString();
}

// Both services at once: the pop through the sound-effects module and the notification.
class PopAndNotification : public Notifications
{
protected:
    void SetUp() override
    {
        Notifications::SetUp();
        // A skip inside the base SetUp() returns only from that function, so without this check
        // the set-up would go on with no bus.
        if (IsSkipped())
            return;
        if (!audio.problem().isEmpty())
            DF_CANNOT_RUN() << "No PulseAudio could start, so the sound is not checked: "
                            << audio.problem().toStdString();
        ASSERT_TRUE(serve(service));
    }

    QString popFile() const
    {
        return df::paths::bundleData() + QStringLiteral("/assets/sounds/pop.wav");
    }

    testing::SoundServer audio; // first: the sound module must find its server
    TestNotifications service { { QStringLiteral("body") } };
};

TEST_F(PopAndNotification, ThePopSoundsOnlyWithSoundOn)
{
    const std::shared_ptr<SoundEffects> effects = plugins::makeSoundEffects();
    // The player and the notifier serve both rounds, so the sound setting is what differs between
    // them.
    AudioSounds sounds(
        effects->newPlayer(), popFile(), [this](const QString &line) { logged << line; });
    const auto shows = notifier();
    // Silence first, so a pop still sounding from before cannot pass for one.
    for (const bool soundOn : { false, true }) {
        SCOPED_TRACE(soundOn ? "sound on" : "sound off");
        const DeviceSettings settings = DeviceSettings().copyWith({ .sound = soundOn });
        // The first callback reads this round's settings by reference, which holds because they
        // are declared before the alerts and so outlive them. The other callbacks answer the same
        // in both rounds.
        ArrivalAlerts alerts(sounds,
                             *shows,
                             { [&] { return settings; },
                               [] { return std::nullopt; },
                               [] { return false; },
                               [](const api::Profile &person) { return person.name(); } });
        ASSERT_TRUE(audio.startRecording());
        // The silent round counts its second from here, not from zero: with 2000 samples already
        // recorded, it waits until there are more than 46100.
        const int before = int(audio.recorded().size());
        const Json sender = { { "id", "B1" }, { "name", "Bea" } };
        const Json moment = { { "id", "M1" },
                              { "sender", "B1" },
                              { "recipient", "ME" },
                              { "gesture", "hug" },
                              { "text", "hi" } };
        finish(alerts.handle(api::Moment(std::make_shared<Json>(moment)),
                             api::Profile(std::make_shared<Json>(sender))));
        // One peak above 1000 is enough to prove the pop, so that wait can end early. Silence can
        // only be judged over a stretch of recording, and there the loudest sample must stay below
        // 50; the gap between the two limits keeps faint noise from deciding either round.
        if (soundOn) {
            EXPECT_TRUE(
                waitUntil([&] { return testing::loudest(audio.recorded()) > 1000; }, kPatienceMs))
                << "the null sink's recording stayed silent";
        } else {
            // A second of recording after the arrival, judged by the samples, not the clock.
            waitUntil([&] { return audio.recorded().size() > before + 44100; }, kPatienceMs);
            // The wait above does not report its result, so the length is checked here: a
            // recording that stalled must not pass for silence.
            EXPECT_GT(audio.recorded().size(), before + 44100);
            EXPECT_LT(testing::loudest(audio.recorded()), 50);
        }
    }
    // One notification for each round: turning the sound off silences the pop but not the
    // notification.
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 2; }, kPatienceMs));
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

// Needs no sound server: the missing file is found before any sound is made.
TEST_F(Notifications, AMissingPopIsLoggedAndTheNotificationStillComes)
{
    TestNotifications service({ QStringLiteral("body") });
    ASSERT_TRUE(serve(service));
    const std::shared_ptr<SoundEffects> effects = plugins::makeSoundEffects();
    AudioSounds sounds(effects->newPlayer(),
                       df::paths::bundleData() + QStringLiteral("/assets/sounds/missing.wav"),
                       [this](const QString &line) { logged << line; });
    const auto shows = notifier();
    // The default settings have to leave the sound on for this test to mean anything, since with
    // it off no file would be looked for and nothing logged.
    ArrivalAlerts alerts(sounds,
                         *shows,
                         { [] { return DeviceSettings(); },
                           [] { return std::nullopt; },
                           [] { return false; },
                           [](const api::Profile &person) { return person.name(); } });
    const Json sender = { { "id", "B1" }, { "name", "Bea" } };
    // This moment carries no text, unlike the one in the pop test, so the body checked below is
    // the fixed sentence; the summary is the name that the last callback returns.
    const Json moment
        = { { "id", "M1" }, { "sender", "B1" }, { "recipient", "ME" }, { "gesture", "hug" } };
    finish(alerts.handle(api::Moment(std::make_shared<Json>(moment)),
                         api::Profile(std::make_shared<Json>(sender))));
    ASSERT_TRUE(waitUntil([&] { return service.shown.size() == 1; }, kPatienceMs));
    EXPECT_EQ(service.shown.first().summary, QStringLiteral("Bea"));
    EXPECT_EQ(service.shown.first().body, QStringLiteral("Sent you a greeting"));
    // Read without a wait of its own: the failed pop must already be in the log when the
    // notification has arrived, and as the only line.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Could not play the message sound: ")))
        << logged.first().toStdString();
}

} // namespace
} // namespace df
