/*
 * Anchors relative paths at the running program's folder; absolute paths, or any path while Qt
 * reports no folder, come back unchanged.
 */
#include "df_engine/engine_project.h"

#include <QCoreApplication>
#include <QString>

namespace df::engine {

std::filesystem::path resolveAgainstProgram(const std::filesystem::path &path)
{
    if (path.is_absolute())
        return path;
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return path;
    return std::filesystem::path(dir.toStdString()) / path;
}

} // namespace df::engine
