#pragma once
// HTTP/1.1 as the gate reads and writes it: the request head parsed strictly (whatever two
// readers could take two ways is refused: folded lines, conflicting lengths, a length beside
// chunking), the chunked body decoded with a cap that is checked before each chunk is read, and
// replies turned into bytes.

#include "http.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace df::standin {

inline constexpr qsizetype kMaxHeadBytes = 16 * 1024;
inline constexpr int kMaxHeaderLines = 100;

// A request head as received, and how its body is framed.
struct RequestHead
{
    enum class Body { none, length, chunked };

    QByteArray method;
    QByteArray target; // origin-form, as received
    QList<QPair<QByteArray, QByteArray>> headers;
    Body body = Body::none;
    qint64 contentLength = 0;
    // The client asked to close after this request (or speaks HTTP/1.0).
    bool close = false;
    // The client waits for "100 Continue" before it sends the body.
    bool expectContinue = false;

    // The request without its body: the path and query split from the target.
    Request request() const;
};

// Why a head or body was refused: the status and a sentence for the {"msg"} reply.
struct WireError
{
    int status = 400;
    const char *message = "Malformed request";
};

// The index just past the blank line that ends the head in `buffer`, or -1 when it has not
// arrived yet.
qsizetype headEnd(QByteArrayView buffer);

// Parses a head of at most kMaxHeadBytes that ends with its blank line.
std::optional<RequestHead> parseHead(QByteArrayView bytes, WireError &error);

// Decodes a chunked body as it arrives. The running total is checked against the cap from each
// chunk's declared size, so an oversized chunk is refused before its data is read.
class ChunkedDecoder
{
public:
    enum class Step { needMore, done, failed };

    explicit ChunkedDecoder(qint64 maxBytes)
        : _maxBytes(maxBytes)
    { }
    // Takes what it can from the front of `input` and appends the data to `body`. After
    // `failed`, error() says why.
    Step feed(QByteArray &input, QByteArray &body);
    const WireError &error() const { return _error; }

private:
    enum class State { size, data, dataEnd, trailer };
    Step fail(int status, const char *message);

    qint64 _maxBytes;
    qint64 _total = 0;
    qint64 _remaining = 0;
    qsizetype _trailerBytes = 0;
    State _state = State::size;
    WireError _error;
};

// The reply as bytes. `close` adds "Connection: close"; `headOnly` leaves the body out (HEAD).
QByteArray replyBytes(const Reply &reply, bool close, bool headOnly);
// The head alone; without `declareLength` it gives no Content-Length, so the body runs until the
// connection closes (which `close` must then announce).
QByteArray replyHead(const Reply &reply, bool close, bool declareLength);

} // namespace df::standin
