/*
 * Runs a D-Bus daemon in a temporary directory and answers on it as the notification service,
 * keeping each call in memory. The bus is ready or has failed once its constructor returns: it
 * writes the configuration, starts the daemon and reads the address that the daemon prints. A
 * failure leaves the address empty and the reason in the problem text, so callers look at the
 * address before they connect. The destructor closes the connections by name before it kills the
 * daemon.
 */
#include "alert_services.h"

#include <QFile>
#include <df_testkit/processes.h>

namespace df::testing {
namespace {

// Anyone on this bus may own any name and talk to anyone: it serves one test.
const char *const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(kPatienceMs);
    process.reset();
}

} // namespace

PrivateBus::PrivateBus()
{
    QFile config(_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        _problem = QStringLiteral("could not write the bus configuration");
        return;
    }
    config.write(QString::fromLatin1(kBusConfig).arg(_dir.path()).toUtf8());
    // Closed, and so flushed, before the daemon starts, because the daemon reads the file by its
    // path.
    config.close();
    _daemon = std::make_unique<QProcess>();
    _daemon->start(QStringLiteral("dbus-daemon"),
                   { QStringLiteral("--config-file=") + config.fileName(),
                     QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1") });
    if (!_daemon->waitForStarted(kPatienceMs)) {
        _problem = QStringLiteral("dbus-daemon did not start: ") + _daemon->errorString();
        _daemon.reset();
        return;
    }
    QByteArray printed;
    // The address may come in pieces, so output is collected up to a newline. A daemon that exits
    // early ends the wait too, instead of using up the whole patience.
    waitUntil(
        [&] {
            printed += _daemon->readAllStandardOutput();
            return printed.contains('\n') || _daemon->state() != QProcess::Running;
        },
        kPatienceMs);
    // Without a newline indexOf() gives -1 and left() of that is empty, so a half-printed address
    // counts as none.
    _address = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
    if (_address.isEmpty())
        _problem = QStringLiteral("dbus-daemon printed no address");
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : _names)
        QDBusConnection::disconnectFromBus(name);
    stopProcess(_daemon);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Qt keeps connections by name for the whole process: a name that is still open gives back the
    // same connection, and closing it twice does no harm.
    _names << name;
    return QDBusConnection::connectToBus(_address, name);
}

bool TestNotifications::serve(QDBusConnection bus)
{
    // The object is exported before the name is taken, so whoever sees the name finds the object
    // behind it.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                              this,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

QStringList TestNotifications::GetCapabilities()
{
    ++capabilityQuestions;
    return _capabilities;
}

uint TestNotifications::Notify(const QString &appName,
                               uint replacesId,
                               const QString &,
                               const QString &summary,
                               const QString &body,
                               const QStringList &,
                               const QVariantMap &,
                               int)
{
    shown.append({ appName, replacesId, summary, body });
    return ++_lastId;
}

} // namespace df::testing
