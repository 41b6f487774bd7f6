#include "auth_service.h"

#include "json_body.h"
#include "pages.h"
#include "secrets.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <algorithm>
#include <df_core/ids.h>
#include <qcoro/qcorofuture.h>
#include <span>
#include <vector>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 72;
constexpr qsizetype kMaxEmailLength = 254;
const QString kTestEmail = u"google.tester@example.com"_s;
// Two threads: a flood of wrong passwords queues behind them instead of taking every core.
constexpr int kHashingThreads = 2;
// A refresh token just rotated answers again this long, for a client whose first answer was lost.
constexpr qint64 kRefreshReuseMs = 10 * 1000;
// The app's own redirect is some forty characters.
constexpr qsizetype kMaxRedirectLength = 1024;
// Google sign-ins open at once, from one address and from every address together. A new one
// is never refused (it may be the person's own, begun from a browser any web page can also
// drive): it takes the place of the oldest of its address, or of the address holding most.
constexpr qsizetype kOpenFlowsPerAddress = 30;
constexpr qsizetype kMaxOpenFlows = 2000;

// Limits a person never meets but a guessing script does: per address over five minutes (as the
// hosted service counts them), per e-mail address over fifteen.
constexpr qint64 kAddressWindowMs = 5 * 60 * 1000;
constexpr qint64 kEmailWindowMs = 15 * 60 * 1000;
struct ActionLimits
{
    const char *action;
    int perAddress;
    int perEmail;
    // Counted per exact address, not all of loopback as one: the codes' own counts per e-mail
    // bound what many addresses could add, and a script on one loopback address then holds up
    // no one's codes on another.
    bool exactAddress = false;
};
constexpr ActionLimits kLimits[] = {
    { "signup", 30, 5 },
    { "otp", 30, 5, true },
    // Code requests for e-mails without an account count apart, so that made-up ones never hold
    // up the code an owner asks for.
    { "otp-unknown", 30, 0, true },
    // Wrong code checks; per e-mail only those from addresses other than the one that asked for
    // the code, which count on the code's own tries instead.
    { "verify", 30, 5, true },
    { "token", 30, 15 },
    // Refused refreshes only: a valid token is no guess (and a room on short tokens refreshes
    // often), and a script elsewhere on this machine holds up no one else's.
    { "refresh", 150, 0, true },
};
// Wrong passwords from an address familiar to the account, on its own count.
constexpr int kFamiliarTries = 15;
// Sign-ins remembered; past this the oldest is forgotten.
constexpr qsizetype kMaxFamiliar = 10000;

QString familiarKey(const QString &email, const Request &request)
{
    return email + u'\n' + request.peer;
}

// Optional fields other clients of the hosted service send; checked for their type, not used.
constexpr BodyField kUserData { "data", JsonType::object, false, true };
constexpr BodyField kSecurity { "gotrue_meta_security", JsonType::object, false, true };
constexpr BodyField kChallenge { "code_challenge", JsonType::string, false, true };
constexpr BodyField kChallengeMethod { "code_challenge_method", JsonType::string, false, true };
constexpr BodyField kChannel { "channel", JsonType::string, false, true };
constexpr BodyField kOptions { "options", JsonType::object, false, true };
// What they send with a request for an account or a code.
constexpr BodyField kAccountExtras[]
    = { kUserData, kSecurity, kChallenge, kChallengeMethod, kChannel, kOptions };
const QString kCancelled = u"The user cancelled the Google sign-in."_s;

// {"code": status, "error_code": ..., "msg": ...}: the shape of the service's refusals.
[[noreturn]] void refuse(int status, const char *errorCode, const QString &message)
{
    throw HttpError(Reply::json(status,
                                Json { { "code", status },
                                       { "error_code", errorCode },
                                       { "msg", message.toStdString() } }));
}

[[noreturn]] void refuseTooMany()
{
    refuse(429,
           "over_request_rate_limit",
           u"Too many attempts. Please wait a few minutes and try again."_s);
}

