#include "failure.h"
#include "raw_http.h"
#include "standin_fixture.h"

#include <cmath>

using namespace std::chrono_literals;
using df::Json;
using df::api::AccountAuth;
using df::api::AccountSession;
using df::api::DfFailure;
using df::api::SessionRefused;
using df::testing::await;
using df::testing::failureOf;
using df::testing::kPassword;
using df::testing::StandinAuth;
using df::testing::start;

namespace {

const QString kToken = QStringLiteral("/auth/v1/token");
const QString kRefreshQuery = QStringLiteral("grant_type=refresh_token");
const QString kSignedOut = QStringLiteral("Signed out.");
const QString kUnreachable
    = QStringLiteral("Could not reach the sign-in service. Check your connection and try again.");

QString serialised(const AccountSession &session)
{
    return QString::fromStdString(session.toJson().dump());
}

} // namespace

using AccountAuthTest = StandinAuth;

TEST_F(AccountAuthTest, EveryWayInStoresTheSessionBeforeItBecomesCurrent)
{
    const QString email = QStringLiteral("ana@example.org");

    // Sign-up in code mode: nothing is stored until the e-mailed code comes back.
    EXPECT_EQ(await(auth.signUp(email, kPassword)), std::nullopt);
    EXPECT_EQ(storedEntry(), std::nullopt);
    EXPECT_EQ(auth.session(), std::nullopt);
    EXPECT_EQ(auth.generation(), 0u);
    const AccountSession confirmed
        = await(auth.verify(email, standin.latestCode(email, QStringLiteral("signup")), true));
    EXPECT_EQ(confirmed.email, email);
    EXPECT_FALSE(confirmed.userId.isEmpty());
    EXPECT_EQ(auth.session(), confirmed);
    EXPECT_EQ(storedEntry(), serialised(confirmed));
    EXPECT_EQ(auth.generation(), 1u);

    const AccountSession byPassword = await(auth.signIn(email, kPassword));
    EXPECT_EQ(byPassword.userId, confirmed.userId);
    EXPECT_NE(byPassword.accessToken, confirmed.accessToken);
    EXPECT_EQ(storedEntry(), serialised(byPassword));
    EXPECT_EQ(auth.generation(), 2u);

    await(auth.sendCode(email));
    const AccountSession byCode
        = await(auth.verify(email, standin.latestCode(email, QStringLiteral("email")), false));
    EXPECT_EQ(byCode.userId, confirmed.userId);
    EXPECT_EQ(auth.session(), byCode);
    EXPECT_EQ(storedEntry(), serialised(byCode));

    // Another run on the same storage finds the session without asking the service.
    standin.clearRequests();
    AccountAuth later(config(), std::make_shared<df::api::SecureSessionStore>(storage), clock);
    EXPECT_EQ(await(later.restore()), byCode);
    EXPECT_EQ(later.session(), byCode);
    EXPECT_TRUE(standin.requests().empty());

    // A password change goes out with the current token.
    await(auth.changePassword(QStringLiteral("a new secret 77")));
    EXPECT_EQ(await(auth.signIn(email, QStringLiteral("a new secret 77"))).userId,
              confirmed.userId);
}

TEST_F(AccountAuthTest, FailedRepliesCarryTheServiceWordingOrAFixedSentence)
{
    const AccountSession before = signUpAtOnce(QStringLiteral("ben@example.org"));
    struct Case
    {
        int status;
        Json body;
        const char *message;
    };
    const Case cases[] = {
        { 400,
          { { "code", 400 }, { "msg", "Invalid login credentials" } },
          "Invalid login credentials" },
        { 400,
          { { "error", "invalid_grant" }, { "error_description", "Email not confirmed" } },
          "Email not confirmed" },
        { 429,
          { { "message", "Too many requests. Slow down." } },
          "Too many requests. Slow down." },
        { 422,
          { { "message", "third" }, { "error_description", "second" }, { "msg", "first" } },
          "first" },
        { 400,
          { { "msg", 5 }, { "message", "a text wins over a number" } },
          "a text wins over a number" },
        { 503, Json::object(), "Sign-in failed. Please try again." },
        { 500, Json::array({ "msg" }), "Sign-in failed. Please try again." },
        { 502, "<html>Bad gateway</html>", "Sign-in failed. Please try again." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.dump());
        standin.addFault(
            { { "path", "/auth/v1/token" }, { "status", c.status }, { "body", c.body } });
        const auto failure = failureOf(auth.signIn(QStringLiteral("ben@example.org"), kPassword));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure->status(), c.status);
        EXPECT_EQ(failure->reason(), std::nullopt);
        EXPECT_EQ(failure->body(), std::nullopt);
    }
    // A failed sign-in leaves the session and the store as they were.
    EXPECT_EQ(auth.session(), before);
    EXPECT_EQ(storedEntry(), serialised(before));
    EXPECT_EQ(auth.generation(), 1u);
}

