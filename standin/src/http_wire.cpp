/*
 * Turns received bytes into a request head or a decoded chunked body, and replies into bytes,
 * without touching a socket. A caller finds the end of the head with headEnd and hands the bytes
 * up to there to parseHead, which collects the header lines and then derives the body framing and
 * the connection options from them. When the framing is chunked, a ChunkedDecoder keeps its place
 * between calls, so feed can be called again as more input arrives. Refusals come back as a status
 * and a fixed message, and parsing stops at the first one.
 */
#include "http_wire.h"

#include <QUrlQuery>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// A chunk-size line with its extensions; real clients send a few hex digits.
constexpr qsizetype kMaxChunkLine = 1024;
// The largest 18-digit number, 999999999999999999, fits in a qint64, so the arithmetic in
// decimal() cannot overflow.
constexpr int kMaxLengthDigits = 18;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // The loop below would accept an empty text, so an empty method or header name has to be
    // refused here.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Header values may carry any visible byte, spaces and tabs; no other control character.
bool isFieldValue(QByteArrayView text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps them allowed.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// Origin-form only: a path from the root, visible ASCII, no fragment.
bool isOriginForm(QByteArrayView target)
{
    if (!target.startsWith('/'))
        return false;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#')
            return false;
    }
    return true;
}

std::optional<qint64> decimal(QByteArrayView text)
{
    // The length is checked before any digit is read, and leading zeros count towards it. Signs,
    // inner spaces and commas fail the digit test, so "5, 5" is no number.
    if (text.isEmpty() || text.size() > kMaxLengthDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The comma-separated tokens of every instance of a header, lower-cased.
QList<QByteArray> tokens(const QList<QPair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    QList<QByteArray> out;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(',')) {
            const QByteArray token = part.trimmed().toLower();
            if (!token.isEmpty())
                out.append(token);
        }
    }
    return out;
}

// Counts header lines, not tokens, so a header with an empty value is still seen as present.
int count(const QList<QPair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    int n = 0;
    for (const auto &pair : headers)
        n += pair.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

// Returns false so that a bool parser can refuse in one statement. Only the pointer to `message`
// is kept, so it must outlive the error, as a string literal does.
bool fail(WireError &error, int status, const char *message)
{
    error = { status, message };
    return false;
}

bool readFraming(RequestHead &head, bool http10, WireError &error)
{
    std::optional<qint64> length;
    for (const auto &[key, value] : head.headers) {
        if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<qint64> parsed = decimal(value);
        // Repeated lengths pass only when their values agree: 5 and 5 give 5, while 5 and 6 are
        // refused.
        if (!parsed || (length && *length != *parsed))
            return fail(error, 400, "Content-Length must be one whole number");
        length = parsed;
    }
    const QList<QByteArray> codings = tokens(head.headers, "Transfer-Encoding");
    // Presence is tested by header line because an empty Transfer-Encoding yields no tokens; it
    // then fails the comparison with "chunked" and gets the 501 instead of being taken for no
    // body.
    if (count(head.headers, "Transfer-Encoding") > 0) {
        // A length beside chunking is how requests get smuggled past a proxy.
        if (length || http10)
            return fail(error, 400, "Transfer-Encoding cannot be used here");
        if (codings != QList<QByteArray> { "chunked" })
            return fail(error, 501, "Only the chunked transfer coding is understood");
        head.body = RequestHead::Body::chunked;
    } else if (length && *length > 0) {
        // A declared length of 0 leaves the framing at none, so nobody waits for a body.
        head.body = RequestHead::Body::length;
        head.contentLength = *length;
    }
    return true;
}

bool readOptions(RequestHead &head, bool http10, WireError &error)
{
    if (!http10 && count(head.headers, "Host") != 1)
        return fail(error, 400, "A request needs exactly one Host header");
    const QList<QByteArray> connection = tokens(head.headers, "Connection");
    // The default depends on the version: HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1
    // stays open unless close is.
    head.close = http10 ? !connection.contains("keep-alive") : connection.contains("close");
    const QList<QByteArray> expect = tokens(head.headers, "Expect");
    if (!expect.isEmpty() && expect != QList<QByteArray> { "100-continue" })
        return fail(error, 417, "Only Expect: 100-continue is understood");
    // Reads head.body, so readFraming must have run first. A request without a body has nothing to
    // wait for, and an HTTP/1.0 client's Expect is not acted on.
    head.expectContinue = !http10 && !expect.isEmpty() && head.body != RequestHead::Body::none;
    return true;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    // A status missing above still goes out under its own number, with this filler as its phrase;
    // add a case when a new status comes into use.
    default:
        return "Status";
    }
}

} // namespace

