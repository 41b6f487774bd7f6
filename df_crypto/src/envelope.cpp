/*
 * Seals a JSON payload for several readers and opens it again for one of them. The payload is
 * encrypted once under a random content key, and that key is encrypted separately for each
 * distinct reader through a one-time X25519 exchange. The message context goes into the body's
 * associated data, the wrapping keys and the signature, but not into the envelope, so the opener
 * has to supply it. Opening verifies the signature before it decrypts anything, then unwraps the
 * content key and last decrypts the body.
 */
#include "df_crypto/envelope.h"

#include "df_crypto/crypto_failure.h"
#include "df_crypto/labels.h"
#include "json_fields.h"
#include "wipe_guard.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace df::crypto {
namespace {

// Gives "DF-wrap-v1|DF1|ID|SENDER|TARGET", so a wrapped key cannot be moved to another message:
// the other context derives another wrapping key.
QByteArray wrapInfo(const MessageContext &context)
{
    return QByteArray(kWrapLabel) + context.bytes();
}

Json wrap(const SecretKey &contentKey,
          const MessageContext &context,
          const PublicKeys &reader,
          const QString &kid,
          RandomSource &random)
{
    // A new pair for each reader; its private half is dropped on return, and only the public half
    // travels, as "epk".
    const X25519KeyPair oneTime = X25519KeyPair::generate(random);
    const SecretKey shared = x25519(oneTime.privateKey, reader.enc());
    // The salt is the one-time public key followed by the reader's. unwrap must join them in the
    // same order to reach the same key.
    const SecretKey wrapKey
        = hkdfKey(shared.view(), oneTime.publicKey + reader.enc(), wrapInfo(context));
    const QByteArray nonce = randomBytes(random, kNonceBytes);
    Json entry = Json::object();
    entry["kid"] = kid.toStdString();
    entry["epk"] = b64(oneTime.publicKey).toStdString();
    entry["n"] = b64(nonce).toStdString();
    entry["c"] = b64(aeadEncrypt(wrapKey, nonce, contentKey.view())).toStdString();
    return entry;
}

SecretKey unwrap(const Json &entry, const MessageContext &context, const AccountKeys &reader)
{
    const X25519KeyPair own = reader.enc();
    const QByteArray epk = unb64(textBytes(entry, "epk"));
    // The mirror of wrap: the reader's private key with the one-time public key gives the secret
    // that wrap got from the opposite halves.
    const SecretKey shared = x25519(own.privateKey, epk);
    const SecretKey wrapKey = hkdfKey(shared.view(), epk + own.publicKey, wrapInfo(context));
    std::optional<QByteArray> contentKey
        = aeadDecrypt(wrapKey, unb64(textBytes(entry, "n")), unb64(textBytes(entry, "c")));
    // The tag also fails when the context or the reader's keys differ from those used in wrap.
    if (!contentKey)
        throw CryptoFailure(QStringLiteral("wrapped key was changed"));
    const WipeGuard guard(*contentKey);
    return SecretKey(*contentKey);
}

// The reference points into the envelope, which must outlive it. A missing or non-array "keys"
// throws; it does not count as an empty list.
const Json::array_t &keyEntries(const Json &envelope)
{
    return envelope.at("keys").get_ref<const Json::array_t &>();
}

// The bytes the sender signs: the context, then the envelope's texts in a fixed order, so that
// changing, reordering, adding or dropping anything breaks the signature.
QByteArray signedBytes(const MessageContext &context, const Json &envelope)
{
    // The result reads context|v|from|n|body|kid:epk:n:c,kid:epk:n:c. "sig" is left out, as it is
    // computed from these bytes. seal and open both build them here, so a change to the layout
    // makes earlier signatures fail.
    QByteArray bytes = context.bytes();
    bytes += '|';
    bytes += QByteArray::fromStdString(envelope.at("v").dump());
    for (const char *key : { "from", "n", "body" }) {
        bytes += '|';
        bytes += textBytes(envelope, key);
    }
    bytes += '|';
    bool first = true;
    for (const Json &entry : keyEntries(envelope)) {
        if (!first)
            bytes += ',';
        first = false;
        bytes += textBytes(entry, "kid");
        bytes += ':';
        bytes += textBytes(entry, "epk");
        bytes += ':';
        bytes += textBytes(entry, "n");
        bytes += ':';
        bytes += textBytes(entry, "c");
    }
    return bytes;
}

// A missing member or one of another type counts as no match and does not throw.
bool hasText(const Json &object, const char *key, const std::string &expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string &>() == expected;
}

} // namespace

// Upper-casing makes ids that differ only in case equal: "a1", "u2" and "f3" give "DF1|A1|U2|F3".
QByteArray MessageContext::bytes() const
{
    return (QLatin1String(kContextLabel) + id.toUpper() + QLatin1Char('|') + sender.toUpper()
            + QLatin1Char('|') + target.toUpper())
        .toUtf8();
}

