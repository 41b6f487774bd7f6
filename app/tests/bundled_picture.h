#pragma once
// The shipped character pictures, read from the bundle's data folder as the program reads them:
// the loader tests hand to AssetPictures.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <df_build/paths.h>
#include <optional>

namespace df::testing {

inline std::optional<QByteArray> bundledPicture(const QString &key)
{
    QFile file(df::paths::bundleData() + QStringLiteral("/") + key);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace df::testing