Request RequestHead::request() const
{
    Request out;
    out.method = method;
    // Splits at the first question mark only: "/a?b?c" gives the path "/a" and the query "b?c".
    // The path keeps its percent-encoding.
    const qsizetype question = target.indexOf('?');
    out.path = QString::fromLatin1(question < 0 ? target : target.left(question));
    if (question >= 0)
        out.query = QUrlQuery(QString::fromLatin1(target.mid(question + 1)));
    out.headers = headers;
    return out;
}

qsizetype headEnd(QByteArrayView buffer)
{
    const qsizetype at = buffer.indexOf("\r\n\r\n");
    // The 4 takes in the CRLF CRLF itself, so the result is also the number of bytes to hand to
    // parseHead.
    return at < 0 ? -1 : at + 4;
}

std::optional<RequestHead> parseHead(QByteArrayView bytes, WireError &error)
{
    // Dropping the final CRLF CRLF leaves the last line without a CR, which is why the loop
    // expects one only on the lines before it. `bytes` must therefore really end with that blank
    // line. The list owns the text that `line` views.
    const QList<QByteArray> lines = bytes.chopped(4).toByteArray().split('\n');
    RequestHead head;
    bool http10 = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArrayView line = lines[i];
        // Every line ends with CRLF; a bare LF or CR would be read differently elsewhere.
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r')) {
                fail(error, 400, "Lines must end with CRLF");
                return std::nullopt;
            }
            line.chop(1);
        }
        if (line.contains('\r')) {
            fail(error, 400, "Lines must end with CRLF");
            return std::nullopt;
        }
        if (i == 0) {
            const qsizetype first = line.indexOf(' ');
            const qsizetype last = line.lastIndexOf(' ');
            // Covers no space (-1), a leading space (0) and a single space. In "GET /a HTTP/1.1"
            // the spaces are at 3 and 6, so the target is the 2 bytes from 4; surplus spaces would
            // land in the target, where isOriginForm refuses them.
            if (first <= 0 || last == first) {
                fail(error, 400, "Malformed request line");
                return std::nullopt;
            }
            head.method = line.first(first).toByteArray();
            head.target = line.sliced(first + 1, last - first - 1).toByteArray();
            const QByteArrayView version = line.sliced(last + 1);
            if (!isToken(head.method) || !isOriginForm(head.target)) {
                fail(error, 400, "Malformed request line");
                return std::nullopt;
            }
            if (version == "HTTP/1.0") {
                http10 = true;
            } else if (version != "HTTP/1.1") {
                // Another HTTP version, such as "HTTP/2.0", gets 505; a word that is no HTTP
                // version at all makes the line malformed, hence 400.
                fail(
                    error, version.startsWith("HTTP/") ? 505 : 400, "Only HTTP/1.1 is spoken here");
                return std::nullopt;
            }
            continue;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail(error, 400, "Folded header lines are not accepted");
            return std::nullopt;
        }
        const qsizetype colon = line.indexOf(':');
        // The name is not trimmed before the test, so "Host : a" is refused for the space before
        // its colon.
        if (colon <= 0 || !isToken(line.first(colon))) {
            fail(error, 400, "Malformed header line");
            return std::nullopt;
        }
        const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (!isFieldValue(value)) {
            fail(error, 400, "Header values must not hold control characters");
            return std::nullopt;
        }
        // Checked before appending, so exactly kMaxHeaderLines lines are accepted and the next one
        // is refused.
        if (head.headers.size() == kMaxHeaderLines) {
            fail(error, 431, "Too many header lines");
            return std::nullopt;
        }
        head.headers.append(qMakePair(line.first(colon).toByteArray(), value));
    }
    // The order matters: readOptions needs the body framing that readFraming has just set.
    if (!readFraming(head, http10, error) || !readOptions(head, http10, error))
        return std::nullopt;
    return head;
}

