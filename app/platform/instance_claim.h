#pragma once
// The application's own guard against a second copy, for a copy that got past the program's
// lock: a loopback listener that greets every client and shows the app when a client asks.
// Every local process and every web page can reach the port, so only the exact request counts:
// one "show" line per connection, sent soon, from one of a few clients at a time.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <df_api/waiting_clients.h>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df {

class InstanceClaim : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kPort = 47809;
    static constexpr char kGreeting[] = "dovelfennet-instance\n";
    static constexpr char kShowRequest[] = "show\n";
    // A client that has not sent its request by then is dropped.
    static constexpr Millis kReadLimit { 2000 };
    // Requests within this time of the first are one raise.
    static constexpr Millis kMergeWindow { 200 };
    // Past this many open clients, the one waiting longest is dropped.
    static constexpr int kMaxClients = 8;

    enum class Outcome {
        listening, // this copy is the first: it listens and shows on request
        handedOver, // another copy of ours answered and was asked to show itself
        startNormally, // the port is someone else's (another program or another user)
    };

    InstanceClaim(Clock &clock, quint16 port = kPort, QObject *parent = nullptr);

    // What a "show" request does (once per merge window); until set, requests are dropped.
    void setOnShow(std::function<void()> onShow) { _onShow = std::move(onShow); }

    // Listens, or, when the port is taken, greets the holder and hands over to it when it is a
    // copy of ours run by this same user. Fails only when listening fails for another reason
    // than the port being in use.
    QCoro::Task<Outcome> claim();

    bool isListening() const { return _server.isListening(); }

    // The clients connected now that have not yet sent their request.
    int clientCount() const { return _clients.count(); }

private:
    void accept();
    void read(QTcpSocket *client);
    void requestShow();
    QCoro::Task<Outcome> handOver();

    Clock &_clock;
    quint16 _port;
    QTcpServer _server;
    std::function<void()> _onShow;
    std::unique_ptr<Timer> _showTimer;
    api::WaitingClients _clients;
};

// Claims the instance port for this run: true when this copy goes on starting (listening, or
// the port is someone else's). When a copy of ours answered, it was asked to show itself and this
// process ends here with 0.
QCoro::Task<bool> claimSingleInstance(InstanceClaim &claim);

// Whether the socket listening on 127.0.0.1:`port` belongs to the user running this process.
// Loopback ports are shared by every user of the machine, so a listener of another user's copy
// must not receive this user's "show".
bool loopbackListenerIsOurs(quint16 port);

} // namespace df
