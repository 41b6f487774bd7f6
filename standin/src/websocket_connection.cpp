/*
 * Turns the bytes of one upgraded TCP connection into whole WebSocket messages, and messages to
 * send into frames. Incoming bytes gather in _in, and takeFrames consumes them in two steps,
 * header then payload, handing each complete frame to onFrame. Outgoing messages wait in _queue
 * until flushDue writes the ones that are due, while pongs and close frames go straight to the
 * stream. The ways a connection can end meet in finish, which sets _closed once; reading and
 * queueing stop at that flag.
 */
#include "websocket_connection.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>

namespace df::standin {

namespace {

constexpr qsizetype kReadStep = 64 * 1024;

// Bit 0x8 marks the control opcodes, and takeFrames sorts frames by that bit alone: 0x9 & 0x8 is
// non-zero for a ping, 0x2 & 0x8 is zero for binary data.
enum Opcode : quint8 {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

constexpr quint16 kProtocolError = 1002;

// Codes a close frame may carry: 1005 and 1006 only report what happened at an end and never
// travel, and the rest below 3000 are unassigned or reserved.
bool mayTravel(quint16 code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014)
        || (code >= 3000 && code <= 4999);
}

} // namespace

// The key goes into the hash as the text it was sent as, not base64-decoded, and the raw 20-byte
// digest becomes 28 base64 characters.
QByteArray websocketAccept(const QByteArray &key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

WebSocketConnection::WebSocketConnection(std::unique_ptr<TcpStream> stream,
                                         QByteArray ahead,
                                         qsizetype maxMessageBytes,
                                         Clock &clock,
                                         QObject *parent)
    : QObject(parent)
    , _stream(std::move(stream))
    , _clock(clock)
    , _maxMessageBytes(maxMessageBytes)
    , _in(std::move(ahead))
    , _sender(clock.createTimer())
{
    // The unique_ptr owns the stream, so no QObject parent may delete it as well.
    _stream->setParent(nullptr);
    connect(_stream.get(), &TcpStream::readable, this, [this] { onReadable(); });
    connect(_stream.get(), &TcpStream::failed, this, [this] { finish(); });
    connect(_sender.get(), &Timer::timeout, this, [this] { flushDue(); });
}

WebSocketConnection::~WebSocketConnection() = default;

void WebSocketConnection::start()
{
    _stream->setReading(true);
    takeFrames();
}

void WebSocketConnection::onReadable()
{
    if (_closed)
        return;
    _stream->read(_in, kReadStep);
    if (_stream->broken()) {
        finish();
        return;
    }
    // Frames that came in before the peer's end are still delivered; one cut off by it is lost.
    // takeFrames can close the connection itself, hence the second look at _closed.
    takeFrames();
    if (!_closed && _stream->atEnd())
        finish();
}

void WebSocketConnection::takeFrames()
{
    while (!_closed) {
        if (_step == Step::header) {
            if (_in.size() < 2)
                return;
            const auto *bytes = reinterpret_cast<const uchar *>(_in.constData());
            // Nothing is consumed until the whole header is in, so a partial one is parsed again
            // from its start. A masked frame with a 16-bit length needs 2 + 2 + 4 = 8 bytes.
            qsizetype need = 2;
            quint64 length = bytes[1] & 0x7F;
            if (length == 126)
                need += 2;
            else if (length == 127)
                need += 8;
            need += (bytes[1] & 0x80) ? 4 : 0;
            if (_in.size() < need)
                return;
            _final = (bytes[0] & 0x80) != 0;
            _opcode = bytes[0] & 0x0F;
            _masked = (bytes[1] & 0x80) != 0;
            qsizetype at = 2;
            if (length == 126) {
                length = qFromBigEndian<quint16>(bytes + 2);
                at += 2;
            } else if (length == 127) {
                length = qFromBigEndian<quint64>(bytes + 2);
                at += 8;
            }
            const bool control = (_opcode & 0x8) != 0;
            const bool known = _opcode == kContinuation || _opcode == kText || _opcode == kBinary
                || _opcode == kClose || _opcode == kPing || _opcode == kPong;
            // Clients must mask; reserved bits and unknown opcodes are errors, and a control
            // frame is short and whole.
            if (!_masked || (bytes[0] & 0x70) != 0 || !known || (length >> 63) != 0
                || (control && (length > 125 || !_final))
                || (_opcode == kContinuation && !_inMessage)
                || ((_opcode == kText || _opcode == kBinary) && _inMessage)) {
                closeWith(kProtocolError);
                return;
            }
            // The mask check above means `need` counted these four bytes. They are copied before
            // remove, which changes the buffer `bytes` points into.
            std::copy(bytes + at, bytes + at + 4, _mask);
            _in.remove(0, at + 4);
            _length = length;
            _taken = 0;
            _control.clear();
            if (!control) {
                if (!_inMessage) {
                    _inMessage = true;
                    _binary = _opcode == kBinary;
                    _skipping = false;
                    _message.clear();
                }
                // Decided from the header, before the payload arrives, and counting earlier
                // fragments: with a cap of 100, pieces of 60 and 50 bytes turn to skipping at the
                // second header. The top length bit was refused above, so the sum cannot wrap.
                if (!_skipping && quint64(_message.size()) + length > quint64(_maxMessageBytes)) {
                    _skipping = true;
                    _message.clear();
                }
            }
            _step = Step::payload;
        }
        const quint64 left = _length - _taken;
        const qsizetype take = qsizetype(std::min<quint64>(left, quint64(_in.size())));
        const bool control = (_opcode & 0x8) != 0;
        if (!(_skipping && !control)) {
            QByteArray &into = control ? _control : _message;
            const qsizetype start = into.size();
            into.append(_in.constData(), take);
            // The mask position counts from the frame's start, not from this chunk: after 5 bytes
            // taken, the next one uses _mask[1].
            for (qsizetype i = 0; i < take; ++i)
                into[start + i] = char(into[start + i] ^ _mask[(_taken + quint64(i)) % 4]);
        }
        _in.remove(0, take);
        _taken += quint64(take);
        // An empty payload passes at once, so a ping of length 0 is answered without waiting for
        // more bytes.
        if (_taken < _length)
            return;
        _step = Step::header;
        onFrame(_opcode, _final, control ? _control : QByteArray());
    }
}

void WebSocketConnection::onFrame(quint8 opcode, bool final, const QByteArray &payload)
{
    switch (opcode) {
    case kPing:
        sendFrame(kPong, payload);
        return;
    case kPong:
        return;
    case kClose: {
        // The peer's code goes back, as the protocol asks; a code that may not travel, or a
        // lone byte where a code belongs, is the peer's error.
        const quint16 code = payload.size() >= 2
            ? qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(payload.constData()))
            : quint16(1000);
        closeWith(payload.size() == 1 || !mayTravel(code) ? kProtocolError : code);
        return;
    }
    default:
        break;
    }
    if (!final)
        return;
    _inMessage = false;
    if (_skipping) {
        _skipping = false;
        Q_EMIT oversized();
        return;
    }
    const QByteArray message = std::exchange(_message, {});
    // The type was noted at the first frame, because a closing fragment carries only the
    // continuation opcode.
    if (_binary)
        Q_EMIT binaryReceived(message);
    else
        Q_EMIT textReceived(message);
}

void WebSocketConnection::sendText(const QByteArray &text, Millis delay)
{
    queueMessage(kText, text, delay);
}

void WebSocketConnection::sendBinary(const QByteArray &bytes, Millis delay)
{
    queueMessage(kBinary, bytes, delay);
}

void WebSocketConnection::queueMessage(quint8 opcode, const QByteArray &payload, Millis delay)
{
    if (_closed || _closing)
        return;
    const Millis now = _clock.elapsed();
    // Due times never go backwards, which keeps the order and lets flushDue look at the front
    // alone: a message sent at 100 with delay 50 is due at 150, and one sent at 110 with delay 10
    // is raised from 120 to 150.
    const Millis due = std::max(now + delay, _lastDue);
    _lastDue = due;
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const qsizetype size = payload.size();
    if (size < 126) {
        frame.append(char(size));
    } else if (size <= 0xFFFF) {
        frame.append(char(126));
        frame.append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(size) >> shift) & 0xFF));
    }
    frame.append(payload);
    _queuedBytes += frame.size();
    _queue.push_back({ due, std::move(frame) });
    // The new frame counts against the limit before anything is written, so a single frame larger
    // than kMaxUnsentBytes ends the connection even when nothing else waits.
    if (!dropWhenBacklogged())
        flushDue();
}

