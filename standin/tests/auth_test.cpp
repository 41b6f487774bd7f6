// The auth service as the client meets it: accounts, codes, tokens, and the refusals it words.

#include "standin_client.h"

#include <QDateTime>
#include <QRegularExpression>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

Json credentials(const std::string &email, const std::string &password)
{
    return { { "email", email }, { "password", password } };
}

// Both at() and get() throw when the key is absent or holds something other than a string, so a
// reply of the wrong shape ends the test there instead of carrying an empty token into later
// calls.
QString field(const Json &object, const char *key)
{
    return QString::fromStdString(object.at(key).get<std::string>());
}

// The helpers return the whole Response without judging it, so the same call serves a test that
// expects success and one that expects a refusal.
class AuthTest : public ::testing::Test
{
protected:
    // Unlike client.signIn, which hands back the session itself, this keeps the status and error
    // body, which the refusal tests compare.
    Response passwordGrant(const std::string &email, const std::string &password)
    {
        return client.auth(
            "POST", "/auth/v1/token?grant_type=password", credentials(email, password));
    }
    // Reads only refresh_token from its argument, so a session with an expired access token will
    // do, and so will a bare object such as { "refresh_token": "made-up" }.
    Response refreshGrant(const Json &session)
    {
        return client.auth("POST",
                           "/auth/v1/token?grant_type=refresh_token",
                           { { "refresh_token", session.at("refresh_token") } });
    }
    // The code travels as text, which keeps leading zeros: 004217 must not become 4217. The type
    // has to match the kind of mail the code came from, "signup" or "email".
    Response verify(const std::string &email, const QString &code, const std::string &type)
    {
        return client.auth(
            "POST",
            "/auth/v1/verify",
            { { "email", email }, { "token", code.toStdString() }, { "type", type } });
    }
    // The session's access token goes along as the bearer. Several tests use this call simply to
    // find out whether an access token is still accepted, and a success really changes the
    // password, so later grants must use the new one.
    Response changePassword(const Json &session, const std::string &password)
    {
        return client.auth(
            "PUT", "/auth/v1/user", { { "password", password } }, field(session, "access_token"));
    }

    // Must stay declared before client: members are built in declaration order and destroyed in
    // reverse, and client is constructed from this object.
    StandinProcess standin;
    StandinClient client { standin };
};

// A code that is certainly not `code`.
QString otherCode(const QString &code)
{
    // Adding one always changes the value, and the remainder keeps it within six digits: 004217
    // gives 004218, and 999999 wraps to 0, padded to 000000. Without the padding a refusal could
    // be due to the length and not to the wrong value.
    return QString::number((code.toInt() + 1) % 1000000).rightJustified(6, u'0');
}

TEST_F(AuthTest, EveryAuthCallNeedsTheApiKey)
{
    // Each route gets the body "{}", which lacks the fields these calls need, and no bearer. A 401
    // about the key therefore also shows that the key is checked before the body or the session.
    const struct
    {
        QByteArray method;
        QString path;
    } routes[] = { { "POST", "/auth/v1/signup" }, { "POST", "/auth/v1/token?grant_type=password" },
                   { "POST", "/auth/v1/otp" },    { "POST", "/auth/v1/verify" },
                   { "PUT", "/auth/v1/user" },    { "POST", "/auth/v1/logout?scope=local" } };
    const Headers json { { "Content-Type", "application/json" } };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.path.toStdString());
        // Uses send with its own headers, because auth supplies the key and could not show what
        // happens without it.
        const Response missing = client.send(route.method, route.path, "{}", json);
        EXPECT_EQ(missing.status, 401);
        EXPECT_EQ(missing.json, Json({ { "message", "No API key found in request" } }));
        // A wrong key has its own wording, so a caller can tell it from a forgotten one. Both
        // refusals use "message", where the auth service's own errors use "msg" or
        // "error_description".
        const Response wrong = client.send(
            route.method, route.path, "{}", json + Headers { { "apikey", "not-the-key" } });
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.json, Json({ { "message", "Invalid API key" } }));
    }
}

