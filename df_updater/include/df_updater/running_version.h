#pragma once
// The running program's version comes from the bundle, not from the code: the file "version" in
// the bundle's data folder holds "x.y.z+build", so a copied bundle can be stamped with another
// version and then runs as that release.

#include <QString>
#include <filesystem>

namespace df {

inline constexpr char kVersionFileName[] = "version";

// The part before "+" of the file's first line, trimmed; "" when the file cannot be read.
QString readRunningVersion(const std::filesystem::path &dataFolder);

} // namespace df
