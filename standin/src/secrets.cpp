#include "secrets.h"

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
    return sodium_init() >= 0;
}

QString hashPassword(const QString &password)
{
    const QByteArray bytes = password.toUtf8();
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
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(
               stored.constData(), bytes.constData(), static_cast<unsigned long long>(bytes.size()))
        == 0;
}

QString tokenDigest(const QString &token)
{
    return QString::fromLatin1(sha256(token.toUtf8()).toHex());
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
    constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kRange);
    std::uint32_t value = 0;
    do {
        random.fill(std::as_writable_bytes(std::span(&value, 1)));
    } while (value >= kLimit);
    return QString::number(value % kRange).rightJustified(6, u'0');
}

} // namespace df::standin
