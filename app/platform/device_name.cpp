/*
 * Makes a readable label of the host name: "work-laptop.local" becomes "work laptop".
 */
#include "device_name.h"

#include <QSysInfo>

namespace df {

QString deviceNameFrom(const QString &hostName)
{
    QString name = hostName;
    if (name.endsWith(QStringLiteral(".local")))
        name.chop(6);
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    // Trimmed after the replacement, so a name of hyphens alone counts as empty.
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Computer");
    return name.left(80);
}

QString deviceName()
{
    return deviceNameFrom(QSysInfo::machineHostName());
}

} // namespace df