TEST_F(AuthTest, SignUpAtOnceGivesASession)
{
    // Confirmation is on by default, so it has to be switched off before the sign-up; otherwise
    // the reply would be a user without tokens.
    standin.settings({ { "confirmSignups", false } });
    // Read before the request, so the expiry can only be at or slightly after now + 3600. With now
    // at 1000, the check below accepts 4595 to 4605, which leaves five seconds for a slow run.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Response reply
        = client.auth("POST", "/auth/v1/signup", credentials("Ann@Example.com", "secret1"));

    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const Json &session = reply.json;
    EXPECT_FALSE(field(session, "access_token").isEmpty());
    EXPECT_FALSE(field(session, "refresh_token").isEmpty());
    EXPECT_NE(session.at("access_token"), session.at("refresh_token"));
    EXPECT_EQ(session.at("token_type"), "bearer");
    EXPECT_EQ(session.at("expires_in"), 3600);
    // Asserted first because get<double>() throws on a string, which would hide the real complaint
    // about the type.
    ASSERT_TRUE(session.at("expires_at").is_number());
    EXPECT_NEAR(session.at("expires_at").get<double>(), double(now + 3600), 5.0);
    // Accepts only upper-case version 4 UUIDs: the third group starts with 4 and the fourth with
    // 8, 9, A or B. An id in lower case fails.
    const QRegularExpression upperUuid(
        "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    EXPECT_TRUE(upperUuid.match(field(session.at("user"), "id")).hasMatch());
    EXPECT_EQ(session.at("user").at("email"), "ann@example.com");
    EXPECT_TRUE(standin.mail().empty());

    // Differs from the first sign-up in letter case and password. The refusal shows that
    // duplicates are found by the lower-cased address and that a second sign-up does not replace
    // the password.
    const Response again
        = client.auth("POST", "/auth/v1/signup", credentials("ann@example.com", "other-secret"));
    EXPECT_EQ(again.status, 422);
    EXPECT_EQ(again.text("msg"), "User already registered");
}

TEST_F(AuthTest, SignUpWithCodeIsConfirmedByTheMailedCode)
{
    const Response reply
        = client.auth("POST", "/auth/v1/signup", credentials("bo@example.com", "secret1"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // With confirmation pending, the reply is the user object itself and not a session, so the id
    // is read from the top level here and from "user" after verification.
    EXPECT_FALSE(reply.json.contains("access_token"));
    EXPECT_EQ(reply.json.at("email"), "bo@example.com");
    const QString userId = field(reply.json, "id");

    // The password is right, so the refusal can only come from the missing confirmation. It is
    // worded differently from wrong credentials.
    const Response early = passwordGrant("bo@example.com", "secret1");
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(early.text("error_description"), "Email not confirmed");

    const QString code = standin.latestCode("bo@example.com", "signup");
    ASSERT_TRUE(QRegularExpression("^\\d{6}$").match(code).hasMatch()) << code.toStdString();
    // Two near misses: the right code under the wrong kind, then a wrong code under the right
    // kind. Both get the same text, and neither may use up the real code, which has to work right
    // after the loop.
    for (const auto &[token, type] :
         { std::pair { code, "email" }, std::pair { otherCode(code), "signup" } }) {
        const Response refused = verify("bo@example.com", token, type);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.text("msg"), "Token has expired or is invalid");
    }

    const Response verified = verify("bo@example.com", code, "signup");
    ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
    EXPECT_EQ(field(verified.json.at("user"), "id"), userId);
    EXPECT_FALSE(field(verified.json, "access_token").isEmpty());
    // The same call succeeded just above, so only its having been spent can explain the refusal.
    EXPECT_EQ(verify("bo@example.com", code, "signup").status, 403) << "codes are one-use";
    EXPECT_EQ(passwordGrant("bo@example.com", "secret1").status, 200);
}

TEST_F(AuthTest, SignUpRefusesMalformedAddressesAndWeakPasswords)
{
    // The password cases sit just outside the accepted range of 6 to 72 characters: 5 is too short
    // and 73 too long. An empty password gets its own message and not the one about length. Each
    // case has a single fault, so the expected message does not depend on which check runs first.
    const struct
    {
        std::string email;
        std::string password;
        std::string message;
    } cases[] = {
        { "not-an-address", "secret1", "Unable to validate email address: invalid format" },
        { "a b@example.com", "secret1", "Unable to validate email address: invalid format" },
        { "cy@example.com", "", "Password is required" },
        { "cy@example.com", "12345", "Password should be at least 6 characters." },
        { "cy@example.com", std::string(73, 'x'), "Password cannot be longer than 72 characters" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email + " / " + c.password);
        const Response reply
            = client.auth("POST", "/auth/v1/signup", credentials(c.email, c.password));
        EXPECT_EQ(reply.status, 422);
        EXPECT_EQ(reply.text("msg"), c.message);
    }
    // Has to come before the last sign-up, which is accepted and mails a code.
    EXPECT_TRUE(standin.mail().empty());
    // Six characters is the shortest password taken. The address is the one refused three times
    // above, so success also shows that a refused sign-up leaves no account behind.
    EXPECT_EQ(
        client.auth("POST", "/auth/v1/signup", credentials("cy@example.com", "secret")).status,
        200);
}

TEST_F(AuthTest, SignInCodesGoOnlyToExistingAccounts)
{
    // Leaves no mail behind, which the empty mailbox check below and the count of two further down
    // depend on.
    client.signedUp("di@example.com", "secret1");
    // With create_user false, an unknown address is refused and nothing is mailed, so no account
    // comes into being through a sign-in code.
    const Json unknownBody = { { "email", "nobody@example.com" }, { "create_user", false } };
    const Response unknown = client.auth("POST", "/auth/v1/otp", unknownBody);
    EXPECT_EQ(unknown.status, 422);
    EXPECT_EQ(unknown.text("msg"), "Signups not allowed for otp");
    EXPECT_TRUE(standin.mail().empty());

    const Json body = { { "email", "di@example.com" }, { "create_user", false } };
    ASSERT_EQ(client.auth("POST", "/auth/v1/otp", body).status, 200);
    const QString first = standin.latestCode("di@example.com", "email");
    ASSERT_EQ(client.auth("POST", "/auth/v1/otp", body).status, 200);
    const QString second = standin.latestCode("di@example.com", "email");
    ASSERT_EQ(standin.mail().size(), 2u);
    // Two codes drawn separately can happen to be equal. The first would then be valid, and trying
    // it would spend the second, so the check is skipped in that case.
    if (first != second) {
        EXPECT_EQ(verify("di@example.com", first, "email").status, 403)
            << "a newer code replaces it";
    }
    // Tried before the proper kind because a success spends the code. The sign-in below then also
    // shows that an attempt under the wrong kind leaves the code usable.
    EXPECT_EQ(verify("di@example.com", second, "signup").status, 403)
        << "codes are bound to their kind";

    const Response session = verify("di@example.com", second, "email");
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    EXPECT_EQ(session.json.at("user").at("email"), "di@example.com");
}

TEST_F(AuthTest, CodeSignInToAnUnconfirmedSignUpDropsItsPassword)
{
    // Someone else signed up with the address and never confirmed it.
    ASSERT_EQ(
        client.auth("POST", "/auth/v1/signup", credentials("eve@example.com", "chosen-by-other"))
            .status,
        200);
    ASSERT_EQ(client
                  .auth("POST",
                        "/auth/v1/otp",
                        { { "email", "eve@example.com" }, { "create_user", false } })
                  .status,
              200);
    // Two mails wait for this address, one from the sign-up and one from the sign-in request.
    // Asking for the "email" kind picks the second.
    const Response session
        = verify("eve@example.com", standin.latestCode("eve@example.com", "email"), "email");
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    // The code proves who reads the mailbox, while the password came from someone who never proved
    // it. It must stop working once the address is confirmed this way, or that person would share
    // the account.
    EXPECT_EQ(passwordGrant("eve@example.com", "chosen-by-other").status, 400);
    // The session from the code is enough to set a new password; the dropped one is not asked for.
    EXPECT_EQ(changePassword(session.json, "owner-secret").status, 200);
    EXPECT_EQ(passwordGrant("eve@example.com", "owner-secret").status, 200);
}

TEST_F(AuthTest, ExpiredCodesAreRefused)
{
    client.signedUp("ed@example.com", "secret1");
    // A lifetime of zero makes the code stale by the time it is presented, so the test needs no
    // waiting and no clock step. The wording matches that of a wrong code, so the reply does not
    // tell which of the two it was.
    standin.settings({ { "codeLifetimeSeconds", 0 } });
    ASSERT_EQ(client
                  .auth("POST",
                        "/auth/v1/otp",
                        { { "email", "ed@example.com" }, { "create_user", false } })
                  .status,
              200);
    const Response expired
        = verify("ed@example.com", standin.latestCode("ed@example.com"), "email");
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.text("msg"), "Token has expired or is invalid");
}

TEST_F(AuthTest, PasswordGrantRefusesWrongCredentials)
{
    client.signedUp("flo@example.com", "secret1");
    // Compared as a whole body for three cases, so a wrong password, an unknown address and an
    // empty password cannot be told apart from the reply.
    const Json invalid
        = { { "error", "invalid_grant" }, { "error_description", "Invalid login credentials" } };
    for (const auto &[email, password] : { std::pair { "flo@example.com", "secret2" },
                                           std::pair { "nobody@example.com", "secret1" },
                                           std::pair { "flo@example.com", "" } }) {
        SCOPED_TRACE(std::string(email) + " / " + password);
        const Response reply = passwordGrant(email, password);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json, invalid);
    }
    // The address is matched without regard to case at sign-in too, and the reply carries the
    // stored lower-case form.
    const Response ok = passwordGrant("FLO@example.com", "secret1");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.json.at("user").at("email"), "flo@example.com");
}

