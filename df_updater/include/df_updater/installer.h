#pragma once
// Placeholder until the updater's own headers arrive.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class Installer
{
public:
    virtual ~Installer() = default;
    virtual QCoro::Task<std::optional<QString>> install(QString archivePath) = 0;
};

} // namespace df
