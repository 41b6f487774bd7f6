#pragma once
// Where the hosted backend lives. One constant configuration per run comes from the build
// (BackendConfig::build()); tests make their own pointing at the stand-in.

#include <QString>
#include <QUrl>
#include <stdexcept>

namespace df::api {

// A backend address the client refuses to talk to.
class BackendConfigError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

class BackendConfig
{
public:
    // Throws BackendConfigError unless `baseUrl` is an https address, or an http or https one on
    // a loopback host (127.0.0.0/8, ::1, localhost), without user, query or fragment. Trailing
    // slashes are dropped. The assistant address obeys the same rule when it is not empty.
    BackendConfig(QString baseUrl,
                  QString publishableKey,
                  QString siteHost = {},
                  QString assistantUrl = {},
                  QString supportAddress = {});

    // The settings this program was built with.
    static const BackendConfig &build();

    // The same configuration on another base address (checked as above).
    BackendConfig withBaseUrl(QString baseUrl) const;

    const QString &baseUrl() const { return _baseUrl; }
    // Sent by the auth client as "apikey"; never on relay calls.
    const QString &publishableKey() const { return _publishableKey; }
    // The host (and port, if any) of the maker's web site.
    const QString &siteHost() const { return _siteHost; }
    // The base address of the assistant's outside services.
    const QString &assistantUrl() const { return _assistantUrl; }
    // The maker's support e-mail address.
    const QString &supportAddress() const { return _supportAddress; }

    QUrl relay() const; // base + "/functions/v1/relay"
    QUrl auth() const; // base + "/auth/v1"
    QUrl fennet() const; // base + "/functions/v1/fennet-chat"

    // Whether `host` names this machine: 127.0.0.0/8, ::1 or "localhost".
    static bool isLoopbackHost(const QString &host);
    // Whether `host` may stand for a release's service: a name, and neither one of this machine
    // ("localhost", "*.localdomain", its own name) nor a placeholder ("example.com", "*.test"),
    // nor an IP address however written ("127.1", "0x7f000001", "[::ffff:127.0.0.1]", "10.0.0.5").
    static bool isRealHost(const QString &host);

private:
    // A release build's check: throws BackendConfigError unless each address is on a real host.
    void requireRealHosts() const;

    QString _baseUrl;
    QString _publishableKey;
    QString _siteHost;
    QString _assistantUrl;
    QString _supportAddress;
};

} // namespace df::api