TEST_F(AuthTest, RefreshRotatesTheRefreshToken)
{
    const Json first = client.signedUp("gus@example.com", "secret1");
    const Response second = refreshGrant(first);
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    EXPECT_NE(second.json.at("refresh_token"), first.at("refresh_token"));
    EXPECT_NE(second.json.at("access_token"), first.at("access_token"));
    EXPECT_EQ(second.json.at("user").at("id"), first.at("user").at("id"));
    EXPECT_EQ(changePassword(second.json, "secret2").status, 200) << "the new access token works";

    const Json notFound
        = { { "error", "invalid_grant" },
            { "error_description", "Invalid Refresh Token: Refresh Token Not Found" } };
    // Ten seconds is the first moment at which a rotated token is refused. Without this step the
    // old token would still be answered, as the test of the ten-second window shows.
    standin.advanceClock(10);
    const Response reused = refreshGrant(first);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json, notFound);
    // A token that never existed gets the same body as one that was rotated away.
    const Response unknown = refreshGrant({ { "refresh_token", "made-up" } });
    EXPECT_EQ(unknown.json, notFound);
    // Presenting the old token late costs only that attempt: the session goes on with its current
    // refresh token, even after the password change above.
    EXPECT_EQ(refreshGrant(second.json).status, 200);
}

