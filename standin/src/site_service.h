#pragma once
// The maker's web site as far as the updater sees it: the release manifest "/updates.json" and
// the release archives under "/releases/", read from a folder that tests fill. Read only (GET),
// and only plain names directly inside the folder: no path reaches anything else.

#include "http.h"

#include <QString>

namespace df::standin {

class SiteService final : public Service
{
public:
    static constexpr QStringView kManifestPath = u"/updates.json";
    static constexpr QStringView kReleasesPrefix = u"/releases/";

    // An empty folder: no site, every site path is 404.
    explicit SiteService(QString folder);
    void addRoutes(Router &router) override;

private:
    Reply file(const QString &name, const QByteArray &contentType) const;

    QString _folder;
};

} // namespace df::standin
