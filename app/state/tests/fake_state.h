#pragma once
// An AppState on the fake network and the fake clock, signed in as "ME" with one friend "B1",
// its hooks recorded. The relay answers sync from `world`; other operations from `handlers`.

#include "state/app_state.h"
#include "state_support.h"

#include <QMap>
#include <map>
#include <set>

namespace df::testing {

inline const QString kMe = QStringLiteral("ME");

class FakeState : public ::testing::Test
{
protected:
    using Handler = std::function<std::optional<Answer>(const FakeRequest &)>;

    FakeState()
    {
        store->stored = sessionFor(kMe, QStringLiteral("me@example.com"), clock);
        network.answer = [this](const FakeRequest &request) { return route(request); };
    }

    ~FakeState() override
    {
        state.reset();
        network.dropHeld();
        drain();
    }

    std::optional<Answer> route(const FakeRequest &request)
    {
        const QString key
            = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.operation;
        if (holdOnce.erase(key))
            return std::nullopt;
        const auto handler = handlers.find(key);
        if (handler != handlers.end())
            return handler->second(request);
        if (request.operation == QLatin1String("v2/sync"))
            return Answer::json(world);
        return Answer::failure(404, QStringLiteral("No such operation"));
    }

    // Holds the next call of one operation ("POST v2/moments") until the test releases it.
    void holdNext(const QString &methodAndOperation) { holdOnce.insert(methodAndOperation); }

    // Every relay call of one operation answers with the current world.
    void answerWithWorld(const QString &methodAndOperation)
    {
        handlers[methodAndOperation] = [this](const FakeRequest &) { return Answer::json(world); };
    }

    std::unique_ptr<AppState> makeState(Catalogue catalogue = testCatalogue())
    {
        auto made = std::make_unique<AppState>(
            auth, std::move(catalogue), testRelay(fakeBackend(), clock, &network), clock);
        made->lastMomentOf = [this](const QString &id) { return marks.value(id, 0.0); };
        made->setLastMoment = [this](const QString &id, double at) { marks[id] = at; };
        QObject::connect(made.get(),
                         &AppState::onArrival,
                         &listener,
                         [this](const api::Moment &m, const api::Profile &from) {
                             arrivals << m.id() + QLatin1Char('@')
                                     + QString::number(clock.elapsed().count()) + QLatin1Char(':')
                                     + from.id();
                         });
        QObject::connect(made.get(), &AppState::onSignedOut, &listener, [this] { ++signedOut; });
        return made;
    }

    int syncCalls() const { return int(network.to(QStringLiteral("v2/sync")).size()); }

    // Signs in from the stored session and lets the loop run its first cycle.
    void startReady()
    {
        run(state->start());
        ASSERT_EQ(state->phase(), Phase::ready);
    }

    // The context of the fixture's own listeners.
    QObject listener;
    FakeClock clock { QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC) };
    FakeNetwork network { clock };
    std::shared_ptr<MemorySessionStore> store = std::make_shared<MemorySessionStore>();
    api::AccountAuth auth { fakeBackend(), store, clock, &network };
    Json world = { { "profile", person(kMe, QStringLiteral("Me")) },
                   { "connections", { person(QStringLiteral("B1"), QStringLiteral("Bea")) } },
                   { "moments", Json::array() } };
    std::map<QString, Handler> handlers;
    std::set<QString> holdOnce;
    QMap<QString, double> marks;
    QStringList arrivals; // "momentId@fake ms:sender id"
    int signedOut = 0;
    std::unique_ptr<AppState> state = makeState();
};

} // namespace df::testing
