// A second process for the keychain tests: restores the sign-in kept under a keychain service
// and prints its user id ("none" without one).
//   df_session_probe <backend base address> <keychain service>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <df_api/account_auth.h>
#include <df_core/async.h>
#include <df_secure_storage/keychain_storage.h>

namespace {

QCoro::Task<> probe(df::api::AccountAuth &auth)
{
    const std::optional<df::api::AccountSession> session = co_await auth.restore();
    QTextStream(stdout) << (session ? session->userId : QStringLiteral("none")) << Qt::endl;
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: df_session_probe <base address> <keychain service>"
                            << Qt::endl;
        return 2;
    }
    df::api::AccountAuth auth(df::api::BackendConfig::build().withBaseUrl(arguments[1]),
                              std::make_shared<df::api::SecureSessionStore>(
                                  df::plugins::makeKeychainStorage(arguments[2])),
                              df::Clock::system());
    QTimer::singleShot(0, &app, [&auth] { df::detach(probe(auth), QStringLiteral("Probe")); });
    return app.exec();
}
