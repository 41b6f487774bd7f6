/*
 * Holds the one host that updates come from and decides which addresses belong to it. fromSetting
 * accepts a bare host, with a port only for loopback. feed builds the manifest's address from
 * that, and allowsArchive holds a release's download address to the same host and port. Plain http
 * is possible for loopback alone.
 */
#include <df_api/backend_config.h>
#include <df_updater/update_site.h>

namespace df {

using namespace Qt::StringLiterals;

namespace {

int defaultPort(const QString &scheme)
{
    return scheme == u"https"_s ? 443 : 80;
}

} // namespace

std::optional<UpdateSite> UpdateSite::fromSetting(const QString &hostAndPort)
{
    // A bare authority: anything that would add a path, a query, user information or space is
    // not a host.
    for (const QChar c : hostAndPort) {
        if (c.isSpace() || QStringView(u"/?#@\\").contains(c))
            return std::nullopt;
    }
    QUrl url;
    url.setScheme(u"https"_s);
    url.setAuthority(hostAndPort, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const bool loopback = api::BackendConfig::isLoopbackHost(url.host());
    if (url.port() != -1 && !loopback)
        return std::nullopt;
    return UpdateSite(url.host(), url.port(), loopback);
}

QUrl UpdateSite::feed() const
{
    QUrl url;
    url.setScheme(_loopback ? u"http"_s : u"https"_s);
    url.setHost(_host);
    url.setPort(_port);
    url.setPath(u"/updates.json"_s);
    return url;
}

bool UpdateSite::allowsArchive(const QUrl &address) const
{
    if (!address.isValid())
        return false;
    const QString scheme = address.scheme();
    if (scheme != u"https"_s && !(_loopback && scheme == u"http"_s))
        return false;
    if (address.host() != _host)
        return false;
    // In the encoded form a literal @ marks user information, which a release address may not
    // carry.
    if (address.authority(QUrl::FullyEncoded).contains(u'@'))
        return false;
    // An explicit default port is no port.
    const int port = address.port(defaultPort(scheme));
    // With no port set, https wants 443, so an address with :443 and one without a port both pass.
    // With 8080 set, the address must say :8080.
    const int wanted = _port != -1 ? _port : defaultPort(scheme);
    if (port != wanted)
        return false;
    return address.path(QUrl::FullyEncoded).endsWith(u".zip"_s);
}

} // namespace df
