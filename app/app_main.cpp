#include "app_main.h"

#include "starting_view.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>
#include <df_core/catalogue.h>
#include <df_core/log.h>
#include <df_engine/app_host.h>
#include <df_engine/method_channel.h>

namespace app {
namespace {

// Keeps a channel for as long as the root view lives: the view goes before the engine does.
class ChannelHolder : public QObject
{
public:
    ChannelHolder(df::engine::BinaryMessenger &messenger, const char *name, QObject *owner)
        : QObject(owner)
        , channel(messenger, name)
    { }
    df::engine::MethodChannel channel;
};

// The runner's calls into the application.
void handleAppChannel(df::engine::MethodChannel &channel, QWidget *root)
{
    channel.setMethodCallHandler(
        [root](const df::engine::MethodCall &call, std::unique_ptr<df::engine::MethodResult> r) {
            if (call.method == "reopen") {
                df::logLine(QStringLiteral("reopen"));
                if (QWidget *window = root->window()) {
                    window->showNormal();
                    window->raise();
                    window->activateWindow();
                }
                r->success();
            } else if (call.method == "deactivated") {
                df::logLine(QStringLiteral("another app came to the front"));
                r->success();
            } else {
                r->notImplemented();
            }
        });
}

} // namespace

QCoro::Task<> main(df::engine::AppHost &host)
{
    df::Log::shared().open(df::Log::defaultFolder());
    df::logLine(QStringLiteral("start ") + QGuiApplication::platformName());

    const auto catalogueBytes = host.assets().load("assets/shared/catalogue.json");
    if (!catalogueBytes) {
        df::logLine(QStringLiteral("the catalogue asset is missing"));
        QCoreApplication::exit(1);
        co_return;
    }
    // The catalogue ships with the app: a broken one is a broken build, and start-up stops.
    static const df::Catalogue catalogue = df::Catalogue::fromJson(
        QByteArrayView(catalogueBytes->data(), qsizetype(catalogueBytes->size())));
    df::logLine(QStringLiteral("catalogue: %1 gestures, %2 sparks")
                    .arg(catalogue.gestures().size())
                    .arg(catalogue.sparks().size()));

    QWidget *root = host.rootView();
    root->layout()->addWidget(new df::StartingView(root));

    auto *app = new ChannelHolder(host.messenger(), "dovelfennet/app", root);
    handleAppChannel(app->channel, root);
    co_return;
}

} // namespace app
