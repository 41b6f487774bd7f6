#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace df::engine {

// What the engine runs: paths relative to the program's own folder (not the working folder),
// and the arguments handed to the application's entry.
struct EngineProject
{
    explicit EngineProject(const std::filesystem::path &dataFolder)
        : assetsPath(dataFolder / "assets")
        , icuDataPath(dataFolder / "icudtl.dat") // unused by Qt; kept for the project's shape
        , appLibraryPath(dataFolder / "app.so")
    { }

    std::filesystem::path assetsPath;
    std::filesystem::path icuDataPath;
    std::filesystem::path appLibraryPath;
    std::vector<std::string> entryArguments;
};

// Resolves a project path against the folder that holds the running program.
std::filesystem::path resolveAgainstProgram(const std::filesystem::path &path);

} // namespace df::engine
