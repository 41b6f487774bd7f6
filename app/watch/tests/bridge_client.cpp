/*
 * Gives the bridge's tests two ways to reach it over loopback: a raw TCP exchange whose request
 * headers can be shaped at will, and a WebSocket client that plays the extension. The client's
 * signal handlers collect parsed messages and note a disconnect, and its waiting methods poll that
 * state until kPatienceMs runs out. Failures come back as empty results or false.
 */
#include "bridge_client.h"

#include "watch/browser_bridge.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <memory>
#include <vector>

namespace df::testing {

QList<quint16> freePorts(int count)
{
    // Every server keeps listening until the list is full, so no port is handed out twice;
    // returning closes them all and frees the ports.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0))
            return {};
        ports.append(server->serverPort());
        held.push_back(std::move(server));
    }
    return ports;
}

QString extensionOrigin()
{
    return QStringLiteral("chrome-extension://") + BrowserBridge::extensionIds().first();
}

QByteArray Upgrade::head(quint16 port) const
{
    QByteArray out = "GET " + path + " HTTP/1.1\r\n";
    QByteArray named = host.value_or("127.0.0.1:PORT");
    named.replace("PORT", QByteArray::number(port));
    out += "Host: " + named + "\r\n";
    if (upgrade)
        out += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    if (origin)
        out += "Origin: " + *origin + "\r\n";
    out += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return out;
}

QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kPatienceMs))
        return {};
    socket.write(request);
    QByteArray reply;
    waitUntil(
        [&] {
            // Reading before checking the state keeps bytes that came just before the peer hung
            // up.
            reply += socket.readAll();
            return reply.contains("\r\n\r\n")
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kPatienceMs);
    return reply;
}

FakeExtension::FakeExtension(const QString &origin)
    : socket(origin)
{
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &t) {
        heard.append(parseJson(t.toUtf8()));
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
}

bool FakeExtension::open(quint16 port)
{
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/df-watch").arg(port)));
    // A disconnect ends the wait early and counts as failure.
    return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; },
                     kPatienceMs)
        && !closed;
}

void FakeExtension::say(const Json &message)
{
    socket.sendTextMessage(QString::fromStdString(message.dump()));
}

bool FakeExtension::hears(qsizetype count)
{
    return waitUntil([this, count] { return heard.size() >= count; }, kPatienceMs);
}

bool FakeExtension::sync()
{
    bool answered = false;
    // Frames keep their order, so a pong shows the other end has read everything said before the
    // ping.
    const auto pong
        = QObject::connect(&socket, &QWebSocket::pong, &socket, [&] { answered = true; });
    socket.ping();
    const bool done = waitUntil([&] { return answered || closed; }, kPatienceMs) && answered;
    // The handler refers to a local variable, so it must not outlive this call.
    QObject::disconnect(pong);
    return done;
}

bool FakeExtension::waitClosed()
{
    return waitUntil([this] { return closed; }, kPatienceMs);
}

} // namespace df::testing
