/*
 * Runs a private PulseAudio daemon in a temporary folder and drives its clients, parec to record
 * and gst-launch to play a tone, as child processes. The constructor does the whole start-up and
 * sets the address only once every step has worked; recording and playing refuse to run while it
 * is empty. The recorder reads the monitor of the sink the tone is played into, so a tone shows up
 * in recorded().
 */
#include "df_testkit/sound_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <df_testkit/processes.h>

namespace df::testing {
namespace {

// Ends a child at once and empties its pointer, so a second call, or one for a child never
// started, does nothing.
void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(kPatienceMs);
    process.reset();
}

QProcessEnvironment clientOf(const QString &address)
{
    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), address);
    return client;
}

} // namespace

SoundServer::SoundServer()
    : SoundServer(Options {})
{ }

SoundServer::SoundServer(Options options)
    : _options(std::move(options))
{
    const QString runtime = _dir.filePath(QStringLiteral("run"));
    const QString socket = _dir.filePath(QStringLiteral("native"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, runtime and state all lie in the temporary folder, so the daemon neither reads nor
    // changes the user's own sound settings.
    environment.insert(QStringLiteral("HOME"), _dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), _dir.filePath(QStringLiteral("state")));
    // An inherited value may name another server, for instance one that an earlier SoundServer put
    // into this process.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus: a second server on it would find the bus's name for PulseAudio taken
    // and end. A bus it cannot reach is passed over.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + _dir.filePath(QStringLiteral("no-bus")));
    _server = std::make_unique<QProcess>();
    _server->setProcessEnvironment(environment);
    // The daemon logs to standard error; merging the channels lets readAll() below put that log
    // into the problem text.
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
          QStringLiteral("module-null-sink sink_name=") + _options.sink,
          QStringLiteral("-L"),
          QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket });
    if (!_server->waitForStarted(kPatienceMs)) {
        _problem = QStringLiteral("pulseaudio did not start: ") + _server->errorString();
        _server.reset();
        return;
    }
    const QString address = QStringLiteral("unix:") + socket;
    const QProcessEnvironment client = clientOf(address);
    const bool answers = waitUntil(
        [&] {
            // A daemon that has died ends the wait at once instead of using up the whole limit.
            // The wait then reports true, which is why the state is checked again afterwards.
            if (_server->state() != QProcess::Running)
                return true;
            // The socket file is looked for first, so pactl is not started again and again before
            // there is anything to connect to.
            return QFileInfo::exists(socket)
                && runTool(client, "pactl", { QStringLiteral("info") }, 10000).first == 0;
        },
        kPatienceMs);
    if (!answers || _server->state() != QProcess::Running) {
        _problem = QStringLiteral("pulseaudio did not answer: ")
            + QString::fromUtf8(_server->readAll()).trimmed();
        stop(_server);
        return;
    }
    // Needs a server that already answers, hence its place after the wait. A refusal ends the
    // server, as a test relying on this microphone would hear nothing.
    if (_options.monitorIsMicrophone
        && runTool(
               client,
               "pactl",
               { QStringLiteral("set-default-source"), _options.sink + QStringLiteral(".monitor") })
                .first
            != 0) {
        _problem = QStringLiteral("pulseaudio took no default source");
        stop(_server);
        return;
    }
    // Set last: a filled address means that the server answered and took its options.
    _address = address;
    if (_options.forThisProcess)
        qputenv("PULSE_SERVER", _address.toUtf8());
}

SoundServer::~SoundServer()
{
    // Clients go before the server they are connected to. The temporary folder, a member, is
    // removed only after this body has run.
    stop(_tone);
    stop(_recorder);
    stop(_server);
}

bool SoundServer::startRecording()
{
    // The old recorder ends before the buffer is cleared, so none of its samples can get into the
    // new recording. The wait at the end only looks at how much has arrived, so those first
    // samples stay for recorded() to read.
    stop(_recorder);
    _recording.clear();
    if (_address.isEmpty())
        return false;
    _recorder = std::make_unique<QProcess>();
    _recorder->setProcessEnvironment(clientOf(_address));
    _recorder->start(QStringLiteral("parec"),
                     { QStringLiteral("--device=") + _options.sink + QStringLiteral(".monitor"),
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

QList<qint16> SoundServer::recorded() const
{
    if (!_recorder)
        return {};
    // Adds what has arrived since the last call and then decodes the whole buffer, so each call
    // returns the recording from its start, not just the new part.
    _recording += _recorder->readAllStandardOutput();
    const QByteArray &bytes = _recording;
    QList<qint16> samples;
    samples.reserve(bytes.size() / 2);
    // Low byte first: 0x34, 0x12 becomes 0x1234, which is 4660, and 0xFF, 0xFF becomes -1. The
    // quint8 casts stop a byte of 0x80 or more from spreading its sign into the high byte. An odd
    // last byte is left out until a later call brings its other half.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        samples << qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
    return samples;
}

bool SoundServer::playTone(int hz)
{
    // One tone at a time: a new call replaces the one playing.
    stop(_tone);
    if (_address.isEmpty())
        return false;
    _tone = std::make_unique<QProcess>();
    _tone->setProcessEnvironment(clientOf(_address));
    // Errors from the player go straight to the test's own error output.
    _tone->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _tone->start(QStringLiteral("gst-launch-1.0"),
                 { QStringLiteral("-q"),
                   QStringLiteral("audiotestsrc"),
                   QStringLiteral("is-live=true"),
                   QStringLiteral("volume=0.4"),
                   QStringLiteral("freq=%1").arg(hz),
                   QStringLiteral("!"),
                   QStringLiteral("pulsesink"),
                   QStringLiteral("device=") + _options.sink });
    // True says that the player was started, not that its tone has reached the sink yet.
    return _tone->waitForStarted(kPatienceMs);
}

void SoundServer::stopTone()
{
    stop(_tone);
}

int loudest(const QList<qint16> &samples)
{
    int most = 0;
    // Widened to int because the magnitude of -32768 does not fit in a qint16. An empty list gives
    // 0, the same as silence.
    for (const qint16 sample : samples)
        most = std::max(most, std::abs(int(sample)));
    return most;
}

} // namespace df::testing
