/*
 * Reads, writes and removes text entries in the storage it was given and builds their names. The
 * coroutines take their strings by value, so the text outlives a suspension even when the caller
 * passed a temporary.
 */
#include "encryption/secure_key_store.h"

namespace df {

SecureKeyStore::SecureKeyStore(std::shared_ptr<SecureStorage> storage)
    : _storage(std::move(storage))
{ }

QString SecureKeyStore::keyName(const QString &userId)
{
    return QStringLiteral("dovelfennet.e2ee.") + userId.toUpper();
}

QString SecureKeyStore::recoveryName(const QString &userId)
{
    return QStringLiteral("dovelfennet.e2ee.recovery.") + userId.toUpper();
}

QString SecureKeyStore::asideName(const QString &userId, const QString &kid)
{
    // User "ab" with kid "k1" gives "dovelfennet.e2ee.aside.AB.k1": the kid keeps its case.
    return QStringLiteral("dovelfennet.e2ee.aside.") + userId.toUpper() + QLatin1Char('.') + kid;
}

QString SecureKeyStore::recoveryAsideName(const QString &userId, const QString &kid)
{
    return asideName(userId, kid) + QStringLiteral(".recovery");
}

QCoro::Task<std::optional<QString>> SecureKeyStore::read(QString name)
{
    if (!_storage)
        co_return std::nullopt;
    try {
        // Awaited inside the try, because a storage failure surfaces at the co_await.
        co_return co_await _storage->read(name);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureKeyStore::write(QString name, QString value)
{
    // Thrown rather than ignored, so the caller never takes an unkept value for a stored one.
    if (!_storage)
        throw SecureStorageError("No secure storage is available on this computer.");
    co_await _storage->write(name, value);
}

QCoro::Task<> SecureKeyStore::remove(QString name)
{
    if (!_storage)
        co_return;
    try {
        co_await _storage->remove(name);
    } catch (const std::exception &) { }
}

} // namespace df
