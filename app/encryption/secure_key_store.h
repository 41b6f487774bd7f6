#pragma once
// Where the engine keeps the account keys and the recovery key: the system's secure storage,
// under names made from the upper-cased user id. Reading treats a storage error as "nothing
// stored", removing ignores errors, and writing lets them pass to the operation that wrote.

#include <QString>
#include <df_plugins/secure_storage.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class SecureKeyStore
{
public:
    // Without a storage (no secure-storage service on this computer) nothing can be kept.
    explicit SecureKeyStore(std::shared_ptr<SecureStorage> storage);

    bool available() const { return _storage != nullptr; }

    // "dovelfennet.e2ee." + the upper-cased user id: the stored account keys.
    static QString keyName(const QString &userId);
    // "dovelfennet.e2ee.recovery." + the upper-cased user id: the recovery key, display form.
    static QString recoveryName(const QString &userId);
    // Where keys the account has moved away from are kept, by their key id.
    static QString asideName(const QString &userId, const QString &kid);
    // Where the recovery key of keys kept aside goes with them.
    static QString recoveryAsideName(const QString &userId, const QString &kid);

    QCoro::Task<std::optional<QString>> read(QString name);
    QCoro::Task<> write(QString name, QString value);
    QCoro::Task<> remove(QString name);

private:
    std::shared_ptr<SecureStorage> _storage;
};

} // namespace df