TEST_F(AccountAuthTest, TransportFailuresHaveFixedSentences)
{
    {
        SCOPED_TRACE("nothing listens");
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        AccountAuth nowhere(config().withBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                            std::make_shared<df::api::SecureSessionStore>(storage),
                            clock);
        const auto failure = failureOf(nowhere.sendCode(QStringLiteral("cy@example.org")));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), kUnreachable);
        EXPECT_EQ(failure->status(), std::nullopt);
    }
    {
        SCOPED_TRACE("the connection drops");
        // Every time: Qt sends a request again once when a kept-alive connection closes.
        standin.addFault({ { "path", "/auth/v1/otp" }, { "drop", true }, { "times", -1 } });
        const auto failure = failureOf(auth.sendCode(QStringLiteral("cy@example.org")));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), kUnreachable);
        EXPECT_EQ(failure->status(), std::nullopt);
    }
    {
        SCOPED_TRACE("the service stalls");
        standin.clearFaults();
        standin.clearRequests();
        standin.addFault({ { "path", "/auth/v1/otp" }, { "delayMs", 120000 } });
        auto stalled = start(auth.sendCode(QStringLiteral("cy@example.org")));
        ASSERT_TRUE(
            df::testing::waitUntil([&] { return requestsTo(QStringLiteral("/auth/v1/otp")) == 1; },
                                   df::testing::kPatienceMs));
        clock.advance(AccountAuth::kCallLimit - 1ms);
        EXPECT_FALSE(stalled->done);
        clock.advance(1ms);
        df::testing::finish(stalled);
        const auto failure = failureOf(stalled->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  QStringLiteral("The sign-in service took too long. Please try again."));
        EXPECT_EQ(failure->status(), std::nullopt);
    }
}

TEST_F(AccountAuthTest, RefreshesOnlyWithinNinetySecondsOfExpiry)
{
    const AccountSession first = signUpAtOnce(QStringLiteral("dee@example.org"));
    ASSERT_TRUE(first.expiresAt);
    const auto secondsLeft = [&] { return *auth.session()->expiresAt - auth.now(); };
    clock.advance(df::Millis(std::llround((secondsLeft() - 91.0) * 1000.0)));
    ASSERT_DOUBLE_EQ(secondsLeft(), 91.0);

    standin.clearRequests();
    EXPECT_EQ(await(auth.token()), first.accessToken);
    EXPECT_EQ(requestsTo(kToken), 0);

    clock.advance(1s);
    const QString refreshed = await(auth.token());
    EXPECT_NE(refreshed, first.accessToken);
    EXPECT_EQ(requestsTo(kToken, kRefreshQuery), 1);
    EXPECT_EQ(auth.session()->accessToken, refreshed);
    EXPECT_EQ(auth.session()->userId, first.userId);
    EXPECT_EQ(storedEntry(), serialised(*auth.session()));
    EXPECT_EQ(auth.generation(), 1u) << "a refresh is no new session";
}

