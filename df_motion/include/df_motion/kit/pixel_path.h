#pragma once
// Which of the processor's vector widths the drawing kit's pixel loops take.

#include <optional>
#include <string_view>

namespace df::kit {

// The widths the pixel loops come in, narrowest first. Every path lays the same pixels; a wider
// one only lays them sooner.
enum class PixelPath { plain, avx2, avx512 };

// The widest path this processor runs (AVX-512 with byte and word lanes, AVX2, or neither).
PixelPath widestPixelPath();
std::optional<PixelPath> pixelPathNamed(std::string_view name);
const char *nameOf(PixelPath path);
// The path taken where DF_PIXEL_PATH is `asked` on a processor whose widest is `widest`: the
// path asked for where the processor runs it (so one machine can compare every path it has),
// the widest otherwise.
PixelPath pixelPathFor(std::string_view asked, PixelPath widest);
// pixelPathFor this process's environment and processor; says so in the log where what is asked
// for is not taken.
PixelPath choosePixelPath();

// The path every pixel loop takes, chosen once: a load and a compare where a loop starts.
inline PixelPath pixelPath()
{
    static const PixelPath chosen = choosePixelPath();
    return chosen;
}

} // namespace df::kit
