#pragma once
// What the tests of the whole app over a real stand-in start from: the stand-in, the account
// service over it on the fake clock and the preferences in a folder of their own; and the root
// view filling the test's window, as the program places it.

#include "account/memory_session_store.h"
#include "frame/preferences.h"
#include "shell/dovel_fennet_app.h"
#include "shell/screen_registry.h"

#include <QTemporaryDir>
#include <QVBoxLayout>
#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_testkit/fake_clock.h>
#include <memory>
#include <standin_process.h>

namespace df::testing {

// A fixture derives from this first, after ::testing::Test: these are made before its own
// pieces and go after them.
struct StandinAccount
{
    StandinProcess standin;
    FakeClock clock;
    QTemporaryDir dir;
    api::BackendConfig config { standin.baseUrl(), StandinProcess::publishableKey() };
    api::AccountAuth auth { config, std::make_shared<MemorySessionStore>(), clock };
    Preferences prefs { dir.filePath(QStringLiteral("preferences.ini")) };
};

// The root view of `parts`, filling `window` edge to edge.
inline DovelFennetApp *rootViewIn(QWidget &window, ScreenParts parts, Clock &clock)
{
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new DovelFennetApp(std::move(parts), clock, &window);
    layout->addWidget(root);
    return root;
}

} // namespace df::testing
