#pragma once
// HTTP at the byte level for tests: a client that sends exactly the bytes given, and a server
// that answers every request with one canned reply and remembers what it was sent.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <df_testkit/processes.h>

namespace df::testing {

struct RawReply
{
    int status = 0; // 0: nothing came back
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

inline RawReply parseRawReply(const QByteArray &bytes)
{
    RawReply reply;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
    }
    reply.body = bytes.mid(end + 4);
    return reply;
}

// Sends `request` to 127.0.0.1:`port` and gives what came back once the server closed.
inline RawReply rawExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    waitUntil([&] { return closed; }, 10000);
    received += socket.readAll();
    return parseRawReply(received);
}

inline QByteArray getRequest(quint16 port, const QByteArray &target, QByteArray host = {})
{
    if (host.isEmpty())
        host = "127.0.0.1:" + QByteArray::number(port);
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n";
}

// Whether nothing listens on 127.0.0.1:`port` any more.
inline bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    std::optional<QAbstractSocket::SocketError> error;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { connected = true; });
    QObject::connect(
        &socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) { error = e; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([&] { return connected || error.has_value(); }, 10000);
    return !connected && error == QAbstractSocket::ConnectionRefusedError;
}

// A whole HTTP response with a body and any extra header lines.
inline QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + headers + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers the requests with `replies` in turn (the last one again and again) and keeps each
// request's head.
class CannedServer
{
public:
    explicit CannedServer(QList<QByteArray> replies)
        : _replies(std::move(replies))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &head = _buffers[socket];
                    head += socket->readAll();
                    const qsizetype end = head.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    _requests.append(head.left(end));
                    head.clear();
                    socket->write(_replies.value(std::min(_requests.size(), _replies.size()) - 1));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    const QList<QByteArray> &requests() const { return _requests; }

private:
    QTcpServer _server;
    QList<QByteArray> _replies;
    QMap<QTcpSocket *, QByteArray> _buffers;
    QList<QByteArray> _requests;
};

} // namespace df::testing
