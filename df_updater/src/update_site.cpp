#include <df_updater/update_site.h>

namespace df {

std::optional<UpdateSite> UpdateSite::fromSetting(const QString &hostAndPort)
{
    return UpdateSite(hostAndPort, -1, false);
}

QUrl UpdateSite::feed() const
{
    return QUrl(QStringLiteral("https://") + _host + QStringLiteral("/updates.json"));
}

bool UpdateSite::allowsArchive(const QUrl &address) const
{
    Q_UNUSED(address);
    return false;
}

} // namespace df
