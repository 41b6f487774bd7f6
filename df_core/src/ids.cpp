/*
 * Formats random bytes from a RandomSource as hexadecimal text, either as a version 4 UUID or as a
 * plain run of digits.
 */
#include "df_core/ids.h"

#include <vector>

namespace df {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

} // namespace

QString formatUuid(UuidBytes bytes, LetterCase letters)
{
    // The version and variant bits are forced whatever the bytes held: 0xAB becomes 0x4B here, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const char *digits = letters == LetterCase::upper ? kUpperDigits : kLowerDigits;
    QString out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.append(QLatin1Char('-'));
        out.append(QLatin1Char(digits[bytes[i] >> 4]));
        out.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return out;
}

QString newUuid(RandomSource &random, LetterCase letters)
{
    UuidBytes bytes {};
    random.fill(std::as_writable_bytes(std::span(bytes)));
    return formatUuid(bytes, letters);
}

QString randomHex(RandomSource &random, int digits)
{
    if (digits <= 0)
        return {};
    // Rounded up, so an odd count has a spare half byte: 5 digits draw 3 bytes, and the size check
    // in the loop drops the last low digit.
    std::vector<std::byte> bytes(static_cast<std::size_t>(digits + 1) / 2);
    random.fill(bytes);
    QString out;
    out.reserve(digits);
    for (const std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        out.append(QLatin1Char(kLowerDigits[value >> 4]));
        if (out.size() < digits)
            out.append(QLatin1Char(kLowerDigits[value & 0x0F]));
    }
    return out;
}

} // namespace df
