#pragma once
// Stand-ins for the browser extension in the bridge's tests: a WebSocket client with an origin of
// its choice, and raw request heads for the checks before any upgrade.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QWebSocket>
#include <df_core/json_limits.h>
#include <optional>

namespace df {
class BrowserBridge;
}

namespace df::testing {

// Ports that were free a moment ago, each different.
QList<quint16> freePorts(int count);

// Whether only the file's owner may read or write it, and nobody may run it.
bool privateToItsOwner(const QString &path);

// The origin of the extension's first build.
QString extensionOrigin();

// An upgrade request for the bridge, correct unless a field says otherwise.
struct Upgrade
{
    QByteArray path = "/df-watch";
    std::optional<QByteArray> origin = extensionOrigin().toUtf8();
    std::optional<QByteArray> host; // "127.0.0.1:" and the port when none
    bool upgrade = true;
    QByteArray head(quint16 port) const;
};

// Sends `request` on a fresh connection and returns what came back until the reply's head ended
// or the server closed.
QByteArray exchange(quint16 port, const QByteArray &request);

// The extension's hello with a fresh nonce, and its proof once the app answered it; empty when
// the answer is no hello with the app's proof for `key` on `port`.
struct Handshake
{
    QByteArray nonce;
    Json hello() const;
    std::optional<Json> proof(const QByteArray &key, quint16 port, const Json &answer) const;
};

// The browser extension: connects with its origin and keeps every message it hears.
class FakeExtension
{
public:
    explicit FakeExtension(const QString &origin = extensionOrigin());
    // Connects to the bridge and proves it holds its key; true once the proof is sent.
    bool open(const BrowserBridge &bridge);
    // Connects with no proof; true once the upgrade is done.
    bool open(quint16 port);
    // Starts connecting without waiting; `waitOpen` waits for the upgrade.
    void dial(quint16 port);
    bool waitOpen();
    // Proves it holds `key` to the app on `port`, once the app proved it holds it too; the
    // handshake's messages are not kept in `heard`.
    bool prove(const QByteArray &key, quint16 port);
    void say(const Json &message);
    void sayText(const QString &text) { socket.sendTextMessage(text); }
    // Waits until `count` messages arrived; false when they did not.
    bool hears(qsizetype count);
    // Waits until the bridge has read everything said so far: it answers a ping after the frames
    // before it.
    bool sync();
    bool waitClosed();

    QWebSocket socket;
    QList<Json> heard;
    bool closed = false;
};

// An extension gone quiet without a close, as in a browser that froze: upgraded over a raw socket
// that takes in what the bridge sends and never answers.
class SilentExtension
{
public:
    // True once the bridge answered the upgrade with 101 and took its proof of `key`.
    bool open(quint16 port, const QByteArray &key);
    // A text frame as a client sends it.
    void sendText(const QByteArray &text);
    // Waits until a ping frame arrives that was not yet seen.
    bool pinged();
    bool waitClosed();

    QTcpSocket socket;

private:
    // Waits for the next frame and returns its opcode and payload; none when nothing came.
    std::optional<std::pair<int, QByteArray>> nextFrame();

    QByteArray _frames; // what arrived after the upgrade's head, not yet looked at
};

} // namespace df::testing