// The token grants answer in the OAuth shape instead.
[[noreturn]] void refuseGrant(const QString &description, const char *error = "invalid_grant")
{
    throw HttpError(Reply::json(
        400, Json { { "error", error }, { "error_description", description.toStdString() } }));
}

// A body read leniently: unknown keys, and the known ones nobody here uses, go to the log as
// ignored. The security object's captcha token is the one nested field with a type to keep.
struct AuthBody
{
    Json json;
    QStringList ignored;
};

AuthBody readAuthBody(const Request &request,
                      std::initializer_list<BodyField> fields,
                      std::span<const BodyField> extras = {})
{
    std::vector<BodyField> known(fields);
    known.insert(known.end(), extras.begin(), extras.end());
    LenientBody body;
    try {
        body = parseLenientBody(request, known);
    } catch (const BodyRefused &refused) {
        failWithMessage(refused.status(), refused.message());
    }
    const auto security = body.json.find(kSecurity.name);
    if (security != body.json.end() && security->is_object()) {
        const auto token = security->find("captcha_token");
        if (token != security->end() && !token->is_string() && !token->is_null())
            failWithMessage(400, u"Field gotrue_meta_security.captcha_token must be a string"_s);
    }
    for (const BodyField &unused : kAccountExtras) {
        if (body.json.contains(unused.name))
            body.ignored.append(
                QString::fromLatin1(unused.name.data(), qsizetype(unused.name.size())));
    }
    return { std::move(body.json), std::move(body.ignored) };
}

Reply noting(Reply reply, const AuthBody &body)
{
    reply.ignoredFields = body.ignored;
    return reply;
}

void checkEmail(const QString &email)
{
    // The whole text: "$" would also match before a final line break. No part holds a control,
    // format or separator character: an override or a zero-width space makes one address look
    // like another.
    static const QString part = u"[^\\s@\\p{Cc}\\p{Cf}\\p{Z}]+"_s;
    static const QRegularExpression form(u"\\A%1@%1\\.%1\\z"_s.arg(part));
    if (email.size() > kMaxEmailLength || !form.match(email).hasMatch())
        refuse(422, "validation_failed", u"Unable to validate email address: invalid format"_s);
}

void checkPassword(const QString &password)
{
    const qsizetype length = password.toUcs4().size();
    if (length == 0)
        refuse(422, "validation_failed", u"Password is required"_s);
    if (length < kMinPasswordLength)
        refuse(422, "weak_password", u"Password should be at least 6 characters."_s);
    if (length > kMaxPasswordLength)
        refuse(422, "validation_failed", u"Password cannot be longer than 72 characters"_s);
}

Json optionalTime(const std::optional<qint64> &ms)
{
    return ms ? Json(isoTime(*ms).toStdString()) : Json(nullptr);
}

Json userJson(const User &user)
{
    Json providers = Json::array();
    for (const QString &provider : user.providers)
        providers.push_back(provider.toStdString());
    return { { "id", user.id.toStdString() },
             { "aud", "authenticated" },
             { "role", "authenticated" },
             { "email", user.email.toStdString() },
             { "email_confirmed_at", optionalTime(user.confirmedAtMs) },
             { "confirmed_at", optionalTime(user.confirmedAtMs) },
             { "last_sign_in_at", optionalTime(user.lastSignInAtMs) },
             { "app_metadata",
               { { "provider", user.providers.value(0).toStdString() },
                 { "providers", providers } } },
             { "user_metadata", Json::object() },
             { "created_at", isoTime(user.createdAtMs).toStdString() },
             { "updated_at", isoTime(user.updatedAtMs).toStdString() } };
}

// Only plain http addresses on this machine may receive a code: anything else would let a page
// elsewhere collect one (an open redirect).
std::optional<QUrl> loopbackRedirect(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == u'\\')
            return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http"_s || !url.userInfo().isEmpty()
        || url.hasFragment())
        return std::nullopt;
    if (url.host() != u"127.0.0.1"_s && url.host() != u"localhost"_s)
        return std::nullopt;
    return url;
}

