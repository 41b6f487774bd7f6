#include <QFile>
#include <df_updater/running_version.h>

namespace df {

QString readRunningVersion(const std::filesystem::path &dataFolder)
{
    QFile file(dataFolder / kVersionFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A line is all it holds; anything longer is not a version file.
    const QByteArray line = file.readLine(256);
    const QString stamp = QString::fromUtf8(line).trimmed();
    return stamp.section(u'+', 0, 0).trimmed();
}

} // namespace df
