/*
 * Passes addresses to Qt's desktop services and returns their answer as the result; it keeps no
 * state, so one published instance can serve every caller.
 */
#include "df_url_opener/url_opener_plugin.h"

#include <QDesktopServices>
#include <df_engine/plugin_registry.h>

namespace df::plugins {
namespace {

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &address) override { return QDesktopServices::openUrl(address); }
};

} // namespace

std::shared_ptr<UrlOpener> makeUrlOpener()
{
    return std::make_shared<DesktopUrlOpener>();
}

void registerUrlOpener(engine::PluginRegistrar &registrar)
{
    registrar.publish<UrlOpener>(makeUrlOpener());
}

} // namespace df::plugins
