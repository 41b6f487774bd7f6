/*
 * Turns EncodableValue trees into tagged bytes and back, and frames method calls and replies in
 * the same form. Writing appends to one growing buffer and recurses through lists and maps.
 * Reading goes through a Reader that moves a position owned by its caller, so several values can
 * be taken one after another from the same bytes. A failed read gives an empty optional, which
 * each level passes up at once. The decoders for whole messages also require the position to end
 * exactly at the end of the input.
 */
#include "df_engine/standard_codec.h"

#include "df_engine/utf8.h"

#include <bit>
#include <cstring>

namespace df::engine {
namespace {

enum Tag : std::uint8_t {
    kNull = 0x00,
    kTrue = 0x01,
    kFalse = 0x02,
    kInt64 = 0x03,
    kDouble = 0x04,
    kString = 0x05,
    kBytes = 0x06,
    kList = 0x07,
    kMap = 0x08,
};

enum Envelope : std::uint8_t { kSuccess = 0x00, kError = 0x01 };

// Writes seven bits per byte, lowest group first, with the high bit set while more follow: 300
// becomes 0xAC 0x02. The loop tests at the end so that size 0 still writes its one byte.
void writeSize(EncodableBytes &out, std::size_t size)
{
    std::uint64_t v = size;
    do {
        std::uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out.push_back(byte);
    } while (v);
}

// Shifting the value, rather than copying its memory, puts the lowest byte first whatever the byte
// order of the machine.
void writeFixed(EncodableBytes &out, std::uint64_t bits)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(bits >> (8 * i)));
}

// Holds references only, so the input and the position must outlive it. After a failure the
// position may stand in the middle of a value.
struct Reader
{
    const EncodableBytes &in;
    std::size_t &pos;

    // Needs pos to stay within the input: the subtraction is unsigned and would wrap to a huge
    // count.
    std::size_t left() const { return in.size() - pos; }

    std::optional<std::uint8_t> byte()
    {
        if (!left())
            return std::nullopt;
        return in[pos++];
    }

    // Takes all eight bytes or none. Each byte is widened before the shift, since a promoted int
    // cannot be shifted by 32 or more.
    std::optional<std::uint64_t> fixed()
    {
        if (left() < 8)
            return std::nullopt;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t(in[pos + i]) << (8 * i);
        pos += 8;
        return bits;
    }

    // A size never exceeds what is left: every element takes at least one byte, so a larger
    // count is malformed and refused before anything is allocated for it.
    std::optional<std::size_t> size()
    {
        std::uint64_t v = 0;
        // Shifts run 0, 7, 14, 21, 28, so at most five bytes are taken. Those carry up to 35 bits,
        // which is why the 32-bit limit is checked separately below.
        for (int shift = 0; shift < 35; shift += 7) {
            auto b = byte();
            if (!b)
                return std::nullopt;
            v |= std::uint64_t(*b & 0x7F) << shift;
            if (!(*b & 0x80)) {
                // What is left is measured after the size's own bytes. The string and bytes cases
                // index the input on the strength of this check alone.
                if (v > 0xFFFFFFFFu || v > left())
                    return std::nullopt;
                return std::size_t(v);
            }
        }
        return std::nullopt;
    }

    // Recursive: the outermost value has depth 0, and list items, map keys and map values are one
    // deeper than their container. Depth kMaxDepth is still read; the next one is refused before
    // its tag is consumed, which bounds the stack that nested input can use.
    std::optional<EncodableValue> value(int depth)
    {
        if (depth > StandardMessageCodec::kMaxDepth)
            return std::nullopt;
        auto tag = byte();
        if (!tag)
            return std::nullopt;
        switch (*tag) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt64: {
            auto bits = fixed();
            if (!bits)
                return std::nullopt;
            return EncodableValue(std::int64_t(*bits));
        }
        case kDouble: {
            auto bits = fixed();
            if (!bits)
                return std::nullopt;
            return EncodableValue(std::bit_cast<double>(*bits));
        }
        case kString: {
            auto n = size();
            if (!n)
                return std::nullopt;
            std::string text(reinterpret_cast<const char *>(in.data() + pos), *n);
            pos += *n;
            if (!isValidUtf8(text))
                return std::nullopt;
            return EncodableValue(std::move(text));
        }
        case kBytes: {
            auto n = size();
            if (!n)
                return std::nullopt;
            EncodableBytes bytes(in.begin() + pos, in.begin() + pos + *n);
            pos += *n;
            return EncodableValue(std::move(bytes));
        }
        case kList: {
            auto n = size();
            if (!n)
                return std::nullopt;
            // Grown as items arrive, not reserved from the count: each open list would otherwise
            // reserve room for the whole rest of the input, over every level of nesting.
            EncodableList list;
            for (std::size_t i = 0; i < *n; ++i) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.push_back(std::move(*item));
            }
            return EncodableValue(std::move(list));
        }
        case kMap: {
            auto n = size();
            if (!n)
                return std::nullopt;
            EncodableMap map;
            for (std::size_t i = 0; i < *n; ++i) {
                auto key = value(depth + 1);
                if (!key)
                    return std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                // A repeated key is not an error: the value read last replaces the earlier one.
                map.insert_or_assign(std::move(*key), std::move(*item));
            }
            return EncodableValue(std::move(map));
        }
        default:
            return std::nullopt;
        }
    }

    // Reads a complete value of any type and then insists on text, so the position has moved past
    // the value even when its type is refused.
    std::optional<std::string> string()
    {
        auto v = value(0);
        if (!v)
            return std::nullopt;
        if (auto *s = v->getIf<std::string>())
            return std::move(*s);
        return std::nullopt;
    }
};

} // namespace

