#pragma once
// The signed-in session and where it is kept between runs.

#include <QString>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {
class SecureStorage;
}

namespace df::api {

struct AccountSession
{
    QString accessToken;
    QString refreshToken;
    std::optional<double> expiresAt; // seconds since the epoch
    QString userId;
    std::optional<QString> email;

    // Reads the auth service's token reply or the stored form. Throws DfFailure when a required
    // field ("access_token", "refresh_token", "user" with its "id") is missing or any field has
    // the wrong type; a null optional field counts as absent.
    static AccountSession fromJson(const Json &json);
    // {"access_token", "refresh_token", "expires_at" (a real number or null),
    //  "user": {"id", "email" (or null)}}.
    Json toJson() const;

    bool operator==(const AccountSession &) const = default;
};

class SessionStore
{
public:
    virtual ~SessionStore() = default;
    // The stored session, or nothing.
    virtual QCoro::Task<std::optional<AccountSession>> read() = 0;
    virtual QCoro::Task<> write(AccountSession session) = 0;
    virtual QCoro::Task<> clear() = 0;
};

// The session as JSON text in secure storage under "dovelfennet.session".
class SecureSessionStore final : public SessionStore
{
public:
    static constexpr const char *kKey = "dovelfennet.session";

    explicit SecureSessionStore(std::shared_ptr<SecureStorage> storage);

    // Nothing stored, an unreadable entry and a storage failure all read as no session.
    QCoro::Task<std::optional<AccountSession>> read() override;
    // Storage failures become a DfFailure.
    QCoro::Task<> write(AccountSession session) override;
    QCoro::Task<> clear() override;

private:
    std::shared_ptr<SecureStorage> _storage;
};

} // namespace df::api
