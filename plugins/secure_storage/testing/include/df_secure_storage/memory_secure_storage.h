#pragma once
// Secure storage in memory, for tests. A locked storage fails every call the way a locked
// keychain does.

#include <QMap>
#include <df_plugins/secure_storage.h>

namespace df::testing {

class MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        failWhenLocked();
        if (!_entries.contains(key))
            co_return std::nullopt;
        co_return _entries.value(key);
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        failWhenLocked();
        _entries.insert(key, value);
        co_return;
    }

    QCoro::Task<> remove(QString key) override
    {
        failWhenLocked();
        _entries.remove(key);
        co_return;
    }

    void setLocked(bool locked) { _locked = locked; }
    QMap<QString, QString> &entries() { return _entries; }

private:
    void failWhenLocked() const
    {
        if (_locked)
            throw SecureStorageError("The keychain is locked");
    }

    QMap<QString, QString> _entries;
    bool _locked = false;
};

} // namespace df::testing
