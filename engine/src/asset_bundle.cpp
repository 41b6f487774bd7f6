/*
 * Maps asset keys to paths under one folder, and reads or enumerates the files found there.
 * Loading and listing share one key check, so both refuse the same malformed paths, and a refusal
 * comes back as an empty optional or an empty list.
 */
#include "df_engine/asset_bundle.h"

#include <algorithm>
#include <fstream>

namespace df::engine {

AssetBundle::AssetBundle(std::filesystem::path assetsFolder)
    : _folder(std::move(assetsFolder))
{ }

std::optional<std::filesystem::path> AssetBundle::pathOf(std::string_view key) const
{
    constexpr std::string_view kPrefix = "assets/";
    if (!key.starts_with(kPrefix))
        return std::nullopt;
    std::string_view rest = key.substr(kPrefix.size());
    if (rest.empty() || rest.find('\\') != std::string_view::npos
        || rest.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path path = _folder;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing slash is refused. For "assets/a/" the rest is
    // "a/", of size 2: the first pass takes "a" and sets start to 2, and the second finds an empty
    // segment.
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        std::string_view segment = rest.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        path /= std::string(segment);
        start = end + 1;
    }
    return path;
}

std::optional<std::vector<std::uint8_t>> AssetBundle::load(std::string_view key) const
{
    auto path = pathOf(key);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> AssetBundle::list(std::string_view prefix) const
{
    std::vector<std::string> keys;
    if (!prefix.ends_with('/') || prefix.size() < 2)
        return keys;
    // The folder the prefix names: the same checks as a key's path.
    const std::optional<std::filesystem::path> folder = pathOf(prefix.substr(0, prefix.size() - 1));
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec))
        return keys;
    std::filesystem::recursive_directory_iterator walk(*folder, ec), end;
    // An error while advancing ends the walk, and the keys gathered so far are still returned.
    for (; !ec && walk != end; walk.increment(ec)) {
        // is_regular_file follows links, so a link to a file passes the first test and needs the
        // second to be dropped.
        if (!walk->is_regular_file(ec) || walk->is_symlink(ec))
            continue;
        const std::filesystem::path inside = walk->path().lexically_relative(*folder);
        keys.push_back(std::string(prefix) + inside.generic_string());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace df::engine
