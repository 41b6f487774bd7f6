#include "df_fennet/fennet_providers.h"

#include <df_api/backend_config.h>

namespace df::fennet {
namespace {

QUrl checkedHost(const QString &address)
{
    // Keys travel there: plain http only to this machine.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool secure = scheme == u"https";
    const bool loopback = scheme == u"http" && api::BackendConfig::isLoopbackHost(url.host());
    const bool bare = (url.path().isEmpty() || url.path() == u"/") && !url.hasQuery()
        && !url.hasFragment() && url.userInfo().isEmpty();
    if (!url.isValid() || url.host().isEmpty() || !(secure || loopback) || !bare) {
        throw std::invalid_argument("an assistant host must be an https address (plain http "
                                    "only on a loopback host), without a path: "
                                    + address.toStdString());
    }
    QUrl host = url;
    host.setPath(QString());
    return host;
}

} // namespace

FennetHosts
FennetHosts::make(const QString &openai, const QString &anthropic, const QString &gemini)
{
    return { checkedHost(openai), checkedHost(anthropic), checkedHost(gemini) };
}

const FennetHosts &FennetHosts::build()
{
    static const FennetHosts hosts = make(QStringLiteral(DF_OPENAI_HOST),
                                          QStringLiteral(DF_ANTHROPIC_HOST),
                                          QStringLiteral(DF_GEMINI_HOST));
    return hosts;
}

} // namespace df::fennet
