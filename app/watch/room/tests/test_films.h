#pragma once
// Films and servers for the in-app player's tests, made at test time: a WebM from GStreamer's test
// sources, a file of garbage, and a loopback server that takes requests and never answers.

#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace df::testing {

class TestFilms
{
public:
    static constexpr int kSeconds = 10;
    static constexpr int kFramesPerSecond = 25;
    // A key frame only every this many frames, so that a seek to the nearest key frame would
    // land far from where it was asked to.
    static constexpr int kKeyFrameGap = 125;

    TestFilms();
    bool isValid() const { return !_film.isEmpty(); }
    // 10 s of moving colour bars and a tone, VP8 and Opus in WebM.
    const QString &film() const { return _film; }
    // A copy of the film to spoil while it plays.
    QString copy(const QString &name) const;
    QString garbage() const;
    QString missing() const { return _dir.filePath(QStringLiteral("missing.webm")); }
    QString path(const QString &name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
    QString _film;
};

// Accepts connections and reads what comes, but never sends a byte.
class SilentServer
{
public:
    SilentServer();
    QString address() const;
    int connections() const { return int(_held.size()); }

private:
    QTcpServer _server;
    std::vector<QTcpSocket *> _held;
};

// Serves a film over HTTP, but only its first part for a start: what lies beyond `heldFrom`
// comes only to a request that starts there (the film's index at its end). breakDown() drops
// every connection and stops listening, so the rest never comes.
class FilmServer
{
public:
    explicit FilmServer(const QString &film, double heldFrom = 0.3);
    QString address() const;
    void breakDown();

private:
    void answer(QTcpSocket *socket);

    QTcpServer _server;
    QByteArray _film;
    qint64 _heldFrom = 0;
    std::vector<QPointer<QTcpSocket>> _open;
};

} // namespace df::testing
