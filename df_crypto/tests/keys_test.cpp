// Account keys, their stored form and the public half as the key directory holds it. Expected
// texts were computed independently (Python: hashlib, and OpenSSL's X25519 and Ed25519).

#include "df_crypto/keys.h"
#include "test_support.h"

#include <QSet>
#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::alice;
using test::CountingRandom;
using test::failureOf;
using test::keysFrom;

// Checks how account keys are made, stored, read back and reduced to a public half, against fixed
// texts and expected failures. A counting random source keeps seeds, public keys and ids
// repeatable, while generate() without a source supplies random keys for checks of form and
// equality. Failures are mostly compared as text, kind first and message after, so rewording a
// message breaks these tests just as changing a check does. The constant here is the stored form
// that serialize() must reproduce exactly for alice(), member order included.
const char *const kAliceStored = R"({"v":1,"enc":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",)"
                                 R"("sig":"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8"})";

TEST(AccountKeys, GenerateDrawsTheX25519SeedFirstAndDerivesBothPublicKeys)
{
    const AccountKeys keys = alice();
    // The run 00..1f shows that this seed took the first 32 bytes of the counting source; drawn
    // second, it would start at 20.
    EXPECT_EQ(keys.encSeed().toByteArray(),
              QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                  "101112131415161718191a1b1c1d1e1f"));
    EXPECT_EQ(b64(keys.publicKeys().enc()),
              QStringLiteral("j0DFrbaPJWJK5bIU6nZ6bslNgp09e14a0bpvPiE4KF8"));
    EXPECT_EQ(b64(keys.publicKeys().sig()),
              QStringLiteral("Kay64UG8yvCyLhqU000LxzYeUm0L_hLIl5S8kyKWbdc"));
    EXPECT_EQ(keys.publicKeys().id(), QStringLiteral("rKMa8EQdgdvscegt"));
}

TEST(AccountKeys, SerializeWritesCompactVersionedJsonThatReadsBack)
{
    const AccountKeys keys = alice();
    EXPECT_EQ(keys.serialize(), QString::fromUtf8(kAliceStored));
    const AccountKeys back = AccountKeys::deserialize(keys.serialize());
    // Seeds are compared as well as public keys, because the stored text holds only the seeds and
    // the public half has to be derived again on reading.
    EXPECT_EQ(back.encSeed(), keys.encSeed());
    EXPECT_EQ(back.sigSeed(), keys.sigSeed());
    EXPECT_EQ(back.publicKeys(), keys.publicKeys());
}

