#pragma once
// Secrets as the stand-in keeps them: passwords only as Argon2id strings, tokens and codes only as
// SHA-256 digests; fresh ones come from the secure random source.

#include <QByteArray>
#include <QString>
#include <df_core/random_source.h>
#include <optional>

namespace df::standin {

// libsodium must be initialised once before the first call; false when that failed.
bool initSecrets();

// A crypto_pwhash_str string for the password (interactive limits).
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);
// The hash of a random password, made on first use: what a password is checked against when
// there is no account, so that the check costs the same. Safe to call from any thread.
const QString &decoyHash();

// SHA-256 of the UTF-8 text as lowercase hex: the form in which tokens are stored and looked up.
QString tokenDigest(const QString &token);
// SHA-256 of the bytes.
QByteArray sha256(const QByteArray &bytes);
// SHA-256 of the bytes in base64url without padding: the S256 code challenge of a verifier.
QString s256Challenge(const QString &verifier);

// Whether two digests are the same, in time that does not depend on where they differ.
bool sameDigest(const QString &a, const QString &b);

// `plain` sealed (XSalsa20-Poly1305) under a key derived from `secret`, and opened again with the
// same secret; nothing when the secret is another or the box was changed. The key is not the
// secret's SHA-256 digest, which the store keeps.
QByteArray sealWithSecret(const QString &secret, const QByteArray &plain);
std::optional<QByteArray> openWithSecret(const QString &secret, const QByteArray &box);

QString base64Url(const QByteArray &bytes);
// 32 random bytes in base64url (43 characters).
QString newToken(RandomSource &random);
// Six decimal digits, uniformly drawn.
QString newSixDigitCode(RandomSource &random);

} // namespace df::standin
