#pragma once
// The one-shot HTTP listener that takes the browser's redirect after Google sign-in. It answers
// only GET requests for its callback path addressed to itself, reads at most a small request
// head, and accepts the first result it sees. Any other path gets 404 and changes nothing.

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>

class QTcpSocket;

namespace df::api {

// What one request head (without its closing blank line) asks of the listener.
struct CallbackHead
{
    // A GET of the callback path, addressed to the listener's own host.
    bool addressed = false;
    // Its query carries a sign-in result: "code", "error" or "error_description".
    bool carriesResult = false;
    // The address the browser came back to, when addressed and carrying a result.
    QUrl returned;
};

// Reads a request head sent to the listener at `self` ("127.0.0.1:port") whose result must come
// to `callbackPath`. Pure, so that hostile heads can be tried without a socket.
CallbackHead
readCallbackHead(const QByteArray &head, const QByteArray &self, const QByteArray &callbackPath);

class LoopbackListener : public QObject
{
public:
    // A request head larger than this is dropped unanswered.
    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;

    using Accept = std::function<void(const QUrl &)>;

    // `callbackPath` is the whole path the result must come to, "/auth-callback/…".
    explicit LoopbackListener(QByteArray callbackPath);
    ~LoopbackListener() override;

    // Listens on 127.0.0.1 on a port the system picks.
    bool listen();
    quint16 port() const;
    // Answers requests from now on; `accept` is called once, with the first result.
    void startAnswering(Accept accept);
    // Stops answering, frees the port and drops every open connection.
    void close();

private:
    void takeConnections();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &head);
    void reply(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket);

    const QByteArray _callbackPath;
    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _heads;
    Accept _accept;
    bool _answering = false;
    bool _accepted = false;
};

} // namespace df::api
