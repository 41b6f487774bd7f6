#include <df_updater/release.h>

namespace df {

std::optional<Release>
Release::fromManifest(const QString &text, const QString &platform, const UpdateSite &site)
{
    Q_UNUSED(text);
    Q_UNUSED(platform);
    Q_UNUSED(site);
    return std::nullopt;
}

bool Release::isValid(const UpdateSite &site) const
{
    return site.allowsArchive(_url);
}

bool Release::isNewer(const QString &a, const QString &b)
{
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
}

} // namespace df