bool isS256Challenge(const QString &challenge)
{
    static const QRegularExpression form(u"^[A-Za-z0-9_-]{43}$"_s);
    return form.match(challenge).hasMatch();
}

QString withQuery(QUrl url, const QList<QPair<QString, QString>> &items)
{
    QUrlQuery query(url);
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString hostAndPort(const QUrl &url)
{
    return url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
}

} // namespace

AuthService::AuthService(Store &store, const Settings &settings, RandomSource &random)
    : _store(store)
    , _settings(settings)
    , _random(random)
{
    _hashing.setMaxThreadCount(kHashingThreads);
}

void AuthService::addRoutes(Router &router)
{
    const auto keyed = [this](Reply (AuthService::*handler)(const Request &)) {
        return [this, handler](const Request &request) {
            requireApiKey(request);
            return (this->*handler)(request);
        };
    };
    const auto keyedTask = [this](QCoro::Task<Reply> (AuthService::*handler)(Request)) {
        return [this, handler](Request request) {
            requireApiKey(request);
            return (this->*handler)(std::move(request));
        };
    };
    router.addTask("POST"_ba, u"/auth/v1/signup"_s, keyedTask(&AuthService::signUp));
    router.addTask("POST"_ba, u"/auth/v1/token"_s, keyedTask(&AuthService::token));
    router.add("POST"_ba, u"/auth/v1/otp"_s, keyed(&AuthService::otp));
    router.add("POST"_ba, u"/auth/v1/verify"_s, keyed(&AuthService::verify));
    router.addTask("PUT"_ba, u"/auth/v1/user"_s, keyedTask(&AuthService::updateUser));
    router.add("POST"_ba, u"/auth/v1/logout"_s, keyed(&AuthService::logout));
    router.add(
        "GET"_ba, u"/auth/v1/authorize"_s, [this](const Request &r) { return authorize(r); });
    router.add("POST"_ba, u"/auth/v1/callback"_s, [this](const Request &r) { return callback(r); });
}

void AuthService::requireApiKey(const Request &request) const
{
    const QList<QPair<QByteArray, QByteArray>> &headers = request.headers;
    const bool present = std::any_of(headers.begin(), headers.end(), [](const auto &header) {
        return header.first.compare("apikey", Qt::CaseInsensitive) == 0;
    });
    if (!present)
        throw HttpError(Reply::json(401, Json { { "message", "No API key found in request" } }));
    if (request.header("apikey") != _settings.publishableKey.toUtf8())
        throw HttpError(Reply::json(401, Json { { "message", "Invalid API key" } }));
}

TokenOwner AuthService::requireBearer(const Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    const QByteArray scheme = "bearer ";
    if (authorization.size() <= scheme.size() || !authorization.toLower().startsWith(scheme))
        refuse(401, "no_authorization", u"This endpoint requires a Bearer token"_s);
    const QString token = QString::fromUtf8(authorization.mid(scheme.size()).trimmed());
    const std::optional<TokenOwner> owner = _store.accessTokenOwner(token);
    if (!owner)
        refuse(401, "bad_jwt", u"Invalid or expired access token"_s);
    return *owner;
}

User AuthService::requireUser(const QString &userId)
{
    std::optional<User> user = _store.userById(userId);
    if (!user)
        refuse(404, "user_not_found", u"User not found"_s);
    return *user;
}

SessionTokens AuthService::issueTokens()
{
    // Whole seconds, so that the expiry the client is told is exactly when the token stops.
    const qint64 nowSeconds = _store.nowMs() / 1000;
    return { newToken(_random),
             newToken(_random),
             (nowSeconds + _settings.tokenLifetimeSeconds) * 1000 };
}

