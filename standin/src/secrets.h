#pragma once
// Secrets as the stand-in keeps them: passwords only as Argon2id strings, tokens and codes only as
// SHA-256 digests; fresh ones come from the secure random source.

#include <QByteArray>
#include <QString>
#include <df_core/random_source.h>

namespace df::standin {

// libsodium must be initialised once before the first call; false when that failed.
bool initSecrets();

// A crypto_pwhash_str string for the password (interactive limits).
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);

// SHA-256 of the UTF-8 text as lowercase hex: the form in which tokens are stored and looked up.
QString tokenDigest(const QString &token);
// SHA-256 of the bytes.
QByteArray sha256(const QByteArray &bytes);
// SHA-256 of the bytes in base64url without padding: the S256 code challenge of a verifier.
QString s256Challenge(const QString &verifier);

QString base64Url(const QByteArray &bytes);
// 32 random bytes in base64url (43 characters).
QString newToken(RandomSource &random);
// Six decimal digits, uniformly drawn.
QString newSixDigitCode(RandomSource &random);

} // namespace df::standin
