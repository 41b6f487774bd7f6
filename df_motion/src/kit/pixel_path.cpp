/*
 * Picks how wide the pixel loops may work: the widest path the processor supports, or a narrower
 * one named in DF_PIXEL_PATH. An unknown or too wide name falls back to the widest, with a
 * warning.
 */
#include "df_motion/kit/pixel_path.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <utility>

namespace df::kit {
namespace {

constexpr std::array<std::pair<PixelPath, const char *>, 3> kPathNames { {
    { PixelPath::plain, "plain" },
    { PixelPath::avx2, "avx2" },
    { PixelPath::avx512, "avx512" },
} };

} // namespace

PixelPath widestPixelPath()
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return PixelPath::avx512;
    if (__builtin_cpu_supports("avx2"))
        return PixelPath::avx2;
#endif
    return PixelPath::plain;
}

std::optional<PixelPath> pixelPathNamed(std::string_view name)
{
    for (const auto &[path, pathName] : kPathNames)
        if (name == pathName)
            return path;
    return std::nullopt;
}

const char *nameOf(PixelPath path)
{
    for (const auto &[each, name] : kPathNames)
        if (each == path)
            return name;
    return "";
}

PixelPath pixelPathFor(std::string_view asked, PixelPath widest)
{
    const std::optional<PixelPath> named = pixelPathNamed(asked);
    // Relies on the enumerators ascending from narrow to wide. Asking for avx512 where avx2 is the
    // widest gives avx2.
    return named && *named <= widest ? *named : widest;
}

PixelPath choosePixelPath()
{
    const PixelPath widest = widestPixelPath();
    const QByteArray asked = qgetenv("DF_PIXEL_PATH");
    if (asked.isEmpty())
        return widest;
    const PixelPath chosen
        = pixelPathFor(std::string_view(asked.constData(), asked.size()), widest);
    // Compares the text, so both an unknown name and a known one beyond the processor's reach
    // differ from the path taken and are reported.
    if (nameOf(chosen) != asked)
        qWarning("DF_PIXEL_PATH=%s is not a path this processor runs (plain, avx2 or avx512 up "
                 "to its widest); the pixel loops take %s",
                 asked.constData(),
                 nameOf(chosen));
    return chosen;
}

} // namespace df::kit
