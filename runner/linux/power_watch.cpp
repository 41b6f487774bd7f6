/*
 * Follows sleep and the power-saver profile over the system bus and passes both on to the
 * application. The constructor sets up the channel, subscribes to the signals and then reads the
 * profile once. The first reading and later changes both end in setLowPower, which keeps the state
 * that the "lowPower" question is answered from.
 */
#include "power_watch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
// power-profiles-daemon under its older and its newer name.
const QString kProfiles[] = { QStringLiteral("net.hadess.PowerProfiles"),
                              QStringLiteral("org.freedesktop.UPower.PowerProfiles") };
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Turns a service name into its object path: net.hadess.PowerProfiles becomes
// /net/hadess/PowerProfiles. It works on a copy because replace changes the string in place.
QString profilesPathOf(const QString &service)
{
    return QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
}

} // namespace

PowerWatch::PowerWatch(df::engine::BinaryMessenger &messenger, QObject *parent)
    : QObject(parent)
    , _channel(messenger, "dovelfennet/power")
{
    // Installed before the bus is tried, so the question is answered even when the constructor
    // returns early.
    _channel.setMethodCallHandler([this](const df::engine::MethodCall &call,
                                         std::unique_ptr<df::engine::MethodResult> result) {
        if (call.method == "lowPower")
            result->success(df::engine::EncodableValue(_lowPower));
        else
            result->notImplemented();
    });

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLogin,
                kLoginPath,
                kLoginManager,
                QStringLiteral("PrepareForSleep"),
                this,
                SLOT(onPrepareForSleep(bool)));
    // The first name found registered wins. With neither, the profile is not followed and only the
    // sleep signal remains.
    for (const QString &service : kProfiles) {
        const QDBusReply<bool> present = bus.interface()->isServiceRegistered(service);
        if (present.isValid() && present.value()) {
            _profilesService = service;
            break;
        }
    }
    if (_profilesService.isEmpty())
        return;
    bus.connect(_profilesService,
                profilesPathOf(_profilesService),
                kProperties,
                QStringLiteral("PropertiesChanged"),
                this,
                SLOT(onProfileProperties(QString, QVariantMap, QStringList)));
    // Read after subscribing, so a change that falls between the two steps still arrives as a
    // signal.
    readProfile();
}

PowerWatch::~PowerWatch()
{
    // The handler captures this, so it is taken off the channel before the members go.
    _channel.setMethodCallHandler({});
}

void PowerWatch::onPrepareForSleep(bool sleeping)
{
    // Before sleep nobody sees the characters; after waking they are seen again.
    _channel.invokeMethod("seen", df::engine::EncodableValue(!sleeping));
}

void PowerWatch::onProfileProperties(const QString &,
                                     const QVariantMap &changed,
                                     const QStringList &)
{
    // The signal lists only the properties that changed; without ActiveProfile among them the
    // state stays as it is.
    const auto it = changed.constFind(QStringLiteral("ActiveProfile"));
    if (it != changed.cend())
        setLowPower(it->toString() == QLatin1String("power-saver"));
}

void PowerWatch::readProfile()
{
    QDBusInterface properties(_profilesService,
                              profilesPathOf(_profilesService),
                              kProperties,
                              QDBusConnection::systemBus());
    // This call blocks until the service answers. Get wraps its value in a variant, hence the two
    // steps to unpack it, and a failed reply leaves the state untouched.
    const QDBusReply<QDBusVariant> profile
        = properties.call(QStringLiteral("Get"), _profilesService, QStringLiteral("ActiveProfile"));
    if (profile.isValid())
        setLowPower(profile.value().variant().toString() == QLatin1String("power-saver"));
}

void PowerWatch::setLowPower(bool lowPower)
{
    // Only changes are sent: a first reading of "balanced" matches the initial false and sends
    // nothing.
    if (lowPower == _lowPower)
        return;
    _lowPower = lowPower;
    _channel.invokeMethod("lowPower", df::engine::EncodableValue(lowPower));
}
