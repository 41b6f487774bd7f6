#pragma once
// The catalogue the app ships, read from the source tree (the including test source carries
// DF_CATALOGUE_PATH).

#include <QFile>
#include <df_core/catalogue.h>
#include <stdexcept>

namespace df::testing {

inline Catalogue shippedCatalogue()
{
    QFile file(QStringLiteral(DF_CATALOGUE_PATH));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the catalogue asset is missing");
    return Catalogue::fromJson(file.readAll());
}

} // namespace df::testing
