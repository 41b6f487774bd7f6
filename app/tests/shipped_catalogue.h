#pragma once
// The catalogue the app ships, read from the source tree.

#include <QFile>
#include <df_build/paths.h>
#include <df_core/catalogue.h>
#include <stdexcept>

namespace df::testing {

inline Catalogue shippedCatalogue()
{
    QFile file(df::paths::catalogueAsset());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the catalogue asset is missing");
    return Catalogue::fromJson(file.readAll());
}

} // namespace df::testing
