// Recovery keys and the backup locked under them.

#include "df_crypto/backup.h"
#include "test_support.h"

#include <QRegularExpression>
#include <df_testkit/testkit.h>

namespace df::crypto {
namespace {

using test::alice;
using test::CountingRandom;
using test::failureOf;
using test::keysFrom;
using test::runTask;

// The first 24 symbols of the alphabet in order, which leaves out I, L, O and U. Symbol 0 is "0"
// and symbol 23 is "Q".
const QString kRecoveryKey = QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ");

TEST(RecoveryKey, IsSixGroupsOfFourFromTheLowFiveBitsOfEachByte)
{
    // Bytes e0..f7 have the low five bits 0..23.
    CountingRandom random(0xe0);
    // The top three bits of each byte must not matter: e0 gives 0 and so "0", f7 gives 23 and so
    // "Q".
    EXPECT_EQ(newRecoveryKey(random), kRecoveryKey);
    const QRegularExpression form(
        QStringLiteral("^([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}$"));
    // These keys are not drawn from the counting source, so only their form can be checked. The
    // pattern admits 32 symbols, one for each value of five bits.
    for (int i = 0; i < 20; ++i) {
        const QString key = newRecoveryKey();
        EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
    }
}

TEST(RecoveryKey, NormalizesTypedFormsAndRefusesOthers)
{
    const QString normalized = QStringLiteral("0123456789ABCDEFGHJKMNPQ");
    // Covers lower case, spaces or nothing in place of hyphens, white space at the ends, and
    // look-alike letters: o is read as 0, and i and l as 1.
    for (const char *typed : { "0123-4567-89AB-CDEF-GHJK-MNPQ",
                               "0123 4567 89ab cdef ghjk mnpq",
                               "0123456789abcdefghjkmnpq",
                               "  o123-4567-89AB-CDEF-GHJK-MNPQ\t",
                               "0i23-4567-89AB-CDEF-GHJK-MNPQ",
                               "0l23-4567-89AB-CDEF-GHJK-MNPQ" }) {
        EXPECT_EQ(normalizeRecoveryKey(QString::fromUtf8(typed)), normalized) << typed;
    }
    // In turn: a letter outside the alphabet, 23 characters, 25 characters, an underscore as
    // separator, and nothing at all. All of them share one message.
    for (const char *typed : { "0123-4567-89AB-CDEF-GHJK-MNPU",
                               "0123-4567-89AB-CDEF-GHJK-MNP",
                               "0123-4567-89AB-CDEF-GHJK-MNPQR",
                               "0123_4567_89AB_CDEF_GHJK_MNPQ",
                               "" }) {
        EXPECT_EQ(failureOf([typed] { normalizeRecoveryKey(QString::fromUtf8(typed)); }),
                  QStringLiteral("FormatError: A recovery key has 24 letters and numbers."))
            << typed;
    }
}

TEST(Backup, GoldenVectorWithPinnedRandomness)
{
    // Recomputed independently: the key with Debian's argon2 command (salt bytes 01..10, m 19456,
    // t 2, p 1), the cipher in Python over OpenSSL's ChaCha20-Poly1305 with HChaCha20 written out.
    // Random bytes 01.. : the salt, then the nonce.
    CountingRandom random(0x01);
    const Json backup = runTask(lockBackup(alice(), kRecoveryKey, random));
    // Comparing the dumped text pins the order of the members and the unpadded base64url as well
    // as the cryptography.
    EXPECT_EQ(
        backup.dump(),
        R"({"v":1,"kdf":{"alg":"argon2id","m":19456,"t":2,"p":1,"salt":"AQIDBAUGBwgJCgsMDQ4PEA"},)"
        R"("n":"ERITFBUWFxgZGhscHR4fICEiIyQlJico",)"
        R"("c":"wuo1y0TLo6mqM_FzyfwpVutcTmkvd4FwUavCN5gPY5byycZXU2iceVZUjXZ3c5XSAm1pGoX_Xdv-3-)"
        R"(pHHWVVBBbXNVc9p_bIuA1oYnP5dlL2qJJp43FPdc3g-dTzalMsQWfLuVNc2nQaceLpvR_HI8raQ3dvrvZ)"
        R"(qTRlssj62CQ"})");
}

