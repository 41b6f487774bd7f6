/*
 * Moves bytes over one non-blocking socket, with Qt notifiers telling when it can be read or
 * written. Reading happens only on the owner's call, while write() tries to send at once and
 * leaves the rest to the write notifier, which runs flush() again. An error in either direction
 * marks the stream broken and stops both notifiers.
 */
#include "tcp_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace df::standin {

namespace {

// Sent bytes are dropped from the queue's front in steps this large, not on every write.
constexpr qsizetype kCompactAfter = 256 * 1024;

// A peer that is already gone gives a null address.
QHostAddress peerOf(int fd)
{
    sockaddr_storage address {};
    socklen_t size = sizeof(address);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

TcpStream::TcpStream(qintptr descriptor, QObject *parent)
    : QObject(parent)
    , _fd(static_cast<int>(descriptor))
    , _peer(peerOf(_fd))
{
    ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NONBLOCK);
    _readNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    _readNotifier->setEnabled(false);
    connect(_readNotifier.get(), &QSocketNotifier::activated, this, &TcpStream::readable);
    _writeNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    // A socket is writable most of the time, so this notifier is on only while bytes are queued;
    // otherwise it would fire without pause.
    _writeNotifier->setEnabled(false);
    connect(_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { flush(true); });
}

TcpStream::~TcpStream()
{
    // The notifiers go before the descriptor they watch is closed.
    _readNotifier.reset();
    _writeNotifier.reset();
    ::close(_fd);
}

void TcpStream::setReading(bool on)
{
    _readNotifier->setEnabled(on && !_atEnd && !_broken);
}

qsizetype TcpStream::read(QByteArray &into, qsizetype maxBytes)
{
    if (_atEnd || _broken || maxBytes <= 0)
        return 0;
    const qsizetype start = into.size();
    into.resize(start + maxBytes);
    const ssize_t got = ::recv(_fd, into.data() + start, size_t(maxBytes), 0);
    // A failed recv() gives -1, which max() turns into 0, so the buffer returns to its old length.
    into.resize(start + std::max<qsizetype>(got, 0));
    if (got > 0)
        return got;
    if (got == 0) {
        _atEnd = true;
        // A socket at its end stays readable, so the notifier would keep firing.
        _readNotifier->setEnabled(false);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        fail();
    }
    return 0;
}

void TcpStream::write(const QByteArray &bytes)
{
    if (_broken || _shutdownWanted)
        return;
    _out += bytes;
    flush(false);
}

void TcpStream::shutdownWrite()
{
    _shutdownWanted = true;
    flush(false);
}

void TcpStream::flush(bool notify)
{
    if (_broken)
        return;
    bool moved = false;
    while (_sent < _out.size()) {
        // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that could end
        // the process.
        const ssize_t put
            = ::send(_fd, _out.constData() + _sent, size_t(_out.size() - _sent), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail();
            if (notify)
                Q_EMIT failed();
            return;
        }
        _sent += put;
        moved = true;
    }
    if (_sent == _out.size()) {
        _out.clear();
        _sent = 0;
    } else if (_sent >= kCompactAfter) {
        _out.remove(0, _sent);
        _sent = 0;
    }
    _writeNotifier->setEnabled(pending() > 0);
    if (pending() == 0 && _shutdownWanted && !_shutdownDone) {
        _shutdownDone = true;
        ::shutdown(_fd, SHUT_WR);
    }
    if (notify && moved)
        Q_EMIT progressed();
    // pending() is asked again because a slot on progressed() may have queued more.
    if (notify && moved && pending() == 0)
        Q_EMIT drained();
}

void TcpStream::fail()
{
    _broken = true;
    _readNotifier->setEnabled(false);
    _writeNotifier->setEnabled(false);
}

} // namespace df::standin
