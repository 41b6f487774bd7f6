#pragma once
// A PulseAudio server of one test's own whose only output is a null sink, so that a test judges
// what a program plays as a person would hear it: recorded from the sink's monitor.

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace df::testing {

class SoundServer
{
public:
    struct Options
    {
        QString sink = QStringLiteral("tests");
        // The sink's monitor is the default source: a program's microphone hears what is played
        // into the sink, someone speaking included.
        bool monitorIsMicrophone = false;
        // PULSE_SERVER of this process points at it (set before the first sound is made);
        // otherwise only programs handed `address()` use it.
        bool forThisProcess = true;
    };

    SoundServer();
    explicit SoundServer(Options options);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Empty when the server runs; else why it could not start.
    QString problem() const { return _problem; }
    // What a program's PULSE_SERVER names to use it.
    QString address() const { return _address; }

    // Starts recording what the sink plays (16-bit mono, 44.1 kHz) and waits until the recorder
    // runs; what was recorded before is dropped.
    bool startRecording();
    // The samples recorded since.
    QList<qint16> recorded() const;

    // Plays a steady tone into the sink until stopped: someone speaking, for a program whose
    // microphone is the sink's monitor.
    bool playTone(int hz);
    void stopTone();

private:
    Options _options;
    QTemporaryDir _dir;
    QString _address;
    std::unique_ptr<QProcess> _server;
    std::unique_ptr<QProcess> _recorder;
    std::unique_ptr<QProcess> _tone;
    mutable QByteArray _recording; // read as it comes, so the recorder never blocks on a full pipe
    QString _problem;
};

// The loudest of `samples`, as a magnitude.
int loudest(const QList<qint16> &samples);

} // namespace df::testing
