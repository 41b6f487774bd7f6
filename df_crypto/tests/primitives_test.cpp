// The primitives against published vectors, so that our wrappers (our own HKDF above all, and
// X25519 with the seed as the scalar) match every other implementation.

#include "df_crypto/labels.h"
#include "df_crypto/primitives.h"
#include "test_support.h"

#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::hex;

// Holds the hashing, key derivation, key agreement, signature, encryption and base64 wrappers to
// known inputs and outputs, and pins the label texts. Most tests walk a table of hex cases, decode
// them with hex(), run the wrapper and compare the result as hex. They also fix how errors are
// reported: misuse by the caller, such as a wrong length, throws std::invalid_argument, while a
// signature or ciphertext that does not verify gives a result that tests false. The helper here
// builds runs of consecutive bytes, including from and excluding to.
QByteArray range(int from, int to)
{
    QByteArray bytes;
    // The counter is an int so that to can be 0x100: range(0xb0, 0x100) yields 80 bytes ending in
    // ff, where a byte-sized counter would wrap and never finish.
    for (int b = from; b < to; ++b)
        bytes += char(b);
    return bytes;
}

TEST(Hkdf, MatchesRfc5869TestCases1To3)
{
    struct Case
    {
        QByteArray ikm, salt, info;
        qsizetype length;
        const char *okm;
    };
    // The lengths avoid multiples of the 32-byte hash: 42 needs two blocks and 82 needs three, the
    // last one cut. In the second case the 80-byte salt is longer than the 64-byte HMAC block, so
    // it must be hashed before it serves as a key.
    const Case cases[] = {
        { QByteArray(22, 0x0b),
          range(0x00, 0x0d),
          range(0xf0, 0xfa),
          42,
          "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { range(0x00, 0x50),
          range(0x60, 0xb0),
          range(0xb0, 0x100),
          82,
          "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
          "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87" },
        { QByteArray(22, 0x0b),
          {},
          {},
          42,
          "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(hkdfSha256(c.ikm, c.salt, c.info, c.length).toHex(), QByteArray(c.okm));
    // The block counter in HKDF is a single byte, so 255 blocks, 8160 bytes, is the most it can
    // give; 8161 must be refused, not wrap the counter.
    EXPECT_THROW(hkdfSha256("k", {}, {}, 255 * 32 + 1), std::invalid_argument);
}

TEST(Sha256, MatchesFips180Vectors)
{
    EXPECT_EQ(sha256("abc").toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256("").toHex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(X25519, MatchesRfc7748ScalarMultiplication)
{
    // Section 5.2: arbitrary scalars are clamped and the top bit of u is ignored.
    struct Case
    {
        const char *scalar, *u, *out;
    };
    // Clamping turns the first scalar's leading byte a5 into a0 and its last byte c4 into 44. The
    // second u ends in 93, whose top bit is set, so that case fails if the bit is not masked.
    const Case cases[] = {
        { "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
          "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
          "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552" },
        { "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
          "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
          "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(x25519(SecretKey(hex(c.scalar)), hex(c.u)).toByteArray().toHex(), c.out);

    // Section 5.2, iterated: k, u := X25519(k, u), k, from k = u = 9.
    QByteArray k(32, 0);
    // Numbers are little-endian here, so 9 goes into the first byte.
    k[0] = 9;
    QByteArray u = k;
    for (int i = 1; i <= 1000; ++i) {
        // The result must be computed before u is overwritten, and u takes the old k before k
        // moves on; any other order gives a different chain.
        const QByteArray next = x25519(SecretKey(k), u).toByteArray();
        u = k;
        k = next;
        // Checking the first step as well tells a broken multiplication from one that goes wrong
        // only later in the chain.
        if (i == 1) {
            EXPECT_EQ(k.toHex(),
                      "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(k.toHex(), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, SeedIsThePrivateScalarAsInRfc7748DiffieHellman)
{
    // Section 6.1: the RFC's private keys are our seeds, used as they are (not hashed first).
    const auto alice = X25519KeyPair::fromSeed(
        SecretKey(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb")));
    const auto bob = X25519KeyPair::fromSeed(
        SecretKey(hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6")));
    EXPECT_EQ(alice.publicKey.toHex(),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bob.publicKey.toHex(),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char *shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret; device linking depends on this.
    EXPECT_EQ(x25519(alice.privateKey, bob.publicKey).toByteArray().toHex(), shared);
    EXPECT_EQ(x25519(bob.privateKey, alice.publicKey).toByteArray().toHex(), shared);
}

TEST(X25519, RefusesKeysOfWrongLengthAndLowOrderPoints)
{
    const SecretKey seed(QByteArray(32, 7));
    // The two refusals differ in type: a wrong length is invalid_argument, while a well-sized
    // point that yields no usable secret is runtime_error.
    EXPECT_THROW(x25519(seed, QByteArray(31, 1)), std::invalid_argument);
    // The all-zero point gives an all-zero secret, which libsodium refuses to hand out.
    EXPECT_THROW(x25519(seed, QByteArray(32, 0)), std::runtime_error);
}

TEST(Ed25519, MatchesRfc8032Tests1To3)
{
    struct Case
    {
        const char *seed, *publicKey, *message, *signature;
    };
    const Case cases[] = {
        { "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
          "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
          "",
          "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
          "1"
          "cf9b46bd25bf5f0595bbe24655141438e7a100b" },
        { "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
          "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
          "72",
          "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
          "d"
          "0f11d8c387b2eaeb4302aeeb00d291612bb0c00" },
        { "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
          "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
          "af82",
          "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
          "9"
          "84dc6594a7c15e9716ed28dc027beceea1ec40a" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        const auto pair = Ed25519KeyPair::fromSeed(SecretKey(hex(c.seed)));
        const QByteArray message = hex(c.message);
        EXPECT_EQ(pair.publicKey.toHex(), c.publicKey);
        // Ed25519 derives its per-signature value from the key and the message, not from fresh
        // randomness, so the signature can be compared exactly.
        EXPECT_EQ(pair.sign(message).toHex(), c.signature);
        EXPECT_TRUE(ed25519Verify(pair.publicKey, message, hex(c.signature)));
        EXPECT_FALSE(ed25519Verify(pair.publicKey, message + 'x', hex(c.signature)));
        // A signature of 63 bytes must give false and not throw, so callers can treat a cut
        // signature like any other bad one.
        EXPECT_FALSE(ed25519Verify(pair.publicKey, message, hex(c.signature).chopped(1)));
    }
}

TEST(XChaCha20Poly1305, MatchesTheXChaChaDraftVectorAndRefusesChanges)
{
    // draft-irtf-cfrg-xchacha-03, appendix A.3.1.
    const SecretKey key(range(0x80, 0xa0));
    // 0x58 - 0x40 = 24 bytes, the nonce length of XChaCha20.
    const QByteArray nonce = range(0x40, 0x58);
    const QByteArray ad = hex("50515253c0c1c2c3c4c5c6c7");
    const QByteArray plain = "Ladies and Gentlemen of the class of '99: If I could offer you only "
                             "one tip for the future, sunscreen would be it.";
    // The last 16 bytes, written on their own line, are the tag that follows the ciphertext.
    const QByteArray sealed = hex(
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4e"
        "da7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2"
        "383565d3fff921f9664c97637da9768812f615c68b13b52e"
        "c0875924c1c7987947deafd8780acf49");
    EXPECT_EQ(aeadEncrypt(key, nonce, plain, ad), sealed);
    EXPECT_EQ(aeadDecrypt(key, nonce, sealed, ad), plain);

    QByteArray flipped = sealed;
    flipped[0] = char(flipped[0] ^ 1);
    // Damaged text, different associated data and input shorter than the 16-byte tag must all come
    // back as no result. The 15-byte case matters because taking 16 from that length would go
    // below zero.
    EXPECT_FALSE(aeadDecrypt(key, nonce, flipped, ad));
    EXPECT_FALSE(aeadDecrypt(key, nonce, sealed, ad + 'x'));
    EXPECT_FALSE(aeadDecrypt(key, nonce, sealed.left(15), ad));
    // Twelve bytes is the nonce size of plain ChaCha20-Poly1305; passing it here is a caller's
    // mistake, so it throws even though the ciphertext is intact.
    EXPECT_THROW(aeadDecrypt(key, nonce.left(12), sealed, ad), std::invalid_argument);
}

TEST(Argon2id, MatchesTheReferenceImplementation)
{
    // From Debian's argon2 command (the reference implementation), version 0x13:
    //   printf '%s' 0123456789ABCDEFGHJKMNPQ | argon2 'somesalt16bytes!' -id -t 2 -k 19456 -p 1 -l
    //   32 -r
    const SecretKey key = argon2id("0123456789ABCDEFGHJKMNPQ", "somesalt16bytes!", 19456, 2);
    // Memory is counted in KiB as with the command's -k, so 19456 means 19 MiB, with two passes.
    // Changing either number gives a different key for the same password.
    EXPECT_EQ(key.toByteArray().toHex(),
              "cc7e638577b5ae7f0e8b2c0de5bb5564bd84bf88c5fd3d88eefcc7634df29aa1");
    // This salt has 10 bytes where the one above has 16, and it is refused instead of being
    // padded.
    EXPECT_THROW(argon2id("pw", "short salt", 19456, 2), std::invalid_argument);
}

TEST(Base64, WritesUrlAlphabetWithoutPaddingAndReadsEitherForm)
{
    // The bits of fb ff split into 62, 63 and 60, which are -, _ and 8 in the url alphabet, so
    // these two bytes show both characters that differ from the standard one.
    const QByteArray bytes = hex("fbff");
    EXPECT_EQ(b64(bytes), QStringLiteral("-_8"));
    for (const char *text : { "-_8", "-_8=", "+/8", "+/8=" })
        EXPECT_EQ(unb64(QByteArrayView(text)), bytes) << text;
    // A stray character, an inner space and a leading = must each throw; Qt's decoder by default
    // skips invalid characters, which would let damaged text through as other bytes.
    for (const char *text : { "-_8!", "a b", "=abc" })
        EXPECT_THROW(unb64(QByteArrayView(text)), std::invalid_argument) << text;
}

TEST(Labels, AreTheFixedTextsEveryInstallationUses)
{
    // Changing any of these breaks every envelope, backup and link made before: they are pinned.
    EXPECT_STREQ(kContextLabel, "DF1|");
    // The closing | is part of the context, wrap and link labels, while the backup and safety
    // labels have none; adding or dropping it changes the label's bytes.
    EXPECT_STREQ(kWrapLabel, "DF-wrap-v1|");
    EXPECT_STREQ(kBackupLabel, "DF-backup-v1");
    EXPECT_STREQ(kSafetyLabel, "DF-safety-v1");
    EXPECT_STREQ(kLinkLabel, "DF-link-v1|");
}

} // namespace
} // namespace df::crypto
