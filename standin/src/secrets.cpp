/*
 * Hashes passwords, digests tokens, seals bytes under a secret and makes random tokens and codes,
 * mostly through libsodium. Passwords get a salted, deliberately slow hash that only
 * verifyPassword can check, while tokens get a plain digest that is equal for equal input and so
 * can be looked up. Sealing and opening derive the same key from the secret on each call, so no
 * key is stored. Tokens and codes draw from the caller's random source; nonces and the decoy
 * password come from libsodium.
 */
#include "secrets.h"

#include <array>
#include <cstdint>
#include <sodium.h>
#include <span>
#include <stdexcept>

namespace df::standin {

QByteArray sha256(const QByteArray &bytes)
{
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return digest;
}

bool initSecrets()
{
    // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, so
    // repeated calls still return true.
    return sodium_init() >= 0;
}

QString hashPassword(const QString &password)
{
    const QByteArray bytes = password.toUtf8();
    // The string carries its own salt and cost settings, so verifying needs nothing else. Hashing
    // the same password twice gives different strings; never compare them directly.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out,
                          bytes.constData(),
                          static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    const QByteArray stored = hash.toLatin1();
    // Must be the same encoding as in hashPassword, or passwords outside ASCII would stop
    // matching.
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(
               stored.constData(), bytes.constData(), static_cast<unsigned long long>(bytes.size()))
        == 0;
}

const QString &decoyHash()
{
    // A local static is initialised once, and concurrent first callers wait for it. If hashing
    // throws, it stays unset and the next call tries again.
    static const QString hash = [] {
        QByteArray password(32, '\0');
        randombytes_buf(password.data(), static_cast<size_t>(password.size()));
        return hashPassword(QString::fromLatin1(password.toBase64()));
    }();
    return hash;
}

QString tokenDigest(const QString &token)
{
    return QString::fromLatin1(sha256(token.toUtf8()).toHex());
}

bool sameDigest(const QString &a, const QString &b)
{
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be found
    // equal first.
    return left.size() == right.size()
        && sodium_memcmp(left.constData(), right.constData(), static_cast<size_t>(left.size()))
        == 0;
}

namespace {

std::array<unsigned char, crypto_secretbox_KEYBYTES> keyFor(const QString &secret)
{
    static constexpr unsigned char kContext[] = "df-standin sealed by a secret";
    const QByteArray bytes = secret.toUtf8();
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    // The context serves as the hash key, which sets the result apart from other hashes of the
    // same secret. Changing it would make existing boxes impossible to open. The "- 1" leaves out
    // the terminating zero.
    crypto_generichash(key.data(),
                       key.size(),
                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()),
                       kContext,
                       sizeof kContext - 1);
    return key;
}

} // namespace

QByteArray sealWithSecret(const QString &secret, const QByteArray &plain)
{
    const auto key = keyFor(secret);
    // Layout: 24 bytes of nonce, 16 of authentication tag, then the ciphertext, so 10 plain bytes
    // give a box of 50.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    // The key repeats for the same secret, so each box needs a fresh nonce. It is not secret and
    // travels in front for openWithSecret to read.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()),
                          out,
                          key.data());
    return box;
}

std::optional<QByteArray> openWithSecret(const QString &secret, const QByteArray &box)
{
    constexpr qsizetype kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the sizes below from going negative. A box of exactly 40 bytes may hold empty plain
    // text, which opens as an empty array, not as nothing.
    if (box.size() < kOverhead)
        return std::nullopt;
    const auto key = keyFor(secret);
    const auto *in = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - kOverhead, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()),
            in + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES),
            in,
            key.data())
        != 0)
        return std::nullopt;
    return plain;
}

QString s256Challenge(const QString &verifier)
{
    return base64Url(sha256(verifier.toUtf8()));
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newToken(RandomSource &random)
{
    QByteArray bytes(32, '\0');
    random.fill(
        std::as_writable_bytes(std::span(bytes.data(), static_cast<std::size_t>(bytes.size()))));
    return base64Url(bytes);
}

QString newSixDigitCode(RandomSource &random)
{
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t kRange = 1000000;
    // The largest multiple of kRange that fits: 4294967295 - 967295 = 4294000000. Values from
    // there up are drawn again; otherwise remainders 0 to 967295 would turn up slightly more
    // often.
    constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kRange);
    std::uint32_t value = 0;
    do {
        random.fill(std::as_writable_bytes(std::span(&value, 1)));
    } while (value >= kLimit);
    // Leading zeros count, so 42 becomes "000042" and the code must be handled as text.
    return QString::number(value % kRange).rightJustified(6, u'0');
}

} // namespace df::standin