// Appends to whatever out already holds, which lets callers put an envelope or other values in
// front. Nothing is validated here: text that is not UTF-8, or nesting beyond kMaxDepth, is
// written but will not be read back.
void StandardMessageCodec::write(EncodableBytes &out, const EncodableValue &value)
{
    std::visit(
        [&out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.push_back(kInt64);
                writeFixed(out, std::uint64_t(v));
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kDouble);
                writeFixed(out, std::bit_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kString);
                writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, EncodableBytes>) {
                out.push_back(kBytes);
                writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out.push_back(kList);
                writeSize(out, v.size());
                for (const auto &item : v)
                    write(out, item);
            } else {
                // Stops the build if the variant gains a type that has no branch above, instead of
                // writing it as a map.
                static_assert(std::is_same_v<T, EncodableMap>);
                out.push_back(kMap);
                // Counts pairs, not values: one entry writes 1 and is followed by two values, key
                // first, the order in which the reader takes them.
                writeSize(out, v.size());
                for (const auto &[key, item] : v) {
                    write(out, key);
                    write(out, item);
                }
            }
        },
        value.variant());
}

// Leaves pos just behind the value and accepts further bytes after it, unlike decode().
std::optional<EncodableValue> StandardMessageCodec::read(const EncodableBytes &in, std::size_t &pos)
{
    return Reader { in, pos }.value(0);
}

EncodableBytes StandardMessageCodec::encode(const EncodableValue &value)
{
    EncodableBytes out;
    write(out, value);
    return out;
}

std::optional<EncodableValue> StandardMessageCodec::decode(const EncodableBytes &bytes)
{
    std::size_t pos = 0;
    auto value = read(bytes, pos);
    // The bytes 0x00 0x00 hold a complete null, but the position stops at 1 of 2, so the message
    // is refused.
    if (!value || pos != bytes.size())
        return std::nullopt;
    return value;
}

// The name and the arguments follow each other without an envelope or a count; the reader relies
// on this order.
EncodableBytes StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    EncodableBytes out;
    StandardMessageCodec::write(out, EncodableValue(call.method));
    StandardMessageCodec::write(out, call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const EncodableBytes &bytes)
{
    std::size_t pos = 0;
    Reader reader { bytes, pos };
    auto method = reader.string();
    if (!method)
        return std::nullopt;
    auto arguments = reader.value(0);
    if (!arguments || pos != bytes.size())
        return std::nullopt;
    return MethodCall { std::move(*method), std::move(*arguments) };
}

EncodableBytes StandardMethodCodec::encodeSuccess(const EncodableValue &value)
{
    // The braces make this a single byte with the value of kSuccess; the value is appended behind
    // it.
    EncodableBytes out { kSuccess };
    StandardMessageCodec::write(out, value);
    return out;
}

EncodableBytes StandardMethodCodec::encodeError(const std::string &code,
                                                const std::string &message,
                                                const EncodableValue &details)
{
    EncodableBytes out { kError };
    StandardMessageCodec::write(out, EncodableValue(code));
    StandardMessageCodec::write(out, EncodableValue(message));
    StandardMessageCodec::write(out, details);
    return out;
}

std::optional<MethodReply> StandardMethodCodec::decodeReply(const EncodableBytes &bytes)
{
    // No bytes at all is the reply for a method nobody implements. This must come before bytes[0]
    // is looked at.
    if (bytes.empty())
        return MethodNotImplemented {};
    // Position 0 is the envelope byte, examined by the switch, so reading starts behind it.
    std::size_t pos = 1;
    Reader reader { bytes, pos };
    switch (bytes[0]) {
    case kSuccess: {
        auto value = reader.value(0);
        if (!value || pos != bytes.size())
            return std::nullopt;
        return MethodSuccess { std::move(*value) };
    }
    case kError: {
        auto code = reader.string();
        if (!code)
            return std::nullopt;
        auto message = reader.value(0);
        if (!message)
            return std::nullopt;
        // The message may be null, which leaves this text empty. Any other type that is not a
        // string refuses the whole reply.
        std::string text;
        if (auto *s = message->getIf<std::string>())
            text = std::move(*s);
        else if (!message->isNull())
            return std::nullopt;
        auto details = reader.value(0);
        if (!details || pos != bytes.size())
            return std::nullopt;
        return MethodError { std::move(*code), std::move(text), std::move(*details) };
    }
    default:
        return std::nullopt;
    }
}

} // namespace df::engine
