/*
 * Turns the account keys into a JSON backup under a recovery key, and back again. Locking
 * normalizes the typed key, stretches it with Argon2id into a 32-byte key and encrypts the
 * serialized account keys with that. The settings and the salt go into the backup, so unlocking
 * repeats the derivation from them and not from the constants below. Both directions are
 * coroutines that share one derivation step, which runs on the global thread pool.
 */
#include "df_crypto/backup.h"

#include "codes.h"
#include "df_crypto/crypto_failure.h"
#include "df_crypto/labels.h"
#include "json_fields.h"
#include "wipe_guard.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace df::crypto {
namespace {

constexpr qsizetype kRecoveryKeyLength = 24;
// Written into new backups as "m" and "t". Both must stay inside the limits below, or readSettings
// would refuse what lockBackup has just made.
constexpr quint32 kMemoryKiB = 19456;
constexpr quint32 kPasses = 2;
// A backup names its own Argon2 settings, and the relay hands it to us: anything beyond these
// would let a changed backup make the device allocate or grind without bound.
constexpr qint64 kMaxMemoryKiB = 262144;
constexpr qint64 kMaxPasses = 10;
constexpr qint64 kMinMemoryKiB = 8;

struct RecoverySettings
{
    quint32 memoryKiB = 0;
    quint32 passes = 0;
    QByteArray salt;
};

CryptoFailure unknownSettings()
{
    return CryptoFailure(QStringLiteral("unknown recovery settings"));
}

// Nothing for a missing member, a text or a fraction such as 2.0. An unsigned number too large for
// qint64 comes out negative and then fails the lower limits in readSettings.
std::optional<qint64> wholeNumber(const Json &kdf, const char *key)
{
    const auto it = kdf.find(key);
    if (it == kdf.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

RecoverySettings readSettings(const Json &kdf)
{
    const auto alg = kdf.find("alg");
    if (alg == kdf.end() || *alg != "argon2id")
        throw unknownSettings();
    const std::optional<qint64> m = wholeNumber(kdf, "m");
    const std::optional<qint64> t = wholeNumber(kdf, "t");
    const std::optional<qint64> p = wholeNumber(kdf, "p");
    if (!m || !t || !p || *p != 1 || *m < kMinMemoryKiB || *m > kMaxMemoryKiB || *t < 1
        || *t > kMaxPasses)
        throw unknownSettings();
    const auto salt = kdf.find("salt");
    if (salt == kdf.end() || !salt->is_string())
        throw unknownSettings();
    // The casts lose nothing: the check above has capped the two values at 262144 and 10.
    RecoverySettings settings { quint32(*m), quint32(*t), {} };
    try {
        settings.salt = unb64(textBytes(kdf, "salt"));
    } catch (const std::invalid_argument &) {
        throw unknownSettings();
    }
    if (settings.salt.size() != kSaltBytes)
        throw unknownSettings();
    return settings;
}

// Runs Argon2id on the thread pool and resumes the caller on its own thread when it is done.
QCoro::Task<SecretKey> deriveRecoveryKey(QByteArray password, RecoverySettings settings)
{
    struct Job
    {
        QByteArray password;
        RecoverySettings settings;
        std::optional<SecretKey> key;
        std::exception_ptr error;
    };
    // Shared with the worker, so an abandoned wait leaves the worker nothing dangling.
    auto job = std::make_shared<Job>(Job { std::move(password), std::move(settings), {}, {} });
    // QPromise can be moved but not copied; behind a shared pointer it can sit in a lambda that
    // the pool may copy.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([job, promise] {
        try {
            job->key = argon2id(
                job->password, job->settings.salt, job->settings.memoryKiB, job->settings.passes);
        } catch (...) {
            // An exception must not escape on a pool thread, so it is carried over and rethrown
            // after the wait.
            job->error = std::current_exception();
        }
        // Reached on success and on failure alike, and before the waiting coroutine is released.
        wipe(job->password);
        // Must come last: it wakes the waiter, which then reads key and error without a lock.
        promise->finish();
    });
    co_await done;
    if (job->error)
        std::rethrow_exception(job->error);
    // With no error stored, argon2id has returned and the key is set.
    co_return *job->key;
}

} // namespace

QString newRecoveryKey(RandomSource &random)
{
    // Each character carries five bits, so 24 of them give 120 bits of randomness.
    return groupedCode(codeCharacters(randomBytes(random, kRecoveryKeyLength)), 4);
}

QString normalizeRecoveryKey(const QString &typed)
{
    return normalizeCode(
        typed, kRecoveryKeyLength, QStringLiteral("A recovery key has 24 letters and numbers."));
}

QCoro::Task<Json> lockBackup(AccountKeys keys, QString recoveryKey, RandomSource &random)
{
    // The source is held by reference, so it is not touched after the wait, when it may be gone.
    // Salt first, then nonce: a source with a fixed sequence gives the same backup only in this
    // order.
    RecoverySettings settings { kMemoryKiB, kPasses, randomBytes(random, kSaltBytes) };
    const QByteArray nonce = randomBytes(random, kNonceBytes);
    const QString normalized = normalizeRecoveryKey(recoveryKey);
    // Taken now because settings is moved into the derivation below.
    const QString salt = b64(settings.salt);

    const SecretKey backupKey
        = co_await deriveRecoveryKey(normalized.toUtf8(), std::move(settings));
    QByteArray plain = keys.serialize().toUtf8();
    const WipeGuard plainGuard(plain);

    Json kdf = Json::object();
    kdf["alg"] = "argon2id";
    kdf["m"] = kMemoryKiB;
    kdf["t"] = kPasses;
    kdf["p"] = 1;
    kdf["salt"] = salt.toStdString();
    Json backup = Json::object();
    backup["v"] = 1;
    backup["kdf"] = std::move(kdf);
    backup["n"] = b64(nonce).toStdString();
    // The label is authenticated but not stored; unlockBackup has to pass the same bytes or the
    // tag will not match.
    backup["c"]
        = b64(aeadEncrypt(backupKey, nonce, plain, QByteArrayView(kBackupLabel))).toStdString();
    co_return backup;
}

QCoro::Task<AccountKeys> unlockBackup(Json backup, QString typedKey)
{
    if (!isVersionOne(backup))
        throw CryptoFailure(QStringLiteral("unknown backup version"));
    const auto kdf = backup.find("kdf");
    if (kdf == backup.end() || !kdf->is_object())
        throw unknownSettings();
    // The cheap checks all come before the derivation, and a mistyped key is reported ahead of bad
    // settings.
    const QString normalized = normalizeRecoveryKey(typedKey);
    RecoverySettings settings = readSettings(*kdf);
    // Read before the slow step, so a malformed backup fails at once.
    const QByteArray nonce = unb64(textBytes(backup, "n"));
    const QByteArray sealed = unb64(textBytes(backup, "c"));

    const SecretKey backupKey
        = co_await deriveRecoveryKey(normalized.toUtf8(), std::move(settings));
    std::optional<QByteArray> plain
        = aeadDecrypt(backupKey, nonce, sealed, QByteArrayView(kBackupLabel));
    // A wrong key and a changed ciphertext look the same here, since either one makes the tag
    // fail.
    if (!plain)
        throw CryptoFailure(QStringLiteral("That recovery key does not match."));
    const WipeGuard plainGuard(*plain);
    co_return AccountKeys::deserialize(QString::fromUtf8(*plain));
}

} // namespace df::crypto
