#pragma once
// The auth service under "/auth/v1/": accounts with e-mail and password, e-mailed codes, opaque
// access tokens with rotating refresh tokens, and the Google sign-in flow with PKCE, whose Google
// side is a consent page of the stand-in. Replies follow the hosted service's shapes: {"msg"}
// for most refusals, {"error", "error_description"} from the token grants. Like the hosted
// service, it takes the optional fields other clients send and ignores what it does not know,
// limits how often codes, passwords and sign-ups may be tried, and hashes passwords on worker
// threads so that other calls go on meanwhile.
//
// Wrong passwords count per address and per account, and a right one gives its count back. An
// address that has signed in to an account before (a familiar one) counts apart for it: a
// guesser elsewhere, or on many addresses, uses up the account's tries for strangers and is
// refused even the right password, while the owner signs in as before, and the owner's checks
// go ahead of strangers' on the hashing threads. Code requests and checks count per exact
// address and per e-mail; a wrong check spends no code. The address that asked for a code checks
// it on the code's own count of tries (a new code starts a new one), others on the e-mail's
// count for strangers, so that no one's wrong checks, from whatever address, hold up the right
// code of the one who asked for it; past either count checks are refused unread. What is no
// e-mail address (malformed, or past 254 characters) is refused before anything is counted.
// Refreshes count only when their token is refused, per exact address, so that no script
// elsewhere on the machine holds up a valid refresh. A Google sign-in's redirect is bounded, and
// the flows open are bounded per exact address and in all, a new one taking an old one's place.

#include "http.h"
#include "json_body.h"
#include "rate_limits.h"
#include "settings.h"
#include "store.h"

#include <QThreadPool>
#include <df_core/random_source.h>

namespace df::standin {

class AuthService final : public Service
{
public:
    AuthService(Store &store, const Settings &settings, RandomSource &random);
    void addRoutes(Router &router) override;

private:
    QCoro::Task<Reply> signUp(Request request);
    QCoro::Task<Reply> token(Request request);
    Reply otp(const Request &request);
    Reply verify(const Request &request);
    QCoro::Task<Reply> updateUser(Request request);
    Reply logout(const Request &request);
    // The browser's part of Google sign-in: no API key, HTML in and redirects out.
    Reply authorize(const Request &request);
    Reply callback(const Request &request);

    QCoro::Task<Reply> passwordGrant(Request request);
    Reply refreshGrant(const Request &request);
    Reply pkceGrant(const Request &request);

    void requireApiKey(const Request &request) const;
    TokenOwner requireBearer(const Request &request);
    User requireUser(const QString &userId);
    SessionTokens issueTokens();
    // Starts a session for `user` signed in by `request`, whose address becomes familiar.
    Json startSession(const User &user, const Request &request);
    Json sessionJson(const User &user, const SessionTokens &tokens) const;
    void confirmByProof(const User &user);
    // Mails a new code, asked for by `request`'s address.
    void mailCode(const QString &email, const QString &kind, const Request &request);
    qint64 codeExpiry() const;
    // Refuses with 429 unless the address (and the e-mail address, when given) may do `action`;
    // gives what was counted, for giving back.
    std::vector<RateLimits::Use>
    limit(const QString &action, const Request &request, const QString &email = {});
    bool familiar(const QString &email, const Request &request) const;

    // Argon2id on the worker threads.
    QCoro::Task<QString> hashed(QString password);
    // The check against `hash`; without one (an unknown address, an account without a
    // password) against a decoy, so that the answer takes as long either way. A check `ahead`
    // is taken before the others waiting.
    QCoro::Task<bool> verified(std::optional<QString> hash, QString password, bool ahead);

    Store &_store;
    const Settings &_settings;
    RandomSource &_random;
    RateLimits _limits;
    QThreadPool _hashing;
    // E-mail address and peer address of each sign-in, with its time.
    QHash<QString, qint64> _familiar;
};

} // namespace df::standin
