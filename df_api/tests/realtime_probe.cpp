// A second process for the realtime tests: opens a room's link as one person and stays in the
// room until it is killed. Prints "open" once subscribed, or "failed: " and the sentence.
//   df_realtime_probe <backend base address> <access token> <topic> <user id>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <df_api/df_failure.h>
#include <df_api/realtime_room_link.h>
#include <df_core/async.h>

namespace {

QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

QCoro::Task<> stay(df::api::RealtimeRoomLink &link, QString topic, QString userId)
{
    const df::Json seat = { { "id", userId.toStdString() }, { "since", 1000 } };
    try {
        QCoro::Task<> open = link.open(seat, {}, {}, {}, topic);
        co_await std::move(open);
        QTextStream(stdout) << "open" << Qt::endl;
    } catch (const df::api::DfFailure &failure) {
        QTextStream(stdout) << "failed: " << failure.message() << Qt::endl;
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        QTextStream(stderr) << "usage: df_realtime_probe <base address> <token> <topic> <user id>"
                            << Qt::endl;
        return 2;
    }
    const QString token = arguments[2];
    df::api::RealtimeRoomLink link(
        df::api::BackendConfig::build().withBaseUrl(arguments[1]),
        [token] { return giveToken(token); },
        df::Clock::system());
    QTimer::singleShot(0, &app, [&link, &arguments] {
        df::detach(stay(link, arguments[3], arguments[4]), QStringLiteral("Probe"));
    });
    return app.exec();
}
