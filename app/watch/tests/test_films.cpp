/*
 * Supplies the media that tests play: a film made by GStreamer in a temporary folder, copies of it
 * under other names, a file that is no film at all, and an address that takes connections but
 * never answers. The film is made once, in the constructor, and its path is set only when that
 * worked; `copy` relies on it, while `garbage` needs just the folder.
 */
#include "test_films.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <df_testkit/processes.h>

namespace df::testing {

TestFilms::TestFilms()
{
    if (!_dir.isValid())
        return;
    const QString path = _dir.filePath(QStringLiteral("film.webm"));
    const int frames = kSeconds * kFramesPerSecond;
    // Sound and picture end together: a buffer of 960 samples at 48000 a second lasts 20 ms, so 50
    // buffers make one second.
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
    // An exit code of 0 is not enough, since an empty file is no film either; `_film` then stays
    // empty.
    if (code == 0 && QFile(path).size() > 0)
        _film = path;
    else
        qWarning("the test film was not made: %s", qPrintable(output));
}

QString TestFilms::copy(const QString &name) const
{
    const QString target = _dir.filePath(name);
    // `QFile::copy` refuses to overwrite, so an earlier copy of that name has to go first.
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
        // The fixed seed gives the same bytes in every run.
        QRandomGenerator generator(24);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        file.write(bytes);
    }
    return path;
}

SilentServer::SilentServer()
{
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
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

} // namespace df::testing
