#pragma once
// Ann signed in on this computer against a real df-standin that records what it is sent. Her
// state's waits and the views' pauses run on a fake clock; the network is real, and the fixture
// knows when none of her calls is under way.

#include "account/memory_session_store.h"
#include "settings/tests/view_probes.h"
#include "state/app_state.h"
#include "tests/counting_network.h"
#include "tests/shipped_catalogue.h"

#include <QUuid>
#include <df_api/relay_client.h>
#include <df_testkit/await_task.h>
#include <standin_process.h>

namespace df::testing {

class FriendsOnStandin : public ::testing::Test
{
protected:
    static inline const QString kRelay = QStringLiteral("/functions/v1/relay/");

    void SetUp() override
    {
        ann = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        await(state.start());
        ASSERT_TRUE(await(state.signIn(ann.email, StandinProcess::kTestPassword)))
            << state.error().toStdString();
        ASSERT_TRUE(waitFor([&] { return state.snapshot().has_value(); }));
        standin.recordDetails(true);
    }

    void TearDown() override
    {
        idle();
        await(state.signOut());
    }

    bool waitFor(const std::function<bool()> &done) { return waitUntil(done, kPatienceMs); }

    // Waits until none of Ann's calls is under way and what came back has been handled.
    void idle()
    {
        EXPECT_TRUE(waitFor([this] { return network.inFlight == 0; }));
        settle();
    }

    // Ann's state sees the relay's world as it is now.
    void resync()
    {
        idle();
        clock.advance(AppState::kSyncPause);
        idle();
    }

    // The relay calls the stand-in received since the log was last cleared, as "METHOD
    // operation?query" (syncs only when `withSyncs`).
    QStringList relayCalls(bool withSyncs = false)
    {
        QStringList calls;
        for (const StandinRequest &r : standin.requests()) {
            if (!r.path.startsWith(kRelay))
                continue;
            const QString operation = r.path.mid(kRelay.size());
            if (!withSyncs && operation == QLatin1String("v2/sync"))
                continue;
            calls << r.method + QLatin1Char(' ') + operation
                    + (r.query.isEmpty() ? QString() : QLatin1Char('?') + r.query);
        }
        return calls;
    }

    // The body of the last call to `operation` ("v2/friends"); null when there is none.
    Json lastBody(const QString &operation)
    {
        Json body;
        for (const StandinRequest &r : standin.requests())
            if (r.path == kRelay + operation && r.body && !r.body->isEmpty())
                body = Json::parse(r.body->toStdString());
        return body;
    }

    // Another registered user, friends with Ann when `friends`.
    StandinUser someone(const QString &email, const QString &name, bool friends = false)
    {
        const StandinUser user = standin.registeredUser(email, name);
        if (friends)
            standin.makeFriends(ann, user);
        return user;
    }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
    // The web site's host is a setting of the build; here one of the test's own.
    api::BackendConfig config { standin.baseUrl(),
                                StandinProcess::publishableKey(),
                                QStringLiteral("dovel.example") };
    CountingNetwork network;
    api::AccountAuth auth { config, std::make_shared<MemorySessionStore>(), clock, &network };
    QString installId = QUuid::createUuid().toString(QUuid::Id128);
    AppState state {
        auth,
        shippedCatalogue(),
        [this](api::TokenGetter token) {
            return std::make_shared<api::RelayClient>(
                config, QStringLiteral("Test desk"), installId, token, clock, &network);
        },
        clock
    };
    StandinUser ann;
};

} // namespace df::testing
