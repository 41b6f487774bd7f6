// The desktop's wish for still screens: the settings portal mocked (python3-dbusmock) on a bus of
// this test only, read at start and followed through its change signal; and the wish joining the
// user's own switch in the device settings, never stored.

#include "alerts/tests/alert_services.h"
#include "desktop/device_prefs.h"
#include "frame/preferences.h"
#include "platform/desktop_motion.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::kPatienceMs;
using testing::waitUntil;

const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReduced = QStringLiteral("reduced-motion");
// The mock's own interface, beside the portal's: methods are added and signals sent through it.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// Gives each test a bus of its own. The control connection steers the mocked portal while the
// readers under test sit on other connections, so what they learn has to travel over the bus. A
// test starts the portal itself, which lets a reader also begin without one.
class DesktopMotionBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!df::testing::hasDbusMock())
            DF_CANNOT_RUN() << "python3-dbusmock is not installed (scripts/setup installs it)";
        // An empty address means the bus did not come up, so there is nothing to connect to.
        if (_bus.address().isEmpty())
            DF_CANNOT_RUN() << _bus.problem().toStdString();
        _control = std::make_unique<QDBusConnection>(_bus.connect(QStringLiteral("control")));
        ASSERT_TRUE(_control->isConnected());
    }

    void TearDown() override
    {
        // Null in a test that ended before starting the portal. Waiting after the kill keeps the
        // process from outlasting its test.
        if (_portal) {
            _portal->kill();
            _portal->waitForFinished(kPatienceMs);
        }
    }

    // The portal's object on the bus, with nothing on it yet.
    void startPortal()
    {
        // The mock is a process of its own and finds its bus through this variable; with the
        // inherited value it would go to the session bus of whoever runs the tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        _portal = std::make_unique<QProcess>();
        _portal->setProcessEnvironment(environment);
        _portal->setProcessChannelMode(QProcess::ForwardedChannels);
        _portal->start(QStringLiteral("/usr/bin/python3"),
                       { QStringLiteral("-m"),
                         QStringLiteral("dbusmock"),
                         QStringLiteral("--session"),
                         DesktopMotion::kService,
                         DesktopMotion::kPath,
                         DesktopMotion::kInterface });
        // A started process does not hold its bus name yet. Calls to the mock have to wait until
        // the name is registered.
        ASSERT_TRUE(waitUntil(
            [this] {
                return _control->interface()->isServiceRegistered(DesktopMotion::kService).value();
            },
            kPatienceMs));
    }

    // The portal's answers to `method` from now on: `values` is Python, a dict from (group, key)
    // to the value; a missing setting is the portal's NotFound.
    void answer(const QString &method, const QString &values)
    {
        // The mock runs this Python on each call, with the group in args[0] and the key in
        // args[1], and sends back what `ret` holds. `values` is pasted in as source, so it has to
        // be a valid Python expression.
        const QString code
            = QStringLiteral("settings = %1\n"
                             "if (args[0], args[1]) not in settings:\n"
                             "    raise dbus.exceptions.DBusException('Requested setting not "
                             "found', name='org.freedesktop.portal.Error.NotFound')\n"
                             "ret = settings[(args[0], args[1])]\n")
                  .arg(values);
        // After the method's name come its signatures: two strings in, one variant out.
        mockCall(
            QStringLiteral("AddMethod"),
            { DesktopMotion::kInterface, method, QStringLiteral("ss"), QStringLiteral("v"), code });
    }

    // The portal tells of a changed setting.
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        // The signal's three arguments go as one list, the last argument of EmitSignal, and "ssv"
        // tells the mock how to type them.
        mockCall(QStringLiteral("EmitSignal"),
                 { DesktopMotion::kInterface,
                   QStringLiteral("SettingChanged"),
                   QStringLiteral("ssv"),
                   QVariant::fromValue(QVariantList { group, key, value }) });
    }

    // A fatal failure in here leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void mockCall(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            DesktopMotion::kService, DesktopMotion::kPath, kMock, method);
        call.setArguments(arguments);
        // Blocks until the mock has replied. That does not mean a reader has handled the signal
        // yet, which is why the tests still wait after a change.
        const QDBusMessage reply = _control->call(call, QDBus::Block, kPatienceMs);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // A reader on its own connection, counting what it tells.
    std::unique_ptr<DesktopMotion> reader()
    {
        // The running number gives each reader a connection name of its own, so two readers in one
        // test do not share a connection.
        auto made = std::make_unique<DesktopMotion>(
            _bus.connect(QStringLiteral("reader") + QString::number(++_readers)));
        // Connected before the start, so a change told by the first read is counted too. `told`
        // adds up over all readers of a test.
        QObject::connect(made.get(), &DesktopMotion::changed, &_listener, [this] { ++told; });
        made->start();
        return made;
    }

    // Real time for messages that must not change anything to arrive.
    static void quietWhile(int ms)
    {
        // `ms` has to stay below kPatienceMs, or the wait ends before the quiet time does.
        bool over = false;
        QTimer::singleShot(ms, [&] { over = true; });
        waitUntil([&] { return over; }, kPatienceMs);
    }

    // Declared first and so destroyed last, after the control connection and the portal's process
    // that use it.
    testing::PrivateBus _bus;
    std::unique_ptr<QDBusConnection> _control;
    std::unique_ptr<QProcess> _portal;
    QObject _listener;
    int _readers = 0;
    int told = 0;
};

