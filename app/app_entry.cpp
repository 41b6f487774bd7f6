// The entry the engine calls when it loads this library.
#include "app_main.h"

#include <QTimer>
#include <df_core/async.h>
#include <df_engine/app_host.h>

DF_APP_EXPORT void df_app_entry(df::engine::AppHost *host)
{
    // main runs from the event loop, once the program has finished starting it.
    QTimer::singleShot(0, [host] { df::detach(app::main(*host), QStringLiteral("main")); });
}