Json seal(const Json &payload,
          const MessageContext &context,
          const AccountKeys &sender,
          const QList<PublicKeys> &readers,
          RandomSource &random)
{
    if (readers.isEmpty())
        throw std::invalid_argument("no readers");

    const SecretKey contentKey = SecretKey::random(random);
    const QByteArray nonce = randomBytes(random, kNonceBytes);
    std::string plain = payload.dump();
    const WipeGuard plainGuard(plain);
    // The context is authenticated along with the body, so the body opens only under the same id,
    // sender and target.
    const QByteArray body = aeadEncrypt(
        contentKey, nonce, QByteArrayView(plain.data(), qsizetype(plain.size())), context.bytes());

    std::vector<Json> entries;
    // Readers A, B, A yield two entries. With no id repeated, the sort below has no ties, and the
    // order depends on the key ids alone, not on the order of the caller's list.
    QSet<QString> seen;
    for (const PublicKeys &reader : readers) {
        const QString kid = reader.id();
        if (seen.contains(kid))
            continue;
        seen.insert(kid);
        entries.push_back(wrap(contentKey, context, reader, kid, random));
    }
    // Key ids are base64url, so byte order is the order of their code units.
    std::sort(entries.begin(), entries.end(), [](const Json &a, const Json &b) {
        return a.at("kid").get_ref<const std::string &>()
            < b.at("kid").get_ref<const std::string &>();
    });

    Json envelope = Json::object();
    envelope["v"] = 1;
    envelope["from"] = sender.publicKeys().id().toStdString();
    envelope["n"] = b64(nonce).toStdString();
    envelope["body"] = b64(body).toStdString();
    envelope["keys"] = std::move(entries);
    // Signing comes last because signedBytes reads all the members set above, with the entries
    // already in their final order.
    envelope["sig"] = b64(sender.sig().sign(signedBytes(context, envelope))).toStdString();
    return envelope;
}

Json open(const MessageContext &context,
          const Json &envelope,
          const AccountKeys &reader,
          const PublicKeys &senderKeys)
{
    if (!isVersionOne(envelope))
        throw CryptoFailure(QStringLiteral("unknown envelope version"));
    // "from" is only a claim, compared first to give a clearer message; the proof is the signature
    // check below.
    if (!hasText(envelope, "from", senderKeys.id().toStdString()))
        throw CryptoFailure(QStringLiteral("signed by different keys"));

    const auto sig = envelope.find("sig");
    if (sig == envelope.end() || !sig->is_string())
        throw CryptoFailure(QStringLiteral("bad signature"));
    QByteArray signature;
    try {
        signature = unb64(textBytes(envelope, "sig"));
    } catch (const std::invalid_argument &) {
        throw CryptoFailure(QStringLiteral("bad signature"));
    }
    // The signed bytes are rebuilt from the caller's context, so an envelope delivered under
    // another id, sender or target fails here.
    if (!ed25519Verify(senderKeys.sig(), signedBytes(context, envelope), signature))
        throw CryptoFailure(QStringLiteral("bad signature"));

    const std::string ownKid = reader.publicKeys().id().toStdString();
    const Json::array_t &keys = keyEntries(envelope);
    // A sender can reopen its own envelope only if its public keys were among the readers.
    const auto entry = std::find_if(
        keys.begin(), keys.end(), [&ownKid](const Json &e) { return hasText(e, "kid", ownKid); });
    if (entry == keys.end())
        throw CryptoFailure(QStringLiteral("not addressed to these keys"));
    const SecretKey contentKey = unwrap(*entry, context, reader);

    const QByteArray body = unb64(textBytes(envelope, "body"));
    // A body of exactly 16 bytes is a tag over empty text and passes this check; anything shorter
    // cannot hold a tag.
    if (body.size() < kTagBytes)
        throw CryptoFailure(QStringLiteral("short body"));
    std::optional<QByteArray> plain
        = aeadDecrypt(contentKey, unb64(textBytes(envelope, "n")), body, context.bytes());
    if (!plain)
        throw CryptoFailure(QStringLiteral("body was changed"));
    const WipeGuard plainGuard(*plain);
    Json payload = parseJson(*plain);
    // Valid JSON such as an array or a number is refused too, so callers can rely on getting an
    // object.
    if (!payload.is_object())
        throw JsonError(JsonError::Kind::malformed, "the sealed payload is not a JSON object");
    return payload;
}

// Nothing is verified here. The id serves to find the keys to pass to open, which compares it with
// them and checks the signature.
QString envelopeSigner(const Json &envelope)
{
    return QString::fromStdString(textField(envelope, "from"));
}

} // namespace df::crypto
