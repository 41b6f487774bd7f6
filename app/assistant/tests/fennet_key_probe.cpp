// A second process for the assistant's keychain test: reads one entry of a keychain service and
// prints the SHA-256 of what it holds, or "none". The key itself never reaches the output.
//   df_fennet_key_probe <keychain service> <entry name>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTextStream>
#include <QTimer>
#include <df_core/async.h>
#include <df_secure_storage/keychain_storage.h>

namespace {

QCoro::Task<> probe(QString service, QString entry)
{
    const auto storage = df::plugins::makeKeychainStorage(service);
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(entry);
    } catch (const std::exception &problem) {
        QTextStream(stderr) << problem.what() << Qt::endl;
        QCoreApplication::exit(1);
        co_return;
    }
    const QString shown = stored
        ? QString::fromLatin1(
            QCryptographicHash::hash(stored->toUtf8(), QCryptographicHash::Sha256).toHex())
        : QStringLiteral("none");
    QTextStream(stdout) << shown << Qt::endl;
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: df_fennet_key_probe <keychain service> <entry name>"
                            << Qt::endl;
        return 2;
    }
    QTimer::singleShot(0, &app, [&arguments] {
        df::detach(probe(arguments[1], arguments[2]), QStringLiteral("key probe"));
    });
    return app.exec();
}
