#include "bridge_client.h"

#include "watch/room/browser_bridge.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <memory>
#include <vector>

namespace df::testing {

QList<quint16> freePorts(int count)
{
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
    dial(port);
    return waitOpen();
}

void FakeExtension::dial(quint16 port)
{
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/df-watch").arg(port)));
}

bool FakeExtension::waitOpen()
{
    // A refused upgrade ends in the unconnected state, with or without a disconnect.
    waitUntil(
        [this] {
            return socket.state() == QAbstractSocket::ConnectedState
                || socket.state() == QAbstractSocket::UnconnectedState || closed;
        },
        kPatienceMs);
    return socket.state() == QAbstractSocket::ConnectedState && !closed;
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
    const auto pong
        = QObject::connect(&socket, &QWebSocket::pong, &socket, [&] { answered = true; });
    socket.ping();
    const bool done = waitUntil([&] { return answered || closed; }, kPatienceMs) && answered;
    QObject::disconnect(pong);
    return done;
}

bool FakeExtension::waitClosed()
{
    return waitUntil([this] { return closed; }, kPatienceMs);
}

bool SilentExtension::open(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                   kPatienceMs))
        return false;
    socket.write(Upgrade().head(port));
    QByteArray reply;
    qsizetype end = -1;
    waitUntil(
        [&] {
            reply += socket.readAll();
            end = reply.indexOf("\r\n\r\n");
            return end >= 0 || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kPatienceMs);
    _frames = end < 0 ? QByteArray() : reply.mid(end + 4);
    return reply.startsWith("HTTP/1.1 101");
}

bool SilentExtension::pinged()
{
    return waitUntil(
        [this] {
            _frames += socket.readAll();
            // The bridge's frames are unmasked: opcode, length (7 bits, or 16 after 126), payload.
            while (_frames.size() >= 2) {
                const int opcode = _frames[0] & 0x0f;
                qsizetype length = _frames[1] & 0x7f;
                qsizetype head = 2;
                if (length == 126) {
                    if (_frames.size() < 4)
                        return false;
                    length = (quint8(_frames[2]) << 8) | quint8(_frames[3]);
                    head = 4;
                }
                if (_frames.size() < head + length)
                    return false;
                _frames.remove(0, head + length);
                if (opcode == 0x9)
                    return true;
            }
            return false;
        },
        kPatienceMs);
}

bool SilentExtension::waitClosed()
{
    return waitUntil(
        [this] {
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kPatienceMs);
}

} // namespace df::testing
