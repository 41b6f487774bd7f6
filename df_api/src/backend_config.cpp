/*
 * Holds the settings the program is built with and derives the address of each backend service
 * from them. The constructor passes the backend address, and the assistant address when one is
 * given, through checkedAddress(), so a config that exists has absolute addresses without trailing
 * slashes and service paths can simply be appended. A release build adds requireRealHosts(), which
 * relies on isRealHost() to turn down this machine, IP addresses and placeholder names.
 */
#include "df_api/backend_config.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

// The build's settings arrive here, and only here, as compile definitions.
#ifndef DF_BACKEND_URL
#error "DF_BACKEND_URL is a build setting"
#endif
#ifndef DF_PUBLISHABLE_KEY
#error "DF_PUBLISHABLE_KEY is a build setting"
#endif
#ifndef DF_SITE_HOST
#error "DF_SITE_HOST is a build setting"
#endif
#ifndef DF_SUPPORT_ADDRESS
#error "DF_SUPPORT_ADDRESS is a build setting"
#endif
#ifndef DF_ASSISTANT_URL
#error "DF_ASSISTANT_URL is a build setting"
#endif
#ifndef DF_RELEASE_BUILD
#error "DF_RELEASE_BUILD is a build setting"
#endif

namespace df::api {

using namespace Qt::StringLiterals;

namespace {

// The address without trailing slashes, once it is known to be one we may send tokens to.
QString checkedAddress(QString text, const char *what)
{
    // A base ending in "/v//" becomes "/v"; the paths given to under() bring their own leading
    // slash, so the joined address has no doubled one.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const auto refuse = [&](const char *why) {
        throw BackendConfigError(std::string(what) + " " + why + ": \"" + text.toStdString()
                                 + "\"");
    };
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        refuse("is not an absolute address");
    // A query or fragment would swallow the path appended later: behind "?a=1", the text
    // "/auth/v1" would belong to the query.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        refuse("may hold no user, query or fragment");
    const bool https = url.scheme() == QLatin1String("https");
    const bool localHttp
        = url.scheme() == QLatin1String("http") && BackendConfig::isLoopbackHost(url.host());
    if (!https && !localHttp)
        refuse("must use https (plain http only on a loopback host)");
    return text;
}

QUrl under(const QString &base, const char *path)
{
    return QUrl(base + QLatin1String(path), QUrl::StrictMode);
}

} // namespace

BackendConfig::BackendConfig(QString baseUrl,
                             QString publishableKey,
                             QString siteHost,
                             QString assistantUrl,
                             QString supportAddress)
    : _baseUrl(checkedAddress(std::move(baseUrl), "The backend address"))
    , _publishableKey(std::move(publishableKey))
    , _siteHost(std::move(siteHost))
    , _assistantUrl(assistantUrl.isEmpty()
                        ? QString()
                        : checkedAddress(std::move(assistantUrl), "The assistant address"))
    , _supportAddress(std::move(supportAddress))
{ }

const BackendConfig &BackendConfig::build()
{
    // Made on the first call and kept for the rest of the run. If a check throws, nothing is kept
    // and the next call tries again.
    static const BackendConfig config = [] {
        BackendConfig built(QStringLiteral(DF_BACKEND_URL),
                            QStringLiteral(DF_PUBLISHABLE_KEY),
                            QStringLiteral(DF_SITE_HOST),
                            QStringLiteral(DF_ASSISTANT_URL),
                            QStringLiteral(DF_SUPPORT_ADDRESS));
        if (DF_RELEASE_BUILD)
            built.requireRealHosts();
        return built;
    }();
    return config;
}

void BackendConfig::requireRealHosts() const
{
    const auto require = [](const QString &host, const QString &text, const char *what) {
        if (!isRealHost(host))
            throw BackendConfigError(std::string(what)
                                     + " must be a real host, not this machine,"
                                       " an IP address or a placeholder: \""
                                     + text.toStdString() + "\"");
    };
    require(QUrl(_baseUrl).host(), _baseUrl, "The backend address");
    if (!_assistantUrl.isEmpty())
        require(QUrl(_assistantUrl).host(), _assistantUrl, "The assistant address");
    // The scheme in front lets QUrl split off a port: "host:8080" gives "host".
    require(QUrl(u"https://"_s + _siteHost).host(), _siteHost, "The web site");
    // Takes what follows the last "@"; a text without "@" is taken whole.
    require(_supportAddress.section(u'@', -1), _supportAddress, "The support address");
}

BackendConfig BackendConfig::withBaseUrl(QString baseUrl) const
{
    // Going through the constructor gives the new address the same checks as the first;
    // requireRealHosts() is not part of them.
    return BackendConfig(
        std::move(baseUrl), _publishableKey, _siteHost, _assistantUrl, _supportAddress);
}

QUrl BackendConfig::relay() const
{
    return under(_baseUrl, "/functions/v1/relay");
}

QUrl BackendConfig::auth() const
{
    return under(_baseUrl, "/auth/v1");
}

QUrl BackendConfig::fennet() const
{
    return under(_baseUrl, "/functions/v1/fennet-chat");
}

bool BackendConfig::isRealHost(const QString &host)
{
    // Reduced to one spelling before any comparison: "LOCALHOST." becomes "localhost", and "[::1]"
    // loses its brackets so that it parses as an address.
    QString name = host.toLower();
    while (name.endsWith(u'.'))
        name.chop(1);
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty() || QHostAddress().setAddress(name))
        return false;
    // A last label of digits (or 0x and hex digits) makes the whole an IPv4 address in one of the
    // spellings resolvers take: 127.1, 2130706433, 0x7f000001, 0177.0.0.1.
    static const QRegularExpression byNumber(u"(^|\\.)(0x[0-9a-f]*|[0-9]+)$"_s);
    static const QRegularExpression thisMachine(
        u"(^|\\.)(localhost|localdomain)$|^ip6-(localhost|loopback)$"_s);
    // The leading group ties the match to whole labels: "shop.test" is a placeholder, "contest" is
    // not.
    static const QRegularExpression placeholder(
        u"(^|\\.)(example\\.(com|net|org)|example|test|invalid|local)$"_s);
    // The computer's own name is compared whole, unlike the patterns, which also match at the end
    // of a longer name.
    return !byNumber.match(name).hasMatch() && !thisMachine.match(name).hasMatch()
        && name != QHostInfo::localHostName().toLower() && !placeholder.match(name).hasMatch();
}

bool BackendConfig::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace df::api
