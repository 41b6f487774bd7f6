#pragma once
// One accepted TCP connection, read only when its owner asks and written from a queue. Unlike
// QTcpSocket it keeps the two directions apart: a peer that has shut down its sending side can
// still be answered, and the answer can be followed by our own shutdown while the peer's last
// bytes are read and dropped. Nothing is read ahead into memory the owner did not ask for.
// POSIX sockets: the stand-in runs where the developer does, on Linux.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace df::standin {

class TcpStream : public QObject
{
    Q_OBJECT
public:
    // Takes over the descriptor.
    explicit TcpStream(qintptr descriptor, QObject *parent = nullptr);
    ~TcpStream() override;

    QHostAddress peer() const { return _peer; }
    qintptr descriptor() const { return _fd; }

    // While on, readable() says when bytes (or the end) may be read.
    void setReading(bool on);
    // Appends at most `maxBytes` of what has arrived to `into`; gives how many. The peer's end
    // of sending shows in atEnd().
    qsizetype read(QByteArray &into, qsizetype maxBytes);
    bool atEnd() const { return _atEnd; }

    // Queues bytes; they go out as the peer takes them. What goes out at once is not signalled:
    // the caller sees it in pending(). Failures in read() and write() show in broken().
    void write(const QByteArray &bytes);
    qsizetype pending() const { return _out.size() - _sent; }
    // Our side of sending ends once the queue is out.
    void shutdownWrite();
    bool broken() const { return _broken; }

Q_SIGNALS:
    void readable();
    // Queued bytes went out later; drained() follows when none are left.
    void progressed();
    void drained();
    // Sending failed later (reset by the peer, or another error); nothing more goes through.
    void failed();

private:
    void flush(bool notify);
    void fail();

    int _fd;
    QHostAddress _peer;
    std::unique_ptr<QSocketNotifier> _readNotifier;
    std::unique_ptr<QSocketNotifier> _writeNotifier;
    QByteArray _out;
    qsizetype _sent = 0;
    bool _atEnd = false;
    bool _broken = false;
    bool _shutdownWanted = false;
    bool _shutdownDone = false;
};

} // namespace df::standin
