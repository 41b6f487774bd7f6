// The program's power watch on a system bus of its own, with logind and power-profiles-daemon
// mocked (python3-dbusmock): sleep and the power-saver profile reach the application's side of
// "dovelfennet/power", and without the services it answers the start question false.

#include "power_watch.h"
#include "tests/loopback_messenger.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <df_engine/method_channel.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <memory>

namespace {

using df::testing::kPatienceMs;
using df::testing::waitUntil;

// Each test runs on a private dbus-daemon whose address is exported as the system bus, so the
// power watch, the mocked services and the gdbus tool all meet there. A test starts the mocks it
// wants, builds the watch on the loopback messenger and then calls listen(), which plays the
// application: it asks for low power once and records later calls in _told. Signals and property
// changes are pushed in with gdbus, and the recorded calls are compared as plain lines.
class PowerBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!df::testing::hasDbusMock())
            DF_CANNOT_RUN() << "python3-dbusmock is not installed (scripts/setup installs it)";
        // The session configuration lets a process own names such as org.freedesktop.login1, which
        // a system bus policy would refuse an ordinary user.
        _bus.start(QStringLiteral("dbus-daemon"),
                   { QStringLiteral("--session"),
                     QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1") });
        // The daemon prints its address once it listens, so this line is also the sign that the
        // bus is ready.
        ASSERT_TRUE(_bus.waitForReadyRead(kPatienceMs));
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        // Before anything here opens the system bus: this one takes its place.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _address.toUtf8());
        // qputenv covers this process, where the watch runs; this copy carries the same address to
        // the mocks and gdbus.
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), _address);
    }

    void TearDown() override
    {
        // The mocks go first, while the bus they are connected to still runs.
        for (auto &mock : _mocks) {
            mock->kill();
            mock->waitForFinished(3000);
        }
        _bus.kill();
        _bus.waitForFinished(3000);
    }

    // Returns once the bus reports an owner for the name, so a watch built afterwards finds the
    // service already there.
    void mock(const QStringList &arguments, const QString &busName)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(_env);
        // The absolute path keeps another python3 earlier on PATH from being used. With --system
        // the mock joins the private bus, through _env.
        process->start(QStringLiteral("/usr/bin/python3"),
                       QStringList { QStringLiteral("-m"),
                                     QStringLiteral("dbusmock"),
                                     QStringLiteral("--system") }
                           + arguments);
        // Stored before the wait, so TearDown ends the process even when the name never appears.
        _mocks.push_back(std::move(process));
        ASSERT_TRUE(waitUntil(
            [&] {
                // gdbus prints the reply as a tuple, "(true,)" or "(false,)", so looking for the
                // word is enough.
                return gdbus({ "call",
                               "--system",
                               "--dest",
                               "org.freedesktop.DBus",
                               "--object-path",
                               "/org/freedesktop/DBus",
                               "--method",
                               "org.freedesktop.DBus.NameHasOwner",
                               busName })
                    .contains(QStringLiteral("true"));
            },
            kPatienceMs))
            << busName.toStdString();
    }

    // Keeps only the tool's text. A call that fails is noticed by what does not follow: the name
    // or the recorded line a test waits for.
    QString gdbus(const QStringList &arguments)
    {
        return df::testing::runTool(_env, "gdbus", arguments).second;
    }

    // The application's side: asks the start question, then records what the program sends.
    void listen(df::engine::BinaryMessenger &messenger)
    {
        _app = std::make_unique<df::engine::MethodChannel>(messenger, "dovelfennet/power");
        bool answered = false;
        _app->invokeMethod("lowPower",
                           {},
                           std::make_unique<df::engine::MethodResultFunctions>(
                               [&](const df::engine::MethodReply &reply) {
                                   // Only a success that carries true counts; an error or a "not
                                   // implemented" reply reads as false.
                                   const auto *got = std::get_if<df::engine::MethodSuccess>(&reply);
                                   _startAnswer = got && got->value.isTrue();
                                   answered = true;
                               }));
        ASSERT_TRUE(waitUntil([&] { return answered; }, kPatienceMs));
        // Set after the start answer has come, so that answer stays in _startAnswer and _told
        // holds only what the program sends by itself.
        _app->setMethodCallHandler([this](const df::engine::MethodCall &call,
                                          std::unique_ptr<df::engine::MethodResult> result) {
            // An argument that is not true, a missing one included, is written as false.
            _told << QString::fromStdString(call.method)
                    + (call.arguments.isTrue() ? QStringLiteral(" true")
                                               : QStringLiteral(" false"));
            result->success();
        });
    }

    QProcess _bus;
    df::testing::LoopbackMessenger _messenger; // outlives the channels on it
    QString _address;
    QProcessEnvironment _env;
    std::vector<std::unique_ptr<QProcess>> _mocks;
    std::unique_ptr<df::engine::MethodChannel> _app;
    bool _startAnswer = false;
    QStringList _told;
};

