#include "http_gate.h"

#include "http_wire.h"
#include "tcp_stream.h"

#include <QTcpServer>
#include <algorithm>
#include <unistd.h>

namespace df::standin {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kReadStep = 64 * 1024;
// After an answer that closes, what the peer still sends is read and dropped for a while, so
// that closing with unread bytes does not reset the connection before the answer is read. The
// bytes cover the rest of any body a client of ours sends past a cap (a picture over its
// megabyte); the time runs from the last bytes, so a slow peer on a loaded machine is still
// drained, within an overall bound.
constexpr Millis kLingerTime = 2s;
// An answer its peer has taken nothing of for this long may make room for a newcomer: a peer
// that asks and never reads would otherwise hold its place for the whole write timeout.
constexpr Millis kStalledWriter = 2s;
// A file answer goes out in pieces this large, each once the peer has taken the one before.
constexpr qint64 kFilePiece = 256 * 1024;
constexpr Millis kLongestLinger = 10s;
constexpr qsizetype kLingerBytes = 16 * 1024 * 1024;

class Listener final : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> onIncoming)
        : _onIncoming(std::move(onIncoming))
    { }

protected:
    void incomingConnection(qintptr descriptor) override { _onIncoming(descriptor); }

private:
    std::function<void(qintptr)> _onIncoming;
};

} // namespace

class HttpConnection final : public QObject
{
public:
    HttpConnection(HttpGate &gate, qintptr descriptor);

    QHostAddress peer() const { return _stream.peer(); }
    // Waiting for a request or the rest of one, none in hand, or writing an answer the peer
    // has stopped taking: such a connection may make room for a new one, the one quiet longest
    // first.
    bool mayMakeRoom(Millis now) const
    {
        return _state == State::head || _state == State::body
            || (_state == State::writing && now - _taken >= kStalledWriter);
    }
    Millis quietSince() const { return _state == State::writing ? _taken : _heard; }
    bool expired(Millis now) const { return _state != State::handling && now >= _deadline; }

    void start();
    void answer(quint64 serial, const Reply &reply, const Delivery &delivery);
    void drop(quint64 serial);
    void upgrade(quint64 serial, const QByteArray &switching, const Answer::Upgrade &take);
    void close();

private:
    enum class State { head, body, handling, writing, lingering };

    Millis now() const { return _gate._clock.elapsed(); }
    void onReadable();
    void process();
    bool takeHead();
    bool takeBody();
    void dispatch();
    void refuse(int status, const char *message);
    void refuse(const Reply &reply);
    void send(const QByteArray &bytes, bool closeAfter);
    void writeOut(const QByteArray &bytes);
    void afterWrite();
    void sendNextPiece();
    bool sendFile();

    HttpGate &_gate;
    TcpStream _stream;
    State _state = State::head;
    QByteArray _in;
    Request _request;
    RequestHead::Body _framing = RequestHead::Body::none;
    qint64 _length = 0;
    std::optional<ChunkedDecoder> _chunks;
    Reply _tooLarge;
    quint64 _serial = 0;
    bool _closeAfter = false;
    bool _headOnly = false;
    bool _processing = false;
    bool _closed = false;
    // The last bytes from the peer, or the start of the wait for its next request.
    Millis _heard {};
    // The last time the peer took any of an answer, or the answer began.
    Millis _taken {};
    Millis _deadline {};
    Millis _lingerEnd {};
    qsizetype _dropped = 0;
    // A file answer's source and what is left of it to send.
    std::shared_ptr<QFile> _file;
    qint64 _fileLeft = 0;
    // The rest of a body that goes out in pieces, and the timer that sends the next one.
    QByteArray _paced;
    Delivery _delivery;
    std::unique_ptr<Timer> _pacer;
};

void Answer::send(const Reply &reply, const Delivery &delivery) const
{
    if (auto *connection = static_cast<HttpConnection *>(_connection.data()))
        connection->answer(_serial, reply, delivery);
}

void Answer::drop() const
{
    if (auto *connection = static_cast<HttpConnection *>(_connection.data()))
        connection->drop(_serial);
}

void Answer::upgrade(const QByteArray &switching, const Upgrade &take) const
{
    if (auto *connection = static_cast<HttpConnection *>(_connection.data()))
        connection->upgrade(_serial, switching, take);
}

