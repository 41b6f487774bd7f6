/*
 * Wraps libsodium and Qt's base64 in functions that take byte views and return owned buffers or
 * SecretKey values. Functions that hash, derive, sign or encrypt call sodiumReady first, then
 * check the lengths libsodium takes for granted, since it receives bare pointers. Wrong lengths
 * from a caller are mostly exceptions, while a signature or ciphertext that does not verify is an
 * ordinary result. Temporary key material is wiped before the function returns.
 */
#include "df_crypto/primitives.h"

#include "df_core/random_source.h"

#include <sodium.h>
#include <stdexcept>
#include <string>

namespace df::crypto {
namespace {

// libsodium picks its implementations on first use; after that the call is a cheap check.
void sodiumReady()
{
    // sodium_init returns 0 the first time, 1 when already started and -1 on failure. The result
    // is kept, so after a failure each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

const unsigned char *bytesOf(QByteArrayView view)
{
    // libsodium declares its input pointers non-null even beside a length of zero, and an empty
    // view (an absent HKDF salt) may have no data at all.
    static const unsigned char kNoBytes = 0;
    return view.data() ? reinterpret_cast<const unsigned char *>(view.data()) : &kNoBytes;
}

// Chosen for a QByteArray that may be modified. data() detaches shared storage first, so libsodium
// writes into this array alone.
unsigned char *bytesOf(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

void requireLength(QByteArrayView view, qsizetype length, const char *what)
{
    if (view.size() != length)
        throw std::invalid_argument(std::string(what) + " must be " + std::to_string(length)
                                    + " bytes");
}

} // namespace

void wipe(void *data, std::size_t size)
{
    // Unlike a plain memset, sodium_memzero is not removed by the optimizer when the memory is not
    // read again.
    sodium_memzero(data, size);
}

// Call it on a buffer that shares its storage with no other QByteArray: data() detaches a shared
// one, and the zeros would then land in the new copy.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

bool equalInConstantTime(QByteArrayView a, QByteArrayView b)
{
    // Lengths are compared openly; only the contents take constant time.
    if (a.size() != b.size())
        return false;
    // Two empty views are equal, and returning here keeps their possibly null pointers away from
    // sodium_memcmp.
    if (a.isEmpty())
        return true;
    return sodium_memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0;
}

SecretKey::SecretKey(QByteArrayView bytes)
{
    // Must precede the copy, which writes as many bytes as the view holds into a fixed array.
    requireLength(bytes, kKeyBytes, "a key");
    std::copy(bytes.begin(), bytes.end(), _bytes.begin());
}

SecretKey::~SecretKey()
{
    sodium_memzero(_bytes.data(), _bytes.size());
}

SecretKey SecretKey::random(RandomSource &random)
{
    SecretKey key;
    random.fill(std::as_writable_bytes(std::span(key._bytes)));
    return key;
}

bool SecretKey::operator==(const SecretKey &other) const
{
    return sodium_memcmp(_bytes.data(), other._bytes.data(), _bytes.size()) == 0;
}

QByteArray randomBytes(RandomSource &random, qsizetype count)
{
    // The bytes are indeterminate until fill has written all of them.
    QByteArray bytes(count, Qt::Uninitialized);
    random.fill(std::as_writable_bytes(std::span(bytes.data(), static_cast<std::size_t>(count))));
    return bytes;
}

QString b64(QByteArrayView bytes)
{
    // Without padding, 32 bytes become 43 characters rather than 44.
    return QString::fromLatin1(bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                            | QByteArray::OmitTrailingEquals));
}

QByteArray unb64(QByteArrayView text)
{
    // One alphabet for the decoder: the standard one's two symbols become base64url's.
    QByteArray url = text.toByteArray();
    for (char &c : url) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    // With the abort flag a foreign character is an error; by default Qt would skip it and decode
    // the rest.
    auto result = QByteArray::fromBase64Encoding(
        url, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw std::invalid_argument("not a base64 text");
    return *result;
}

QByteArray unb64(QStringView text)
{
    // The temporary UTF-8 array lives until the call returns, and the decoder works on its own
    // copy.
    return unb64(QByteArrayView(text.toUtf8()));
}

QByteArray sha256(QByteArrayView data)
{
    sodiumReady();
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(
        bytesOf(digest), bytesOf(data), static_cast<unsigned long long>(data.size()));
    return digest;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    sodiumReady();
    crypto_auth_hmacsha256_state state;
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    // The init, update and final form takes a key of any length, which HKDF needs for its salt;
    // the one-call form expects exactly 32 bytes.
    crypto_auth_hmacsha256_init(&state, bytesOf(key), static_cast<std::size_t>(key.size()));
    crypto_auth_hmacsha256_update(
        &state, bytesOf(data), static_cast<unsigned long long>(data.size()));
    crypto_auth_hmacsha256_final(&state, bytesOf(mac));
    // The state was computed from the key, so it is cleared like one.
    sodium_memzero(&state, sizeof state);
    return mac;
}

QByteArray
hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    constexpr qsizetype hashBytes = crypto_auth_hmacsha256_BYTES;
    // The block counter is a single byte starting at 1, which allows 255 blocks of 32 bytes, 8160
    // in all. A length of zero passes and gives an empty result.
    if (length < 0 || length > 255 * hashBytes)
        throw std::invalid_argument("HKDF output must be at most 8160 bytes");
    // An absent salt is a string of zeros; HMAC pads a shorter key with zeros anyway.
    QByteArray prk = hmacSha256(salt, ikm);
    QByteArray okm;
    // Room for the whole output up front spares the appends a reallocation, which would leave
    // derived bytes behind in freed memory.
    okm.reserve(length);
    QByteArray block;
    // Each block is the HMAC of the previous block, the info and the counter, and the first has no
    // previous block. For 48 bytes the first round appends 32 and the second the remaining 16.
    for (int counter = 1; okm.size() < length; ++counter) {
        QByteArray input = block + info.toByteArray() + char(counter);
        // The old block is already copied into input, and the assignment below would release its
        // storage with the bytes still in it.
        wipe(block);
        block = hmacSha256(prk, input);
        wipe(input);
        okm += QByteArrayView(block).first(qMin(hashBytes, length - okm.size()));
    }
    wipe(block);
    wipe(prk);
    return okm;
}

SecretKey hkdfKey(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info)
{
    QByteArray okm = hkdfSha256(ikm, salt, info, kKeyBytes);
    // SecretKey copies the bytes, so okm can be wiped straight after.
    const SecretKey key(okm);
    wipe(okm);
    return key;
}

X25519KeyPair X25519KeyPair::fromSeed(const SecretKey &seed)
{
    sodiumReady();
    // The seed itself serves as the private key; libsodium clamps the scalar whenever it
    // multiplies.
    X25519KeyPair pair { seed, QByteArray(crypto_scalarmult_BYTES, Qt::Uninitialized) };
    crypto_scalarmult_base(bytesOf(pair.publicKey), seed.data());
    return pair;
}

X25519KeyPair X25519KeyPair::generate(RandomSource &random)
{
    return fromSeed(SecretKey::random(random));
}

SecretKey x25519(const SecretKey &privateKey, QByteArrayView publicKey)
{
    sodiumReady();
    requireLength(publicKey, crypto_scalarmult_BYTES, "an X25519 public key");
    SecretKey shared;
    // libsodium reports failure when the result is all zeros, as a public key of small order
    // produces. The raw result is meant as input for a key derivation, as linkKey uses it.
    if (crypto_scalarmult(shared.data(), privateKey.data(), bytesOf(publicKey)) != 0)
        throw std::runtime_error("X25519 found no shared secret with that key");
    return shared;
}

Ed25519KeyPair Ed25519KeyPair::fromSeed(const SecretKey &seed)
{
    sodiumReady();
    Ed25519KeyPair pair { seed, QByteArray(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized) };
    // libsodium's 64-byte secret key can be rebuilt from the seed at any time, so only the seed is
    // kept and this copy is wiped.
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(bytesOf(pair.publicKey), secretKey, seed.data());
    sodium_memzero(secretKey, sizeof secretKey);
    return pair;
}

QByteArray Ed25519KeyPair::sign(QByteArrayView message) const
{
    sodiumReady();
    // libsodium signs with the seed and the public key side by side.
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The call writes a public key as well and needs somewhere to put it.
    unsigned char publicKeyCheck[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(publicKeyCheck, secretKey, seed.data());
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(bytesOf(signature),
                         nullptr,
                         bytesOf(message),
                         static_cast<unsigned long long>(message.size()),
                         secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    return signature;
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    sodiumReady();
    requireLength(publicKey, crypto_sign_PUBLICKEYBYTES, "an Ed25519 public key");
    // A signature of the wrong length counts as one that does not verify, whereas a public key of
    // the wrong length throws above.
    if (signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(bytesOf(signature),
                                       bytesOf(message),
                                       static_cast<unsigned long long>(message.size()),
                                       bytesOf(publicKey))
        == 0;
}

// The result is the ciphertext followed by a 16-byte tag, so it is 16 bytes longer than the
// plaintext. A nonce must not repeat under the same key; at 24 bytes it is long enough to be drawn
// at random.
QByteArray aeadEncrypt(const SecretKey &key,
                       QByteArrayView nonce,
                       QByteArrayView plaintext,
                       QByteArrayView associatedData)
{
    sodiumReady();
    requireLength(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "a nonce");
    QByteArray sealed(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                      Qt::Uninitialized);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytesOf(sealed),
        &sealedLength,
        bytesOf(plaintext),
        static_cast<unsigned long long>(plaintext.size()),
        bytesOf(associatedData),
        static_cast<unsigned long long>(associatedData.size()),
        nullptr,
        bytesOf(nonce),
        key.data());
    return sealed;
}

std::optional<QByteArray> aeadDecrypt(const SecretKey &key,
                                      QByteArrayView nonce,
                                      QByteArrayView ciphertext,
                                      QByteArrayView associatedData)
{
    sodiumReady();
    requireLength(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "a nonce");
    // Anything shorter than the tag would make the size below negative: 15 bytes would ask for -1.
    // Exactly 16 bytes can be a sealed empty text.
    if (ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::nullopt;
    QByteArray plain(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES,
                     Qt::Uninitialized);
    unsigned long long plainLength = 0;
    // Decryption checks the tag over ciphertext and associated data, so a wrong key, nonce or
    // associated data all end in the same nullopt.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            bytesOf(plain),
            &plainLength,
            nullptr,
            bytesOf(ciphertext),
            static_cast<unsigned long long>(ciphertext.size()),
            bytesOf(associatedData),
            static_cast<unsigned long long>(associatedData.size()),
            bytesOf(nonce),
            key.data())
        != 0)
        return std::nullopt;
    return plain;
}

SecretKey argon2id(QByteArrayView password, QByteArrayView salt, quint32 memoryKiB, quint32 passes)
{
    sodiumReady();
    requireLength(salt, crypto_pwhash_argon2id_SALTBYTES, "an Argon2 salt");
    // Widened before multiplying, because 4194304 KiB times 1024 is 2^32 and would wrap to 0 in 32
    // bits. The usual 19456 KiB becomes 19922944 bytes.
    const std::size_t memoryBytes = std::size_t(memoryKiB) * 1024;
    if (memoryBytes < crypto_pwhash_argon2id_MEMLIMIT_MIN
        || passes < crypto_pwhash_argon2id_OPSLIMIT_MIN)
        throw std::invalid_argument("Argon2 needs at least 8 KiB and one pass");
    SecretKey key;
    // libsodium runs Argon2id with a parallelism of 1 and offers no parameter for it.
    if (crypto_pwhash(key.data(),
                      static_cast<unsigned long long>(key.size()),
                      password.data(),
                      static_cast<unsigned long long>(password.size()),
                      bytesOf(salt),
                      passes,
                      memoryBytes,
                      crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("Argon2 could not get its memory");
    return key;
}

} // namespace df::crypto
