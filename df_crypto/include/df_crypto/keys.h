#pragma once
// A user's account keys (one X25519 pair for encryption, one Ed25519 pair for signing, both
// from 32-byte seeds) and their public half as published in the key directory.

#include "df_core/json_limits.h"
#include "df_core/random_source.h"
#include "df_crypto/primitives.h"

#include <QByteArray>
#include <QString>

namespace df::crypto {

class PublicKeys
{
public:
    // Both keys must be 32 bytes (std::invalid_argument otherwise).
    PublicKeys(QByteArray enc, QByteArray sig);

    const QByteArray &enc() const { return _enc; }
    const QByteArray &sig() const { return _sig; }

    // The key id: the first 12 bytes of SHA-256 over enc and sig, as 16 base64url characters.
    QString id() const;
    // {"enc", "sig"}; the caller adds "kid" for a key record.
    Json toJson() const;
    // Reads "enc" and "sig" of a key record; CryptoFailure "bad public key length" unless each
    // is 32 bytes.
    static PublicKeys fromJson(const Json &record);

    // Runs over every byte of both keys, so the time says nothing about where they differ.
    bool operator==(const PublicKeys &other) const;

private:
    QByteArray _enc;
    QByteArray _sig;
};

size_t qHash(const PublicKeys &keys, size_t seed = 0);

class AccountKeys
{
public:
    // Two fresh seeds, the X25519 one first.
    static AccountKeys generate(RandomSource &random = RandomSource::system());
    static AccountKeys fromSeeds(const SecretKey &encSeed, const SecretKey &sigSeed);
    // Reads the stored-keys text: CryptoFailure "unknown key format" unless "v" is 1, "bad key
    // length" unless both seeds are 32 bytes.
    static AccountKeys deserialize(const QString &text);
    // {"v": 1, "enc", "sig"} as compact JSON. It holds the seeds: keep it in secure storage only.
    QString serialize() const;

    const SecretKey &encSeed() const { return _encSeed; }
    const SecretKey &sigSeed() const { return _sigSeed; }
    const PublicKeys &publicKeys() const { return _publicKeys; }

    // The pairs are derived on each use rather than kept next to the seeds.
    X25519KeyPair enc() const { return X25519KeyPair::fromSeed(_encSeed); }
    Ed25519KeyPair sig() const { return Ed25519KeyPair::fromSeed(_sigSeed); }

private:
    AccountKeys(const SecretKey &encSeed, const SecretKey &sigSeed, PublicKeys publicKeys);

    SecretKey _encSeed;
    SecretKey _sigSeed;
    PublicKeys _publicKeys;
};

} // namespace df::crypto
