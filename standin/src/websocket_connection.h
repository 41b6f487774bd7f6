#pragma once
// The server's side of one WebSocket after its upgrade: client frames (masked, possibly in
// fragments) become text or binary messages of at most a set size; a longer one is skipped as it
// arrives and reported, so a peer cannot make the server hold it. Pings are answered, a close is
// returned, and what goes out can be held back by a latency with jitter while keeping its
// order. A peer that stops taking what is sent is dropped once more than kMaxUnsentBytes wait for
// it, so a client that never reads cannot make the server hold its answers without end.

#include "tcp_stream.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <df_core/clock.h>
#include <memory>

namespace df::standin {

class WebSocketConnection final : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxUnsentBytes = 1024 * 1024;

    // Takes over `stream`, whose 101 answer is already queued, and `ahead`, bytes the peer sent
    // after its request.
    WebSocketConnection(std::unique_ptr<TcpStream> stream,
                        QByteArray ahead,
                        qsizetype maxMessageBytes,
                        Clock &clock,
                        QObject *parent = nullptr);
    ~WebSocketConnection() override;

    // Reads what came ahead and starts reading; call once the signals are connected.
    void start();

    QHostAddress peer() const { return _stream->peer(); }
    bool closed() const { return _closed; }
    // Bytes sent or held back that the peer has not taken yet.
    qsizetype unsent() const { return _stream->pending() + _queuedBytes; }

    // Sends one text message, `delay` later than now but never before the one sent before it.
    void sendText(const QByteArray &text, Millis delay = Millis(0));
    // The same for a binary message.
    void sendBinary(const QByteArray &bytes, Millis delay = Millis(0));
    // A close frame with `code`, then the end of the connection.
    void closeWith(quint16 code);
    // Ends the connection at once, without a close frame (a socket that drops).
    void drop();

Q_SIGNALS:
    void textReceived(const QByteArray &text);
    void binaryReceived(const QByteArray &bytes);
    // A message over the size cap was skipped.
    void oversized();
    // The peer left more than kMaxUnsentBytes untaken; the connection ends right after.
    void backlogged(qsizetype unsent);
    // Emitted once, from the event loop, after the connection has ended for any reason.
    void ended();

private:
    enum class Step { header, payload };
    struct Outgoing
    {
        Millis due;
        QByteArray frame;
    };

    void onReadable();
    void takeFrames();
    void onFrame(quint8 opcode, bool final, const QByteArray &payload);
    void sendFrame(quint8 opcode, const QByteArray &payload);
    void queueMessage(quint8 opcode, const QByteArray &payload, Millis delay);
    void flushDue();
    // Drops the connection when the peer has left too much untaken; true when it did.
    bool dropWhenBacklogged();
    void finish();

    std::unique_ptr<TcpStream> _stream;
    Clock &_clock;
    qsizetype _maxMessageBytes;
    QByteArray _in;
    QByteArray _message;
    bool _inMessage = false;
    bool _binary = false; // the message in progress came as binary
    bool _skipping = false; // the message in progress is over the cap
    // The frame being read: its header once complete.
    quint8 _opcode = 0;
    bool _final = false;
    bool _masked = false;
    quint8 _mask[4] {};
    quint64 _length = 0;
    quint64 _taken = 0;
    QByteArray _control;
    Step _step = Step::header;
    std::deque<Outgoing> _queue;
    qsizetype _queuedBytes = 0;
    Millis _lastDue { 0 };
    std::unique_ptr<Timer> _sender;
    bool _closing = false;
    bool _closed = false;
};

// The "Sec-WebSocket-Accept" value for a client's key.
QByteArray websocketAccept(const QByteArray &key);

} // namespace df::standin
