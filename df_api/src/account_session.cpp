/*
 * Turns an account session into JSON and back, and keeps that JSON as one entry in secure storage.
 * The same reader takes the service's token replies and the stored entry, so the writer has to
 * produce the keys the reader looks for. Reading from storage treats every failure as having no
 * session, while writing and clearing report a storage error as a DfFailure worded for the user.
 */
#include "df_api/account_session.h"

#include "df_api/df_failure.h"

#include <df_plugins/secure_storage.h>

namespace df::api {
namespace {

// A token reply or stored entry we cannot read is a failed sign-in to the user.
[[noreturn]] void unreadable()
{
    throw DfFailure(QStringLiteral("Sign-in failed. Please try again."));
}

QString requiredText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        unreadable();
    return QString::fromStdString(it->get<std::string>());
}

// Absent and null are both "not given"; any other type is a damaged field.
const Json *optionalField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // The pointer leads into `object`, so it holds only while that object lives unchanged.
    return &*it;
}

} // namespace

AccountSession AccountSession::fromJson(const Json &json)
{
    if (!json.is_object())
        unreadable();
    AccountSession session;
    session.accessToken = requiredText(json, "access_token");
    session.refreshToken = requiredText(json, "refresh_token");
    // Without an expiry the field stays empty; AccountAuth::token() counts that as 0, long past,
    // and refreshes before handing out a token.
    if (const Json *expiresAt = optionalField(json, "expires_at")) {
        if (!expiresAt->is_number())
            unreadable();
        session.expiresAt = expiresAt->get<double>();
    }
    const auto user = json.find("user");
    if (user == json.end() || !user->is_object())
        unreadable();
    session.userId = requiredText(*user, "id");
    if (const Json *email = optionalField(*user, "email")) {
        if (!email->is_string())
            unreadable();
        session.email = QString::fromStdString(email->get<std::string>());
    }
    return session;
}

Json AccountSession::toJson() const
{
    Json user = Json::object();
    user["id"] = userId.toStdString();
    // Null stands for a missing email and is read back by optionalField() as not given, so it
    // stays distinct from an empty text.
    user["email"] = email ? Json(email->toStdString()) : Json(nullptr);
    Json json = Json::object();
    json["access_token"] = accessToken.toStdString();
    json["refresh_token"] = refreshToken.toStdString();
    json["expires_at"] = expiresAt ? Json(*expiresAt) : Json(nullptr);
    json["user"] = std::move(user);
    return json;
}

SecureSessionStore::SecureSessionStore(std::shared_ptr<SecureStorage> storage)
    : _storage(std::move(storage))
{ }

QCoro::Task<std::optional<AccountSession>> SecureSessionStore::read()
{
    // A damaged or unreachable entry behaves like a signed-out device.
    try {
        const std::optional<QString> text = co_await _storage->read(QString::fromLatin1(kKey));
        if (!text)
            co_return std::nullopt;
        const Json json = parseJson(text->toUtf8());
        if (!json.is_object())
            co_return std::nullopt;
        // A throw from here, as for an entry without "access_token", lands in the catch below and
        // gives no session.
        co_return AccountSession::fromJson(json);
    } catch (...) {
        co_return std::nullopt;
    }
}

namespace {

DfFailure storageFailure()
{
    return DfFailure(
        QStringLiteral("Could not use this computer's keychain. Unlock it and try again."));
}

} // namespace

QCoro::Task<> SecureSessionStore::write(AccountSession session)
{
    const QString text = QString::fromStdString(session.toJson().dump());
    try {
        // Only SecureStorageError is reworded; any other exception reaches the caller as it is.
        // AccountAuth::remember() writes before it takes over the new session, so a throw here
        // leaves the earlier one in use.
        co_await _storage->write(QString::fromLatin1(kKey), text);
    } catch (const SecureStorageError &) {
        throw storageFailure();
    }
}

QCoro::Task<> SecureSessionStore::clear()
{
    try {
        co_await _storage->remove(QString::fromLatin1(kKey));
    } catch (const SecureStorageError &) {
        throw storageFailure();
    }
}

} // namespace df::api