Json AuthService::startSession(const User &user, const Request &request)
{
    const SessionTokens tokens = issueTokens();
    _store.startSession(newUuidUpper(_random), user.id, tokens);
    _store.noteSignIn(user.id);
    if (_familiar.size() >= kMaxFamiliar && !_familiar.contains(familiarKey(user.email, request)))
        _familiar.erase(std::min_element(_familiar.begin(), _familiar.end()));
    _familiar.insert(familiarKey(user.email, request), _store.nowMs());
    return sessionJson(requireUser(user.id), tokens);
}

Json AuthService::sessionJson(const User &user, const SessionTokens &tokens) const
{
    return { { "access_token", tokens.accessToken.toStdString() },
             { "token_type", "bearer" },
             { "expires_in", _settings.tokenLifetimeSeconds },
             { "expires_at", tokens.expiresAtMs / 1000 },
             { "refresh_token", tokens.refreshToken.toStdString() },
             { "user", userJson(user) } };
}

qint64 AuthService::codeExpiry() const
{
    return _store.nowMs() + qint64(_settings.codeLifetimeSeconds) * 1000;
}

void AuthService::confirmByProof(const User &user)
{
    // An unconfirmed account's password was chosen by whoever signed up, who need not own the
    // address. Once the owner proves the address another way, that password must not let the
    // other person in.
    if (!user.confirmedAtMs)
        _store.dropPassword(user.id);
    _store.confirmUser(user.id);
}

std::vector<RateLimits::Use>
AuthService::limit(const QString &action, const Request &request, const QString &email)
{
    const auto limits = std::find_if(std::begin(kLimits), std::end(kLimits), [&action](auto &l) {
        return action == QLatin1StringView(l.action);
    });
    const RateLimits::Limit perAddress { limits->perAddress, kAddressWindowMs };
    const RateLimits::Limit perEmail { limits->perEmail, kEmailWindowMs };
    std::vector<RateLimits::Use> uses;
    if (action == u"token"_s && !email.isEmpty() && familiar(email, request)) {
        // The owner's own address: neither strangers' tries nor the address's other accounts
        // hold it up.
        uses.push_back({ u"token~"_s,
                         familiarKey(email, request),
                         { kFamiliarTries, kEmailWindowMs },
                         false });
    } else {
        const QString address
            = limits->exactAddress ? request.peer : RateLimits::addressKey(request.peer);
        uses.push_back({ action, address, perAddress });
        // An account's count stays however full the table is; a made-up address's may go.
        if (!email.isEmpty() && limits->perEmail > 0)
            uses.push_back(
                { action + u"@"_s, email, perEmail, !_store.userByEmail(email).has_value() });
    }
    switch (_limits.take(uses, _store.nowMs())) {
    case RateLimits::Take::taken:
        return uses;
    case RateLimits::Take::spent:
        refuseTooMany();
    case RateLimits::Take::full:
        break;
    }
    refuse(503, "service_busy", u"The service is busy. Please try again in a few minutes."_s);
}

bool AuthService::familiar(const QString &email, const Request &request) const
{
    return _familiar.contains(familiarKey(email, request));
}

// The futures are named before they are awaited: g++ 12 mishandles temporaries in an awaited
// expression.
QCoro::Task<QString> AuthService::hashed(QString password)
{
    QFuture<QString> hash = QtConcurrent::run(&_hashing, hashPassword, password);
    co_return co_await hash;
}

QCoro::Task<bool> AuthService::verified(std::optional<QString> hash, QString password, bool ahead)
{
    auto check = [](const std::optional<QString> &stored, const QString &given) {
        return verifyPassword(stored ? *stored : decoyHash(), given) && stored.has_value();
    };
    QFuture<bool> right = QtConcurrent::task(std::move(check))
                              .withArguments(hash, password)
                              .onThreadPool(_hashing)
                              .withPriority(ahead ? 1 : 0)
                              .spawn();
    co_return co_await right;
}

void AuthService::mailCode(const QString &email, const QString &kind, const Request &request)
{
    const QString code = newSixDigitCode(_random);
    _store.putCode(email, kind, code, codeExpiry(), request.peer);
    _store.addMail({ email, kind, code, _store.nowMs() });
}

