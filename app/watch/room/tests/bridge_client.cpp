/*
 * Plays the extension's side of the bridge's protocol at three depths: a bare request head, a full
 * WebSocket client, and a raw socket that frames its own messages. Both clients run the same
 * handshake after the upgrade: send a hello with a nonce, check the app's proof, then answer with
 * their own. Waits end after kPatienceMs, so a bridge that stays quiet yields false or an empty
 * result instead of a hang.
 */
#include "bridge_client.h"

#include "watch/room/browser_bridge.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <memory>
#include <vector>

namespace df::testing {

QList<quint16> freePorts(int count)
{
    // The servers keep listening until the function returns; if each were closed in turn, the
    // system could hand out the same port twice.
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        // Port 0 lets the system choose. One failure empties the whole result, so a caller never
        // gets fewer ports than it asked for without noticing.
        if (!server->listen(QHostAddress::LocalHost, 0))
            return {};
        ports.append(server->serverPort());
        held.push_back(std::move(server));
    }
    return ports;
}

bool privateToItsOwner(const QString &path)
{
    // Holds the owner's run bit too, so mode 0600 passes while 0700 and 0640 fail.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther | QFileDevice::ExeOwner;
    const QFileDevice::Permissions mode = QFile::permissions(path);
    return mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner)
        && !(mode & others);
}

QString extensionOrigin()
{
    return QStringLiteral("chrome-extension://") + BrowserBridge::extensionIds().first();
}

QByteArray Upgrade::head(quint16 port) const
{
    QByteArray out = "GET " + path + " HTTP/1.1\r\n";
    // PORT is replaced in a caller's host as well: "localhost:PORT" on 8000 becomes
    // "localhost:8000", and a host without the word is sent unchanged.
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
            // Read before the state is tested, so that a reply followed at once by a close is
            // still returned.
            reply += socket.readAll();
            return reply.contains("\r\n\r\n")
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        kPatienceMs);
    return reply;
}

Json Handshake::hello() const
{
    return { { "t", "hello" }, { "nonce", nonce.toBase64().toStdString() } };
}

std::optional<Json> Handshake::proof(const QByteArray &key, quint16 port, const Json &answer) const
{
    // The order matters: value() throws on anything but an object, and the string reads below
    // throw on other types.
    if (!answer.is_object() || answer.value("t", Json()) != "hello"
        || !answer.value("nonce", Json()).is_string() || !answer.value("proof", Json()).is_string())
        return std::nullopt;
    const QByteArray theirs
        = QByteArray::fromBase64(QByteArray::fromStdString(answer["nonce"].get<std::string>()));
    const QByteArray proved
        = QByteArray::fromBase64(QByteArray::fromStdString(answer["proof"].get<std::string>()));
    // Each proof takes the nonce of the side that checks it first: the extension's here, the app's
    // in the answer below. Swapping them makes the proofs disagree.
    if (proved != BrowserBridge::appProof(key, port, nonce, theirs))
        return std::nullopt;
    return Json {
        { "t", "proof" },
        { "proof",
          BrowserBridge::extensionProof(key, port, theirs, nonce).toBase64().toStdString() }
    };
}

namespace {

Handshake freshHandshake()
{
    QByteArray nonce(32, Qt::Uninitialized);
    // Eight 32-bit numbers fill exactly the 32 bytes, which start uninitialized; a longer nonce
    // needs a larger count.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), 8);
    return { nonce };
}

} // namespace

FakeExtension::FakeExtension(const QString &origin)
    : socket(origin)
{
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &t) {
        heard.append(parseJson(t.toUtf8()));
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
}

bool FakeExtension::open(const BrowserBridge &bridge)
{
    // A bridge that is not listening gives port 0, and the connection then fails.
    const quint16 port = bridge.port().value_or(0);
    return open(port) && prove(bridge.key(), port);
}

bool FakeExtension::open(quint16 port)
{
    dial(port);
    return waitOpen();
}

bool FakeExtension::prove(const QByteArray &key, quint16 port)
{
    const Handshake handshake = freshHandshake();
    // Marks where the answer will land. With two messages already kept, it waits for a third and
    // takes out index 2, leaving the earlier ones in place.
    const qsizetype before = heard.size();
    say(handshake.hello());
    if (!hears(before + 1))
        return false;
    const Json answer = heard.takeAt(before);
    const std::optional<Json> proof = handshake.proof(key, port, answer);
    if (!proof)
        return false;
    say(*proof);
    // Says only that the proof was sent; whether the bridge accepted it shows later in its own
    // state.
    return true;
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
    // dial() does not reset `closed`, so after a disconnect this object reports failure even if it
    // connects again; use a new one for each connection.
    return socket.state() == QAbstractSocket::ConnectedState && !closed;
}

