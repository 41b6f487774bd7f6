// A stand-in application library: records its entry and answers "ping" on "test/app".
#include "test_app_library.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>
#include <df_engine/method_channel.h>

namespace {
int entries = 0;
df::engine::AppHost *lastHost = nullptr;
// The channel lives as long as the root view, which goes before the engine's messenger.
struct ChannelHolder : QObject
{
    ChannelHolder(df::engine::BinaryMessenger &messenger, QObject *owner)
        : QObject(owner)
        , channel(messenger, "test/app")
    { }
    df::engine::MethodChannel channel;
};
} // namespace

DF_APP_EXPORT void df_app_entry(df::engine::AppHost *host)
{
    ++entries;
    lastHost = host;
    host->rootView()->layout()->addWidget(new QLabel(QStringLiteral("test app")));
    auto *holder = new ChannelHolder(host->messenger(), host->rootView());
    holder->channel.setMethodCallHandler([host](const df::engine::MethodCall &call, auto result) {
        if (call.method == "arguments") {
            df::engine::EncodableList list;
            for (const auto &a : host->entryArguments())
                list.push_back(a);
            result->success(list);
        } else {
            result->notImplemented();
        }
    });
}

extern "C" __attribute__((visibility("default"))) int test_app_entries()
{
    return entries;
}

extern "C" __attribute__((visibility("default"))) df::engine::AppHost *test_app_host()
{
    return lastHost;
}
