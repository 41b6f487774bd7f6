#pragma once
// Google sign-in: the authorization-code flow with PKCE (S256) through the system browser. The
// auth service does the Google side; we open its authorize address, take the redirect back and
// trade the code for a session.

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <df_api/account_session.h>
#include <df_api/backend_config.h>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {
class RandomSource;
}

namespace df::api {

class AccountAuth;

// The wait for the browser's redirect ran out. Never shown: the sign-in just gives nothing.
class GoogleCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "Google sign-in was not finished in time"; }
};

// Reaches the system browser for the sign-in.
class AuthBrowser
{
public:
    virtual ~AuthBrowser() = default;
    // The redirect address the browser is to come back to.
    virtual QCoro::Task<QUrl> prepare() = 0;
    // Opens `authorizeUrl` and gives the address the browser came back to.
    virtual QCoro::Task<QUrl> authenticate(QUrl authorizeUrl) = 0;
};

class GoogleSignIn
{
public:
    // `auth`, `random` and `browser` must outlive this object.
    GoogleSignIn(BackendConfig config,
                 AccountAuth &auth,
                 std::shared_ptr<AuthBrowser> browser,
                 RandomSource &random);

    // The new session, or nothing when the user did not finish in time. Other failures are
    // DfFailures.
    QCoro::Task<std::optional<AccountSession>> signIn();

    // 48 secure random bytes in base64url: 64 characters.
    QString makeVerifier() const;
    // base64url of the SHA-256 of the verifier's UTF-8 bytes: 43 characters.
    static QString challenge(const QString &verifier);
    // Base64 with "-" for "+", "_" for "/" and no "=".
    static QString base64Url(QByteArrayView bytes);
    // The auth service's authorize address for Google with this challenge and redirect.
    QUrl authorizeUrl(const QString &challenge, const QUrl &redirect) const;
    // The authorization code the browser came back with; throws DfFailure when the address is
    // not the redirect address, reports an error or holds no usable code.
    static QString parseCode(const QUrl &returned, const QUrl &redirect);
    // The sentence shown for an error the service or Google reported.
    static QString friendly(const QString &error);

private:
    BackendConfig _config;
    AccountAuth &_auth;
    std::shared_ptr<AuthBrowser> _browser;
    RandomSource &_random;
};

} // namespace df::api
