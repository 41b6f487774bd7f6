#pragma once
// Where the assistant keeps its things on this computer: each user's chat and the four settings
// in the preferences file, the user's own AI keys only in the system's secure storage.

#include <df_fennet/fennet_storage.h>
#include <df_plugins/secure_storage.h>
#include <memory>

namespace df {

class Preferences;

// The chat of each user under "fennet.chat." + the user id. An id that is not a plain key
// ([A-Za-z0-9_-]+) gets no stored history: nothing is read, written or removed for it.
class PrefsChat final : public fennet::ChatMemory
{
public:
    // A stored history longer than this is not decoded at all.
    static constexpr qsizetype kMaxStoredChars = 2'000'000;

    explicit PrefsChat(Preferences &prefs);

    static bool storableUser(const QString &userId);
    // The stored history as read: empty when absent, too long, damaged or foreign.
    static QList<fennet::FennetMessage> read(const QString &stored);

    QCoro::Task<QList<fennet::FennetMessage>> load(QString userId) override;
    QCoro::Task<> save(QString userId, QList<fennet::FennetMessage> messages) override;
    QCoro::Task<> clear(QString userId) override;

private:
    Preferences &_prefs;
};

class PrefsSettings final : public fennet::SettingsStore
{
public:
    explicit PrefsSettings(Preferences &prefs);

    std::optional<QString> get(const QString &key) const override;
    QCoro::Task<> set(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    Preferences &_prefs;
};

// Keys under "dovelfennet.fennet." + the provider's name. A read that fails counts as no key;
// writing and removing let the storage's failure pass. There is no other place a key may go:
// without secure storage nothing is kept.
class SecureVault final : public fennet::KeyVault
{
public:
    explicit SecureVault(std::shared_ptr<SecureStorage> storage);

    static QString entryName(fennet::FennetProviderKind kind);

    QCoro::Task<std::optional<QString>> load(fennet::FennetProviderKind kind) override;
    QCoro::Task<> save(QString key, fennet::FennetProviderKind kind) override;
    QCoro::Task<> remove(fennet::FennetProviderKind kind) override;

private:
    std::shared_ptr<SecureStorage> _storage;
};

} // namespace df
