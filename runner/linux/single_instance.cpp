/*
 * Keeps a second copy of the program from running beside the first and lets it wake the first
 * instead. claim() has to succeed before listen(), which deletes an existing socket file on the
 * strength of the lock. A start that is refused calls wakeFirst(), whose line arrives in the first
 * one's readWake() and is emitted as wakeRequested.
 */
#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr char kWakeLine[] = "open\n";
} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , _folder(std::move(folder))
{
    if (_folder.isEmpty())
        _folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance()
{
    if (_lockFd >= 0)
        ::close(_lockFd);
}

QString SingleInstance::lockPath() const
{
    return QDir(_folder).filePath(QStringLiteral("DovelFennet.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(_folder).filePath(QStringLiteral("DovelFennet.socket"));
}

bool SingleInstance::claim()
{
    QDir().mkpath(_folder);
    const QByteArray path = QFile::encodeName(lockPath());
    // The lock lasts as long as any copy of this descriptor is open. O_CLOEXEC keeps it out of
    // programs started from here, which could otherwise hold the lock after this process has
    // ended.
    _lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_lockFd < 0)
        return true; // no lock possible: better a second copy than no program at all
    // LOCK_NB makes a second start fail at once instead of waiting for the first to end.
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(_lockFd);
        _lockFd = -1;
        return false;
    }
    return true;
}

void SingleInstance::listen()
{
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    QLocalServer::removeServer(socketPath());
    if (!_server->listen(socketPath()))
        return;
    connect(_server.get(), &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readWake(socket); });
        }
    });
}

void SingleInstance::readWake(QLocalSocket *socket)
{
    // Each caller may send at most one line; anything else is ignored.
    if (!socket->canReadLine()) {
        // Up to 64 bytes without a newline may wait for the rest; more than that ends the
        // connection.
        if (socket->bytesAvailable() > 64)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(64);
    socket->disconnectFromServer();
    if (line == kWakeLine)
        Q_EMIT wakeRequested();
}

bool SingleInstance::wakeFirst(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // The waitFor calls do their work without an event loop, which a second start does not have.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kWakeLine);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    // The socket may already be closed here; only one still closing is waited for.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}