TEST_F(AccountAuthTest, ConcurrentCallersShareOneRefresh)
{
    standin.settings({ { "tokenLifetimeSeconds", 60 } });
    const AccountSession first = signUpAtOnce(QStringLiteral("eve@example.org"));
    standin.clearRequests();

    std::vector<std::shared_ptr<df::testing::Started<QString>>> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(start(auth.token()));
    for (const auto &caller : callers) {
        df::testing::finish(caller);
        ASSERT_FALSE(caller->error);
    }
    EXPECT_EQ(requestsTo(kToken, kRefreshQuery), 1);
    const QString fresh = auth.session()->accessToken;
    EXPECT_NE(fresh, first.accessToken);
    for (const auto &caller : callers)
        EXPECT_EQ(*caller->value, fresh);
    EXPECT_EQ(storedEntry(), serialised(*auth.session()));
}

TEST_F(AccountAuthTest, SignOutDuringARefreshFailsEveryWaiter)
{
    standin.settings({ { "tokenLifetimeSeconds", 60 } });
    signUpAtOnce(QStringLiteral("fay@example.org"));
    standin.clearRequests();
    // Keeps the granted refresh's answer away until well after the sign-out has begun: the
    // sign-out starts as soon as the log shows the grant, long before this delay ends.
    standin.addFault(
        { { "path", "/auth/v1/token?grant_type=refresh_token" }, { "delayMs", 3000 } });

    std::vector<std::shared_ptr<df::testing::Started<QString>>> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(start(auth.token()));
    ASSERT_TRUE(df::testing::waitUntil([&] { return requestsTo(kToken, kRefreshQuery) == 1; },
                                       df::testing::kPatienceMs));
    await(auth.signOut());
    for (const auto &caller : callers) {
        df::testing::finish(caller);
        const auto failure = failureOf(caller->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), kSignedOut);
    }
    EXPECT_EQ(requestsTo(kToken, kRefreshQuery), 1);
    EXPECT_EQ(auth.session(), std::nullopt);
    EXPECT_EQ(storedEntry(), std::nullopt);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/v1/logout"), QStringLiteral("scope=local")), 1);
}

TEST_F(AccountAuthTest, ARefusedRefreshEndsTheSessionAPassingFailureDoesNot)
{
    standin.settings({ { "tokenLifetimeSeconds", 60 } });
    const AccountSession first = signUpAtOnce(QStringLiteral("gil@example.org"));
    struct Case
    {
        Json fault;
        bool refused;
        const char *message;
        std::optional<int> status;
    };
    const Case cases[] = {
        { { { "status", 400 },
            { "body",
              { { "error", "invalid_grant" },
                { "error_description", "Invalid Refresh Token: Already Used" } } } },
          true,
          "Invalid Refresh Token: Already Used",
          400 },
        { { { "status", 401 }, { "body", { { "msg", "Session expired" } } } },
          true,
          "Session expired",
          401 },
        { { { "status", 500 }, { "body", Json::object() } },
          false,
          "Sign-in failed. Please try again.",
          500 },
        { { { "drop", true }, { "times", -1 } },
          false,
          "Could not reach the sign-in service. Check your connection and try again.",
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault.dump());
        Json fault = c.fault;
        fault["path"] = "/auth/v1/token?grant_type=refresh_token";
        standin.addFault(fault);
        auto caller = start(auth.token());
        df::testing::finish(caller);
        const auto failure = failureOf(caller->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure->status(), c.status);
        EXPECT_EQ(failureOf<SessionRefused>(caller->error).has_value(), c.refused);
        // Either way the session stays until the caller decides; the store is untouched.
        EXPECT_EQ(auth.session(), first);
        EXPECT_EQ(storedEntry(), serialised(first));
        standin.clearFaults();
    }
    // After a passing failure the next call simply tries again.
    EXPECT_NE(await(auth.token()), first.accessToken);
}

