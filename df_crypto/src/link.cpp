/*
 * Moves an account's keys to a waiting device through a one-time exchange. The waiting side
 * creates a LinkRequest and gives out its public key and code; sendLink takes both, makes a key
 * pair of its own and encrypts the serialized keys; receive repeats the derivation from the other
 * side and decrypts. Both sides must use the same normalized code and the same order of public
 * keys, or the keys they derive differ.
 */
#include "df_crypto/link.h"

#include "codes.h"
#include "df_crypto/crypto_failure.h"
#include "df_crypto/labels.h"
#include "json_fields.h"
#include "wipe_guard.h"

#include <stdexcept>

namespace df::crypto {
namespace {

constexpr qsizetype kLinkCodeLength = 10;

QString normalizeLinkCode(const QString &typed)
{
    return normalizeCode(
        typed, kLinkCodeLength, QStringLiteral("The code has 10 letters and numbers."));
}

// Binds the key to the code as well as to both public keys, so a relay that swapped either key
// still needs the code, which it never sees.
SecretKey linkKey(const SecretKey &shared,
                  const QString &normalizedCode,
                  QByteArrayView senderPublicKey,
                  QByteArrayView waitingPublicKey)
{
    // The sender's key comes first on both sides: sendLink passes its one-time key there, and
    // receive passes the epk it was sent.
    QByteArray info(kLinkLabel);
    info += senderPublicKey;
    info += waitingPublicKey;
    return hkdfKey(shared.view(), normalizedCode.toUtf8(), info);
}

} // namespace

LinkRequest::LinkRequest(X25519KeyPair keyPair, QString code)
    : _keyPair(std::move(keyPair))
    , _code(std::move(code))
{ }

LinkRequest LinkRequest::create(RandomSource &random)
{
    X25519KeyPair keyPair = X25519KeyPair::generate(random);
    const QString characters = codeCharacters(randomBytes(random, kLinkCodeLength));
    return LinkRequest(std::move(keyPair), groupedCode(characters, 4));
}

QString LinkRequest::publicKeyText() const
{
    return b64(_keyPair.publicKey);
}

QString LinkRequest::lookup() const
{
    return linkLookup(_code);
}

AccountKeys LinkRequest::receive(const Json &payload) const
{
    const QByteArray epk = unb64(textBytes(payload, "epk"));
    const SecretKey shared = x25519(_keyPair.privateKey, epk);
    // _code is kept in its grouped form, so it is normalized here just as sendLink normalizes the
    // typed one.
    const SecretKey key = linkKey(shared, normalizeLinkCode(_code), epk, _keyPair.publicKey);
    std::optional<QByteArray> plain
        = aeadDecrypt(key, unb64(textBytes(payload, "n")), unb64(textBytes(payload, "c")));
    // A wrong code and a changed payload look the same here, since either makes the authentication
    // tag fail.
    if (!plain)
        throw CryptoFailure(QStringLiteral("The link did not match. Try again with a new code."));
    const WipeGuard plainGuard(*plain);
    return AccountKeys::deserialize(QString::fromUtf8(*plain));
}

QString linkLookup(const QString &code)
{
    // Hashing the normalized code gives every accepted spelling the same lookup. The 18 bytes kept
    // become 24 characters.
    const QByteArray digest = sha256(QByteArray(kLinkLabel) + normalizeLinkCode(code).toUtf8());
    return b64(QByteArrayView(digest).first(18));
}

Json sendLink(const AccountKeys &keys,
              const QString &typedCode,
              const QString &temporaryPublicKey,
              RandomSource &random)
{
    QByteArray waitingKey;
    try {
        waitingKey = unb64(temporaryPublicKey);
    } catch (const std::invalid_argument &) {
        throw CryptoFailure(QStringLiteral("bad link key"));
    }
    // Without this check a wrong length would reach x25519 and leave as std::invalid_argument.
    if (waitingKey.size() != kKeyBytes)
        throw CryptoFailure(QStringLiteral("bad link key"));
    const QString code = normalizeLinkCode(typedCode);

    const X25519KeyPair oneTime = X25519KeyPair::generate(random);
    const SecretKey shared = x25519(oneTime.privateKey, waitingKey);
    const SecretKey key = linkKey(shared, code, oneTime.publicKey, waitingKey);
    const QByteArray nonce = randomBytes(random, kNonceBytes);
    QByteArray plain = keys.serialize().toUtf8();
    const WipeGuard plainGuard(plain);

    Json payload = Json::object();
    payload["epk"] = b64(oneTime.publicKey).toStdString();
    payload["n"] = b64(nonce).toStdString();
    payload["c"] = b64(aeadEncrypt(key, nonce, plain)).toStdString();
    return payload;
}

} // namespace df::crypto
