/*
 * Turns the addresses of the three outside services into checked base URLs. Each address goes
 * through one check that either returns it without a path or throws, so a set of hosts made here
 * is complete or does not come to exist.
 */
#include "df_fennet/fennet_providers.h"

#include <df_api/backend_config.h>

namespace df::fennet {
namespace {

QUrl checkedHost(const QString &address, FennetHosts::Rule rule)
{
    // Keys travel there: plain http only to this machine, and in a release only https to the
    // service itself.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool release = rule == FennetHosts::Rule::release;
    // In a release https alone is not enough: the host must also pass isRealHost, and plain http
    // to a loopback host is refused as well.
    const bool secure
        = scheme == u"https" && (!release || api::BackendConfig::isRealHost(url.host()));
    const bool loopback
        = !release && scheme == u"http" && api::BackendConfig::isLoopbackHost(url.host());
    const bool bare = (url.path().isEmpty() || url.path() == u"/") && !url.hasQuery()
        && !url.hasFragment() && url.userInfo().isEmpty();
    if (!url.isValid() || url.host().isEmpty() || !(secure || loopback) || !bare) {
        throw std::invalid_argument(
            release ? "an assistant host must be an https address on a real host, not this "
                      "machine, an IP address or a placeholder, without a path: "
                    + address.toStdString()
                    : "an assistant host must be an https address (plain http only on a "
                      "loopback host), without a path: "
                    + address.toStdString());
    }
    // A lone "/" passed the check above and is dropped here, so an address written with or without
    // it gives the same URL.
    QUrl host = url;
    host.setPath(QString());
    return host;
}

} // namespace

FennetHosts
FennetHosts::make(const QString &openai, const QString &anthropic, const QString &gemini, Rule rule)
{
    return { checkedHost(openai, rule), checkedHost(anthropic, rule), checkedHost(gemini, rule) };
}

const FennetHosts &FennetHosts::build()
{
    // Built on the first call and kept. If a host is refused, the exception leaves the static
    // uninitialised and the next call checks again.
    static const FennetHosts hosts = make(QStringLiteral(DF_OPENAI_HOST),
                                          QStringLiteral(DF_ANTHROPIC_HOST),
                                          QStringLiteral(DF_GEMINI_HOST),
                                          DF_RELEASE_BUILD ? Rule::release : Rule::local);
    return hosts;
}

} // namespace df::fennet
