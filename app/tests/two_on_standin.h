#pragma once
// Two friends' programs on one real df-standin, each signed in with a central state over a
// network of its own. The sync loops run on a fake clock that moves only while no call is under
// way; everything else runs on real time with generous bounds.

#include "state/app_state.h"
#include "state/tests/state_support.h"
#include "tests/counting_network.h"

#include <initializer_list>
#include <standin_process.h>

namespace df::testing {

class TwoOnStandin : public ::testing::Test
{
protected:
    struct Session
    {
        std::unique_ptr<api::AccountAuth> auth;
        std::unique_ptr<AppState> state;
    };

    api::BackendConfig config() const
    {
        return api::BackendConfig::build().withBaseUrl(standin.baseUrl());
    }

    // An account and a central state on the stand-in over `network`, which outlives them.
    Session sessionOver(QNetworkAccessManager *network)
    {
        const api::BackendConfig backend = config();
        Session session;
        session.auth = std::make_unique<api::AccountAuth>(
            backend, std::make_shared<MemorySessionStore>(), clock, network);
        session.state = std::make_unique<AppState>(
            *session.auth, testCatalogue(), testRelay(backend, clock, network), clock);
        return session;
    }

    // Waits until none of `networks` has a call under way, then lets what came back be handled.
    static bool idleOn(std::initializer_list<const CountingNetwork *> networks, int timeoutMs)
    {
        const bool quiet = waitReal(
            [networks] {
                for (const CountingNetwork *network : networks)
                    if (network->inFlight != 0)
                        return false;
                return true;
            },
            timeoutMs);
        settle();
        return quiet;
    }

    // Both people's calls have come back.
    virtual bool idle() = 0;

    // Lets fake time pass while both are idle, until `done` or `seconds` of it have passed.
    bool drive(const std::function<bool()> &done, int seconds = 60)
    {
        return driveFakeTime(
            clock, [this] { return idle(); }, done, seconds);
    }

    StandinProcess standin;
    FakeClock clock { QDateTime::currentDateTimeUtc() };
};

} // namespace df::testing
