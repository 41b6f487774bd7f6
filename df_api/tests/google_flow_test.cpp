#include "failure.h"
#include "raw_http.h"
#include "standin_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <df_api/google_sign_in.h>
#include <df_api/loopback_browser.h>
#include <df_core/async.h>
#include <df_core/random_source.h>
#include <qcoro/qcoronetworkreply.h>

using df::api::AccountSession;
using df::api::AuthBrowser;
using df::api::GoogleSignIn;
using df::api::LoopbackBrowser;
using df::testing::failureOf;
using df::testing::StandinAuth;
using df::testing::start;

namespace {

// Stands in for the user's browser: loads the authorize page, asks the loopback listener for its
// page icon on the way, submits the consent form with `action` and follows the redirect back.
class ScriptedBrowser
{
public:
    QString action = QStringLiteral("continue");
    quint16 listenerPort = 0;
    int iconStatus = 0;
    bool done = false;

    // Starts the requests and returns before they finish, because the sign-in has to get control
    // back to answer them. True tells the caller that a browser was opened. The detached run uses
    // this object's members, so the object must live until `done` is set.
    bool open(const QUrl &authorize)
    {
        const QUrl redirect(
            QUrlQuery(authorize).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
        listenerPort = quint16(redirect.port());
        df::detach(run(authorize), QStringLiteral("The scripted browser"));
        return true;
    }

private:
    // Takes the address by value, since the coroutine goes on after open has returned and a
    // reference to the caller's URL could dangle.
    QCoro::Task<> run(QUrl authorize)
    {
        std::unique_ptr<QNetworkReply> page(_net.get(QNetworkRequest(authorize)));
        co_await page.get();
        const QString html = QString::fromUtf8(page->readAll());
        // The flow value from the authorize page goes back with the form, which ties the consent
        // to this attempt. It is empty when the page holds no such field.
        const QString flow = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                                 .match(html)
                                 .captured(1);

        // This goes out before the form is submitted, while the listener still waits for its
        // result. If the listener took it for the callback, the sign-in would end here without a
        // code.
        std::unique_ptr<QNetworkReply> icon(_net.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(listenerPort)))));
        co_await icon.get();
        iconStatus = icon->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

        QUrlQuery form;
        form.addQueryItem(QStringLiteral("flow"), flow);
        form.addQueryItem(QStringLiteral("email"), QStringLiteral("google.tester@example.com"));
        form.addQueryItem(QStringLiteral("action"), action);
        // Resolving an absolute path keeps the scheme, host and port but drops the authorize
        // query, so the form goes to the same backend.
        QNetworkRequest submit(authorize.resolved(QUrl(QStringLiteral("/auth/v1/callback"))));
        submit.setHeader(QNetworkRequest::ContentTypeHeader,
                         QStringLiteral("application/x-www-form-urlencoded"));
        // The reply ends only after the redirect was followed, so waiting for it covers the
        // loopback listener's answer too.
        std::unique_ptr<QNetworkReply> back(
            _net.post(submit, form.toString(QUrl::FullyEncoded).toUtf8()));
        co_await back.get();
        // Set last, after the final use of the network manager, so a test that has seen it may let
        // this object go.
        done = true;
    }

    QNetworkAccessManager _net;
};

// Sends the browser to the authorize page with another challenge than the one the verifier
// belongs to.
class ChallengeSwapper final : public AuthBrowser
{
public:
    explicit ChallengeSwapper(std::shared_ptr<AuthBrowser> inner)
        : _inner(std::move(inner))
    { }
    QCoro::Task<QUrl> prepare() override { return _inner->prepare(); }
    // The old value is removed first because addQueryItem appends and would leave two challenges
    // in the address. GoogleSignIn keeps its own verifier and knows nothing of the change, so the
    // mismatch comes out only when the code is exchanged.
    QCoro::Task<QUrl> authenticate(QUrl authorize) override
    {
        QUrlQuery query(authorize);
        query.removeQueryItem(QStringLiteral("code_challenge"));
        query.addQueryItem(QStringLiteral("code_challenge"),
                           GoogleSignIn::challenge(QStringLiteral("some-other-verifier")));
        authorize.setQuery(query);
        return _inner->authenticate(authorize);
    }

private:
    std::shared_ptr<AuthBrowser> _inner;
};

} // namespace

class GoogleFlowTest : public StandinAuth
{
protected:
    std::shared_ptr<LoopbackBrowser> loopback(std::function<bool(const QUrl &)> open)
    {
        return std::make_shared<LoopbackBrowser>(std::move(open), clock);
    }

    // Starts an attempt and returns while it is still running. The GoogleSignIn is kept in a
    // member because the task goes on using it. A second call replaces that object, so the attempt
    // before it must have finished by then.
    std::shared_ptr<df::testing::Started<std::optional<AccountSession>>>
    signIn(std::shared_ptr<AuthBrowser> browser)
    {
        _google = std::make_unique<GoogleSignIn>(
            config(), auth, std::move(browser), df::RandomSource::system());
        return start(_google->signIn());
    }

    int pkceGrants(int status)
    {
        int count = 0;
        for (const auto &r : standin.requests())
            count += r.query == QStringLiteral("grant_type=pkce") && r.status == status;
        return count;
    }

private:
    std::unique_ptr<GoogleSignIn> _google;
};

