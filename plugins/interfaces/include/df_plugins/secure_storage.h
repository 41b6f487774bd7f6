#pragma once
// Secrets by key: sessions, encryption keys, the user's own AI keys. The secure-storage plugin
// publishes an implementation over the system keychain; nothing else keeps a secret at rest.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace df {

// The keychain could not do what was asked (locked, unreachable, refused). The text describes
// the storage's trouble and never holds a stored value.
class SecureStorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SecureStorage
{
public:
    static constexpr const char *kServiceKey = "df.secure_storage";

    virtual ~SecureStorage() = default;

    // The text kept under `key`, or nothing when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Keeps `value` under `key`, replacing what was there.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Forgets `key`; forgetting a key that holds nothing succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace df
