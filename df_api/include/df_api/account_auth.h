#pragma once
// The client of the auth service: sign-up and sign-in, the session kept in a SessionStore, a
// fresh access token for every other backend client, password change and sign-out.

#include <QPointer>
#include <QString>
#include <chrono>
#include <df_api/account_session.h>
#include <df_api/backend_config.h>
#include <df_core/clock.h>
#include <df_core/turns.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace df::api {

class RepliesInFlight;

// How other backend clients ask for the bearer token.
using TokenGetter = std::function<QCoro::Task<QString>()>;

class AccountAuth
{
public:
    // The whole of one auth call, reply body included.
    static constexpr std::chrono::seconds kCallLimit { 20 };
    // A token this close to its expiry (or closer) is refreshed before it is handed out.
    static constexpr double kRefreshMarginSeconds = 90.0;

    // Times come from `clock`, which must outlive this object. Without a `client` the auth
    // client makes its own; a given one must outlive this object too.
    AccountAuth(BackendConfig config,
                std::shared_ptr<SessionStore> store,
                Clock &clock,
                QNetworkAccessManager *client = nullptr);
    // Aborts the calls still in flight (a token refresh among them): each fails as unreachable,
    // so nothing waits on this object, or holds the network thread of its manager, any longer.
    ~AccountAuth();
    AccountAuth(const AccountAuth &) = delete;
    AccountAuth &operator=(const AccountAuth &) = delete;

    // The session in memory, else the stored one (then held in memory), else nothing.
    QCoro::Task<std::optional<AccountSession>> restore();
    QCoro::Task<AccountSession> signIn(QString email, QString password);
    // The session when the service signs the user in at once; nothing when it e-mailed a code.
    QCoro::Task<std::optional<AccountSession>> signUp(QString email, QString password);
    // E-mails a sign-in code to an existing account.
    QCoro::Task<> sendCode(QString email);
    // Signs in with an e-mailed code; `confirmingSignUp` for the code of a new account.
    QCoro::Task<AccountSession> verify(QString email, QString code, bool confirmingSignUp);
    // Trades a PKCE authorization code for a session.
    QCoro::Task<AccountSession> exchange(QString code, QString verifier);
    // The access token, refreshed first when it expires within the margin. Every caller that
    // asks while a refresh is in flight shares that one refresh. A refresh the service refuses
    // fails with SessionRefused.
    QCoro::Task<QString> token();
    TokenGetter tokenGetter();
    QCoro::Task<> changePassword(QString password);
    // Signs out here at once (memory and store), then tells the service, best effort. When the
    // store cannot be cleared the sign-out still completes in memory and with the service, and
    // the store's failure is thrown afterwards.
    QCoro::Task<> signOut();

    const std::optional<AccountSession> &session() const { return _session; }
    quint64 generation() const { return _turns.count(); }
    const BackendConfig &config() const { return _config; }
    // Now, in seconds since the epoch, to the millisecond.
    double now() const;

private:
    struct Refresh;
    enum class Method { post, put };

    QCoro::Task<Json> call(QString path, Json body, Method method, std::optional<QString> bearer);
    QCoro::Task<AccountSession> remember(Json reply);
    QCoro::Task<> runRefresh(std::shared_ptr<Refresh> refresh, AccountSession from);

    BackendConfig _config;
    std::shared_ptr<SessionStore> _store;
    Clock &_clock;
    // Made here when none is given; the application deletes it at its end if this object is
    // still alive then.
    QPointer<QNetworkAccessManager> _ownClient;
    QNetworkAccessManager *_client;
    std::unique_ptr<RepliesInFlight> _inFlight;
    std::optional<AccountSession> _session;
    // Move on at every new session and sign-out.
    Turns _turns;
    std::shared_ptr<Refresh> _refreshing;
};

} // namespace df::api
