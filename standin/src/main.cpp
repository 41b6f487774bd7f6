// df-standin: the local stand-in for the hosted backend. Prints "listening on 127.0.0.1:PORT"
// once it accepts requests, so scripts and tests can read the port.

#include "auth_service.h"
#include "dev_service.h"
#include "fennet_service.h"
#include "offset_clock.h"
#include "realtime_service.h"
#include "relay_service.h"
#include "secrets.h"
#include "settings.h"
#include "site_service.h"
#include "standin_server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <df_core/random_source.h>

using namespace Qt::StringLiterals;
using namespace df::standin;

namespace {

constexpr quint16 kDefaultPort = 54321;

// Returns the exit status as well as printing, so main can leave with one "return fail(...)". The
// message goes to stderr, which keeps stdout to the one line that names the port.
int fail(const QString &message)
{
    std::fprintf(stderr, "df-standin: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"df-standin"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The local stand-in for the hosted backend, on 127.0.0.1 only."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(
        u"port"_s,
        u"Port to listen on; 0 picks a free one (default %1)."_s.arg(kDefaultPort),
        u"port"_s,
        QString::number(kDefaultPort));
    const QCommandLineOption dbOption(
        u"db"_s, u"SQLite database file (default: in memory)."_s, u"path"_s);
    const QCommandLineOption keyOption(u"publishable-key"_s,
                                       u"The API key clients must send."_s,
                                       u"key"_s,
                                       QStringLiteral(DF_PUBLISHABLE_KEY));
    const QCommandLineOption confirmOption(u"confirm-signups"_s,
                                           u"Sign-ups confirm with an e-mailed code (default)."_s);
    const QCommandLineOption noConfirmOption(u"no-confirm-signups"_s,
                                             u"Sign-ups are signed in at once."_s);
    const QCommandLineOption siteOption(
        u"site"_s,
        u"Folder of the maker's web site: updates.json and the release archives."_s,
        u"folder"_s);
    parser.addOptions(
        { portOption, dbOption, keyOption, confirmOption, noConfirmOption, siteOption });
    parser.process(app);

    bool portOk = false;
    // Text that is no unsigned number, such as "abc" or "-1", clears portOk. "70000" parses and is
    // caught by the range check instead, so the cast to quint16 before listening loses nothing.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(u"--port must be a number from 0 to 65535"_s);
    // The confirm option is read only here. The setting itself follows from the other option
    // alone, so giving neither leaves confirmation on.
    if (parser.isSet(confirmOption) && parser.isSet(noConfirmOption))
        return fail(u"give either --confirm-signups or --no-confirm-signups"_s);
    Settings settings;
    settings.publishableKey = parser.value(keyOption);
    if (settings.publishableKey.isEmpty())
        return fail(u"--publishable-key must not be empty"_s);
    settings.confirmSignups = !parser.isSet(noConfirmOption);
    if (!initSecrets())
        return fail(u"libsodium could not start"_s);

    // The clock keeps a reference to settings and reads the offset at each call, so settings has
    // to be declared first and outlive it. A later change of the offset shows at the next reading.
    OffsetClock clock(df::Clock::system(), settings);
    // Held by pointer because the constructor may throw: it has to run inside the try, while the
    // store has to live on until main returns. The relay below is built the same way.
    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(parser.value(dbOption), clock);
    } catch (const StoreError &error) {
        return fail(QString::fromStdString(error.what()));
    }
    StandinServer server(clock, settings);
    AuthService auth(*store, settings, df::RandomSource::system());
    std::unique_ptr<RelayService> relay;
    try {
        relay = std::make_unique<RelayService>(*store, settings, df::RandomSource::system());
    } catch (const StoreError &error) {
        return fail(QString::fromStdString(error.what()));
    }
    DevService dev(*store, settings, server.requestLog(), server.faults());
    RealtimeService realtime(*store, settings, clock);
    // A departure the relay reports closes the channels on that party's topic, for one user or,
    // without a user id, for everyone there. It is hooked up before the server listens, so no
    // request can come ahead of it.
    relay->onPartyLeft([&realtime](const QString &partyId, std::optional<QString> userId) {
        realtime.partyLeft(partyId, userId);
    });
    FennetService fennet(*store, clock);
    auth.addRoutes(server.router());
    relay->addRoutes(server.router());
    dev.addRoutes(server.router());
    realtime.addRoutes(server.router());
    SiteService site(parser.value(siteOption));
    site.addRoutes(server.router());
    fennet.addRoutes(server.router());
    server.addUpgrade(RealtimeService::kPath.toString(),
                      [&realtime](const Request &request, const Answer &answer) {
                          return realtime.handshake(request, answer);
                      });

    // Listening comes after every route and the upgrade are in place, so the first client already
    // finds them all. With port 0 the system picks the port, which is why the line below prints
    // the bound port and not the one asked for.
    const std::optional<quint16> bound = server.listen(static_cast<quint16>(port));
    if (!bound)
        return fail(u"could not listen on 127.0.0.1:%1"_s.arg(port));
    std::printf("listening on 127.0.0.1:%u\n", unsigned(*bound));
    // Into a pipe stdout is buffered in blocks, so without the flush a script waiting for the port
    // would see nothing while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
