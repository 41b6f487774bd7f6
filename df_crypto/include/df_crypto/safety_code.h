#pragma once
// The safety code two friends compare to know they hold each other's real keys.

#include "df_crypto/keys.h"

#include <QString>

namespace df::crypto {

// Twelve five-digit groups on three lines of four; the same whichever user comes first.
QString safetyCode(const PublicKeys &a, const PublicKeys &b);

} // namespace df::crypto
