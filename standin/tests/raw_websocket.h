#pragma once
// A WebSocket peer on a plain blocking socket, for what no proper client does: it reads only when
// asked, so a test can leave everything the server sends untaken, and it writes frames as the
// test builds them (text or binary, masked as a client must). Every wait is bounded.

#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <df_testkit/processes.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace df::testing::wire {

inline constexpr quint8 kText = 0x1;
inline constexpr quint8 kBinary = 0x2;
inline constexpr quint8 kClose = 0x8;
inline constexpr quint8 kPing = 0x9;
inline constexpr quint8 kPong = 0xA;

struct WireFrame
{
    quint8 opcode = 0;
    QByteArray payload;
};

// One client frame: final, masked with a fixed key.
inline QByteArray maskedFrame(quint8 opcode, QByteArrayView payload)
{
    static constexpr char kMask[4] = { 0x12, 0x34, 0x56, 0x78 };
    QByteArray out;
    out.append(char(0x80 | opcode));
    const qsizetype size = payload.size();
    if (size < 126) {
        out.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        out.append(char(0x80 | 126)).append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        out.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(size) >> shift) & 0xFF));
    }
    out.append(kMask, 4);
    for (qsizetype i = 0; i < size; ++i)
        out.append(char(payload[i] ^ kMask[i % 4]));
    return out;
}

class RawWebSocket
{
public:
    // Connects and sends the upgrade request for `target` ("/realtime/v1/websocket?..."); a
    // `receiveBuffer` above 0 is set before connecting, so that little of what the server sends
    // fits in this side's kernel. `from` is the loopback address (host order) it comes from;
    // `headers` are more header lines, each ending in "\r\n".
    RawWebSocket(quint16 port,
                 const QByteArray &target,
                 int receiveBuffer = 0,
                 in_addr_t from = INADDR_LOOPBACK,
                 const QByteArray &headers = {})
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0)
            return;
        if (receiveBuffer > 0)
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        const timeval patience { kPatienceMs / 1000, 0 };
        ::setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
        if (from != INADDR_LOOPBACK) {
            sockaddr_in source {};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(from);
            if (::bind(_fd, reinterpret_cast<sockaddr *>(&source), sizeof(source)) != 0)
                return;
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            return;
        const QByteArray request = "GET " + target
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            + headers + "\r\n";
        if (!sendRaw(request))
            return;
        // The answer's head, byte by byte, so that no frame after it is read.
        while (!_head.endsWith("\r\n\r\n") && _head.size() < 16 * 1024) {
            char byte = 0;
            if (!waitReadable(kPatienceMs) || ::recv(_fd, &byte, 1, 0) != 1)
                break;
            _head.append(byte);
        }
    }
    ~RawWebSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    RawWebSocket(const RawWebSocket &) = delete;
    RawWebSocket &operator=(const RawWebSocket &) = delete;

    // The status line of the server's answer, or empty.
    QByteArray statusLine() const { return _head.left(_head.indexOf("\r\n")); }
    bool upgraded() const { return _head.startsWith("HTTP/1.1 101"); }

    // False once the server takes no more (closed or reset).
    bool sendRaw(QByteArrayView bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t put
                = ::send(_fd, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            sent += put;
        }
        return true;
    }
    bool sendFrame(quint8 opcode, QByteArrayView payload)
    {
        return sendRaw(maskedFrame(opcode, payload));
    }
    bool sendText(QByteArrayView text) { return sendFrame(kText, text); }

    // The next whole frame from the server, or nothing when none came in time or it ended.
    std::optional<WireFrame> readFrame(int timeoutMs = kPatienceMs)
    {
        for (;;) {
            if (std::optional<WireFrame> frame = takeFrame())
                return frame;
            if (!waitReadable(timeoutMs) || !readSome())
                return std::nullopt;
        }
    }
    // Frames until one that `matches`, or nothing; the ones passed over are kept in `seen`.
    template<typename Matches>
    std::optional<WireFrame> readUntil(Matches matches, int timeoutMs = kPatienceMs)
    {
        while (std::optional<WireFrame> frame = readFrame(timeoutMs)) {
            if (matches(*frame))
                return frame;
            seen.push_back(*frame);
        }
        return std::nullopt;
    }
    // Whether the server ends the connection within the time; what it still sends is dropped.
    bool endedByServer(int timeoutMs = kPatienceMs)
    {
        for (;;) {
            if (!waitReadable(timeoutMs))
                return false;
            char scratch[64 * 1024];
            const ssize_t got = ::recv(_fd, scratch, sizeof(scratch), 0);
            if (got <= 0)
                return !(got < 0 && errno == EINTR);
        }
    }

    std::vector<WireFrame> seen;

private:
    bool waitReadable(int timeoutMs)
    {
        pollfd entry { _fd, POLLIN, 0 };
        return ::poll(&entry, 1, timeoutMs) > 0;
    }
    bool readSome()
    {
        char buffer[64 * 1024];
        const ssize_t got = ::recv(_fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        _in.append(buffer, got);
        return true;
    }
    // A whole unmasked server frame from the front of what was read.
    std::optional<WireFrame> takeFrame()
    {
        if (_in.size() < 2)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const uchar *>(_in.constData());
        quint64 length = bytes[1] & 0x7F;
        qsizetype at = 2;
        if (length == 126) {
            if (_in.size() < 4)
                return std::nullopt;
            length = (quint64(bytes[2]) << 8) | bytes[3];
            at = 4;
        } else if (length == 127) {
            if (_in.size() < 10)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | bytes[2 + i];
            at = 10;
        }
        if (quint64(_in.size() - at) < length)
            return std::nullopt;
        WireFrame frame { quint8(bytes[0] & 0x0F), _in.mid(at, qsizetype(length)) };
        _in.remove(0, at + qsizetype(length));
        return frame;
    }

    int _fd = -1;
    QByteArray _head;
    QByteArray _in;
};

// The resident memory of a process in KiB, from /proc (0 when it cannot be read).
inline qint64 residentKib(qint64 pid)
{
    FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    qint64 kib = 0;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

} // namespace df::testing::wire