TEST_F(GoogleFlowTest, TheBrowserComesBackAndTheSessionIsStored)
{
    ScriptedBrowser browser;
    auto session = signIn(loopback([&](const QUrl &url) { return browser.open(url); }));
    df::testing::finish(session);
    ASSERT_FALSE(session->error);
    // Two layers are checked: the outer value is there when the task returned, the inner one when
    // it returned a session. A sign-in that ran out of time has the first without the second.
    ASSERT_TRUE(*session->value);
    const AccountSession signedIn = **session->value;
    EXPECT_EQ(signedIn.email, QStringLiteral("google.tester@example.com"));
    EXPECT_EQ(auth.session(), signedIn);
    EXPECT_EQ(storedEntry(), QString::fromStdString(signedIn.toJson().dump()));
    // The stand-in took the verifier only because its S256 digest matched the challenge.
    EXPECT_EQ(pkceGrants(200), 1);
    EXPECT_EQ(browser.iconStatus, 404) << "the page icon is not the callback";
    // The sign-in can finish before the browser has read its last page. Waiting here keeps the
    // detached run from outliving `browser`, which it uses.
    ASSERT_TRUE(df::testing::waitUntil([&] { return browser.done; }, df::testing::kPatienceMs));
    EXPECT_TRUE(df::testing::portRefuses(browser.listenerPort));
}

TEST_F(GoogleFlowTest, APageThatFindsThePortCannotEndTheSignIn)
{
    ScriptedBrowser browser;
    QList<int> strayStatuses;
    // The stray requests run to their replies inside the open callback, so they surely come before
    // the real redirect. The third target is the true path with one more letter, which shows that
    // the path is compared whole and not as a prefix. Had one of them been accepted, its error
    // would have ended the sign-in.
    auto session = signIn(loopback([&](const QUrl &url) {
        const QUrl redirect(
            QUrlQuery(url).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
        const quint16 port = quint16(redirect.port());
        // Before the browser comes back, results on every path a page could guess.
        for (const QByteArray &target : { QByteArray("/auth-callback?error=x"),
                                          QByteArray("/auth-callback/x?error=x"),
                                          redirect.path().toLatin1() + "x?error=x",
                                          QByteArray("/?error=x") })
            strayStatuses.append(
                df::testing::rawExchange(port, df::testing::getRequest(port, target)).status);
        return browser.open(url);
    }));
    df::testing::finish(session);
    EXPECT_EQ(strayStatuses, QList<int>({ 404, 404, 404, 404 }));
    ASSERT_FALSE(session->error) << failureOf(session->error)->message().toStdString();
    ASSERT_TRUE(*session->value);
    EXPECT_EQ((*session->value)->email, QStringLiteral("google.tester@example.com"));
    EXPECT_EQ(pkceGrants(200), 1);
}

TEST_F(GoogleFlowTest, AnAttemptThatEndsBadlyNamesWhyAndLeavesNoPortOpen)
{
    // The callback holds the browser by reference, so it may be called only while that case's
    // ScriptedBrowser exists.
    const auto opens
        = [](ScriptedBrowser &b) { return [&b](const QUrl &url) { return b.open(url); }; };
    struct Case
    {
        const char *what;
        std::function<std::shared_ptr<AuthBrowser>(ScriptedBrowser &)> browser;
        const char *message;
        std::optional<int> status;
    };
    // A cancel comes back in the redirect and has no HTTP status. The other two cases get as far
    // as the code exchange, so they carry the backend's own message and its 400.
    const Case cases[] = {
        { "the user cancels",
          [&](ScriptedBrowser &b) {
              b.action = QStringLiteral("cancel");
              return loopback(opens(b));
          },
          "Google sign-in was cancelled.",
          std::nullopt },
        { "another local process answers first",
          [&](ScriptedBrowser &b) {
              return loopback([&b](const QUrl &url) {
                  // Not the browser: a local process that read the whole redirect address
                  // (from the browser's arguments) answers first.
                  const QUrl redirect(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_to"),
                                                                    QUrl::FullyDecoded));
                  // The scripted browser never runs in this case, so the callback sets the port
                  // and `done` itself. The shared checks after the attempt need both.
                  b.listenerPort = quint16(redirect.port());
                  df::testing::rawExchange(
                      b.listenerPort,
                      df::testing::getRequest(b.listenerPort,
                                              redirect.path().toLatin1() + "?code=bogus"));
                  b.done = true;
                  return true;
              });
          },
          "invalid flow state, no valid flow state found",
          400 },
        { "the verifier does not belong to the challenge",
          [&](ScriptedBrowser &b) {
              return std::make_shared<ChallengeSwapper>(loopback(opens(b)));
          },
          "code challenge does not match previously saved code verifier",
          400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBrowser browser;
        auto session = signIn(c.browser(browser));
        df::testing::finish(session);
        const auto failure = failureOf(session->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(failure->status(), c.status);
        EXPECT_EQ(auth.session(), std::nullopt);
        EXPECT_EQ(storedEntry(), std::nullopt);
        // The log covers the earlier cases as well, so zero means that no case so far has been
        // granted a session.
        EXPECT_EQ(pkceGrants(200), 0);
        ASSERT_TRUE(df::testing::waitUntil([&] { return browser.done; }, df::testing::kPatienceMs));
        EXPECT_TRUE(df::testing::portRefuses(browser.listenerPort));
    }
}
