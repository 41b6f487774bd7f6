/*
 * Serves HTTP on a local port until the browser brings back a sign-in result. After listen,
 * connections stay queued until startAnswering stores the callback; then each socket's bytes
 * collect in _heads up to the blank line, and readCallbackHead decides the answer. An entry in
 * _heads marks a socket as unanswered, and being a child of the listener means that close will
 * abort it. The first result goes to the callback; later ones just get the same page.
 */
#include "loopback_listener.h"

#include <QTcpSocket>
#include <QUrlQuery>

namespace df::api {
namespace {

// The page the browser shows once the sign-in came back.
const char kSignedInPage[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Dovel Fennet</title>
<style>
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  font-family: system-ui, sans-serif; color: #463c48; background: #faf7f1; }
main { text-align: center; }
h1 { font-size: 22px; }
p { color: #756c78; }
</style>
</head>
<body>
<main>
<h1>You're signed in ♡</h1>
<p>You can close this tab and go back to Dovel Fennet.</p>
</main>
</body>
</html>
)";

const QByteArray kHtml = "text/html; charset=utf-8";

// extraHeaders must be empty or end in a line break, because Content-Length follows it directly.
QByteArray response(int status, const QByteArray &extraHeaders, const QByteArray &body)
{
    const QByteArray reason = status == 200 ? "OK" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
        + body;
}

} // namespace

CallbackHead
readCallbackHead(const QByteArray &head, const QByteArray &self, const QByteArray &callbackPath)
{
    const QList<QByteArray> lines = head.split('\n');
    // Splitting at "\n" leaves a "\r" behind, which trimmed removes. A doubled space yields an
    // extra part, so such a request line fails the size test below.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray host;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "host") {
            host = line.mid(colon + 1).trimmed();
            break;
        }
    }
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);

    CallbackHead result;
    // The Host value must equal self including the port, so "localhost" with the right port is
    // still not addressed.
    result.addressed
        = requestLine.size() == 3 && method == "GET" && host == self && path == callbackPath;
    const QUrlQuery items(QString::fromLatin1(query));
    result.carriesResult = items.hasQueryItem(QStringLiteral("code"))
        || items.hasQueryItem(QStringLiteral("error"))
        || items.hasQueryItem(QStringLiteral("error_description"));
    // Path and query are passed on still encoded, leaving the decoding to whoever reads the
    // address.
    if (result.addressed && result.carriesResult)
        result.returned
            = QUrl::fromEncoded("http://" + self + path + (mark < 0 ? "" : "?" + query));
    return result;
}

LoopbackListener::LoopbackListener(QByteArray callbackPath)
    : _callbackPath(std::move(callbackPath))
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        if (_answering)
            takeConnections();
    });
}

LoopbackListener::~LoopbackListener()
{
    close();
}

bool LoopbackListener::listen()
{
    return _server.listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackListener::port() const
{
    return _server.isListening() ? _server.serverPort() : 0;
}

void LoopbackListener::startAnswering(Accept accept)
{
    // Stored before the queue is taken, because a waiting request can be answered, and the
    // callback run, before this method returns.
    _accept = std::move(accept);
    _answering = true;
    // Connections that came before the answering started waited in the queue.
    takeConnections();
}

void LoopbackListener::close()
{
    _answering = false;
    _server.close();
    _heads.clear();
    // Answered sockets have no parent any more, so they are not found here and can finish sending.
    // Disconnecting before abort keeps the disconnected signal from calling drop.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackListener::takeConnections()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        _heads.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Bytes that arrived before the connect above may bring no further readyRead, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LoopbackListener::read(QTcpSocket *socket)
{
    auto it = _heads.find(socket);
    if (it == _heads.end())
        return; // answered already; what else it sends is ignored
    // Asks for at most one byte over the limit in total, enough to notice an oversized head: with
    // 16000 bytes held it reads up to 385 more.
    it->append(socket->read(kMaxRequestBytes + 1 - it->size()));
    const qsizetype end = it->indexOf("\r\n\r\n");
    if (end >= 0) {
        const QByteArray head = it->left(end);
        // The head is copied and the entry erased before answering, since the callback may close
        // the listener and clear _heads, leaving the iterator invalid.
        _heads.erase(it);
        answer(socket, head);
    } else if (it->size() > kMaxRequestBytes) {
        socket->abort();
        // abort may already have run drop through the disconnected signal; a second run is
        // harmless.
        drop(socket);
    }
}

void LoopbackListener::answer(QTcpSocket *socket, const QByteArray &head)
{
    const CallbackHead request
        = readCallbackHead(head, "127.0.0.1:" + QByteArray::number(port()), _callbackPath);
    if (!request.addressed || !request.carriesResult) {
        // The callback path without a result gets an empty page, and the listener goes on waiting.
        reply(socket,
              request.addressed ? response(200, "Content-Type: " + kHtml + "\r\n", {})
                                : response(404, {}, {}));
        return;
    }
    // The page goes out before the callback runs, because reply detaches the socket and a close
    // from the callback would otherwise abort it.
    reply(socket,
          response(200,
                   "Content-Type: " + kHtml + "\r\nCache-Control: no-store\r\n",
                   QByteArray(kSignedInPage)));
    if (_accepted)
        return;
    // Set before the callback, so that a result arriving while it runs is not accepted as well.
    _accepted = true;
    if (_accept)
        _accept(request.returned);
}

void LoopbackListener::reply(QTcpSocket *socket, const QByteArray &bytes)
{
    // An answered connection is no longer ours to drop: it finishes sending on its own, even
    // when the listener closes right after the result it carried.
    socket->disconnect(this);
    // Without a parent the socket has to delete itself, once its pending bytes are sent and it
    // disconnects.
    socket->setParent(nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(bytes);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater(); // the peer had gone already: no signal will come
}

void LoopbackListener::drop(QTcpSocket *socket)
{
    _heads.remove(socket);
    // Deferred, because drop can run inside one of the socket's own signals.
    socket->deleteLater();
}

} // namespace df::api
