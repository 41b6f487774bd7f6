#include "instance_claim.h"

#include "platform/process_end.h"

#include <QFile>
#include <QTcpSocket>
#include <qcoro/qcorosignal.h>
#include <stdexcept>
#include <unistd.h>

namespace df {
namespace {

// Room for the request and no more: what a client sends beyond it stays in the kernel.
constexpr qsizetype kReadBuffer = 64;
constexpr Millis kGreetingWait { 1000 };

// Ends a wait on the first of several events.
class Race : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void done(bool ok);
};

} // namespace

InstanceClaim::InstanceClaim(Clock &clock, quint16 port, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _port(port)
    , _showTimer(clock.createTimer())
    , _clients(clock, kReadLimit, kMaxClients)
{
    connect(&_server, &QTcpServer::newConnection, this, &InstanceClaim::accept);
    connect(_showTimer.get(), &Timer::timeout, this, [this] {
        if (_onShow)
            _onShow();
    });
}

QCoro::Task<InstanceClaim::Outcome> InstanceClaim::claim()
{
    if (_server.listen(QHostAddress::LocalHost, _port))
        co_return Outcome::listening;
    if (_server.serverError() != QAbstractSocket::AddressInUseError)
        throw std::runtime_error("cannot listen on the instance port: "
                                 + _server.errorString().toStdString());
    co_return co_await handOver();
}

void InstanceClaim::accept()
{
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        client->setReadBufferSize(kReadBuffer);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { read(client); });
        client->write(kGreeting);
        _clients.add(client);
    }
}

void InstanceClaim::read(QTcpSocket *client)
{
    if (!_clients.holds(client))
        return;
    // The request may arrive in pieces: it stays in the socket until it is whole. Anything that
    // stops being the start of it ends the connection, and so does the request itself: one per
    // connection.
    const QByteArray request(kShowRequest);
    const QByteArray received = client->peek(request.size());
    if (received == request) {
        requestShow();
        client->disconnect(this);
        _clients.finish(client);
    } else if (!request.startsWith(received)) {
        _clients.drop(client);
    }
}

void InstanceClaim::requestShow()
{
    if (!_showTimer->isActive())
        _showTimer->start(kMergeWindow);
}

QCoro::Task<InstanceClaim::Outcome> InstanceClaim::handOver()
{
    if (!loopbackListenerIsOurs(_port))
        co_return Outcome::startNormally;

    QTcpSocket socket;
    Race race;
    auto limit = _clock.createTimer();
    connect(limit.get(), &Timer::timeout, &race, [&race] { Q_EMIT race.done(false); });
    connect(&socket, &QTcpSocket::errorOccurred, &race, [&race] { Q_EMIT race.done(false); });
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, &race, [&] {
        received += socket.readAll();
        if (received.size() >= qsizetype(sizeof(kGreeting) - 1) || received.contains('\n'))
            Q_EMIT race.done(true);
    });
    limit->start(kGreetingWait);
    socket.connectToHost(QHostAddress::LocalHost, _port);
    const bool answered = co_await qCoro(&race, &Race::done);
    limit->stop();

    if (!answered || !received.startsWith(QByteArray(kGreeting).chopped(1))) {
        socket.abort();
        co_return Outcome::startNormally;
    }
    socket.write("show\n");
    socket.flush();
    socket.disconnectFromHost();
    co_return Outcome::handedOver;
}

QCoro::Task<bool> claimSingleInstance(InstanceClaim &claim)
{
    const InstanceClaim::Outcome outcome = co_await claim.claim();
    if (outcome == InstanceClaim::Outcome::handedOver)
        endProcess();
    co_return true;
}

bool loopbackListenerIsOurs(quint16 port)
{
    // /proc/net/tcp lists every IPv4 socket with its owner; the listener we care about is the one
    // in state LISTEN (0A) on 127.0.0.1 (0100007F) or on any address (00000000) at `port`.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const uid_t me = ::getuid();
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields[3] != "0A")
            continue;
        const QByteArray local = fields[1];
        if (local != "0100007F:" + portHex && local != "00000000:" + portHex)
            continue;
        bool ok = false;
        const uint owner = fields[7].toUInt(&ok);
        return ok && owner == me;
    }
    return false;
}

} // namespace df

#include "instance_claim.moc"