QCoro::Task<Reply> AuthService::signUp(Request request)
{
    const AuthBody body
        = readAuthBody(request,
                       { { "email", JsonType::string }, { "password", JsonType::string } },
                       kAccountExtras);
    const QString email = textField(body.json, "email").toLower();
    const QString password = textField(body.json, "password");
    checkEmail(email);
    checkPassword(password);
    limit(u"signup"_s, request, email);
    if (const std::optional<User> known = _store.userByEmail(email); known && known->confirmedAtMs)
        refuse(422, "user_already_exists", u"User already registered"_s);

    const QString hash = co_await hashed(password);
    // Read again: the account may have come or changed while the hash was made.
    std::optional<User> user = _store.userByEmail(email);
    if (user && user->confirmedAtMs)
        refuse(422, "user_already_exists", u"User already registered"_s);
    if (user) {
        // An unconfirmed sign-up may be repeated: the latest password counts.
        _store.setPassword(user->id, hash);
    } else {
        const qint64 now = _store.nowMs();
        user = User { newUuidUpper(_random), email, hash, { u"email"_s }, now, now };
        _store.insertUser(*user);
    }
    if (_settings.confirmSignups) {
        mailCode(email, u"signup"_s, request);
        co_return noting(Reply::json(200, userJson(requireUser(user->id))), body);
    }
    _store.confirmUser(user->id);
    co_return noting(Reply::json(200, startSession(*user, request)), body);
}

QCoro::Task<Reply> AuthService::token(Request request)
{
    const QString grant = request.queryValue(u"grant_type"_s);
    if (grant == u"password"_s) {
        QCoro::Task<Reply> task = passwordGrant(std::move(request));
        co_return co_await std::move(task);
    }
    if (grant == u"refresh_token"_s)
        co_return refreshGrant(request);
    if (grant == u"pkce"_s)
        co_return pkceGrant(request);
    refuseGrant(u"Unsupported grant type"_s, "unsupported_grant_type");
}

QCoro::Task<Reply> AuthService::passwordGrant(Request request)
{
    const AuthBody body = readAuthBody(
        request, { { "email", JsonType::string }, { "password", JsonType::string }, kSecurity });
    const QString email = textField(body.json, "email").toLower();
    // Before anything is counted: no account has such an address, and a count kept under it
    // would hold whatever length a script sends.
    checkEmail(email);
    const std::vector<RateLimits::Use> counted = limit(u"token"_s, request, email);
    const std::optional<User> user = _store.userByEmail(email);
    std::optional<QString> hash;
    if (user && !user->passwordHash.isEmpty())
        hash = user->passwordHash;
    if (!co_await verified(hash, textField(body.json, "password"), familiar(email, request)))
        refuseGrant(u"Invalid login credentials"_s);
    // Read again: the password or the account may have changed while it was checked.
    const std::optional<User> now = _store.userById(user->id);
    if (!now || now->passwordHash != *hash)
        refuseGrant(u"Invalid login credentials"_s);
    _limits.giveBack(counted, _store.nowMs());
    if (!now->confirmedAtMs)
        refuseGrant(u"Email not confirmed"_s);
    co_return noting(Reply::json(200, startSession(*now, request)), body);
}

Reply AuthService::refreshGrant(const Request &request)
{
    const Json body = readJsonBody(request, { { "refresh_token", JsonType::string } });
    const std::optional<Rotation> rotation = _store.rotateRefreshToken(
        textField(body, "refresh_token"), issueTokens(), kRefreshReuseMs);
    if (!rotation) {
        // A token this service issued (revoked, or its session ended) is no guess: its holder
        // must sign in again, whatever else its address has sent.
        if (!_store.issuedRefreshToken(textField(body, "refresh_token")))
            limit(u"refresh"_s, request);
        refuseGrant(u"Invalid Refresh Token: Refresh Token Not Found"_s);
    }
    return Reply::json(200, sessionJson(requireUser(rotation->userId), rotation->tokens));
}

