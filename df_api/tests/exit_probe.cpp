// A second process for the tests of the program's end: an account call and relay calls are left
// out against a server that never answers them, their owners end (the account object goes, the
// relay client's owner stops it), and the application ends. A relay client kept past the
// application has its manager ended with it. Prints what it saw and exits with 0 only when
// every call ended, every client was let go of and no network thread outlived the application.
//   df_exit_probe
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <df_api/account_auth.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>

namespace {

using df::api::AccountAuth;
using df::api::AccountSession;
using df::api::RelayClient;

// A session whose token is due for a refresh.
class DueSession final : public df::api::SessionStore
{
public:
    QCoro::Task<std::optional<AccountSession>> read() override
    {
        co_return AccountSession { QStringLiteral("access"),
                                   QStringLiteral("refresh"),
                                   1.0,
                                   QStringLiteral("USER-1"),
                                   std::nullopt };
    }
    QCoro::Task<> write(AccountSession) override { co_return; }
    QCoro::Task<> clear() override { co_return; }
};

// Answers the handle read at once and holds every other request without a word.
class Server
{
public:
    Server()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    if (_held.contains(socket) || !head.contains("/v2/handle ")) {
                        _held.insert(socket);
                        return;
                    }
                    const QByteArray body = R"({"handle":null})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

    // How many requests are held.
    int held() const { return int(_held.size()); }

private:
    QTcpServer _server;
    QSet<QTcpSocket *> _held;
};

// Names of this process's threads that belong to a network manager.
QStringList networkThreads()
{
    QStringList found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.startsWith(QLatin1String("QNetworkAccess"))
            || name.contains(QLatin1String("HTTP")))
            found.append(name);
    }
    return found;
}

bool runUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    // Generous: the calls are local and end at once, whatever the machine's load.
    while (!done() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

QCoro::Task<> run(std::shared_ptr<RelayClient> client,
                  QCoro::Task<> (*call)(RelayClient &),
                  std::shared_ptr<bool> ended)
{
    try {
        co_await call(*client);
    } catch (...) { }
    *ended = true;
}

QCoro::Task<> sync(RelayClient &client)
{
    co_await client.sync();
}

QCoro::Task<> handle(RelayClient &client)
{
    co_await client.myHandle();
}

} // namespace

int main(int argc, char **argv)
{
    QTextStream out(stdout);
    QStringList problems;
    // Outlives the application: its manager must end with the application all the same.
    std::shared_ptr<RelayClient> kept;
    {
        QCoreApplication app(argc, argv);
        Server server;
        const df::api::BackendConfig config
            = df::api::BackendConfig::build().withBaseUrl(server.base());
        df::Clock &clock = df::Clock::system();

        auto auth = std::make_unique<AccountAuth>(config, std::make_shared<DueSession>(), clock);
        const auto fixed = [] {
            return [](QString token) -> QCoro::Task<QString> {
                co_return token;
            }(QStringLiteral("access"));
        };
        auto waiting = std::make_shared<RelayClient>(
            config, QStringLiteral("Probe"), std::nullopt, auth->tokenGetter(), clock);
        auto stopped = std::make_shared<RelayClient>(
            config, QStringLiteral("Probe"), std::nullopt, fixed, clock);
        kept = std::make_shared<RelayClient>(
            config, QStringLiteral("Probe"), std::nullopt, fixed, clock);
        const std::weak_ptr<RelayClient> waitingLeft = waiting;
        const std::weak_ptr<RelayClient> stoppedLeft = stopped;

        auto restored = std::make_shared<bool>(false);
        df::detach(
            [](AccountAuth &a, std::shared_ptr<bool> done) -> QCoro::Task<> {
                co_await a.restore();
                *done = true;
            }(*auth, restored),
            QStringLiteral("Restore"));
        runUntil([&] { return *restored; });

        // A relay call waiting on the refresh, a relay call held, a relay call answered.
        auto waitingEnded = std::make_shared<bool>(false);
        auto stoppedEnded = std::make_shared<bool>(false);
        auto keptEnded = std::make_shared<bool>(false);
        df::detach(run(std::move(waiting), sync, waitingEnded), QStringLiteral("Waiting call"));
        df::detach(run(stopped, sync, stoppedEnded), QStringLiteral("Held call"));
        df::detach(run(kept, handle, keptEnded), QStringLiteral("Answered call"));
        if (!runUntil([&] { return server.held() == 2 && *keptEnded; }))
            problems << QStringLiteral("the calls did not reach the server");
        const QStringList running = networkThreads();
        if (running.isEmpty())
            problems << QStringLiteral("no network thread ran");

        // The owners end.
        auth.reset();
        stopped->stop();
        stopped.reset();
        if (!runUntil([&] { return *waitingEnded && *stoppedEnded; }))
            problems << QStringLiteral("a call did not end with its owner");
        if (!waitingLeft.expired() || !stoppedLeft.expired())
            problems << QStringLiteral("a client was not let go of");
        out << "network threads while running: " << running.join(QStringLiteral(", ")) << Qt::endl;
    }
    // A thread Qt has joined can still be listed for a moment while the system takes it down, the
    // longer the busier the machine; one left running by the application never goes.
    QStringList left = networkThreads();
    QElapsedTimer gone;
    gone.start();
    while (!left.isEmpty() && gone.elapsed() < 30000) {
        QThread::msleep(10);
        left = networkThreads();
    }
    out << "network threads after the end: " << left.size() << Qt::endl;
    if (!left.isEmpty())
        problems << QStringLiteral("left running: ") + left.join(QStringLiteral(", "));
    kept.reset();
    for (const QString &problem : problems)
        out << "problem: " << problem << Qt::endl;
    return problems.isEmpty() ? 0 : 1;
}