HttpConnection::HttpConnection(HttpGate &gate, qintptr descriptor)
    : QObject(&gate)
    , _gate(gate)
    , _stream(descriptor)
{
    connect(&_stream, &TcpStream::readable, this, [this] { onReadable(); });
    connect(&_stream, &TcpStream::progressed, this, [this] {
        _taken = now();
        _deadline = _taken + _gate._limits.writeTimeout;
    });
    connect(&_stream, &TcpStream::drained, this, [this] {
        if (_state == State::writing)
            afterWrite();
    });
    connect(&_stream, &TcpStream::failed, this, [this] { close(); });
}

void HttpConnection::start()
{
    _heard = now();
    _deadline = _heard + _gate._limits.headTimeout;
    _stream.setReading(true);
}

void HttpConnection::onReadable()
{
    if (_state == State::lingering) {
        QByteArray scratch;
        const qsizetype got = _stream.read(scratch, kReadStep);
        _dropped += got;
        if (_stream.atEnd() || _stream.broken() || _dropped > kLingerBytes)
            close();
        else if (got > 0)
            _deadline = std::min(now() + kLingerTime, _lingerEnd);
        return;
    }
    if (_state != State::head && _state != State::body)
        return;
    const bool fresh = _in.isEmpty();
    qsizetype step = kReadStep;
    if (_state == State::head)
        step = kMaxHeadBytes + 1 - _in.size();
    else if (_framing == RequestHead::Body::length)
        step = qsizetype(std::min<qint64>(kReadStep, _length - _request.body.size()));
    const qsizetype got = _stream.read(_in, std::max<qsizetype>(step, 1));
    if (_stream.broken()) {
        close();
        return;
    }
    if (got > 0)
        _heard = now();
    // A request must arrive in full within the head time of its first byte.
    if (_state == State::head && fresh && got > 0)
        _deadline = now() + _gate._limits.headTimeout;
    process();
}

void HttpConnection::process()
{
    if (_processing)
        return;
    _processing = true;
    while (!_closed) {
        if (_state == State::head && !takeHead())
            break;
        if (_state != State::body || !takeBody())
            break;
        dispatch();
        // An answer given at once leaves the connection waiting for the next request.
        if (_state != State::head)
            break;
    }
    _processing = false;
}

bool HttpConnection::takeHead()
{
    const qsizetype end = headEnd(_in);
    if (end < 0 || end > kMaxHeadBytes) {
        if (_in.size() > kMaxHeadBytes)
            refuse(431, "The request head is too large");
        else if (_stream.atEnd())
            close();
        return false;
    }
    WireError error;
    const std::optional<RequestHead> head = parseHead(QByteArrayView(_in).first(end), error);
    if (!head) {
        refuse(error.status, error.message);
        return false;
    }
    _in.remove(0, end);
    _request = head->request();
    _request.peer = peer().toString();
    _framing = head->body;
    _length = head->contentLength;
    _closeAfter = head->close;
    _headOnly = head->method == "HEAD";
    BodyLimit limit = _gate._bodyLimits(_request);
    _tooLarge = std::move(limit.tooLarge);
    if (_framing == RequestHead::Body::length && _length > limit.maxBytes) {
        refuse(_tooLarge);
        return false;
    }
    _chunks.reset();
    if (_framing == RequestHead::Body::chunked)
        _chunks.emplace(limit.maxBytes);
    if (head->expectContinue)
        _stream.write("HTTP/1.1 100 Continue\r\n\r\n"_ba);
    _state = State::body;
    return true;
}

bool HttpConnection::takeBody()
{
    if (_framing == RequestHead::Body::length) {
        const qsizetype take
            = qsizetype(std::min<qint64>(_length - _request.body.size(), _in.size()));
        _request.body.append(QByteArrayView(_in).first(take));
        _in.remove(0, take);
        if (_request.body.size() == _length)
            return true;
    } else if (_framing == RequestHead::Body::chunked) {
        const ChunkedDecoder::Step step = _chunks->feed(_in, _request.body);
        if (step == ChunkedDecoder::Step::done)
            return true;
        if (step == ChunkedDecoder::Step::failed) {
            if (_chunks->error().status == 413)
                refuse(_tooLarge);
            else
                refuse(_chunks->error().status, _chunks->error().message);
            return false;
        }
    } else {
        return true;
    }
    if (_stream.atEnd())
        close();
    return false;
}

