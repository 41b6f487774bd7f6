#pragma once
// The one door into the stand-in: every connection goes through it, and a later upgrade route
// (the realtime WebSocket) is to take its connection from here too, after the same checks.
//
// A connection is read one request at a time: the head first (at most 16 KiB, else 431), then
// the body only when the route's cap allows what the head declares (else 413, before any of it
// is read; a chunked body is held to the cap chunk by chunk). Only then does the request reach
// the handler, and nothing more is read until its answer is out. A request, its body included,
// must arrive within 10 s (of the connection, or of its first byte), an idle keep-alive connection
// closes after 30 s, and a peer that takes no part of its answer for 30 s is dropped. Connections
// per address and in all are capped; at the cap, of the connections still waiting for a request
// or the rest of one (a head or a body that stalls), or writing an answer of which the peer has
// taken nothing for 2 s, the one quiet longest makes room, or the newcomer is closed. "Connection:
// close" is honoured, and a peer that has shut down its sending side still gets its answer. Time is
// the clock's, so tests can move past the limits.

#include "http.h"

#include <QObject>
#include <QPointer>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHostAddress;
class QTcpServer;

namespace df::standin {

class HttpConnection;
class TcpStream;

struct GateLimits
{
    Millis headTimeout { 10'000 };
    Millis idleTimeout { 30'000 };
    Millis writeTimeout { 30'000 };
    int maxPerAddress = 32;
    int maxConnections = 256;
};

// How a reply's body goes out, for tests of clients that read slowly arriving or broken bodies.
// The default sends it whole at once.
struct Delivery
{
    // Pieces of this many bytes, each after `interval` once the one before has gone out; 0: the
    // body in one piece.
    qint64 chunkBytes = 0;
    Millis interval { 0 };
    // The connection closes after this many body bytes. The head still declares the whole
    // length unless `declareLength` is false; then the body ends with the connection, as a
    // complete body would.
    std::optional<qint64> cutAfter;
    bool declareLength = true;

    bool plain() const { return chunkBytes == 0 && !cutAfter; }
};

// The way back for one request: answer once, now or later, drop the connection unanswered, or
// hand it over after an upgrade. Does nothing once the connection has gone.
class Answer
{
public:
    // Takes over an upgraded connection: its socket's own stream, with `switching` (the 101
    // head) queued on it, and the bytes the peer sent after the request. The gate forgets it.
    using Upgrade = std::function<void(std::unique_ptr<TcpStream> stream, QByteArray ahead)>;

    void send(const Reply &reply, const Delivery &delivery = {}) const;
    void drop() const;
    void upgrade(const QByteArray &switching, const Upgrade &take) const;

private:
    friend class HttpConnection;
    Answer(QObject *connection, quint64 serial)
        : _connection(connection)
        , _serial(serial)
    { }

    QPointer<QObject> _connection;
    quint64 _serial = 0;
};

class HttpGate : public QObject
{
    Q_OBJECT
public:
    // The largest body a request may bring, from its method, path and headers.
    using BodyLimits = std::function<BodyLimit(const Request &)>;
    using Handler = std::function<void(const Request &, const Answer &)>;

    HttpGate(Clock &clock,
             BodyLimits bodyLimits,
             Handler handler,
             GateLimits limits = {},
             QObject *parent = nullptr);
    ~HttpGate() override;

    // Listens on 127.0.0.1 (port 0: any free port); the port, or nothing when that failed.
    std::optional<quint16> listen(quint16 port);

private:
    friend class HttpConnection;

    void accept(qintptr descriptor);
    bool makeRoom(const QHostAddress &peer);
    void sweep();
    void forget(HttpConnection *connection);

    Clock &_clock;
    BodyLimits _bodyLimits;
    Handler _handler;
    GateLimits _limits;
    std::unique_ptr<QTcpServer> _listener;
    std::unique_ptr<Timer> _sweeper;
    std::vector<HttpConnection *> _connections;
};

} // namespace df::standin
