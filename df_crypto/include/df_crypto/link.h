#pragma once
// Moving the account keys to a new device: the new device shows a short code and waits; a device
// that has the keys seals them for the new device's temporary key, bound to that code.

#include "df_crypto/keys.h"

#include <QString>

namespace df::crypto {

// Held by a device that waits to be linked.
class LinkRequest
{
public:
    // A new temporary X25519 pair and a new 10-character code.
    static LinkRequest create(RandomSource &random = RandomSource::system());

    const X25519KeyPair &keyPair() const { return _keyPair; }
    const QByteArray &publicKey() const { return _keyPair.publicKey; }
    // Display form: "XXXX-XXXX-XX".
    const QString &code() const { return _code; }

    QString publicKeyText() const;
    QString lookup() const;
    // The keys inside a link payload; CryptoFailure "The link did not match. Try again with a new
    // code." when it was not sealed for this request.
    AccountKeys receive(const Json &payload) const;

private:
    LinkRequest(X25519KeyPair keyPair, QString code);

    X25519KeyPair _keyPair;
    QString _code;
};

// What the relay files a request under (24 base64url characters); the code itself never leaves
// the two devices. FormatError "The code has 10 letters and numbers." for a malformed code.
QString linkLookup(const QString &code);

// The link payload {"epk", "n", "c"} for the waiting device. CryptoFailure "bad link key" when
// its temporary key is not 32 bytes.
Json sendLink(const AccountKeys &keys,
              const QString &typedCode,
              const QString &temporaryPublicKey,
              RandomSource &random = RandomSource::system());

} // namespace df::crypto