void HttpConnection::dispatch()
{
    _state = State::handling;
    _stream.setReading(false);
    const Answer answer(this, ++_serial);
    _gate._handler(_request, answer);
}

void HttpConnection::answer(quint64 serial, const Reply &reply, const Delivery &delivery)
{
    if (_closed || serial != _serial || _state != State::handling)
        return;
    // A peer that has stopped sending can send no further request.
    bool closeAfter = _closeAfter || _stream.atEnd();
    if (reply.file && !_headOnly) {
        if (!delivery.plain()) {
            // A shaped delivery is for tests' small files: the body is read whole.
            Reply whole = reply;
            whole.body = reply.file->read(reply.fileBytes);
            whole.file.reset();
            answer(serial, whole, delivery);
            return;
        }
        _file = reply.file;
        _fileLeft = reply.fileBytes;
        send(replyHead(reply, closeAfter, true), closeAfter);
        return;
    }
    if (delivery.plain() || _headOnly) {
        send(replyBytes(reply, closeAfter, _headOnly), closeAfter);
        return;
    }
    // A cut body ends the connection: with a declared length the peer sees it broken off, without
    // one it sees the body end there.
    closeAfter = closeAfter || delivery.cutAfter.has_value();
    const bool declareLength = delivery.declareLength || !delivery.cutAfter;
    _delivery = delivery;
    _paced = reply.body;
    if (delivery.cutAfter)
        _paced.truncate(qsizetype(std::min<qint64>(*delivery.cutAfter, _paced.size())));
    QByteArray first = replyHead(reply, closeAfter, declareLength);
    const qsizetype firstPiece = delivery.chunkBytes > 0
        ? qsizetype(std::min<qint64>(delivery.chunkBytes, _paced.size()))
        : _paced.size();
    first.append(QByteArrayView(_paced).first(firstPiece));
    _paced.remove(0, firstPiece);
    send(first, closeAfter);
}

void HttpConnection::drop(quint64 serial)
{
    if (serial == _serial && _state == State::handling)
        close();
}

void HttpConnection::upgrade(quint64 serial,
                             const QByteArray &switching,
                             const Answer::Upgrade &take)
{
    if (_closed || serial != _serial || _state != State::handling)
        return;
    // The socket lives on in a stream of its own; this connection closes only its copy.
    const int descriptor = ::dup(int(_stream.descriptor()));
    if (descriptor < 0) {
        close();
        return;
    }
    auto stream = std::make_unique<TcpStream>(descriptor);
    stream->write(switching);
    QByteArray ahead = std::exchange(_in, {});
    close();
    take(std::move(stream), std::move(ahead));
}

void HttpConnection::refuse(int status, const char *message)
{
    refuse(messageReply(status, QString::fromLatin1(message)));
}

// Answers and closes without reading further; what the peer still sends is dropped.
void HttpConnection::refuse(const Reply &reply)
{
    _stream.setReading(false);
    _in.clear();
    send(replyBytes(reply, true, false), true);
}

void HttpConnection::send(const QByteArray &bytes, bool closeAfter)
{
    _closeAfter = closeAfter;
    _state = State::writing;
    writeOut(bytes);
}

void HttpConnection::writeOut(const QByteArray &bytes)
{
    _taken = now();
    _deadline = _taken + _gate._limits.writeTimeout;
    _stream.write(bytes);
    if (_stream.broken())
        close();
    else if (_stream.pending() == 0)
        afterWrite();
}

void HttpConnection::sendNextPiece()
{
    if (_closed || _state != State::writing)
        return;
    const qsizetype piece = qsizetype(std::min<qint64>(_delivery.chunkBytes, _paced.size()));
    const QByteArray bytes = _paced.first(piece);
    _paced.remove(0, piece);
    writeOut(bytes);
}

// Hands the stream the file's next pieces while it takes them at once; false once the connection
// has closed or is waiting for the peer to take what it holds.
bool HttpConnection::sendFile()
{
    while (_file && _fileLeft > 0) {
        const QByteArray piece = _file->read(std::min(_fileLeft, kFilePiece));
        if (piece.isEmpty()) {
            // The file shrank after its length went out: the peer sees the body broken off.
            close();
            return false;
        }
        _fileLeft -= piece.size();
        _taken = now();
        _deadline = _taken + _gate._limits.writeTimeout;
        _stream.write(piece);
        if (_stream.broken()) {
            close();
            return false;
        }
        if (_stream.pending() > 0)
            return false;
    }
    _file.reset();
    return true;
}

