// A second process for the teardown test: an account call and a relay call are left in flight,
// their clients held only by the suspended tasks, when the application object ends. Prints how
// many network threads still run after that; the process then exits as any program does.
//   df_teardown_probe
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <df_api/account_auth.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_secure_storage/memory_secure_storage.h>

namespace {

QCoro::Task<> signIn(df::api::AccountAuth *auth)
{
    co_await auth->signIn(QStringLiteral("kim@example.org"), QStringLiteral("correct horse 42"));
}

QCoro::Task<> sync(df::api::RelayClient *relay)
{
    co_await relay->sync();
}

int networkThreads()
{
    int threads = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM"))
            ++threads;
    }
    return threads;
}

} // namespace

int main(int argc, char **argv)
{
    {
        QCoreApplication app(argc, argv);
        // A backend that takes both requests and never answers.
        QTcpServer backend;
        if (!backend.listen(QHostAddress::LocalHost))
            return 2;
        int requests = 0;
        QObject::connect(&backend, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = backend.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [&requests, socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        ++requests;
                });
        });
        const auto config = df::api::BackendConfig::build().withBaseUrl(
            QStringLiteral("http://127.0.0.1:") + QString::number(backend.serverPort()));

        // Never deleted: as when a task that will not resume again holds its client.
        auto *auth
            = new df::api::AccountAuth(config,
                                       std::make_shared<df::api::SecureSessionStore>(
                                           std::make_shared<df::testing::MemorySecureStorage>()),
                                       df::Clock::system());
        auto *relay = new df::api::RelayClient(
            config,
            QStringLiteral("Probe desk"),
            std::nullopt,
            []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
            df::Clock::system());
        df::detach(signIn(auth), QStringLiteral("Signing in"));
        df::detach(sync(relay), QStringLiteral("Syncing"));

        QElapsedTimer waited;
        waited.start();
        while (requests < 2 && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (requests < 2)
            return 3;
    }
    QTextStream(stdout) << networkThreads() << Qt::endl;
    return 0;
}
