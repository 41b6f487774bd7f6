#pragma once
// What the tests of the whole app over a real stand-in start from: the stand-in, the account
// service over it on the fake clock and the preferences in a folder of their own; and the root
// view filling the test's window, as the program places it.

#include "account/memory_session_store.h"
#include "frame/preferences.h"
#include "tests/root_view_in.h"

#include <QTemporaryDir>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/relay_client.h>
#include <df_testkit/fake_clock.h>
#include <memory>
#include <standin_process.h>

namespace df::testing {

// A fixture derives from this first, after ::testing::Test: these are made before its own
// pieces and go after them.
struct StandinAccount
{
    StandinAccount() = default;
    // The fake clock starting at `start` rather than on its fixed day.
    explicit StandinAccount(const QDateTime &start)
        : clock(start)
    { }

    StandinProcess standin;
    FakeClock clock;
    QTemporaryDir dir;
    api::BackendConfig config { standin.baseUrl(), StandinProcess::publishableKey() };
    api::AccountAuth auth { config, std::make_shared<MemorySessionStore>(), clock };
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };

    // How a central state over this account makes its relay client: this desk, as `installId`.
    auto relayAs(const QString &installId)
    {
        return [this, installId](api::TokenGetter token) {
            return std::make_shared<api::RelayClient>(
                config, QStringLiteral("Test desk"), installId, token, clock);
        };
    }
};

} // namespace df::testing
