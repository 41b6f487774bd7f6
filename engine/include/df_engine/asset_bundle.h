#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace df::engine {

// The application's assets, read by key. Keys look like "assets/shared/catalogue.json": the
// first segment names the assets folder itself, the rest is the path inside it.
class AssetBundle
{
public:
    explicit AssetBundle(std::filesystem::path assetsFolder);

    // The asset's bytes, or nothing when the key is malformed (absolute, "..", empty segments,
    // backslashes) or no such asset exists.
    std::optional<std::vector<std::uint8_t>> load(std::string_view key) const;
    std::optional<std::filesystem::path> pathOf(std::string_view key) const;
    // The keys of every file under `prefix` (a key that ends with "/"), sorted; empty when the
    // prefix is malformed or names no folder. Links are not followed.
    std::vector<std::string> list(std::string_view prefix) const;

    const std::filesystem::path &folder() const { return _folder; }

private:
    std::filesystem::path _folder;
};

} // namespace df::engine