// Writes a control frame past the queue, so a pong can overtake messages still held back. The
// length must fit seven bits: a pong repeats a ping that takeFrames limited to 125 bytes, and a
// close carries two.
void WebSocketConnection::sendFrame(quint8 opcode, const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    frame.append(char(payload.size()));
    frame.append(payload);
    _stream->write(frame);
    dropWhenBacklogged();
}

void WebSocketConnection::flushDue()
{
    if (_closed)
        return;
    const Millis now = _clock.elapsed();
    while (!_queue.empty() && _queue.front().due <= now) {
        _queuedBytes -= _queue.front().frame.size();
        _stream->write(_queue.front().frame);
        _queue.pop_front();
    }
    if (_stream->broken()) {
        finish();
        return;
    }
    if (dropWhenBacklogged())
        return;
    if (!_queue.empty())
        _sender->start(std::max(Millis(1), _queue.front().due - now));
}

bool WebSocketConnection::dropWhenBacklogged()
{
    if (_closed || unsent() <= kMaxUnsentBytes)
        return false;
    // A close frame would wait behind what the peer does not read: the connection just ends.
    Q_EMIT backlogged(unsent());
    finish();
    return true;
}

void WebSocketConnection::closeWith(quint16 code)
{
    if (_closed || _closing)
        return;
    // Set before sending, because the close frame can itself trip the backlog limit; a slot on
    // that signal that sends or closes again then returns at once.
    _closing = true;
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF));
    sendFrame(kClose, payload);
    _stream->shutdownWrite();
    finish();
}

void WebSocketConnection::drop()
{
    finish();
}

void WebSocketConnection::finish()
{
    if (_closed)
        return;
    _closed = true;
    _sender->stop();
    // Messages still held back by a delay are discarded, also after an orderly close. The byte
    // count is reset with them so that unsent() stays true.
    _queue.clear();
    _queuedBytes = 0;
    _stream->setReading(false);
    // From the event loop: the end may come from a send inside the owner's loop over its sockets.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
}

} // namespace df::standin