ChunkedDecoder::Step ChunkedDecoder::fail(int status, const char *message)
{
    _error = { status, message };
    return Step::failed;
}

// Loops through size line, data, the data's closing CRLF and finally the trailer, until input runs
// out or the body ends. "5\r\nhello\r\n0\r\n\r\n" is consumed up to 3, 8, 10, 13 and 15 bytes,
// then gives done. Bytes beyond that stay in `input` for the next request. The state is not reset
// after done, so each body needs a new decoder.
ChunkedDecoder::Step ChunkedDecoder::feed(QByteArray &input, QByteArray &body)
{
    qsizetype used = 0;
    // Consumed bytes are removed once, on the way out; removing them inside the loop would
    // invalidate the views into `input`.
    const auto finish = [&input, &used](Step step) {
        input.remove(0, used);
        return step;
    };
    for (;;) {
        const QByteArrayView rest = QByteArrayView(input).sliced(used);
        if (_state == State::data) {
            // Data is passed on as it comes, even part of a chunk; `_remaining` carries what is
            // still owed over to the next call.
            const qsizetype take = qsizetype(std::min<qint64>(_remaining, rest.size()));
            body.append(rest.first(take));
            used += take;
            _remaining -= take;
            if (_remaining > 0)
                return finish(Step::needMore);
            _state = State::dataEnd;
            continue;
        }
        const qsizetype end = rest.indexOf("\r\n");
        const qsizetype lineCap = _state == State::trailer ? kMaxHeadBytes : kMaxChunkLine;
        if (end < 0) {
            // Without this limit a peer that never sends a CRLF could make the buffer grow without
            // end.
            if (rest.size() > lineCap)
                return finish(fail(400, "Malformed chunked body"));
            return finish(Step::needMore);
        }
        const QByteArrayView line = rest.first(end);
        used += end + 2;
        if (_state == State::dataEnd) {
            // The CRLF must follow the data at once; anything before it means the declared size
            // and the data disagree.
            if (!line.isEmpty())
                return finish(fail(400, "Malformed chunked body"));
            _state = State::size;
        } else if (_state == State::trailer) {
            // Summed over all trailer lines, since the line limit above bounds only a single
            // unfinished one. The trailer lines themselves are discarded.
            _trailerBytes += end + 2;
            if (_trailerBytes > kMaxHeadBytes)
                return finish(fail(431, "Chunked trailer is too large"));
            if (line.isEmpty())
                return finish(Step::done);
        } else {
            // Extensions after the semicolon are ignored: "1a;x=y" is a chunk of 26 bytes. At most
            // 15 hex digits keeps the size below 2^60, well inside a qint64.
            const qsizetype semicolon = line.indexOf(';');
            const QByteArrayView digits = (semicolon < 0 ? line : line.first(semicolon)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0)
                return finish(fail(400, "Malformed chunk size"));
            // Refused on the declared size, before any of the chunk is read.
            if (_total + size > _maxBytes)
                return finish(fail(413, "Request body is too large"));
            // Only sizes that passed the cap are added, so the total never exceeds it: with a cap
            // of 10 and 8 already counted, a chunk of 2 fits and one of 3 is refused.
            _total += size;
            _remaining = size;
            _state = size == 0 ? State::trailer : State::data;
        }
    }
}

namespace {

// Statuses that never carry a body also carry no length.
bool bodyless(int status)
{
    return status < 200 || status == 204 || status == 304;
}

} // namespace

QByteArray replyHead(const Reply &reply, bool close, bool declareLength)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty() && !bodyless(reply.status))
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // The length comes from bodySize() even if the caller then leaves the body out, as for HEAD.
    if (declareLength && !bodyless(reply.status))
        out += "Content-Length: " + QByteArray::number(reply.bodySize()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

QByteArray replyBytes(const Reply &reply, bool close, bool headOnly)
{
    QByteArray out = replyHead(reply, close, true);
    if (!headOnly && !bodyless(reply.status))
        out += reply.body;
    return out;
}

} // namespace df::standin
