#pragma once
// A watch party on a fresh stand-in: Ann hosts it, Bo has joined, Cy is only invited and Dee is
// a stranger. Clients run on a fake clock that starts at the real time (the stand-in dates its
// tokens by the real clock); the stand-in's realtime log and pages are read over HTTP.

#include <QDateTime>
#include <QUuid>
#include <df_api/backend_config.h>
#include <df_api/df_failure.h>
#include <df_api/realtime_client.h>
#include <df_api/realtime_room_link.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <memory>
#include <standin_process.h>

namespace df::testing {

// A token getter whose answer a test may change or make fail; it counts the times it is asked.
struct TokenSource
{
    QString current;
    int asked = 0;
    bool failing = false;

    static std::shared_ptr<TokenSource> of(const StandinUser &user)
    {
        auto source = std::make_shared<TokenSource>();
        source->current = user.accessToken;
        return source;
    }
    static QCoro::Task<QString> give(std::shared_ptr<TokenSource> source)
    {
        ++source->asked;
        if (source->failing)
            throw api::DfFailure(QStringLiteral("Sign in to your account first."));
        // A copy: co_return would move out of the member.
        const QString token = source->current;
        co_return token;
    }
    static api::TokenGetter getter(std::shared_ptr<TokenSource> source)
    {
        return [source] { return give(source); };
    }
};

// What a link hands its room.
struct RoomSide
{
    std::vector<Json> messages;
    std::vector<QMap<QString, qint64>> seats;
    QStringList errors;

    api::RealtimeRoomLink::MessageHandler onMessage()
    {
        return [this](const Json &message) { messages.push_back(message); };
    }
    api::RealtimeRoomLink::PresenceHandler onPresence()
    {
        return [this](const QMap<QString, qint64> &now) { seats.push_back(now); };
    }
    api::RealtimeRoomLink::ErrorHandler onError()
    {
        return [this](const QString &sentence) { errors.append(sentence); };
    }
    QMap<QString, qint64> lastSeats() const
    {
        return seats.empty() ? QMap<QString, qint64>() : seats.back();
    }
};

// One person's link and what it handed the room.
struct Person
{
    // Heartbeats wait far beyond the clock steps of these tests: a step of minutes runs every
    // beat due meanwhile at once, before any reply could come, as a dead line would look.
    Person(const api::BackendConfig &config,
           const StandinUser &user,
           Clock &clock,
           api::RealtimeIntervals intervals = { .heartbeat = std::chrono::hours(10) })
        : tokens(TokenSource::of(user))
        , link(config, TokenSource::getter(tokens), clock, std::move(intervals))
        , user(user)
    { }

    std::shared_ptr<Started<void>> open(const QString &topic, const Json &seat)
    {
        return start(link.open(seat, side.onMessage(), side.onPresence(), side.onError(), topic));
    }
    bool hasSeatOf(const StandinUser &other) const { return side.lastSeats().contains(other.id); }

    std::shared_ptr<TokenSource> tokens;
    api::RealtimeRoomLink link;
    RoomSide side;
    StandinUser user;
};

class RealtimeParty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ann = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        bo = standin.registeredUser(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
        cy = standin.registeredUser(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
        dee = standin.registeredUser(QStringLiteral("dee@example.com"), QStringLiteral("Dee"));
        standin.makeFriends(ann, bo);
        standin.makeFriends(ann, cy);
        partyId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const Json start = { { "id", partyId.toStdString() },
                             { "invite", { bo.id.toStdString(), cy.id.toStdString() } } };
        if (standin.relay("POST", QStringLiteral("v2/watch"), ann, start).first != 200)
            throw std::runtime_error("the party did not start");
        const QString respond = QStringLiteral("v2/watch/%1/respond").arg(partyId.toLower());
        if (standin.relay("POST", respond, bo, { { "decision", "join" } }).first != 200)
            throw std::runtime_error("Bo could not join the party");
    }

    // The party's channel, and its topic on the wire.
    QString topic() const { return QStringLiteral("watch:") + partyId; }
    QString wireTopic() const { return QStringLiteral("realtime:") + topic(); }
    api::BackendConfig config() const
    {
        return api::BackendConfig::build().withBaseUrl(standin.baseUrl());
    }
    static Json seatOf(const StandinUser &user, qint64 since = 1000)
    {
        return { { "id", user.id.toStdString() }, { "since", since } };
    }

    // The stand-in's realtime log entries of `kind`.
    std::vector<Json> logged(const char *kind)
    {
        std::vector<Json> out;
        for (const Json &entry : standin.realtime("GET", QStringLiteral("log")))
            if (entry.value("kind", "") == kind)
                out.push_back(entry);
        return out;
    }
    // Waits until the log holds an entry of `kind` that `matches`.
    bool waitForLog(const char *kind, const std::function<bool(const Json &)> &matches)
    {
        return waitUntil(
            [&] {
                for (const Json &entry : logged(kind))
                    if (matches(entry))
                        return true;
                return false;
            },
            kPatienceMs);
    }
    // The stand-in's sockets that hold a channel of `user`.
    int socketsOf(const StandinUser &user)
    {
        int count = 0;
        for (const Json &socket : standin.realtime("GET", QStringLiteral("sockets")))
            for (const Json &member : socket.at("members"))
                count += member.at("user") == user.id.toStdString();
        return count;
    }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    StandinUser ann, bo, cy, dee;
    QString partyId;
};

} // namespace df::testing
