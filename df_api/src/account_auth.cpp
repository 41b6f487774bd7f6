#include "df_api/account_auth.h"

#include "df_api/df_failure.h"
#include "df_api/reply_text.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <df_api/bounded_reply.h>
#include <df_core/async.h>
#include <df_core/shared_result.h>

namespace df::api {
namespace {

const char *const kTooLong = "The sign-in service took too long. Please try again.";
const char *const kUnreachable
    = "Could not reach the sign-in service. Check your connection and try again.";
const char *const kFailed = "Sign-in failed. Please try again.";
const char *const kUnreadable
    = "The sign-in service returned an unreadable reply. Update the app and try again.";
const char *const kSignInFirst = "Sign in to your account first.";
const char *const kSignedOut = "Signed out.";

DfFailure failure(const char *message)
{
    return DfFailure(QString::fromUtf8(message));
}

// The service's own wording from a failed reply: "msg", "error_description" or "message".
QString serviceMessage(const std::optional<Json> &reply)
{
    if (reply && reply->is_object()) {
        for (const char *key : { "msg", "error_description", "message" }) {
            const auto it = reply->find(key);
            if (it != reply->end() && it->is_string())
                return QString::fromStdString(it->get<std::string>());
        }
    }
    return QString::fromUtf8(kFailed);
}

} // namespace

// The refresh grant in flight, shared by everyone who needs a token meanwhile.
struct AccountAuth::Refresh : SharedResult<AccountSession>
{
    explicit Refresh(Turns::Turn turn)
        : turn(turn)
    { }
    // The session's turn the refresh is for.
    const Turns::Turn turn;
};

AccountAuth::AccountAuth(BackendConfig config,
                         std::shared_ptr<SessionStore> store,
                         Clock &clock,
                         QNetworkAccessManager *client)
    : _config(std::move(config))
    , _store(std::move(store))
    , _clock(clock)
    , _ownClient(client ? nullptr : makeNetworkManager())
    , _client(client ? client : _ownClient.get())
    , _inFlight(std::make_unique<RepliesInFlight>())
{ }

AccountAuth::~AccountAuth()
{
    // The calls resume at once and fail; a refresh among them settles its waiters, who find
    // their turn over.
    _turns.next();
    _inFlight->abortAll();
    delete _ownClient.get();
}

double AccountAuth::now() const
{
    return double(_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

QCoro::Task<Json>
AccountAuth::call(QString path, Json body, Method method, std::optional<QString> bearer)
{
    QNetworkRequest request(
        QUrl(_config.auth().toString(QUrl::FullyEncoded) + QLatin1Char('/') + path));
    request.setRawHeader("apikey", _config.publishableKey().toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    // The bearer token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    const QByteArray data = QByteArray::fromStdString(body.dump());

    ReplyPtr reply(method == Method::put ? _client->put(request, data)
                                         : _client->post(request, data));
    _inFlight->add(reply.get());
    const ReplyEnd end = co_await finishWithin(
        reply.get(), _clock, { .limit = kCallLimit, .maxBodyBytes = qint64(kJsonMaxBytes) });
    if (end == ReplyEnd::late || end == ReplyEnd::stalled)
        throw failure(kTooLong);
    if (end != ReplyEnd::tooLarge && failedInTransport(*reply))
        throw failure(kUnreachable);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        throw failure(kUnreachable);
    const int status = statusAttribute.toInt();
    // A body past the cap was not read to its end: it reads as no JSON at all.
    std::optional<Json> value;
    if (end == ReplyEnd::finished)
        value = readReplyJson(decodeReplyText(reply->rawHeader("Content-Type"), reply->readAll()));
    if (status >= 200 && status <= 299) {
        if (!value || !value->is_object())
            throw failure(kUnreadable);
        co_return std::move(*value);
    }
    throw DfFailure(serviceMessage(value), std::nullopt, status);
}

QCoro::Task<AccountSession> AccountAuth::remember(Json reply)
{
    AccountSession session = AccountSession::fromJson(reply);
    co_await _store->write(session);
    _turns.next();
    // A refresh of the earlier session can only be discarded now.
    _refreshing.reset();
    _session = session;
    co_return session;
}

QCoro::Task<std::optional<AccountSession>> AccountAuth::restore()
{
    if (!_session)
        _session = co_await _store->read();
    // A copy: QCoro moves from an lvalue handed to co_return.
    std::optional<AccountSession> current = _session;
    co_return current;
}

QCoro::Task<AccountSession> AccountAuth::signIn(QString email, QString password)
{
    Json body = { { "email", email.toStdString() }, { "password", password.toStdString() } };
    Json reply = co_await call(
        QStringLiteral("token?grant_type=password"), std::move(body), Method::post, std::nullopt);
    co_return co_await remember(std::move(reply));
}

QCoro::Task<std::optional<AccountSession>> AccountAuth::signUp(QString email, QString password)
{
    Json body = { { "email", email.toStdString() }, { "password", password.toStdString() } };
    Json reply
        = co_await call(QStringLiteral("signup"), std::move(body), Method::post, std::nullopt);
    if (!reply.contains("access_token"))
        co_return std::nullopt; // a confirmation code went out by e-mail
    co_return co_await remember(std::move(reply));
}

QCoro::Task<> AccountAuth::sendCode(QString email)
{
    Json body = { { "email", email.toStdString() }, { "create_user", false } };
    co_await call(QStringLiteral("otp"), std::move(body), Method::post, std::nullopt);
}

QCoro::Task<AccountSession> AccountAuth::verify(QString email, QString code, bool confirmingSignUp)
{
    Json body = { { "email", email.toStdString() },
                  { "token", code.toStdString() },
                  { "type", confirmingSignUp ? "signup" : "email" } };
    Json reply
        = co_await call(QStringLiteral("verify"), std::move(body), Method::post, std::nullopt);
    co_return co_await remember(std::move(reply));
}

QCoro::Task<AccountSession> AccountAuth::exchange(QString code, QString verifier)
{
    Json body
        = { { "auth_code", code.toStdString() }, { "code_verifier", verifier.toStdString() } };
    Json reply = co_await call(
        QStringLiteral("token?grant_type=pkce"), std::move(body), Method::post, std::nullopt);
    co_return co_await remember(std::move(reply));
}

QCoro::Task<QString> AccountAuth::token()
{
    if (!_session)
        throw failure(kSignInFirst);
    if (_session->expiresAt.value_or(0.0) > now() + kRefreshMarginSeconds) {
        QString current = _session->accessToken; // a copy, see restore()
        co_return current;
    }

    const Turns::Turn noted = _turns.now();
    if (!_refreshing) {
        _refreshing = std::make_shared<Refresh>(noted);
        detach(runRefresh(_refreshing, *_session), QStringLiteral("Token refresh"));
    }
    std::shared_ptr<SharedResult<AccountSession>> refresh = _refreshing;
    std::optional<AccountSession> refreshed;
    std::exception_ptr refreshFailure;
    try {
        auto awaiter = SharedResult<AccountSession>::wait(std::move(refresh));
        refreshed = co_await awaiter;
    } catch (...) {
        refreshFailure = std::current_exception();
    }
    // Whatever the refresh gave, a sign-out or a new session meanwhile ends this caller's turn.
    if (!noted.current())
        throw failure(kSignedOut);
    if (refreshFailure)
        std::rethrow_exception(refreshFailure);
    co_return refreshed->accessToken;
}

QCoro::Task<> AccountAuth::runRefresh(std::shared_ptr<Refresh> refresh, AccountSession from)
{
    const auto overtaken = [this, &refresh, &from] {
        return !refresh->turn.current() || !_session || _session->userId != from.userId;
    };
    try {
        Json reply;
        Json body = { { "refresh_token", from.refreshToken.toStdString() } };
        try {
            reply = co_await call(QStringLiteral("token?grant_type=refresh_token"),
                                  std::move(body),
                                  Method::post,
                                  std::nullopt);
        } catch (const DfFailure &refused) {
            // The service no longer takes this refresh token: the session is over.
            if (refused.status() == 400 || refused.status() == 401)
                throw SessionRefused(refused.message(), std::nullopt, refused.status());
            throw;
        }
        AccountSession next = AccountSession::fromJson(reply);
        if (overtaken())
            throw failure(kSignedOut);
        co_await _store->write(next);
        // A sign-out during the write already cleared the store after it; keep it signed out.
        if (overtaken())
            throw failure(kSignedOut);
        _session = next;
        refresh->succeed(std::move(next));
    } catch (...) {
        refresh->fail(std::current_exception());
    }
    if (_refreshing == refresh)
        _refreshing.reset();
}

TokenGetter AccountAuth::tokenGetter()
{
    return [this] { return token(); };
}

QCoro::Task<> AccountAuth::changePassword(QString password)
{
    const QString bearer = co_await token();
    Json body = { { "password", password.toStdString() } };
    co_await call(QStringLiteral("user"), std::move(body), Method::put, bearer);
}

QCoro::Task<> AccountAuth::signOut()
{
    std::optional<AccountSession> old = std::exchange(_session, std::nullopt);
    _turns.next();
    _refreshing.reset();

    // A store that cannot be cleared (a locked keychain) must not stop the rest of the sign-out;
    // its failure is reported once everything else is done.
    std::exception_ptr storeFailure;
    try {
        co_await _store->clear();
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (old) {
        try {
            co_await call(QStringLiteral("logout?scope=local"),
                          Json::object(),
                          Method::post,
                          old->accessToken);
        } catch (...) {
            // Best effort: the service forgets the session on its own in time.
        }
    }
    if (storeFailure)
        std::rethrow_exception(storeFailure);
}

} // namespace df::api
