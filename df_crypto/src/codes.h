#pragma once
// The code alphabet shared by recovery keys and link codes: Crockford's base32, which leaves out
// I, L, O and U so that a typed code survives the usual misreadings.

#include <QByteArrayView>
#include <QString>

namespace df::crypto {

inline constexpr char kCodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// One code character per random byte, from the byte's low five bits.
QString codeCharacters(QByteArrayView randomBytes);

// Upper-cases, drops white space and hyphens, reads O as 0 and I and L as 1; throws FormatError
// with `message` unless exactly `length` characters of the alphabet remain.
QString normalizeCode(const QString &typed, qsizetype length, const QString &message);

// The characters split into groups of `groupSize` (the last may be shorter), joined by hyphens.
QString groupedCode(const QString &characters, qsizetype groupSize);

} // namespace df::crypto
