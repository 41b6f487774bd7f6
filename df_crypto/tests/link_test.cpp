// Device linking: the code, the lookup the relay sees, and the payload that carries the keys.

#include "df_crypto/link.h"
#include "test_support.h"

#include <QRegularExpression>
#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::alice;
using test::CountingRandom;
using test::failureOf;
using test::keysFrom;

// Random bytes c0..df for the temporary seed, then e0..e9 for the code.
LinkRequest pinnedRequest()
{
    // The request takes 32 + 10 = 42 bytes, c0..e9, so the counter never wraps. Each call builds a
    // new source, which is why two calls give the same key and code.
    CountingRandom random(0xc0);
    return LinkRequest::create(random);
}

TEST(LinkRequest, DrawsTheTemporaryKeyThenTheCode)
{
    // Expected values from Python (OpenSSL's X25519, hashlib for the lookup).
    const LinkRequest request = pinnedRequest();
    // Ten random bytes give ten symbols, and each symbol's position in the alphabet equals its
    // byte modulo 32: e0 gives 0 and e9 gives 9.
    EXPECT_EQ(request.code(), QStringLiteral("0123-4567-89"));
    EXPECT_EQ(request.publicKeyText(),
              QStringLiteral("3CzKMejkO72R3_fkdcyjNH60eBB9W9dlq6SuSjDDXUQ"));
    EXPECT_EQ(request.publicKey(), unb64(request.publicKeyText()));
    EXPECT_EQ(request.lookup(), QStringLiteral("kkl8PbSzvS-r2C0hZZyvqNAR"));

    // The class leaves out I, L, O and U, which leaves 32 symbols, so ten of them carry 50 bits.
    const QRegularExpression form(
        QStringLiteral("^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{2}$"));
    for (int i = 0; i < 20; ++i) {
        const QString code = LinkRequest::create().code();
        EXPECT_TRUE(form.match(code).hasMatch()) << code.toStdString();
    }
}

TEST(LinkLookup, IsTheSameForEveryTypedFormAndRefusesMalformedCodes)
{
    const QString lookup = QStringLiteral("kkl8PbSzvS-r2C0hZZyvqNAR");
    // Hyphens and spaces are dropped, o is read as 0 and i as 1, so the last form also becomes
    // 0123456789. Without this, a code copied by hand would lead to a different lookup.
    for (const char *typed : { "0123-4567-89", "0123456789", "o123 4567 89", " oi23-4567-89 " })
        EXPECT_EQ(linkLookup(QString::fromUtf8(typed)), lookup) << typed;
    EXPECT_EQ(linkLookup(QStringLiteral("abcd-efgh-jk")), linkLookup(QStringLiteral("ABCDEFGHJK")));
    // In turn: nine symbols, eleven symbols, ten with a U that the alphabet lacks, and none. Wrong
    // length and wrong symbol share one message.
    for (const char *typed : { "0123-4567-8", "0123-4567-890", "0123-4567-8U", "" }) {
        EXPECT_EQ(failureOf([typed] { linkLookup(QString::fromUtf8(typed)); }),
                  QStringLiteral("FormatError: The code has 10 letters and numbers."))
            << typed;
    }
}

TEST(SendLink, GoldenPayloadWithPinnedRandomness)
{
    // Recomputed in Python: OpenSSL's X25519 and ChaCha20-Poly1305 (HChaCha20 written out), HKDF
    // over hmac with the code as salt. Random bytes 20.. : the one-time seed, then the nonce.
    CountingRandom random(0x20);
    // The seed uses bytes 20..3f and the 24-byte nonce 40..57. Drawing them in the other order
    // would change all three members of the payload.
    const Json payload = sendLink(
        alice(), QStringLiteral("0123-4567-89"), pinnedRequest().publicKeyText(), random);
    // The members come out as epk, n, c, which is not alphabetical, so the comparison relies on
    // Json keeping insertion order.
    EXPECT_EQ(
        payload.dump(),
        R"({"epk":"NYBy1jZYgNGu6jKa35EhODhR7SGijjt16WXQ0s0WYlQ",)"
        R"("n":"QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZX",)"
        R"("c":"3uVNLdsYMWIWyt4PD9iKfOthCy0GN3FpmS8WSfxMyYzwhATm0m_gOEJPH1epsqaiAaCq_IW2q8cY5l)"
        R"(nCxVRgF9-sVqOCN1BvVR__1ednU1U6z-DnGgMVeBDDfVkRZAvqCvTWNZeFsAfHbLXDdmZYr8oqmbnnC5a)"
        R"(ctMgPYJx0lA"})");
}

