#pragma once
// Identifiers built from random bytes: version-4 UUIDs (moment ids and watch-party ids are the
// upper-case form) and runs of lowercase hexadecimal digits (the install id is 32 of them).

#include <QString>
#include <array>
#include <cstdint>
#include <df_core/random_source.h>

namespace df {

using UuidBytes = std::array<std::uint8_t, 16>;

enum class LetterCase { upper, lower };

// Sets the version (4) and the variant (binary 10) bits of 16 bytes and writes them as hexadecimal
// in 8-4-4-4-12 groups: formatUuid of 16 zero bytes is "00000000-0000-4000-8000-000000000000".
QString formatUuid(UuidBytes bytes, LetterCase letters);

// A new version-4 UUID from 16 bytes of `random`.
QString newUuid(RandomSource &random, LetterCase letters);
inline QString newUuidUpper(RandomSource &random)
{
    return newUuid(random, LetterCase::upper);
}
inline QString newUuidLower(RandomSource &random)
{
    return newUuid(random, LetterCase::lower);
}

// `digits` lowercase hexadecimal digits from random bytes (none when `digits` is not positive).
QString randomHex(RandomSource &random, int digits);

// The install id: 32 lowercase hexadecimal digits.
inline QString newInstallId(RandomSource &random)
{
    return randomHex(random, 32);
}

} // namespace df