TEST_F(AccountAuthTest, SignOutClearsHereFirstThenTellsTheService)
{
    {
        SCOPED_TRACE("signed in");
        signUpAtOnce(QStringLiteral("hal@example.org"));
        standin.clearRequests();
        await(auth.signOut());
        EXPECT_EQ(auth.session(), std::nullopt);
        EXPECT_EQ(storedEntry(), std::nullopt);
        EXPECT_EQ(auth.generation(), 2u);
        EXPECT_EQ(requestsTo(QStringLiteral("/auth/v1/logout"), QStringLiteral("scope=local")), 1);
        const auto failure = failureOf(auth.token());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QStringLiteral("Sign in to your account first."));
    }
    {
        SCOPED_TRACE("without a session");
        storage->entries().insert(QString::fromLatin1(df::api::SecureSessionStore::kKey),
                                  QStringLiteral("left over"));
        standin.clearRequests();
        await(auth.signOut());
        EXPECT_EQ(storedEntry(), std::nullopt);
        EXPECT_TRUE(standin.requests().empty());
    }
    {
        SCOPED_TRACE("the service fails the logout");
        signUpAtOnce(QStringLiteral("ida@example.org"));
        standin.addFault({ { "path", "/auth/v1/logout" }, { "status", 500 } });
        await(auth.signOut());
        EXPECT_EQ(auth.session(), std::nullopt);
        EXPECT_EQ(storedEntry(), std::nullopt);
    }
    {
        SCOPED_TRACE("the keychain is locked");
        const AccountSession session = signUpAtOnce(QStringLiteral("jo@example.org"));
        standin.clearRequests();
        storage->setLocked(true);
        const auto failure = failureOf(auth.signOut());
        ASSERT_TRUE(failure) << "the caller learns that the stored sign-in could not be removed";
        EXPECT_EQ(
            failure->message(),
            QStringLiteral("Could not use this computer's keychain. Unlock it and try again."));
        EXPECT_EQ(auth.session(), std::nullopt) << "signed out here all the same";
        EXPECT_EQ(requestsTo(QStringLiteral("/auth/v1/logout"), QStringLiteral("scope=local")), 1);
        const auto token = failureOf(auth.token());
        ASSERT_TRUE(token);
        EXPECT_EQ(token->message(), QStringLiteral("Sign in to your account first."));
        storage->setLocked(false);
        // What the keychain kept is a session the service has ended.
        AccountAuth later(config(), std::make_shared<df::api::SecureSessionStore>(storage), clock);
        EXPECT_EQ(await(later.restore()), session);
        clock.advance(2h);
        auto refresh = start(later.token());
        df::testing::finish(refresh);
        EXPECT_TRUE(failureOf<SessionRefused>(refresh->error));
    }
}

TEST(AccountAuthRedirects, TheBearerTokenFollowsRedirectsOnlyWithinTheOrigin)
{
    using df::testing::CannedServer;
    using df::testing::httpResponse;
    df::testing::FakeClock clock;
    auto storage = std::make_shared<df::testing::MemorySecureStorage>();
    const AccountSession session { QStringLiteral("secret-access"),
                                   QStringLiteral("secret-refresh"),
                                   double(clock.now().toSecsSinceEpoch() + 3600),
                                   QStringLiteral("U1"),
                                   std::nullopt };
    storage->entries().insert(QString::fromLatin1(df::api::SecureSessionStore::kKey),
                              serialised(session));
    const auto authAt = [&](const QString &base) {
        auto auth
            = std::make_unique<AccountAuth>(df::api::BackendConfig::build().withBaseUrl(base),
                                            std::make_shared<df::api::SecureSessionStore>(storage),
                                            clock);
        await(auth->restore());
        return auth;
    };

    CannedServer elsewhere({ httpResponse(200, "{}") });
    CannedServer away(
        { httpResponse(307, {}, "Location: " + elsewhere.base().toUtf8() + "/auth/v1/user\r\n") });
    const auto failure = failureOf(authAt(away.base())->changePassword(QStringLiteral("pw")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), kUnreachable);
    EXPECT_EQ(away.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token went to another origin";

    CannedServer moved({ httpResponse(307, {}, "Location: /auth/v1/moved\r\n"),
                         httpResponse(200, "{}", "Content-Type: application/json\r\n") });
    await(authAt(moved.base())->changePassword(QStringLiteral("pw")));
    ASSERT_EQ(moved.requests().size(), 2);
    EXPECT_TRUE(moved.requests()[1].startsWith("PUT /auth/v1/moved HTTP/1.1"));
    EXPECT_TRUE(moved.requests()[1].contains("Authorization: Bearer secret-access"));
}