TEST_F(AuthTest, OptionalFieldsOfOtherClientsAreTakenAndNotedAsIgnored)
{
    // The service does not act on this token but still checks its type: a number in its place is
    // refused with 400, as a case in the body test shows.
    const Json security = { { "captcha_token", "10000000-aaaa-bbbb-cccc-000000000001" } };
    // Null counts as absent for the two challenge fields, while a number there is refused. A field
    // the service has no name for, later_addition, does not stop the sign-up.
    const Json signUp = { { "email", "lu@example.com" },      { "password", "secret1" },
                          { "data", { { "locale", "de" } } }, { "gotrue_meta_security", security },
                          { "code_challenge", nullptr },      { "code_challenge_method", nullptr },
                          { "later_addition", { 1, 2 } } };
    const Response signedUp = client.auth("POST", "/auth/v1/signup", signUp);
    ASSERT_EQ(signedUp.status, 200) << signedUp.body.toStdString();
    EXPECT_EQ(signedUp.json.at("email"), "lu@example.com");

    const Response verified
        = verify("lu@example.com", standin.latestCode("lu@example.com", "signup"), "signup");
    ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
    Json grant = credentials("lu@example.com", "secret1");
    grant["gotrue_meta_security"] = security;
    EXPECT_EQ(client.auth("POST", "/auth/v1/token?grant_type=password", grant).status, 200);
    const Json otp = { { "email", "lu@example.com" }, { "create_user", false },
                       { "channel", "email" },        { "options", Json::object() },
                       { "code_challenge", "x" },     { "code_challenge_method", "s256" } };
    EXPECT_EQ(client.auth("POST", "/auth/v1/otp", otp).status, 200);
    const Json withoutCreateUser = { { "email", "lu@example.com" } };
    EXPECT_EQ(client.auth("POST", "/auth/v1/otp", withoutCreateUser).status, 200)
        << "create_user is optional for an existing account";

    std::vector<QStringList> ignored;
    // The log holds the five auth calls in the order they were made: sign-up, verify, password
    // grant and two code requests. Reading the mailbox adds no entry.
    for (const StandinRequest &request : standin.requests())
        ignored.push_back(request.ignored);
    // The comparison is sensitive to order. In the sign-up entry later_addition comes first
    // although it is written last above, and in the code request the challenge fields come before
    // channel and options. Null fields are listed as well.
    const std::vector<QStringList> expected {
        { "later_addition",
          "data",
          "gotrue_meta_security",
          "code_challenge",
          "code_challenge_method" },
        {},
        { "gotrue_meta_security" },
        { "code_challenge", "code_challenge_method", "channel", "options" },
        {},
    };
    EXPECT_EQ(ignored, expected);
}