void HttpConnection::afterWrite()
{
    if (_file && !sendFile())
        return;
    if (!_paced.isEmpty()) {
        // The peer has taken the piece before; the next one follows after the interval.
        if (!_pacer) {
            _pacer = _gate._clock.createTimer(this);
            connect(_pacer.get(), &Timer::timeout, this, [this] { sendNextPiece(); });
        }
        _deadline = now() + _delivery.interval + _gate._limits.writeTimeout;
        _pacer->start(_delivery.interval);
        return;
    }
    if (_closeAfter) {
        _stream.shutdownWrite();
        _state = State::lingering;
        _lingerEnd = now() + kLongestLinger;
        _deadline = now() + kLingerTime;
        if (_stream.atEnd())
            close();
        else
            _stream.setReading(true);
        return;
    }
    _state = State::head;
    _request = {};
    _heard = now();
    _deadline = _heard + (_in.isEmpty() ? _gate._limits.idleTimeout : _gate._limits.headTimeout);
    _stream.setReading(true);
    // Requests the peer sent ahead wait in the buffer; inside process() the loop takes them.
    if (!_in.isEmpty() || _stream.atEnd())
        process();
}

void HttpConnection::close()
{
    if (_closed)
        return;
    _closed = true;
    _stream.setReading(false);
    _gate.forget(this);
    deleteLater();
}

HttpGate::HttpGate(
    Clock &clock, BodyLimits bodyLimits, Handler handler, GateLimits limits, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _bodyLimits(std::move(bodyLimits))
    , _handler(std::move(handler))
    , _limits(limits)
    , _listener(std::make_unique<Listener>([this](qintptr descriptor) { accept(descriptor); }))
    , _sweeper(clock.createTimer(this))
{
    _sweeper->setRepeating(true);
    connect(_sweeper.get(), &Timer::timeout, this, [this] { sweep(); });
}

HttpGate::~HttpGate()
{
    _listener->close();
    // The connections are children of the gate; they go with it, and need not tell it.
    _connections.clear();
}

std::optional<quint16> HttpGate::listen(quint16 port)
{
    if (!_listener->listen(QHostAddress::LocalHost, port))
        return std::nullopt;
    return _listener->serverPort();
}

void HttpGate::accept(qintptr descriptor)
{
    sweep();
    auto *connection = new HttpConnection(*this, descriptor);
    if (!makeRoom(connection->peer())) {
        delete connection;
        return;
    }
    _connections.push_back(connection);
    connection->start();
    if (!_sweeper->isActive())
        _sweeper->start(1s);
}

bool HttpGate::makeRoom(const QHostAddress &peer)
{
    const Millis now = _clock.elapsed();
    const auto evictOldest = [this, now](auto &&matches) {
        HttpConnection *oldest = nullptr;
        for (HttpConnection *connection : _connections) {
            if (matches(connection) && connection->mayMakeRoom(now)
                && (!oldest || connection->quietSince() < oldest->quietSince()))
                oldest = connection;
        }
        if (oldest)
            oldest->close();
        return oldest != nullptr;
    };
    const auto samePeer
        = [&peer](HttpConnection *connection) { return connection->peer() == peer; };
    const auto fromPeer = std::count_if(_connections.begin(), _connections.end(), samePeer);
    if (fromPeer >= _limits.maxPerAddress && !evictOldest(samePeer))
        return false;
    if (qsizetype(_connections.size()) >= _limits.maxConnections
        && !evictOldest([](HttpConnection *) { return true; }))
        return false;
    return true;
}

void HttpGate::sweep()
{
    const Millis now = _clock.elapsed();
    const std::vector<HttpConnection *> connections = _connections;
    for (HttpConnection *connection : connections) {
        if (connection->expired(now))
            connection->close();
    }
}

void HttpGate::forget(HttpConnection *connection)
{
    std::erase(_connections, connection);
    if (_connections.empty())
        _sweeper->stop();
}

} // namespace df::standin