TEST_F(DesktopMotionBus, TheDesktopsSettingsAreReadAtStartAndFollowedLive)
{
    ASSERT_NO_FATAL_FAILURE(startPortal());
    ASSERT_NO_FATAL_FAILURE(
        answer(QStringLiteral("ReadOne"),
               QStringLiteral("{('org.gnome.desktop.interface', 'enable-animations'): "
                              "dbus.Boolean(False), ('org.freedesktop.appearance', "
                              "'reduced-motion'): dbus.UInt32(0)}")));
    const auto motion = reader();
    ASSERT_TRUE(waitUntil([&] { return motion->still(); }, kPatienceMs))
        << "animations off at start";
    // Two settings were read, but the wish changed only once, from no to yes.
    EXPECT_EQ(told, 1);

    // The steps build on each other: each changes one setting and the other keeps its value. The
    // screen is to be still while animations are off or the motion level is 1. So in the fourth
    // step the level goes back to 0 and the wish stays, as animations are still off from the
    // third.
    const struct
    {
        const char *what;
        QString group;
        QString key;
        QVariant value;
        bool still;
    } steps[] = {
        { "animations on", kGnome, kAnimations, true, false },
        { "less motion asked", kAppearance, kReduced, 1u, true },
        { "animations off beside it", kGnome, kAnimations, false, true },
        { "no preference on motion", kAppearance, kReduced, 0u, true },
        { "animations on again", kGnome, kAnimations, true, false },
        { "an unknown motion level", kAppearance, kReduced, 7u, false },
    };
    int expectedTold = told;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const bool before = motion->still();
        ASSERT_NO_FATAL_FAILURE(change(step.group, step.key, step.value));
        // A change can be waited for, but the lack of one has no event, so those steps let some
        // real time pass instead. Of the six steps the first, second and fifth change the wish,
        // which takes `told` from 1 to 4.
        if (step.still != before) {
            ++expectedTold;
            ASSERT_TRUE(waitUntil([&] { return motion->still() == step.still; }, kPatienceMs));
        } else {
            // Whatever else arrives first, the change signal of the next step comes after it.
            quietWhile(300);
        }
        EXPECT_EQ(motion->still(), step.still);
        EXPECT_EQ(told, expectedTold) << "told only when the wish changed";
    }

    // Other settings, and a value of the wrong type, change nothing.
    ASSERT_NO_FATAL_FAILURE(change(kAppearance, QStringLiteral("color-scheme"), 1u));
    ASSERT_NO_FATAL_FAILURE(change(kGnome, kAnimations, QStringLiteral("no")));
    // Signals from one sender arrive in the order sent, so once this one shows, the two before it
    // have been handled. A single further telling proves that they told nothing.
    ASSERT_NO_FATAL_FAILURE(change(kAppearance, kReduced, 1u));
    ASSERT_TRUE(waitUntil([&] { return motion->still(); }, kPatienceMs));
    EXPECT_EQ(told, expectedTold + 1);
}

