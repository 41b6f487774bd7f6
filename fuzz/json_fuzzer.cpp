// Bounded JSON parsing: any bytes end in a value within the caps or in a JsonError, and nothing
// else. A value that is read writes out as text that reads back to the same value.

#include "fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <df_core/json_limits.h>

using df::Json;
using df::JsonError;

namespace {

// Arrays and objects open at once, as the limits count them.
int depthOf(const Json &value)
{
    if (!value.is_structured())
        return 0;
    int deepest = 0;
    for (const Json &item : value)
        deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
}

bool allFinite(const Json &value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (!value.is_structured())
        return true;
    return std::all_of(value.begin(), value.end(), allFinite);
}

void tryWith(QByteArrayView bytes, const df::JsonLimits &limits)
{
    Json value;
    try {
        value = df::parseJson(bytes, limits);
    } catch (const JsonError &error) {
        if (static_cast<std::size_t>(bytes.size()) > limits.maxBytes)
            DF_FUZZ_CHECK(error.kind() == JsonError::Kind::tooLarge);
        return;
    }
    DF_FUZZ_CHECK(static_cast<std::size_t>(bytes.size()) <= limits.maxBytes);
    DF_FUZZ_CHECK(!bytes.contains('\0'));
    DF_FUZZ_CHECK(depthOf(value) <= std::max(limits.maxDepth, 0));

    // Numbers past the range of a double read as infinities, which JSON cannot write back.
    if (!allFinite(value))
        return;
    const std::string text = value.dump();
    const Json again = df::parseJson(QByteArrayView(text.data(), qsizetype(text.size())),
                                     { .maxBytes = df::kJsonMaxBytes * 2, .maxDepth = 64 });
    DF_FUZZ_CHECK(again == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    tryWith(bytes, {});
    // Tight caps, chosen by the input's length, so that the edges of both get tried.
    tryWith(bytes, { .maxBytes = size / 2 + size % 7, .maxDepth = int(size % 5) - 1 });
    return 0;
}
