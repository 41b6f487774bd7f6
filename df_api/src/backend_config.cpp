#include "df_api/backend_config.h"

#include <QHostAddress>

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

namespace df::api {
namespace {

// The address without trailing slashes, once it is known to be one we may send tokens to.
QString checkedAddress(QString text, const char *what)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const auto refuse = [&](const char *why) {
        throw BackendConfigError(std::string(what) + " " + why + ": \"" + text.toStdString()
                                 + "\"");
    };
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        refuse("is not an absolute address");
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
    static const BackendConfig config(QStringLiteral(DF_BACKEND_URL),
                                      QStringLiteral(DF_PUBLISHABLE_KEY),
                                      QStringLiteral(DF_SITE_HOST),
                                      QStringLiteral(DF_ASSISTANT_URL),
                                      QStringLiteral(DF_SUPPORT_ADDRESS));
    return config;
}

BackendConfig BackendConfig::withBaseUrl(QString baseUrl) const
{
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

bool BackendConfig::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace df::api
