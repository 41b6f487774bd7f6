#pragma once
// The auth service under "/auth/v1/": accounts with e-mail and password, e-mailed codes, opaque
// access tokens with rotating refresh tokens, and the Google sign-in flow with PKCE, whose Google
// side is a consent page of the stand-in. Replies follow the hosted service's shapes: {"msg"}
// for most refusals, {"error", "error_description"} from the token grants.

#include "http.h"
#include "settings.h"
#include "store.h"

#include <df_core/random_source.h>

namespace df::standin {

class AuthService final : public Service
{
public:
    AuthService(Store &store, const Settings &settings, RandomSource &random);
    void addRoutes(Router &router) override;

private:
    Reply signUp(const Request &request);
    Reply token(const Request &request);
    Reply otp(const Request &request);
    Reply verify(const Request &request);
    Reply updateUser(const Request &request);
    Reply logout(const Request &request);
    // The browser's part of Google sign-in: no API key, HTML in and redirects out.
    Reply authorize(const Request &request);
    Reply callback(const Request &request);

    Reply passwordGrant(const Request &request);
    Reply refreshGrant(const Request &request);
    Reply pkceGrant(const Request &request);

    void requireApiKey(const Request &request) const;
    TokenOwner requireBearer(const Request &request);
    User requireUser(const QString &userId);
    SessionTokens issueTokens();
    Json startSession(const User &user);
    Json sessionJson(const User &user, const SessionTokens &tokens) const;
    void confirmByProof(const User &user);
    void mailCode(const QString &email, const QString &kind);
    qint64 codeExpiry() const;

    Store &_store;
    const Settings &_settings;
    RandomSource &_random;
};

} // namespace df::standin
