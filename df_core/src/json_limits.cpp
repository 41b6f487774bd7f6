#include "df_core/json_limits.h"

#include "json_strings.h"

namespace df {
namespace {

struct Scan
{
    int deepest = 0;
    bool nul = false;
};

// One pass over the bytes: the deepest nesting of arrays and objects, counting only brackets
// outside strings, and whether a NUL byte occurs. Stops as soon as the nesting passes `maxDepth`
// or a NUL is seen. For every prefix the parser accepts, the depth found here is exact.
Scan scan(QByteArrayView bytes, int maxDepth)
{
    Scan result;
    int depth = 0;
    JsonStrings strings;
    for (const char c : bytes) {
        if (c == '\0') {
            result.nul = true;
            return result;
        }
        if (strings.within(c))
            continue;
        switch (c) {
        case '[':
        case '{':
            if (++depth > result.deepest) {
                result.deepest = depth;
                if (depth > maxDepth)
                    return result;
            }
            break;
        case ']':
        case '}':
            // Unbalanced closers are the parser's to refuse; the depth never goes below zero.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

Json parseJson(QByteArrayView bytes, const JsonLimits &limits)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size > limits.maxBytes) {
        throw JsonError(JsonError::Kind::tooLarge,
                        "JSON input of " + std::to_string(size) + " bytes is over the limit of "
                            + std::to_string(limits.maxBytes) + " bytes");
    }
    const int maxDepth = limits.maxDepth < 0 ? 0 : limits.maxDepth;
    const Scan found = scan(bytes, maxDepth);
    if (found.nul)
        throw JsonError(JsonError::Kind::malformed, "JSON input is malformed: it holds a NUL byte");
    if (found.deepest > maxDepth) {
        throw JsonError(JsonError::Kind::tooDeep,
                        "JSON input nests deeper than " + std::to_string(maxDepth) + " levels");
    }
    try {
        const char *begin = bytes.data();
        // An empty view may carry a null pointer; the parser wants a valid range.
        if (!begin)
            begin = "";
        return Json::parse(begin, begin + size, nullptr, true, false);
    } catch (const nlohmann::json::exception &e) {
        throw JsonError(JsonError::Kind::malformed,
                        std::string("JSON input is malformed: ") + e.what());
    }
}

} // namespace df
