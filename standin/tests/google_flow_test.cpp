// Google sign-in through the stand-in: the consent page a browser sees, its redirects back to the
// loopback listener, and the PKCE code exchange.

#include "standin_client.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

const QString kRedirect = "http://127.0.0.1:47000/auth-callback";

QString googleBase64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString challengeOf(const QString &verifier)
{
    return googleBase64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString authorizePath(const QString &provider,
                      const QString &redirectTo,
                      const QString &challenge,
                      const QString &method = "s256")
{
    QUrlQuery query;
    query.addQueryItem("provider", provider);
    query.addQueryItem("redirect_to", QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)));
    query.addQueryItem("code_challenge", challenge);
    query.addQueryItem("code_challenge_method", method);
    return "/auth/v1/authorize?" + query.toString(QUrl::FullyEncoded);
}

class GoogleFlowTest : public ::testing::Test
{
protected:
    // Opens the consent page as a browser would (no apikey) and gives the flow its form carries.
    QString openConsentPage(const QString &challenge)
    {
        const Response page = client.get(authorizePath("google", kRedirect, challenge));
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
        EXPECT_TRUE(page.body.contains("Continue as"));
        const auto flow = QRegularExpression("name=\"flow\" value=\"([A-Za-z0-9_-]+)\"")
                              .match(QString::fromUtf8(page.body));
        EXPECT_TRUE(flow.hasMatch());
        return flow.captured(1);
    }
    Response submit(const QString &flow, const QString &email, const QString &action)
    {
        QUrlQuery form;
        form.addQueryItem("flow", flow);
        form.addQueryItem("email", QString::fromLatin1(QUrl::toPercentEncoding(email)));
        form.addQueryItem("action", action);
        return client.send("POST",
                           "/auth/v1/callback",
                           form.toString(QUrl::FullyEncoded).toUtf8(),
                           { { "Content-Type", "application/x-www-form-urlencoded" } });
    }
    // The query of a redirect back to the listener; fails the test for any other target.
    QUrlQuery redirectQuery(const Response &reply)
    {
        EXPECT_EQ(reply.status, 302) << reply.body.toStdString();
        const QUrl location(QString::fromUtf8(reply.header("Location")));
        EXPECT_EQ(location.adjusted(QUrl::RemoveQuery), QUrl(kRedirect));
        return QUrlQuery(location);
    }
    QString codeFor(const QString &challenge, const QString &email)
    {
        const QUrlQuery query
            = redirectQuery(submit(openConsentPage(challenge), email, "continue"));
        return query.queryItemValue("code", QUrl::FullyDecoded);
    }
    Response exchange(const QString &code, const QString &verifier)
    {
        return client.auth(
            "POST",
            "/auth/v1/token?grant_type=pkce",
            { { "auth_code", code.toStdString() }, { "code_verifier", verifier.toStdString() } });
    }

    StandinProcess standin;
    StandinClient client { standin };
    const QString verifier = QString(64, 'v');
};

TEST_F(GoogleFlowTest, CodeExchangesOnceForTheRightVerifier)
{
    const QString code = codeFor(challengeOf(verifier), "Gwen@Example.com");
    ASSERT_FALSE(code.isEmpty());

    const Response session = exchange(code, verifier);
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    EXPECT_FALSE(session.json.at("access_token").get<std::string>().empty());
    EXPECT_EQ(session.json.at("user").at("email"), "gwen@example.com");
    EXPECT_EQ(session.json.at("user").at("app_metadata").at("provider"), "google");

    const Response again = exchange(code, verifier);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.text("error_description"), "invalid flow state, no valid flow state found");

    // The same address signs in to the same account next time.
    const Response next = exchange(codeFor(challengeOf(verifier), "gwen@example.com"), verifier);
    EXPECT_EQ(next.json.at("user").at("id"), session.json.at("user").at("id"));
}

TEST_F(GoogleFlowTest, WrongVerifierIsRefusedAndUsesTheCodeUp)
{
    const QString code = codeFor(challengeOf(verifier), "hank@example.com");
    const Response wrong = exchange(code, QString(64, 'w'));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.text("error"), "invalid_grant");
    EXPECT_EQ(wrong.text("error_description"),
              "code challenge does not match previously saved code verifier");
    EXPECT_EQ(exchange(code, verifier).status, 400);
}

TEST_F(GoogleFlowTest, CancellingRedirectsWithAccessDenied)
{
    const QString flow = openConsentPage(challengeOf(verifier));
    const QUrlQuery query = redirectQuery(submit(flow, "", "cancel"));
    EXPECT_EQ(query.queryItemValue("error"), "access_denied");
    EXPECT_TRUE(query.queryItemValue("error_description", QUrl::FullyDecoded).contains("cancel"));
    EXPECT_FALSE(query.hasQueryItem("code"));

    const Response reused = submit(flow, "ida@example.com", "continue");
    EXPECT_EQ(reused.status, 400) << "a flow ends with its first answer";
    EXPECT_TRUE(reused.header("Location").isEmpty());
}

TEST_F(GoogleFlowTest, PageShowsTypedTextEscaped)
{
    const QString flow = openConsentPage(challengeOf(verifier));
    const Response page = submit(flow, "<script>alert(1)</script>", "continue");
    EXPECT_EQ(page.status, 400);
    EXPECT_TRUE(page.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(page.body.contains("<script>"));
    EXPECT_FALSE(redirectQuery(submit(flow, "ida@example.com", "continue")).isEmpty())
        << "the flow survives a mistyped address";
}

TEST_F(GoogleFlowTest, AuthorizeRefusesForeignRedirectsAndOtherProviders)
{
    const QString challenge = challengeOf(verifier);
    const struct
    {
        QString path;
        std::string message;
    } cases[] = {
        { authorizePath("github", kRedirect, challenge),
          "Unsupported provider: provider is not enabled" },
        { authorizePath("google", "https://127.0.0.1:47000/cb", challenge), "" },
        { authorizePath("google", "http://evil.example/cb", challenge), "" },
        { authorizePath("google", "http://127.0.0.1.evil.example/cb", challenge), "" },
        { authorizePath("google", "http://evil.example@127.0.0.1:47000/cb", challenge), "" },
        { authorizePath("google", "http://127.0.0.1:47000\\@evil.example/cb", challenge), "" },
        { authorizePath("google", "//127.0.0.1:47000/cb", challenge), "" },
        { authorizePath("google", "javascript:alert(1)", challenge), "" },
        { authorizePath("google", "", challenge), "" },
        { authorizePath("google", kRedirect, challenge, "plain"),
          "code_challenge_method must be s256" },
        { authorizePath("google", kRedirect, ""),
          "code_challenge must be 43 characters of base64url" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Response reply = client.get(c.path);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.text("msg"),
                  c.message.empty()
                      ? "redirect_to must be an http address on 127.0.0.1 or localhost"
                      : c.message);
    }
    EXPECT_EQ(client.get(authorizePath("google", "http://localhost:47000/cb", challenge)).status,
              200);
}

} // namespace
} // namespace df::testing