TEST_F(PowerBus, SleepAndThePowerSaverReachTheApplication)
{
    mock({ QStringLiteral("--template"), QStringLiteral("logind") },
         QStringLiteral("org.freedesktop.login1"));
    // The profile is given when the mock starts, so power-saver is already active when the watch
    // first looks.
    mock({ QStringLiteral("--template"),
           QStringLiteral("power_profiles_daemon"),
           QStringLiteral("--parameters"),
           QStringLiteral("{\"ActiveProfile\": \"power-saver\"}") },
         QStringLiteral("net.hadess.PowerProfiles"));
    PowerWatch watch(_messenger);
    listen(_messenger);
    EXPECT_TRUE(_startAnswer) << "power-saver at start";

    // The mock emits PrepareForSleep with one boolean; for "true" the last argument becomes
    // "[<true>]", an array holding one variant.
    const auto sleep = [&](const char *value) {
        gdbus({ "call",
                "--system",
                "--dest",
                "org.freedesktop.login1",
                "--object-path",
                "/org/freedesktop/login1",
                "--method",
                "org.freedesktop.DBus.Mock.EmitSignal",
                "org.freedesktop.login1.Manager",
                "PrepareForSleep",
                "b",
                QStringLiteral("[<%1>]").arg(QLatin1String(value)) });
    };
    // logind sends true before sleep and false after waking, so the application hears the
    // opposite: "seen false", then "seen true". Waiting for each line before the next step fixes
    // their order.
    sleep("true");
    ASSERT_TRUE(waitUntil([&] { return _told.size() == 1; }, kPatienceMs));
    sleep("false");
    ASSERT_TRUE(waitUntil([&] { return _told.size() == 2; }, kPatienceMs));
    // Leaving power-saver for balanced has to arrive as the third line, "lowPower false".
    gdbus({ "call",
            "--system",
            "--dest",
            "net.hadess.PowerProfiles",
            "--object-path",
            "/net/hadess/PowerProfiles",
            "--method",
            "org.freedesktop.DBus.Properties.Set",
            "net.hadess.PowerProfiles",
            "ActiveProfile",
            "<'balanced'>" });
    ASSERT_TRUE(waitUntil([&] { return _told.size() == 3; }, kPatienceMs));
    EXPECT_EQ(_told,
              (QStringList { QStringLiteral("seen false"),
                             QStringLiteral("seen true"),
                             QStringLiteral("lowPower false") }));
}

TEST_F(PowerBus, WithoutTheServicesTheApplicationKeepsItsDefaults)
{
    // The bus runs but nobody owns the two service names; listen() still requires an answer to the
    // start question.
    PowerWatch watch(_messenger);
    listen(_messenger);
    EXPECT_FALSE(_startAnswer);
    bool settled = false;
    // Silence cannot be waited for, so half a second passes before the list is checked to be
    // empty.
    QTimer::singleShot(500, [&] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return settled; }, kPatienceMs));
    EXPECT_TRUE(_told.isEmpty());
}

} // namespace