Reply AuthService::pkceGrant(const Request &request)
{
    const Json body = readJsonBody(
        request, { { "auth_code", JsonType::string }, { "code_verifier", JsonType::string } });
    // Used up by any attempt, so a wrong verifier cannot be followed by guesses.
    limit(u"token"_s, request);
    const std::optional<AuthCodeGrant> grant = _store.takeAuthCode(textField(body, "auth_code"));
    if (!grant)
        refuseGrant(u"invalid flow state, no valid flow state found"_s);
    if (s256Challenge(textField(body, "code_verifier")) != grant->challenge)
        refuseGrant(u"code challenge does not match previously saved code verifier"_s);
    return Reply::json(200, startSession(requireUser(grant->userId), request));
}

Reply AuthService::otp(const Request &request)
{
    const AuthBody body = readAuthBody(
        request,
        { { "email", JsonType::string }, { "create_user", JsonType::boolean, false, true } },
        kAccountExtras);
    const QString email = textField(body.json, "email").toLower();
    checkEmail(email);
    if (!_store.userByEmail(email)) {
        limit(u"otp-unknown"_s, request);
        // The hosted service would make the account when asked to (its default); here codes
        // only sign in accounts that exist.
        const Json &create = body.json.value("create_user", Json(nullptr));
        if (!create.is_boolean() || create.get<bool>())
            failWithMessage(400,
                            u"create_user must be false: codes sign in existing accounts only"_s);
        refuse(422, "otp_disabled", u"Signups not allowed for otp"_s);
    }
    limit(u"otp"_s, request, email);
    mailCode(email, u"email"_s, request);
    return noting(Reply::json(200, Json::object()), body);
}

Reply AuthService::verify(const Request &request)
{
    const AuthBody body = readAuthBody(request,
                                       { { "email", JsonType::string },
                                         { "token", JsonType::string },
                                         { "type", JsonType::string },
                                         kSecurity });
    const QString type = textField(body.json, "type");
    if (type != u"signup"_s && type != u"email"_s)
        failWithMessage(400, u"Field type must be \"signup\" or \"email\""_s);
    const QString email = textField(body.json, "email").toLower();
    checkEmail(email);
    const std::optional<User> user = _store.userByEmail(email);
    // Past any count the check is refused without reading the code, which stays until it
    // expires: no one's wrong checks spend another's code.
    const bool asker = user && _store.codeAskedFrom(email, type, request.peer);
    const std::vector<RateLimits::Use> counted
        = limit(u"verify"_s, request, asker ? QString() : email);
    const CodeCheck check = user
        ? _store.checkCode(email, type, textField(body.json, "token"), asker)
        : CodeCheck::wrong;
    if (check == CodeCheck::refused)
        refuseTooMany();
    if (check != CodeCheck::taken)
        refuse(403, "otp_expired", u"Token has expired or is invalid"_s);
    _limits.giveBack(counted, _store.nowMs());
    if (type == u"signup"_s)
        _store.confirmUser(user->id);
    else
        confirmByProof(*user);
    return noting(Reply::json(200, startSession(*user, request)), body);
}

QCoro::Task<Reply> AuthService::updateUser(Request request)
{
    const TokenOwner owner = requireBearer(request);
    const Json body = readJsonBody(request, { { "password", JsonType::string } });
    const QString password = textField(body, "password");
    checkPassword(password);
    const User user = requireUser(owner.userId);
    std::optional<QString> old;
    if (!user.passwordHash.isEmpty())
        old = user.passwordHash;
    if (co_await verified(old, password, true))
        refuse(422, "same_password", u"New password should be different from the old password."_s);
    const QString hash = co_await hashed(password);
    // The session may have ended while the hash was made.
    requireBearer(request);
    _store.setPassword(user.id, hash);
    _store.addProvider(user.id, u"email"_s);
    co_return Reply::json(200, userJson(requireUser(user.id)));
}

