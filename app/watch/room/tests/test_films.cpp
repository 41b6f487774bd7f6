/*
 * Makes a short film by running a GStreamer pipeline into a temporary folder, and provides damaged
 * input and two loopback HTTP servers for loading it badly. The film exists only if the tool
 * succeeded, so a test checks that before using it. Both servers work through Qt signals, so they
 * accept and answer only while the test's event loop runs.
 */
#include "test_films.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <df_testkit/processes.h>

namespace df::testing {

TestFilms::TestFilms()
{
    if (!_dir.isValid())
        return;
    const QString path = _dir.filePath(QStringLiteral("film.webm"));
    const int frames = kSeconds * kFramesPerSecond;
    // Two branches meet in the muxer named mux. Both must last equally long: 250 pictures at 25 a
    // second are 10 s, and 500 sound buffers of 960 samples at 48000 Hz (20 ms each, 50 a second)
    // are 10 s too.
    const QString pipeline
        = QStringLiteral("videotestsrc num-buffers=%1 pattern=smpte horizontal-speed=4 "
                         "! video/x-raw,width=640,height=360,framerate=%2/1 "
                         "! vp8enc deadline=1 target-bitrate=800000 keyframe-max-dist=%3 "
                         "! webmmux name=mux ! filesink location=%4 "
                         "audiotestsrc num-buffers=%5 samplesperbuffer=960 "
                         "! audio/x-raw,rate=48000 ! audioconvert ! opusenc ! mux.")
              .arg(frames)
              .arg(kFramesPerSecond)
              .arg(kKeyFrameGap)
              .arg(path)
              .arg(kSeconds * 50);
    const auto [code, output]
        = runTool(QProcessEnvironment::systemEnvironment(),
                  "gst-launch-1.0",
                  QStringList { QStringLiteral("-q") } + pipeline.split(QLatin1Char(' ')));
    if (code == 0 && QFile(path).size() > 0)
        _film = path;
    else
        qWarning("the test film was not made: %s", qPrintable(output));
}

QString TestFilms::copy(const QString &name) const
{
    const QString target = _dir.filePath(name);
    // QFile::copy refuses to overwrite, so an earlier copy of the same name has to go first.
    QFile::remove(target);
    QFile::copy(_film, target);
    return target;
}

QString TestFilms::garbage() const
{
    const QString path = _dir.filePath(QStringLiteral("garbage.webm"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run.
        QRandomGenerator generator(24);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        file.write(bytes);
    }
    return path;
}

SilentServer::SilentServer()
{
    // Port 0 lets the system pick a free one, which address() then reads back.
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            _held.push_back(socket);
        }
    });
}

QString SilentServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/film.webm").arg(_server.serverPort());
}

FilmServer::FilmServer(const QString &film, double heldFrom)
{
    QFile file(film);
    if (file.open(QIODevice::ReadOnly))
        _film = file.readAll();
    _heldFrom = qint64(double(_film.size()) * heldFrom);
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            _open.emplace_back(socket);
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    });
}

QString FilmServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/film.webm").arg(_server.serverPort());
}

void FilmServer::answer(QTcpSocket *socket)
{
    // Peeking leaves a partial request in the buffer, so the next readyRead sees it whole from its
    // start.
    const QByteArray seen = socket->peek(64 * 1024);
    if (!seen.contains("\r\n\r\n"))
        return;
    socket->readAll();
    qint64 from = 0;
    const qsizetype range = seen.indexOf("Range: bytes=");
    // Takes the digits between the 13-character prefix and the dash: "Range: bytes=5000-" gives
    // 5000. A requested end is ignored.
    if (range >= 0)
        from = seen.mid(range + 13, seen.indexOf('-', range + 13) - range - 13).toLongLong();
    const qint64 size = _film.size();
    from = std::clamp<qint64>(from, 0, size);
    QByteArray head = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: video/webm\r\nAccept-Ranges: bytes\r\n";
    head += "Content-Length: " + QByteArray::number(size - from) + "\r\n";
    if (from > 0) {
        head += "Content-Range: bytes " + QByteArray::number(from) + "-"
            + QByteArray::number(size - 1) + "/" + QByteArray::number(size) + "\r\n";
    }
    socket->write(head + "\r\n");
    // With 1000 bytes held from 300, a request from 0 gets 300 bytes under a Content-Length of
    // 1000, so the client keeps waiting; one from 900 gets the last 100.
    const qint64 until = from < _heldFrom ? _heldFrom : size;
    socket->write(_film.mid(from, until - from));
}

void FilmServer::breakDown()
{
    // Closing only stops listening; accepted sockets live on and are aborted one by one. The
    // QPointer is null for a socket already deleted.
    _server.close();
    for (const QPointer<QTcpSocket> &socket : _open) {
        if (socket)
            socket->abort();
    }
}

} // namespace df::testing