TEST(AccountKeys, DeserializeRefusesOtherVersionsAndSeedLengths)
{
    const QString seed31 = b64(QByteArray(31, 1));
    const QString seed32 = b64(QByteArray(32, 1));
    const QString seed33 = b64(QByteArray(33, 1));
    struct Case
    {
        QString text;
        const char *failure;
    };
    // One arg() fills both places marked %1, so a single seed serves as enc and sig. The version
    // must be the number 1: the text "1", a missing member and a top-level array all end in the
    // same failure, not in a JSON type error.
    const Case cases[] = {
        { QStringLiteral(R"({"v":2,"enc":"%1","sig":"%1"})").arg(seed32),
          "CryptoFailure: unknown key format" },
        { QStringLiteral(R"({"enc":"%1","sig":"%1"})").arg(seed32),
          "CryptoFailure: unknown key format" },
        { QStringLiteral(R"({"v":"1","enc":"%1","sig":"%1"})").arg(seed32),
          "CryptoFailure: unknown key format" },
        { QStringLiteral(R"([1])"), "CryptoFailure: unknown key format" },
        // The version is checked before the seeds.
        { QStringLiteral(R"({"v":2,"enc":"%1","sig":"%1"})").arg(seed31),
          "CryptoFailure: unknown key format" },
        { QStringLiteral(R"({"v":1,"enc":"%1","sig":"%2"})").arg(seed31, seed32),
          "CryptoFailure: bad key length" },
        { QStringLiteral(R"({"v":1,"enc":"%1","sig":"%2"})").arg(seed32, seed33),
          "CryptoFailure: bad key length" },
        { QStringLiteral(R"({"v":1,"enc":"","sig":"%1"})").arg(seed32),
          "CryptoFailure: bad key length" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureOf([&c] { AccountKeys::deserialize(c.text); }),
                  QString::fromUtf8(c.failure))
            << c.text.toStdString();

    // Broken JSON is an error of JSON decoding and passes through as such.
    EXPECT_THROW(AccountKeys::deserialize(QStringLiteral("{\"v\":1,")), JsonError);
}

TEST(PublicKeys, IdIsTwelveDigestBytesAsSixteenUrlCharacters)
{
    // Python: base64.urlsafe_b64encode(sha256(enc + sig).digest()[:12]).
    CountingRandom random(0x40);
    // Starting at 0x40, the encryption seed is 40..5f and the signing seed 60..7f.
    const PublicKeys keys = AccountKeys::generate(random).publicKeys();
    EXPECT_EQ(keys.id(), QStringLiteral("BpCSoDwZRjkgchnd"));
    // Random keys too: always 16 characters of the url alphabet.
    for (int i = 0; i < 20; ++i) {
        // Twelve bytes are 96 bits, exactly 16 characters of 6 bits, so no padding arises. Twenty
        // ids give 320 characters; with the standard alphabet the chance of meeting neither + nor
        // / would be about 1 in 26000.
        const QString id = AccountKeys::generate().publicKeys().id();
        EXPECT_EQ(id.size(), 16);
        EXPECT_FALSE(id.contains(u'=') || id.contains(u'+') || id.contains(u'/'))
            << id.toStdString();
    }
}

TEST(PublicKeys, JsonRecordRoundTripsAndRefusesShortKeys)
{
    const PublicKeys keys = alice().publicKeys();
    Json record = keys.toJson();
    EXPECT_EQ(record.dump(),
              R"({"enc":"j0DFrbaPJWJK5bIU6nZ6bslNgp09e14a0bpvPiE4KF8",)"
              R"("sig":"Kay64UG8yvCyLhqU000LxzYeUm0L_hLIl5S8kyKWbdc"})");
    // Unknown members must not stop a record from being read.
    record["kid"] = "ignored here";
    EXPECT_EQ(PublicKeys::fromJson(record), keys);

    // Each key is shortened in turn while the other stays valid, so both length checks are
    // exercised.
    for (const char *key : { "enc", "sig" }) {
        Json bad = keys.toJson();
        bad[key] = b64(QByteArray(31, 2)).toStdString();
        EXPECT_EQ(failureOf([&bad] { PublicKeys::fromJson(bad); }),
                  QStringLiteral("CryptoFailure: bad public key length"))
            << key;
    }
}

TEST(PublicKeys, EqualOnlyWhenBothKeysMatchAndHashable)
{
    const PublicKeys a = alice().publicKeys();
    const PublicKeys b = AccountKeys::generate().publicKeys();
    // Each mixed pair differs from a in exactly one key, so an equality that looked at only one of
    // them would be caught.
    const PublicKeys mixedEnc(b.enc(), a.sig());
    const PublicKeys mixedSig(a.enc(), b.sig());
    EXPECT_EQ(a, PublicKeys(a.enc(), a.sig()));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == mixedEnc);
    EXPECT_FALSE(a == mixedSig);

    // The third element repeats a in a separate object, so three entries collapse to two only if
    // equal keys also hash alike.
    const QSet<PublicKeys> set { a, b, PublicKeys(a.enc(), a.sig()) };
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(PublicKeys(b.enc(), b.sig())));
    EXPECT_FALSE(set.contains(mixedSig));
}

TEST(CryptoFailure, TextFormNamesTheKind)
{
    const CryptoFailure failure(QStringLiteral("bad signature"));
    EXPECT_EQ(failure.message(), QStringLiteral("bad signature"));
    EXPECT_EQ(failure.toString(), QStringLiteral("CryptoFailure: bad signature"));
    EXPECT_STREQ(failure.what(), "CryptoFailure: bad signature");
}

} // namespace
} // namespace df::crypto
