#include "alert_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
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
    waitUntil(
        [&] {
            printed += _daemon->readAllStandardOutput();
            return printed.contains('\n') || _daemon->state() != QProcess::Running;
        },
        kPatienceMs);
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
    _names << name;
    return QDBusConnection::connectToBus(_address, name);
}

bool TestNotifications::serve(QDBusConnection bus)
{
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

NullSinkAudio::NullSinkAudio()
{
    const QString runtime = _dir.filePath(QStringLiteral("run"));
    const QString socket = _dir.filePath(QStringLiteral("native"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), _dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), _dir.filePath(QStringLiteral("state")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    _server = std::make_unique<QProcess>();
    _server->setProcessEnvironment(environment);
    _server->setProcessChannelMode(QProcess::MergedChannels);
    // No default script: the null sink is the only output, and nothing suspends it.
    _server->start(
        QStringLiteral("pulseaudio"),
        { QStringLiteral("-n"),
          QStringLiteral("--daemonize=no"),
          QStringLiteral("--exit-idle-time=-1"),
          QStringLiteral("--use-pid-file=no"),
          QStringLiteral("--disable-shm=yes"),
          QStringLiteral("--log-target=stderr"),
          QStringLiteral("-L"),
          QStringLiteral("module-null-sink sink_name=tests"),
          QStringLiteral("-L"),
          QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket });
    if (!_server->waitForStarted(kPatienceMs)) {
        _problem = QStringLiteral("pulseaudio did not start: ") + _server->errorString();
        _server.reset();
        return;
    }
    const QString server = QStringLiteral("unix:") + socket;
    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), server);
    const bool answers = waitUntil(
        [&] {
            if (_server->state() != QProcess::Running)
                return true;
            return QFileInfo::exists(socket)
                && runTool(client, "pactl", { QStringLiteral("info") }, 10000).first == 0;
        },
        kPatienceMs);
    if (!answers || _server->state() != QProcess::Running) {
        _problem = QStringLiteral("pulseaudio did not answer: ")
            + QString::fromUtf8(_server->readAll()).trimmed();
        stopProcess(_server);
        return;
    }
    qputenv("PULSE_SERVER", server.toUtf8());
}

NullSinkAudio::~NullSinkAudio()
{
    stopProcess(_recorder);
    stopProcess(_server);
}

bool NullSinkAudio::startRecording()
{
    stopProcess(_recorder);
    _recording.clear();
    _recorder = std::make_unique<QProcess>();
    _recorder->start(QStringLiteral("parec"),
                     { QStringLiteral("--device=tests.monitor"),
                       QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"),
                       QStringLiteral("--channels=1"),
                       QStringLiteral("--latency-msec=20") });
    if (!_recorder->waitForStarted(kPatienceMs))
        return false;
    // Running once the first samples (silence) come in.
    return waitUntil([&] { return _recorder->bytesAvailable() > 0; }, kPatienceMs);
}

QList<qint16> NullSinkAudio::recorded() const
{
    if (!_recorder)
        return {};
    _recording += _recorder->readAllStandardOutput();
    const QByteArray &bytes = _recording;
    QList<qint16> samples;
    samples.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        samples << qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
    return samples;
}

int loudest(const QList<qint16> &samples)
{
    int most = 0;
    for (const qint16 sample : samples)
        most = std::max(most, std::abs(int(sample)));
    return most;
}

} // namespace df::testing
