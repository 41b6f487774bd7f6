/*
 * Holds an account's two 32-byte secret seeds, one for key agreement and one for signatures, with
 * the public keys computed from them. Fresh seeds and seeds read from stored text both go through
 * fromSeeds, which derives the public half again, so the stored text carries the seeds alone.
 * Reading wraps each decoded buffer in a guard that wipes it on return or throw.
 */
#include "df_crypto/keys.h"

#include "df_crypto/crypto_failure.h"
#include "json_fields.h"
#include "wipe_guard.h"

#include <QHashFunctions>
#include <stdexcept>

namespace df::crypto {
namespace {

// Wipes before throwing because the bytes may be a secret seed of the wrong length. Text that is
// not base64 leaves as unb64's std::invalid_argument instead.
QByteArray decodeKey(const Json &object, const char *key, const char *failure)
{
    QByteArray bytes = unb64(textBytes(object, key));
    if (bytes.size() != kKeyBytes) {
        wipe(bytes);
        throw CryptoFailure(QString::fromLatin1(failure));
    }
    return bytes;
}

} // namespace

PublicKeys::PublicKeys(QByteArray enc, QByteArray sig)
    : _enc(std::move(enc))
    , _sig(std::move(sig))
{
    if (_enc.size() != kKeyBytes || _sig.size() != kKeyBytes)
        throw std::invalid_argument("public keys must be 32 bytes each");
}

QString PublicKeys::id() const
{
    // Twelve digest bytes become exactly 16 base64url characters.
    return b64(QByteArrayView(sha256(_enc + _sig)).first(12));
}

Json PublicKeys::toJson() const
{
    Json json = Json::object();
    json["enc"] = b64(_enc).toStdString();
    json["sig"] = b64(_sig).toStdString();
    return json;
}

PublicKeys PublicKeys::fromJson(const Json &record)
{
    return PublicKeys(decodeKey(record, "enc", "bad public key length"),
                      decodeKey(record, "sig", "bad public key length"));
}

bool PublicKeys::operator==(const PublicKeys &other) const
{
    // Both comparisons always run: no early exit after the first key.
    const bool encEqual = equalInConstantTime(_enc, other._enc);
    const bool sigEqual = equalInConstantTime(_sig, other._sig);
    return encEqual & sigEqual;
}

size_t qHash(const PublicKeys &keys, size_t seed)
{
    // front() needs a non-empty key, which the constructor's length check provides.
    return qHashMulti(seed, keys.enc().size(), keys.enc().front(), keys.sig().front());
}

AccountKeys::AccountKeys(const SecretKey &encSeed, const SecretKey &sigSeed, PublicKeys publicKeys)
    : _encSeed(encSeed)
    , _sigSeed(sigSeed)
    , _publicKeys(std::move(publicKeys))
{ }

AccountKeys AccountKeys::generate(RandomSource &random)
{
    // The order of the two draws decides which random bytes become which seed, so swapping them
    // changes the keys a scripted source yields.
    const SecretKey encSeed = SecretKey::random(random);
    const SecretKey sigSeed = SecretKey::random(random);
    return fromSeeds(encSeed, sigSeed);
}

AccountKeys AccountKeys::fromSeeds(const SecretKey &encSeed, const SecretKey &sigSeed)
{
    return AccountKeys(encSeed,
                       sigSeed,
                       PublicKeys(X25519KeyPair::fromSeed(encSeed).publicKey,
                                  Ed25519KeyPair::fromSeed(sigSeed).publicKey));
}

AccountKeys AccountKeys::deserialize(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const WipeGuard utf8Guard(utf8);
    const Json json = parseJson(utf8);
    // Comes before the seeds are read, so {"v":2} fails as an unknown format and not as a missing
    // field.
    if (!isVersionOne(json))
        throw CryptoFailure(QStringLiteral("unknown key format"));
    QByteArray enc = decodeKey(json, "enc", "bad key length");
    const WipeGuard encGuard(enc);
    QByteArray sig = decodeKey(json, "sig", "bad key length");
    const WipeGuard sigGuard(sig);
    return fromSeeds(SecretKey(enc), SecretKey(sig));
}

QString AccountKeys::serialize() const
{
    Json json = Json::object();
    json["v"] = 1;
    json["enc"] = b64(_encSeed.view()).toStdString();
    json["sig"] = b64(_sigSeed.view()).toStdString();
    return QString::fromStdString(json.dump());
}

} // namespace df::crypto