// Only Read is added to the mock here, so a reader that asks through ReadOne gets an error and has
// to fall back.
TEST_F(DesktopMotionBus, AnOlderPortalIsReadThroughRead)
{
    ASSERT_NO_FATAL_FAILURE(startPortal());
    // Read wraps the value in one more variant.
    ASSERT_NO_FATAL_FAILURE(
        answer(QStringLiteral("Read"),
               QStringLiteral("{('org.freedesktop.appearance', 'reduced-motion'): "
                              "dbus.UInt32(1, variant_level=1)}")));
    const auto motion = reader();
    ASSERT_TRUE(waitUntil([&] { return motion->still(); }, kPatienceMs));
    EXPECT_EQ(told, 1);
}

TEST_F(DesktopMotionBus, WithoutAPortalOrItsSettingsTheDesktopWishesNothing)
{
    // Started while nobody holds the portal's name, and kept to the end to show that it still
    // hears a portal that comes later.
    const auto alone = reader();
    quietWhile(500);
    EXPECT_FALSE(alone->still());

    ASSERT_NO_FATAL_FAILURE(startPortal());
    // With an empty dict each question ends in the NotFound error, unlike the missing portal
    // above.
    ASSERT_NO_FATAL_FAILURE(answer(QStringLiteral("ReadOne"), QStringLiteral("{}")));
    const auto motion = reader();
    quietWhile(500);
    EXPECT_FALSE(motion->still());
    EXPECT_EQ(told, 0);
    // A portal that comes later is heard once it tells of a change.
    ASSERT_NO_FATAL_FAILURE(change(kGnome, kAnimations, false));
    // One signal has to reach both readers: the one whose reads found no portal and the one whose
    // reads found no settings.
    ASSERT_TRUE(waitUntil([&] { return alone->still() && motion->still(); }, kPatienceMs));
}

TEST(DesktopStill, TheDesktopsWishJoinsTheUsersSwitchAndIsNeverStored)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    DevicePrefs device(prefs);
    int changes = 0;
    QObject::connect(&device, &DevicePrefs::changed, [&] { ++changes; });
    // Taken before the wish is set, to compare the stored form with and later to update from as an
    // outdated copy.
    const DeviceSettings before = device.settings();

    device.setDesktopStill(true);
    // The same wish again is no change, so the count stays at 1.
    device.setDesktopStill(true);
    EXPECT_EQ(changes, 1);
    // reducesMotion() is the joined result, reduceMotion() the user's switch alone. Here only the
    // desktop asks, so the first is true and the second false.
    EXPECT_TRUE(device.settings().reducesMotion());
    EXPECT_FALSE(device.settings().reduceMotion()) << "the user's switch stays theirs";
    EXPECT_FALSE(prefs.string(QString::fromLatin1(DevicePrefs::kKey))) << "the wish is not saved";
    EXPECT_EQ(device.settings().toJson(), before.toJson());

    // A copy taken before the wish came keeps it when the user changes something else.
    device.update(before.copyWith({ .sound = false }));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(device.settings().desktopStill());
    EXPECT_TRUE(device.settings().reducesMotion());
    EXPECT_FALSE(device.settings().sound());

    // All four combinations: either side alone is enough, and neither can cancel the other.
    const struct
    {
        bool user;
        bool desktop;
        bool still;
    } cases[] = {
        { false, false, false },
        { true, false, true },
        { false, true, true },
        { true, true, true },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(::testing::Message() << "user " << each.user << ", desktop " << each.desktop);
        // The same device goes through all cases, so each sets both sides anew and nothing is left
        // from the case before.
        device.update(device.settings().copyWith({ .reduceMotion = each.user }));
        device.setDesktopStill(each.desktop);
        EXPECT_EQ(device.settings().reducesMotion(), each.still);
        EXPECT_EQ(device.settings().copyWith({ .workMode = true }).reducesMotion(), each.still)
            << "copies keep the wish";
    }
}

} // namespace
} // namespace df
