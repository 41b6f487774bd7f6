#pragma once
// What the assistant keeps on this device, behind three narrow doors: each user's chat, a few
// settings, and the user's own AI keys. The application supplies one adapter for each.

#include <QList>
#include <QString>
#include <df_fennet/fennet_message.h>
#include <df_fennet/fennet_providers.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df::fennet {

// The chat history of each signed-in user, oldest line first.
class ChatMemory
{
public:
    virtual ~ChatMemory() = default;
    virtual QCoro::Task<QList<FennetMessage>> load(QString userId) = 0;
    // Replaces the stored history.
    virtual QCoro::Task<> save(QString userId, QList<FennetMessage> messages) = 0;
    virtual QCoro::Task<> clear(QString userId) = 0;
};

// Small settings by key, per device.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<QString> get(const QString &key) const = 0;
    virtual QCoro::Task<> set(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The user's own API key of each provider. Saving and removing let storage failures pass.
class KeyVault
{
public:
    virtual ~KeyVault() = default;
    // Nothing when no key is stored, or the storage could not be read.
    virtual QCoro::Task<std::optional<QString>> load(FennetProviderKind kind) = 0;
    virtual QCoro::Task<> save(QString key, FennetProviderKind kind) = 0;
    virtual QCoro::Task<> remove(FennetProviderKind kind) = 0;
};

} // namespace df::fennet
