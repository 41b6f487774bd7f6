#pragma once
// The maker's web site, from a build setting "host" or "host:port": where the release manifest
// lies, and the only place a release archive may come from. A public site is https on the
// default port and nothing else; only a loopback site (the stand-in) speaks http on its port.

#include <QString>
#include <QUrl>
#include <optional>

namespace df {

class UpdateSite
{
public:
    // None for a setting that is not a bare host with an optional port, and for a port on a
    // site that is not on this machine.
    static std::optional<UpdateSite> fromSetting(const QString &hostAndPort);

    const QString &host() const { return _host; }
    // -1 when the setting gives none.
    int port() const { return _port; }
    bool loopback() const { return _loopback; }

    // "/updates.json" on the site.
    QUrl feed() const;
    // Whether `address` may name a release archive: https (http too on a loopback site), exactly
    // the site's host, no user information, the site's port (none, or 443, for a public site) and
    // a path ending in ".zip".
    bool allowsArchive(const QUrl &address) const;

private:
    UpdateSite(QString host, int port, bool loopback)
        : _host(std::move(host))
        , _port(port)
        , _loopback(loopback)
    { }

    QString _host;
    int _port = -1;
    bool _loopback = false;
};

} // namespace df