TEST_F(AuthTest, ARefreshTokenJustRotatedGivesTheSameSessionForTenSeconds)
{
    const Json first = client.signedUp("max@example.com", "secret1");
    const Response second = refreshGrant(first);
    ASSERT_EQ(second.status, 200) << second.body.toStdString();
    standin.advanceClock(9);
    const Response again = refreshGrant(first);
    ASSERT_EQ(again.status, 200) << "a client whose first answer was lost stays signed in";
    // The reply repeats the earlier session and does not rotate again. The expiry has to match
    // too: although the clock has moved nine seconds, it is not counted afresh.
    for (const char *key : { "access_token", "refresh_token", "expires_at" })
        EXPECT_EQ(again.json.at(key), second.json.at(key)) << key;
    EXPECT_EQ(changePassword(again.json, "secret2").status, 200);

    // Clock steps add up, so 9 + 1 makes exactly 10, and the window no longer covers that second.
    standin.advanceClock(1);
    EXPECT_EQ(refreshGrant(first).status, 400) << "past the window";
    // The successor has not been presented before this line. Neither the repeated answer nor the
    // late refusal may have spent it.
    EXPECT_EQ(refreshGrant(second.json).status, 200);
}

TEST_F(AuthTest, AReusedRefreshTokenIsRefusedOnceItsSuccessorIsUsedOrSignedOut)
{
    const Json first = client.signedUp("ned@example.com", "secret1");
    const Response second = refreshGrant(first);
    ASSERT_EQ(second.status, 200);
    // Using the successor proves that its owner received it, so the old token needs no further
    // grace. The clock has not been moved, so the refusal below does not come from the ten-second
    // limit.
    ASSERT_EQ(refreshGrant(second.json).status, 200);
    EXPECT_EQ(refreshGrant(first).status, 400) << "its successor has been used";

    // A new session of the same account, needed because the first token's grace has already ended
    // through use and could not show the effect of signing out.
    const Json other = client.signIn("ned@example.com", "secret1");
    const Response next = refreshGrant(other);
    ASSERT_EQ(next.status, 200);
    // Signs out with the successor's access token. The rotated token belongs to the same session
    // and must fall with it, even within its ten seconds.
    ASSERT_EQ(client
                  .auth("POST",
                        "/auth/v1/logout?scope=local",
                        Json::object(),
                        field(next.json, "access_token"))
                  .status,
              204);
    const Response reused = refreshGrant(other);
    EXPECT_EQ(reused.status, 400) << "signed out at once";
    EXPECT_EQ(reused.text("error_description"), "Invalid Refresh Token: Refresh Token Not Found");
}