TEST(Backup, OpensWithTheRecoveryKeyInAnyTypedForm)
{
    const AccountKeys keys = AccountKeys::generate();
    const QString recoveryKey = newRecoveryKey();
    const Json backup = runTask(lockBackup(keys, recoveryKey));
    // Lower case, spaces for hyphens and o for 0 together. A random key may contain no 0, and then
    // only the first two are exercised.
    const QString typed = recoveryKey.toLower().replace(u'-', u' ').replace(u'0', u'o');
    const AccountKeys back = runTask(unlockBackup(backup, typed));
    EXPECT_EQ(back.publicKeys(), keys.publicKeys());
    // The public keys are derived from the seeds, but comparing the seeds shows that the secrets
    // themselves came back.
    EXPECT_EQ(back.encSeed(), keys.encSeed());
    EXPECT_EQ(back.sigSeed(), keys.sigSeed());
}

// Each row changes a good backup, or the key typed for it, and names the failure expected. Rows
// that break two checks fix the order: version first, then the form of the typed key, then the kdf
// settings, and decryption last.
TEST(Backup, EachProblemEndsInTheFailureOfTheFirstCheckItBreaks)
{
    CountingRandom random(0x01);
    const Json good = runTask(lockBackup(alice(), kRecoveryKey, random));
    // Well formed but different in its last symbol, so it gets as far as decryption. The malformed
    // key below ends in U, which the alphabet lacks, and is refused before any derivation.
    const QString other = QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPR");
    const QString malformed = QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPU");
    const char *unknownSettings = "CryptoFailure: unknown recovery settings";
    struct Case
    {
        const char *change;
        std::function<void(Json &)> apply;
        QString typedKey;
        const char *failure;
    };
    // The settings rows sit just outside the limits: 262145 KiB is one above 256 MiB, 7 is one
    // below Argon2's minimum of 8 KiB, and 11 passes are one too many. Changes that stay within
    // the limits, such as t set to 1 or another 16-byte salt, derive a different key and so end in
    // the same message as a wrong recovery key.
    const Case cases[] = {
        { "v is 2",
          [](Json &b) { b["v"] = 2; },
          kRecoveryKey,
          "CryptoFailure: unknown backup version" },
        { "v is gone",
          [](Json &b) { b.erase("v"); },
          kRecoveryKey,
          "CryptoFailure: unknown backup version" },
        { "v is 2 and the key malformed",
          [](Json &b) { b["v"] = 2; },
          malformed,
          "CryptoFailure: unknown backup version" },
        { "the key malformed",
          [](Json &) {},
          malformed,
          "FormatError: A recovery key has 24 letters and numbers." },
        { "alg is scrypt and the key malformed",
          [](Json &b) { b["kdf"]["alg"] = "scrypt"; },
          malformed,
          "FormatError: A recovery key has 24 letters and numbers." },
        { "alg is scrypt",
          [](Json &b) { b["kdf"]["alg"] = "scrypt"; },
          kRecoveryKey,
          unknownSettings },
        { "kdf is not an object",
          [](Json &b) { b["kdf"] = "argon2id"; },
          kRecoveryKey,
          unknownSettings },
        { "m over the cap",
          [](Json &b) { b["kdf"]["m"] = 262145; },
          kRecoveryKey,
          unknownSettings },
        { "m below Argon2's floor",
          [](Json &b) { b["kdf"]["m"] = 7; },
          kRecoveryKey,
          unknownSettings },
        { "m is a text", [](Json &b) { b["kdf"]["m"] = "19456"; }, kRecoveryKey, unknownSettings },
        { "m is fractional",
          [](Json &b) { b["kdf"]["m"] = 19456.5; },
          kRecoveryKey,
          unknownSettings },
        { "t over the cap", [](Json &b) { b["kdf"]["t"] = 11; }, kRecoveryKey, unknownSettings },
        { "t is zero", [](Json &b) { b["kdf"]["t"] = 0; }, kRecoveryKey, unknownSettings },
        { "t is negative", [](Json &b) { b["kdf"]["t"] = -2; }, kRecoveryKey, unknownSettings },
        { "p is 2", [](Json &b) { b["kdf"]["p"] = 2; }, kRecoveryKey, unknownSettings },
        { "p is gone", [](Json &b) { b["kdf"].erase("p"); }, kRecoveryKey, unknownSettings },
        { "salt of 15 bytes",
          [](Json &b) { b["kdf"]["salt"] = b64(QByteArray(15, 1)).toStdString(); },
          kRecoveryKey,
          unknownSettings },
        { "salt of 32 bytes",
          [](Json &b) { b["kdf"]["salt"] = b64(QByteArray(32, 1)).toStdString(); },
          kRecoveryKey,
          unknownSettings },
        { "salt is not base64",
          [](Json &b) { b["kdf"]["salt"] = "!!"; },
          kRecoveryKey,
          unknownSettings },
        { "another recovery key",
          [](Json &) {},
          other,
          "CryptoFailure: That recovery key does not match." },
        { "c changed",
          [](Json &b) {
              QByteArray c = unb64(QByteArray::fromStdString(b["c"].get<std::string>()));
              // One flipped bit is enough for the tag to fail, and the length stays as it was.
              c[7] = char(c[7] ^ 0x40);
              b["c"] = b64(c).toStdString();
          },
          kRecoveryKey,
          "CryptoFailure: That recovery key does not match." },
        { "n changed",
          [](Json &b) { b["n"] = b64(QByteArray(24, 9)).toStdString(); },
          kRecoveryKey,
          "CryptoFailure: That recovery key does not match." },
        { "salt changed",
          [](Json &b) { b["kdf"]["salt"] = b64(QByteArray(16, 9)).toStdString(); },
          kRecoveryKey,
          "CryptoFailure: That recovery key does not match." },
        { "t changed within the caps",
          [](Json &b) { b["kdf"]["t"] = 1; },
          kRecoveryKey,
          "CryptoFailure: That recovery key does not match." },
    };
    for (const Case &c : cases) {
        // A fresh copy per row, so that no change carries over into the next.
        Json backup = good;
        c.apply(backup);
        EXPECT_EQ(failureOf([&] { runTask(unlockBackup(backup, c.typedKey)); }),
                  QString::fromUtf8(c.failure))
            << c.change;
    }
}

TEST(Backup, KeysInsideAreCheckedLikeStoredKeys)
{
    // A backup that holds stored keys of another version, locked the way lockBackup locks.
    const SecretKey key = argon2id("0123456789ABCDEFGHJKMNPQ", QByteArray(16, 3), 19456, 2);
    const QByteArray nonce(24, 4);
    Json backup = Json::parse(R"({"v":1,"kdf":{"alg":"argon2id","m":19456,"t":2,"p":1}})");
    backup["kdf"]["salt"] = b64(QByteArray(16, 3)).toStdString();
    backup["n"] = b64(nonce).toStdString();
    // The last argument is the associated data that unlocking expects. The inner text has neither
    // enc nor sig, so the failure below also shows that its version is checked before its fields.
    backup["c"] = b64(aeadEncrypt(key, nonce, R"({"v":2})", "DF-backup-v1")).toStdString();
    EXPECT_EQ(failureOf([&] { runTask(unlockBackup(backup, kRecoveryKey)); }),
              QStringLiteral("CryptoFailure: unknown key format"));
}

} // namespace
} // namespace df::crypto
