#pragma once
// The standard method codec: our own small tagged binary form.
//
// A value is one tag byte followed by its payload:
//   0x00 null          (no payload)
//   0x01 true, 0x02 false
//   0x03 int64         8 bytes, little-endian two's complement
//   0x04 double        8 bytes, little-endian IEEE 754
//   0x05 string        size, then that many bytes of UTF-8
//   0x06 bytes         size, then that many bytes
//   0x07 list          size, then that many values
//   0x08 map           size, then that many key and value pairs
// A size is an unsigned LEB128 number of at most 5 bytes (below 2^32).
//
// A method call is a string value (the method name) followed by one value (the argument).
// A reply envelope is empty for "not implemented", or one byte and its values:
//   0x00 value                        success
//   0x01 string code, message, details  error (message is a string or null)
//
// Decoding refuses, without crashing, anything that is not exactly this: unknown tags, sizes that
// run past the end, invalid UTF-8, nesting deeper than kMaxDepth, trailing bytes.

#include "df_engine/encodable_value.h"

#include <optional>
#include <variant>

namespace df::engine {

struct MethodCall
{
    std::string method;
    EncodableValue arguments;

    bool operator==(const MethodCall &) const = default;
};

struct MethodSuccess
{
    EncodableValue value;
    bool operator==(const MethodSuccess &) const = default;
};

struct MethodError
{
    std::string code;
    std::string message;
    EncodableValue details;
    bool operator==(const MethodError &) const = default;
};

struct MethodNotImplemented
{
    bool operator==(const MethodNotImplemented &) const = default;
};

using MethodReply = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

class StandardMessageCodec
{
public:
    static constexpr int kMaxDepth = 64;

    static EncodableBytes encode(const EncodableValue &value);
    static std::optional<EncodableValue> decode(const EncodableBytes &bytes);

    // Building blocks for the method codec: append one value / read one value at `pos`.
    static void write(EncodableBytes &out, const EncodableValue &value);
    static std::optional<EncodableValue> read(const EncodableBytes &in, std::size_t &pos);
};

class StandardMethodCodec
{
public:
    static EncodableBytes encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(const EncodableBytes &bytes);

    static EncodableBytes encodeSuccess(const EncodableValue &value);
    static EncodableBytes encodeError(const std::string &code,
                                      const std::string &message,
                                      const EncodableValue &details = {});
    static EncodableBytes encodeNotImplemented() { return {}; }
    static std::optional<MethodReply> decodeReply(const EncodableBytes &bytes);
};

} // namespace df::engine
