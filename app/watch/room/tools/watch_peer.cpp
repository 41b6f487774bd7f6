// df-watch-peer: one person in a Vezor room, without a window. A stand-in user's room with a
// silent call and a simulated film (optionally running fast or slow), on a clock that may be set
// off by a fixed amount. It takes one command a line on standard input and prints the room's
// state, stamped with the true time, so that several of them can be run against one backend and
// compared.
//
//   df-watch-peer --backend http://127.0.0.1:54321 --user ID --party ID --host ID
//                 [--skew-ms -7000] [--rate-error 0.005] [--print-every-ms 100]
// The access token comes from the environment (DF_WATCH_TOKEN), never the command line.
//
// Commands: link URL | file PATH TITLE | copy PATH | tv TITLE | countdown MS | play | pause |
// toggle | seek MS | skip MS | react N (0 to 5) | mic on|off | state | leave | end

#include "command_input.h"
#include "watch/room/room_insides.h"
#include "watch/room/room_link_over_realtime.h"
#include "watch/room/room_relay.h"
#include "watch/room/silent_call.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <df_api/backend_config.h>
#include <df_api/relay_client.h>
#include <df_core/async.h>
#include <df_watch/skewed_clock.h>

namespace {

using df::Millis;
using df::tools::printLine;
using namespace Qt::Literals::StringLiterals;

QCoro::Task<QString> fixedToken(QString token)
{
    co_return token;
}

QString statusName(df::watch::RoomStatus status)
{
    switch (status) {
    case df::watch::RoomStatus::joining:
        return QStringLiteral("joining");
    case df::watch::RoomStatus::live:
        return QStringLiteral("live");
    case df::watch::RoomStatus::failed:
        return QStringLiteral("failed");
    case df::watch::RoomStatus::left:
        return QStringLiteral("left");
    }
    return {};
}

// One line of the room's state. "true" is this machine's unskewed clock; "server" the room's
// estimate of the backend's; "pos" where the film itself stands; "shared" the shared state's
// position at that estimate.
QString stateLine(const df::WatchRoom &room)
{
    const qint64 trueNow = df::Clock::system().now().toMSecsSinceEpoch();
    const qint64 serverNow = df::insideOf(room).serverClock().now();
    const auto &playback = room.playback();
    const auto &media = room.media();
    QString line = QStringLiteral("state true=%1 server=%2 status=%3 playing=%4 pos=%5 attached=%6")
                       .arg(trueNow)
                       .arg(serverNow)
                       .arg(statusName(room.status()))
                       .arg(room.playing() ? 1 : 0)
                       .arg(df::insideOf(room).filmPosition().count())
                       .arg(df::insideOf(room).attached() ? 1 : 0);
    if (playback) {
        line += QStringLiteral(" shared=%1 base=%2 rate=%3 at=%4 seq=%5 by=%6 countdown=%7")
                    .arg(playback->positionAt(serverNow).count())
                    .arg(playback->position.count())
                    .arg(playback->rate)
                    .arg(playback->at)
                    .arg(playback->seq)
                    .arg(playback->by)
                    .arg(room.countdownLeft().count());
    }
    if (media) {
        // The kind as peers write it.
        const QString kind = QString::fromStdString(media->toJson()["kind"].get<std::string>());
        line += QStringLiteral(" media=%1 title=\"%2\"").arg(kind, media->title);
    }
    line += QStringLiteral(" present=") + room.people().join(u',');
    if (room.error())
        line += QStringLiteral(" error=\"%1\"").arg(*room.error());
    return line;
}

class Peer : public QObject
{
public:
    Peer(std::unique_ptr<df::WatchRoom> room)
        : _room(std::move(room))
    { }

    QCoro::Task<> enter()
    {
        QCoro::Task<> entering = _room->enter(false);
        co_await std::move(entering);
        printLine(_room->status() == df::watch::RoomStatus::live
                      ? QStringLiteral("entered")
                      : QStringLiteral("failed: ") + _room->error().value_or(QString()));
        printLine(stateLine(*_room));
    }

    void printEvery(Millis interval)
    {
        _printer = df::tools::repeatEvery(this, interval, [this] { printLine(stateLine(*_room)); });
    }

