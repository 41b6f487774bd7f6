#include <df_updater/running_version.h>

namespace df {

QString readRunningVersion(const std::filesystem::path &dataFolder)
{
    Q_UNUSED(dataFolder);
    return {};
}

} // namespace df