void FakeExtension::say(const Json &message)
{
    socket.sendTextMessage(QString::fromStdString(message.dump()));
}

bool FakeExtension::hears(qsizetype count)
{
    // Counts everything in `heard`, including messages from before the call, not just new
    // arrivals.
    return waitUntil([this, count] { return heard.size() >= count; }, kPatienceMs);
}

bool FakeExtension::sync()
{
    bool answered = false;
    const auto pong
        = QObject::connect(&socket, &QWebSocket::pong, &socket, [&] { answered = true; });
    socket.ping();
    // A close ends the wait early but still counts as failure.
    const bool done = waitUntil([&] { return answered || closed; }, kPatienceMs) && answered;
    // The handler refers to the local `answered`, so it must be gone before the function returns.
    QObject::disconnect(pong);
    return done;
}

bool FakeExtension::waitClosed()
{
    return waitUntil([this] { return closed; }, kPatienceMs);
}

bool SilentExtension::open(quint16 port, const QByteArray &key)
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
    // Frames may arrive in the same read as the head. What follows the four bytes of the blank
    // line is kept for nextFrame(), or the first frame would be lost or cut.
    _frames = end < 0 ? QByteArray() : reply.mid(end + 4);
    if (!reply.startsWith("HTTP/1.1 101"))
        return false;
    const Handshake handshake = freshHandshake();
    sendText(QByteArray::fromStdString(handshake.hello().dump()));
    const auto answer = nextFrame();
    // The first frame must be the text answer (opcode 1); a ping arriving ahead of it fails the
    // opening.
    if (!answer || answer->first != 0x1)
        return false;
    const std::optional<Json> proof = handshake.proof(key, port, parseJson(answer->second));
    if (!proof)
        return false;
    sendText(QByteArray::fromStdString(proof->dump()));
    return true;
}

void SilentExtension::sendText(const QByteArray &text)
{
    // FIN and text; masked with a zero mask, as a client must mask and any mask will do.
    QByteArray frame(1, char(0x81));
    // Lengths under 126 fit in the second byte beside the mask bit. Longer ones put 126 there and
    // the length in two bytes, high one first: 300 becomes 1 and 44. This form reaches 65535
    // bytes.
    if (text.size() < 126) {
        frame += char(0x80 | text.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(text.size() >> 8);
        frame += char(text.size() & 0xff);
    }
    frame += QByteArray(4, '\0');
    frame += text;
    socket.write(frame);
    socket.flush();
}

std::optional<std::pair<int, QByteArray>> SilentExtension::nextFrame()
{
    std::optional<std::pair<int, QByteArray>> frame;
    waitUntil(
        [&] {
            _frames += socket.readAll();
            // The bridge's frames are unmasked: opcode, length (7 bits, or 16 after 126), payload.
            if (_frames.size() < 2)
                return false;
            // Bytes 0x81 0x05 mean a text of 5 bytes after a head of 2, so the frame is complete
            // once 7 bytes are there.
            qsizetype length = _frames[1] & 0x7f;
            qsizetype head = 2;
            if (length == 126) {
                if (_frames.size() < 4)
                    return false;
                length = (quint8(_frames[2]) << 8) | quint8(_frames[3]);
                head = 4;
            }
            // An incomplete frame stays in the buffer untouched and is parsed again from its start
            // when more has come.
            if (_frames.size() < head + length)
                return false;
            frame = { _frames[0] & 0x0f, _frames.mid(head, length) };
            // Removes this frame only; the start of a following one stays for the next call.
            _frames.remove(0, head + length);
            return true;
        },
        kPatienceMs);
    return frame;
}

bool SilentExtension::pinged()
{
    // Other frames met on the way are dropped, and the patience starts anew for each one.
    while (const auto frame = nextFrame()) {
        if (frame->first == 0x9)
            return true;
    }
    return false;
}

bool SilentExtension::waitClosed()
{
    return waitUntil(
        [this] {
            // These bytes are thrown away, so a later pinged() cannot find a ping among them.
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kPatienceMs);
}

} // namespace df::testing
