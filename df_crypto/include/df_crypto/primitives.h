#pragma once
// The standard primitives end-to-end encryption is built from, as thin wrappers over libsodium,
// plus our own HKDF. Every wrapper checks the lengths of what it is given before libsodium reads
// it, and throws std::invalid_argument when one is wrong.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace df {
class RandomSource;
}

namespace df::crypto {

inline constexpr qsizetype kKeyBytes = 32;
inline constexpr qsizetype kNonceBytes = 24;
inline constexpr qsizetype kTagBytes = 16;
inline constexpr qsizetype kSignatureBytes = 64;
inline constexpr qsizetype kSaltBytes = 16;

// Overwrites memory in a way the compiler may not drop.
void wipe(void *data, std::size_t size);
// Wipes the buffer this array owns (after detaching it, so a shared copy elsewhere is kept).
void wipe(QByteArray &bytes);
// Compares without an early exit, so the time taken tells nothing about where they differ.
bool equalInConstantTime(QByteArrayView a, QByteArrayView b);

// 32 secret bytes (a seed, a private key, a symmetric key) that are wiped when they go away.
class SecretKey
{
public:
    SecretKey() = default;
    // Throws std::invalid_argument unless `bytes` holds exactly 32 bytes.
    explicit SecretKey(QByteArrayView bytes);
    SecretKey(const SecretKey &other) = default;
    SecretKey &operator=(const SecretKey &other) = default;
    ~SecretKey();

    static SecretKey random(RandomSource &random);

    const unsigned char *data() const { return _bytes.data(); }
    unsigned char *data() { return _bytes.data(); }
    static constexpr qsizetype size() { return kKeyBytes; }
    QByteArrayView view() const { return { _bytes.data(), kKeyBytes }; }
    // A plain copy; the caller owns its wiping.
    QByteArray toByteArray() const { return view().toByteArray(); }

    bool operator==(const SecretKey &other) const;

private:
    std::array<unsigned char, kKeyBytes> _bytes {};
};

// `count` fresh bytes from the source.
QByteArray randomBytes(RandomSource &random, qsizetype count);

// Base64url without padding; reading accepts either alphabet, with or without padding, and
// throws std::invalid_argument on anything else.
QString b64(QByteArrayView bytes);
QByteArray unb64(QByteArrayView text);
QByteArray unb64(QStringView text);

QByteArray sha256(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// HKDF (RFC 5869) with HMAC-SHA-256; `length` at most 255 * 32.
QByteArray
hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length);
// The same with 32 bytes of output, kept as a key.
SecretKey hkdfKey(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info);

// X25519 with the 32-byte seed used as the private scalar (clamped as RFC 7748 says).
struct X25519KeyPair
{
    SecretKey privateKey;
    QByteArray publicKey;

    static X25519KeyPair fromSeed(const SecretKey &seed);
    static X25519KeyPair generate(RandomSource &random);
};
// The shared secret; throws std::runtime_error when the peer's key is a low-order point.
SecretKey x25519(const SecretKey &privateKey, QByteArrayView publicKey);

// Ed25519 from its 32-byte seed (the RFC 8032 private key).
struct Ed25519KeyPair
{
    SecretKey seed;
    QByteArray publicKey;

    static Ed25519KeyPair fromSeed(const SecretKey &seed);
    QByteArray sign(QByteArrayView message) const;
};
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// XChaCha20-Poly1305 (IETF); the ciphertext is followed by its 16-byte tag.
QByteArray aeadEncrypt(const SecretKey &key,
                       QByteArrayView nonce,
                       QByteArrayView plaintext,
                       QByteArrayView associatedData = {});
// Nothing when the tag does not match (or the text is too short to hold one).
std::optional<QByteArray> aeadDecrypt(const SecretKey &key,
                                      QByteArrayView nonce,
                                      QByteArrayView ciphertext,
                                      QByteArrayView associatedData = {});

// Argon2id, version 0x13, parallelism 1, 32 bytes of output. The salt must be 16 bytes, memory at
// least 8 KiB and passes at least 1 (std::invalid_argument); std::runtime_error when the memory
// cannot be had.
SecretKey argon2id(QByteArrayView password, QByteArrayView salt, quint32 memoryKiB, quint32 passes);

} // namespace df::crypto