Reply AuthService::logout(const Request &request)
{
    const TokenOwner owner = requireBearer(request);
    const QString scope = request.queryValue(u"scope"_s);
    if (!scope.isEmpty() && scope != u"local"_s)
        failWithMessage(400, u"Unsupported logout scope"_s);
    readJsonBody(request, {});
    _store.endSession(owner.sessionId);
    return Reply::empty(204);
}

Reply AuthService::authorize(const Request &request)
{
    if (request.queryValue(u"provider"_s) != u"google"_s)
        refuse(400, "validation_failed", u"Unsupported provider: provider is not enabled"_s);
    const QString redirectTo = request.queryValue(u"redirect_to"_s);
    if (redirectTo.size() > kMaxRedirectLength)
        refuse(400,
               "validation_failed",
               u"redirect_to is longer than %1 characters"_s.arg(kMaxRedirectLength));
    const std::optional<QUrl> redirect = loopbackRedirect(redirectTo);
    if (!redirect)
        refuse(400,
               "validation_failed",
               u"redirect_to must be an http address on 127.0.0.1 or localhost"_s);
    const QString challenge = request.queryValue(u"code_challenge"_s);
    if (request.queryValue(u"code_challenge_method"_s).toLower() != u"s256"_s)
        refuse(400, "validation_failed", u"code_challenge_method must be s256"_s);
    if (!isS256Challenge(challenge))
        refuse(400, "validation_failed", u"code_challenge must be 43 characters of base64url"_s);
    const QString flowId = newToken(_random);
    _store.putFlow(flowId,
                   { redirect->toString(QUrl::FullyEncoded), challenge },
                   codeExpiry(),
                   { request.peer, kOpenFlowsPerAddress, kMaxOpenFlows });
    return Reply::html(200, consentPageHtml({ flowId, kTestEmail, hostAndPort(*redirect), {} }));
}

Reply AuthService::callback(const Request &request)
{
    const QUrlQuery form = readFormBody(request);
    const QString flowId = form.queryItemValue(u"flow"_s, QUrl::FullyDecoded);
    const std::optional<Flow> flow = _store.flow(flowId);
    if (!flow) {
        return Reply::html(400,
                           messagePageHtml(u"Sign in with Google"_s,
                                           u"This sign-in has expired or was already used. "
                                           "Start it again from the app."_s));
    }
    const QUrl redirect(flow->redirectTo, QUrl::StrictMode);
    const QString action = form.queryItemValue(u"action"_s, QUrl::FullyDecoded);
    if (action == u"cancel"_s) {
        _store.dropFlow(flowId);
        return Reply::redirect(withQuery(
            redirect,
            { { u"error"_s, u"access_denied"_s }, { u"error_description"_s, kCancelled } }));
    }
    if (action != u"continue"_s)
        failWithMessage(400, u"Unknown action"_s);

    const QString email = form.queryItemValue(u"email"_s, QUrl::FullyDecoded).trimmed().toLower();
    try {
        checkEmail(email);
    } catch (const HttpError &) {
        return Reply::html(
            400,
            consentPageHtml(
                { flowId, email, hostAndPort(redirect), u"Enter a valid e-mail address."_s }));
    }
    std::optional<User> user = _store.userByEmail(email);
    if (user) {
        // Google has checked the address, so the accounts are the same person.
        confirmByProof(*user);
        _store.addProvider(user->id, u"google"_s);
    } else {
        const qint64 now = _store.nowMs();
        user = User { newUuidUpper(_random), email, {}, { u"google"_s }, now, now, now };
        _store.insertUser(*user);
    }
    const QString code = newToken(_random);
    _store.putAuthCode(code, { user->id, flow->challenge }, codeExpiry());
    _store.dropFlow(flowId);
    return Reply::redirect(withQuery(redirect, { { u"code"_s, code } }));
}

} // namespace df::standin
