/*
 * Backs the assistant's three storage interfaces with the preferences and the system's secure
 * storage. A chat is one JSON array in a single preference per user: saving replaces it whole, and
 * loading decodes it all or yields an empty history. Settings pass straight through under the
 * caller's key. Provider keys take a separate path, through a storage pointer that may be null.
 */
#include "assistant/fennet_storage.h"

#include "frame/preferences.h"

#include <QRegularExpression>
#include <df_core/json_limits.h>

namespace df {
namespace {

using fennet::FennetMessage;
using fennet::FennetProviderKind;

QString chatKey(const QString &userId)
{
    return QStringLiteral("fennet.chat.") + userId;
}

} // namespace

PrefsChat::PrefsChat(Preferences &prefs)
    : _prefs(prefs)
{ }

// The whole id must match and have at least one character: "ab_1" passes, "a.b" and an empty id do
// not.
bool PrefsChat::storableUser(const QString &userId)
{
    // "$" would also match before a final line feed.
    static const QRegularExpression kPlain(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
    return kPlain.match(userId).hasMatch();
}

QList<FennetMessage> PrefsChat::read(const QString &stored)
{
    // Counts UTF-16 units before any conversion: 2,000,000 still pass, one more returns an empty
    // history.
    if (stored.size() > kMaxStoredChars)
        return {};
    Json value;
    try {
        // Three UTF-8 bytes at most per code unit; an array of flat objects.
        value = parseJson(stored.toUtf8(),
                          { .maxBytes = size_t(kMaxStoredChars) * 3, .maxDepth = 2 });
    } catch (const JsonError &) {
        return {};
    }
    if (!value.is_array())
        return {};
    QList<FennetMessage> lines;
    for (const Json &element : value) {
        // One bad element discards the whole history, so callers never get a conversation with
        // gaps.
        if (!element.is_object())
            return {};
        std::optional<FennetMessage> line = FennetMessage::fromJson(element);
        if (!line)
            return {};
        lines.append(std::move(*line));
    }
    return lines;
}

QCoro::Task<QList<FennetMessage>> PrefsChat::load(QString userId)
{
    if (!storableUser(userId))
        co_return QList<FennetMessage> {};
    const std::optional<QString> stored = _prefs.string(chatKey(userId));
    if (!stored)
        co_return QList<FennetMessage> {};
    co_return read(*stored);
}

QCoro::Task<> PrefsChat::save(QString userId, QList<FennetMessage> messages)
{
    if (!storableUser(userId))
        co_return;
    // Starting from an array makes an empty chat dump as "[]", which read() accepts; a default
    // Json would dump as "null".
    Json lines = Json::array();
    for (const FennetMessage &line : messages)
        lines.push_back(line.toJson());
    _prefs.setString(chatKey(userId), QString::fromStdString(lines.dump()));
}

QCoro::Task<> PrefsChat::clear(QString userId)
{
    if (!storableUser(userId))
        co_return;
    _prefs.remove(chatKey(userId));
}

PrefsSettings::PrefsSettings(Preferences &prefs)
    : _prefs(prefs)
{ }

std::optional<QString> PrefsSettings::get(const QString &key) const
{
    return _prefs.string(key);
}

QCoro::Task<> PrefsSettings::set(QString key, QString value)
{
    _prefs.setString(key, value);
    // Nothing is awaited here, but co_return is what makes the function a coroutine and so
    // produces its Task.
    co_return;
}

QCoro::Task<> PrefsSettings::remove(QString key)
{
    _prefs.remove(key);
    co_return;
}

SecureVault::SecureVault(std::shared_ptr<SecureStorage> storage)
    : _storage(std::move(storage))
{ }

QString SecureVault::entryName(FennetProviderKind kind)
{
    // For openai this gives "dovelfennet.fennet.openai". Keys already saved are found only under
    // this exact name, so changing it would orphan them.
    return QStringLiteral("dovelfennet.fennet.") + fennet::providerName(kind);
}

QCoro::Task<std::optional<QString>> SecureVault::load(FennetProviderKind kind)
{
    if (!_storage)
        co_return std::nullopt;
    try {
        // Awaiting inside the try lets the catch see a failure that comes only when the read
        // finishes.
        co_return co_await _storage->read(entryName(kind));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureVault::save(QString key, FennetProviderKind kind)
{
    // Throws where load() and remove() return quietly, so that a caller awaiting the task cannot
    // take an unsaved key for a saved one.
    if (!_storage)
        throw SecureStorageError("No secure storage is available on this computer.");
    co_await _storage->write(entryName(kind), key);
}

QCoro::Task<> SecureVault::remove(FennetProviderKind kind)
{
    if (!_storage)
        co_return;
    co_await _storage->remove(entryName(kind));
}

} // namespace df
