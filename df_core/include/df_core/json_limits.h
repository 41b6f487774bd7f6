#pragma once
// The one way outside JSON enters the program: the bytes are checked against a byte cap and a
// nesting cap before the parser sees them, and every failure becomes a JsonError.

#include <QByteArrayView>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace df {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kJsonMaxBytes = 4 * 1024 * 1024;
inline constexpr int kJsonMaxDepth = 64;

// Caps for one parse. Override per call: parseJson(bytes, {.maxBytes = 64 * 1024}).
struct JsonLimits
{
    std::size_t maxBytes = kJsonMaxBytes;
    // How many arrays and objects may be open at once: "[]" has depth 1, "[[1]]" depth 2, a bare
    // number or text depth 0.
    int maxDepth = kJsonMaxDepth;
};

class JsonError : public std::runtime_error
{
public:
    enum class Kind { tooLarge, tooDeep, malformed };
    JsonError(Kind kind, const std::string &message)
        : std::runtime_error(message)
        , _kind(kind)
    { }
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// Parses UTF-8 bytes into a JSON value. Throws JsonError, and only JsonError, when the bytes are
// over the byte cap (before anything is read), nest deeper than the nesting cap (found by a linear
// scan, so a hostile input never drives a deep recursion) or are not one well-formed JSON value.
// A NUL byte anywhere is malformed (the parser would otherwise stop reading at it).
Json parseJson(QByteArrayView bytes, const JsonLimits &limits = {});

} // namespace df