    void command(const QString &line)
    {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString verb = words[0];
        const QString rest = line.section(u' ', 1).trimmed();
        const Millis amount(rest.toLongLong());
        if (verb == u"link")
            answer(_room->chooseLink(rest));
        else if (verb == u"file" && words.size() >= 3)
            answer(_room->chooseFile(words[1], line.section(u' ', 2).trimmed()));
        else if (verb == u"copy")
            answer(_room->pickMyCopy(rest));
        else if (verb == u"tv")
            _room->chooseCountdown(rest);
        else if (verb == u"countdown")
            run(_room->countdown(amount));
        else if (verb == u"toggle" || (verb == u"play" && !_room->playing())
                 || (verb == u"pause" && _room->playing()))
            run(_room->togglePlay());
        else if (verb == u"seek")
            run(_room->seek(amount));
        else if (verb == u"skip")
            run(_room->skip(amount));
        else if (verb == u"react" && rest.toInt() >= 0 && rest.toInt() < 6)
            _room->react(df::watch::reactions()[rest.toInt()]);
        else if (verb == u"mic")
            run(_room->setMic(rest == u"on"));
        else if (verb == u"leave" || verb == u"end")
            df::detach(leave(verb == u"end"), QStringLiteral("watch peer: leaving"));
        else if (verb != u"state" && verb != u"play" && verb != u"pause")
            printLine(QStringLiteral("unknown: ") + line);
        printLine(stateLine(*_room));
    }

private:
    void run(QCoro::Task<> task) { df::detach(std::move(task), QStringLiteral("watch peer")); }
    void answer(QCoro::Task<std::optional<QString>> task) { run(report(std::move(task))); }

    static QCoro::Task<> report(QCoro::Task<std::optional<QString>> task)
    {
        const std::optional<QString> error = co_await std::move(task);
        if (error)
            printLine(QStringLiteral("refused: ") + *error);
    }

    QCoro::Task<> leave(bool forEveryone)
    {
        QCoro::Task<> leaving = _room->leave(forEveryone);
        co_await std::move(leaving);
        printLine(stateLine(*_room));
        QCoreApplication::quit();
    }

    std::unique_ptr<df::WatchRoom> _room;
    std::unique_ptr<df::Timer> _printer;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { u"backend"_s, u"The backend's base address."_s, u"url"_s },
        { u"user"_s, u"The user's id."_s, u"id"_s },
        { u"party"_s, u"The watch party's id."_s, u"id"_s },
        { u"host"_s, u"The party host's id."_s, u"id"_s },
        { u"skew-ms"_s, u"How far this peer's clock is off."_s, u"ms"_s, u"0"_s },
        { u"rate-error"_s,
          u"How much faster the film runs (0.005: 0.5 %)."_s,
          u"fraction"_s,
          u"0"_s },
        { u"length-ms"_s, u"How long every film loaded here runs."_s, u"ms"_s, u"7200000"_s },
        { u"print-every-ms"_s,
          u"Print the state this often (0: only on commands)."_s,
          u"ms"_s,
          u"0"_s },
    });
    parser.process(app);
    const QByteArray token = qgetenv("DF_WATCH_TOKEN");
    if (!parser.isSet(u"backend"_s) || !parser.isSet(u"user"_s) || !parser.isSet(u"party"_s)
        || token.isEmpty()) {
        std::fputs("needs --backend, --user, --party and DF_WATCH_TOKEN\n", stderr);
        return 2;
    }

    const auto config = df::api::BackendConfig::build().withBaseUrl(parser.value(u"backend"_s));
    const QString tokenText = QString::fromUtf8(token);
    const df::api::TokenGetter getter = [tokenText] { return fixedToken(tokenText); };
    df::watch::SkewedClock clock(df::Clock::system(),
                                 Millis(parser.value(u"skew-ms"_s).toLongLong()));
    auto relay = std::make_shared<df::api::RelayClient>(
        config, QStringLiteral("watch test"), std::nullopt, getter, df::Clock::system());

    df::WatchRoom::Parts parts;
    parts.call = std::make_unique<df::SilentCall>();
    parts.link = std::make_unique<df::RoomLinkOverRealtime>(config, getter, df::Clock::system());
    parts.me = parser.value(u"user"_s).toUpper();
    parts.party = { parser.value(u"party"_s).toUpper(),
                    parser.value(u"host"_s).toUpper(),
                    QStringLiteral("joined"),
                    {} };
    parts.video
        = std::make_unique<df::SimulatedPlayer>(clock,
                                                parser.value(u"rate-error"_s).toDouble(),
                                                Millis(parser.value(u"length-ms"_s).toLongLong()));
    parts.relay = std::make_unique<df::RelayRoomRelay>(relay);
    parts.clock = &clock;
    Peer peer(std::make_unique<df::WatchRoom>(std::move(parts)));
    peer.printEvery(Millis(parser.value(u"print-every-ms"_s).toLongLong()));

    // Commands arrive a line at a time; the end of the input leaves the room.
    df::tools::CommandInput input(
        &peer,
        [&peer](const QString &line) { peer.command(line); },
        [&peer] { peer.command(QStringLiteral("leave")); });
    df::detach(peer.enter(), QStringLiteral("watch peer: entering"));
    const int code = app.exec();
    relay->stop();
    return code;
}