TEST_F(AuthTest, AccessTokensStopAtTheirExpiry)
{
    client.signedUp("hal@example.com", "secret1");
    // Set after the account exists, so that only the session from the next sign-in is stale from
    // the start.
    standin.settings({ { "tokenLifetimeSeconds", 0 } });
    const Json stale = client.signIn("hal@example.com", "secret1");
    EXPECT_EQ(stale.at("expires_in"), 0);
    const Response refused = changePassword(stale, "secret2");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.text("msg"), "Invalid or expired access token");

    // Must be restored before the refresh; otherwise the new access token would be stale as well
    // and the last check would fail.
    standin.settings({ { "tokenLifetimeSeconds", 3600 } });
    const Response fresh = refreshGrant(stale);
    ASSERT_EQ(fresh.status, 200) << "an expired access token leaves its refresh token usable";
    EXPECT_EQ(changePassword(fresh.json, "secret2").status, 200);
}

TEST_F(AuthTest, ChangingThePasswordNeedsABearerAndAStrongNewPassword)
{
    const Json session = client.signedUp("ivy@example.com", "secret1");
    // Without the fourth argument auth sends the key but no bearer, so this reaches the check for
    // a session and fails there.
    const Response noBearer = client.auth("PUT", "/auth/v1/user", { { "password", "secret2" } });
    EXPECT_EQ(noBearer.status, 401);
    EXPECT_EQ(noBearer.text("msg"), "This endpoint requires a Bearer token");
    EXPECT_EQ(changePassword(session, "123").status, 422);
    // Refused as equal to the current password, which also shows that the "123" refused just
    // before did not replace it.
    const Response same = changePassword(session, "secret1");
    EXPECT_EQ(same.status, 422);
    EXPECT_EQ(same.text("msg"), "New password should be different from the old password.");

    const Response changed = changePassword(session, "secret2");
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json.at("email"), "ivy@example.com");
    EXPECT_EQ(passwordGrant("ivy@example.com", "secret1").status, 400);
    EXPECT_EQ(passwordGrant("ivy@example.com", "secret2").status, 200);
}

TEST_F(AuthTest, LogoutEndsOnlyThatSession)
{
    const Json ended = client.signedUp("jo@example.com", "secret1");
    const Json other = client.signIn("jo@example.com", "secret1");
    // The key alone does not say which session to end, so a sign-out without a bearer is refused
    // and both sessions stay open.
    EXPECT_EQ(client.auth("POST", "/auth/v1/logout?scope=local", Json::object()).status, 401);

    const Response logout = client.auth(
        "POST", "/auth/v1/logout?scope=local", Json::object(), field(ended, "access_token"));
    EXPECT_EQ(logout.status, 204);
    EXPECT_TRUE(logout.body.isEmpty());
    // The session ends as a whole: its refresh token is refused, and so is its access token,
    // although the latter has not reached its expiry.
    EXPECT_EQ(refreshGrant(ended).status, 400);
    EXPECT_EQ(changePassword(ended, "secret2").status, 401);
    EXPECT_EQ(refreshGrant(other).status, 200);
}