TEST(SendLink, WaitingDeviceReceivesTheKeysWhateverFormTheCodeWasTypedIn)
{
    const AccountKeys keys = AccountKeys::generate();
    const LinkRequest request = LinkRequest::create();
    // The code is the salt of the key derivation, so both sides must bring it to one form first;
    // salting with the text as typed would make the second pass fail to open.
    for (const QString &typed : { request.code(), request.code().toLower().remove(u'-') }) {
        const Json payload = sendLink(keys, typed, request.publicKeyText());
        // The same request opens two payloads in this loop, so receiving must not use up its
        // private key.
        const AccountKeys received = request.receive(payload);
        EXPECT_EQ(received.publicKeys(), keys.publicKeys());
        EXPECT_EQ(received.encSeed(), keys.encSeed());
        EXPECT_EQ(received.sigSeed(), keys.sigSeed());
    }
}

TEST(SendLink, RefusesATemporaryKeyOfTheWrongFormBeforeTheCode)
{
    const AccountKeys keys = alice();
    for (const QString &key :
         { b64(QByteArray(31, 5)), b64(QByteArray(33, 5)), QStringLiteral("!") }) {
        // Key and code are both wrong here, and the key failure must win. The last key is not
        // base64 at all, yet it is reported like a wrong length instead of as a decoding error.
        EXPECT_EQ(failureOf([&] { sendLink(keys, QStringLiteral("bad"), key); }),
                  QStringLiteral("CryptoFailure: bad link key"))
            << key.toStdString();
    }
    EXPECT_EQ(failureOf([&] {
                  sendLink(keys, QStringLiteral("0123-4567-8"), pinnedRequest().publicKeyText());
              }),
              QStringLiteral("FormatError: The code has 10 letters and numbers."));
}

TEST(LinkRequest, PayloadForAnotherCodeOrRequestOrChangedDoesNotOpen)
{
    const AccountKeys keys = alice();
    const LinkRequest request = pinnedRequest();
    const QString mismatch
        = QStringLiteral("CryptoFailure: The link did not match. Try again with a new code.");
    struct Case
    {
        const char *change;
        // Built only when the loop calls it; the lambdas hold keys and request by reference, so
        // both must outlive the table.
        std::function<Json()> payload;
    };
    const Case cases[] = {
        { "another code",
          [&] { return sendLink(keys, QStringLiteral("0123-4567-8A"), request.publicKeyText()); } },
        { "another request's key",
          [&] { return sendLink(keys, request.code(), LinkRequest::create().publicKeyText()); } },
        { "c changed",
          [&] {
              Json p = sendLink(keys, request.code(), request.publicKeyText());
              QByteArray c = unb64(QByteArray::fromStdString(p["c"].get<std::string>()));
              // One flipped bit keeps the length, so only the authentication tag can reveal the
              // change.
              c[0] = char(c[0] ^ 1);
              p["c"] = b64(c).toStdString();
              return p;
          } },
        { "n changed",
          [&] {
              Json p = sendLink(keys, request.code(), request.publicKeyText());
              // Still 24 bytes, because a nonce of another length would be refused before
              // decryption is tried.
              p["n"] = b64(QByteArray(24, 1)).toStdString();
              return p;
          } },
        { "epk swapped",
          [&] {
              Json p = sendLink(keys, request.code(), request.publicKeyText());
              // A well-formed public key, but not the one whose private half sealed the payload,
              // so the shared secret differs.
              p["epk"] = b64(keys.publicKeys().enc()).toStdString();
              return p;
          } },
    };
    for (const Case &c : cases) {
        // Built outside failureOf, so that a failure while sending cannot pass for the expected
        // refusal. The five changes must all end in the same text.
        const Json payload = c.payload();
        EXPECT_EQ(failureOf([&] { request.receive(payload); }), mismatch) << c.change;
    }
}

} // namespace
} // namespace df::crypto