TEST_F(AuthTest, BodiesAreRefusedForMissingFieldsAndWrongTypes)
{
    // kit exists, so the password grants below would succeed but for the fault in their body. The
    // sign-up cases use kat, who must not come into being.
    const Json session = client.signedUp("kit@example.com", "secret1");
    const QString bearer = field(session, "access_token");
    const QByteArray json = "application/json";
    // Strictness differs by route: the user update and the sign-out refuse a field they do not
    // expect, while a sign-up or grant takes unknown fields and notes them as ignored. The last
    // body holds 70 * 1024 = 71680 letters and is refused for its size with 413, although it also
    // lacks a password.
    const struct
    {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType;
        int status;
        std::string message;
    } cases[] = {
        { "POST",
          "/auth/v1/signup",
          "{\"email\":",
          json,
          400,
          "Could not parse request body as JSON" },
        { "POST", "/auth/v1/signup", "[]", json, 400, "Request body must be a JSON object" },
        { "POST", "/auth/v1/signup", "", json, 400, "Could not parse request body as JSON" },
        { "POST",
          "/auth/v1/signup",
          R"({"email":"kat@example.com"})",
          json,
          400,
          "Missing field: password" },
        { "POST",
          "/auth/v1/signup",
          R"({"email":5,"password":"secret1"})",
          json,
          400,
          "Field email must be a string" },
        { "POST",
          "/auth/v1/signup",
          R"({"email":"kat@example.com","password":"secret1","data":"x"})",
          json,
          400,
          "Field data must be an object" },
        { "POST",
          "/auth/v1/signup",
          R"({"email":"kat@example.com","password":"secret1","code_challenge":5})",
          json,
          400,
          "Field code_challenge must be a string" },
        { "POST",
          "/auth/v1/token?grant_type=password",
          R"({"email":"kit@example.com","password":"secret1","gotrue_meta_security":{"captcha_token":5}})",
          json,
          400,
          "Field gotrue_meta_security.captcha_token must be a string" },
        { "POST",
          "/auth/v1/signup",
          R"({"email":"kat@example.com","password":"secret1"})",
          "text/plain",
          400,
          "Content-Type must be application/json" },
        { "POST",
          "/auth/v1/token?grant_type=password",
          R"({"email":1,"password":"secret1"})",
          json,
          400,
          "Field email must be a string" },
        { "POST",
          "/auth/v1/token?grant_type=refresh_token",
          R"({"refresh_token":null})",
          json,
          400,
          "Field refresh_token must be a string" },
        { "POST", "/auth/v1/otp", R"({"create_user":false})", json, 400, "Missing field: email" },
        { "POST",
          "/auth/v1/otp",
          R"({"email":"kit@example.com","create_user":"false"})",
          json,
          400,
          "Field create_user must be a boolean" },
        { "POST",
          "/auth/v1/verify",
          R"({"email":"kit@example.com","token":"123456","type":"magiclink"})",
          json,
          400,
          "Field type must be \"signup\" or \"email\"" },
        { "PUT",
          "/auth/v1/user",
          R"({"password":"secret2","email":"x@example.com"})",
          json,
          400,
          "Unexpected field: email" },
        { "POST",
          "/auth/v1/logout?scope=local",
          R"({"scope":"local"})",
          json,
          400,
          "Unexpected field: scope" },
        { "POST",
          "/auth/v1/signup",
          "{\"email\":\"" + QByteArray(70 * 1024, 'a') + "\"}",
          json,
          413,
          "Request body is too large" },
    };
    for (const auto &c : cases) {
        // Only the first 60 bytes go into the trace, or the oversized body would flood the output.
        SCOPED_TRACE(c.path.toStdString() + " " + c.body.left(60).toStdString());
        // The key and a valid bearer go with each case, including routes that need no bearer, so
        // what is refused is the body or its content type and not the caller.
        Headers headers { { "apikey", StandinProcess::publishableKey().toUtf8() },
                          { "Content-Type", c.contentType },
                          { "Authorization", "Bearer " + bearer.toUtf8() } };
        const Response reply = client.send(c.method, c.path, c.body, headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Json({ { "msg", c.message } }));
    }
    EXPECT_EQ(passwordGrant("kit@example.com", "secret1").status, 200) << "nothing changed";
    EXPECT_EQ(passwordGrant("kat@example.com", "secret1").status, 400);
}

} // namespace
} // namespace df::testing
