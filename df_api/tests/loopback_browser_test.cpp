/*
 * Drives the loopback listener with hand-written HTTP requests and a fake clock, to settle which
 * request counts as the sign-in's result and when the port closes. An attempt has two steps:
 * prepare opens the port and gives the redirect address, then authenticate opens the browser and
 * waits. The wait ends with the first result, at the time limit or when a new prepare takes over.
 * The last test puts GoogleSignIn on top to show what a timeout looks like to its caller.
 */
#include "failure.h"
#include "loopback_listener.h"
#include "raw_http.h"

#include <QRegularExpression>
#include <df_api/account_auth.h>
#include <df_api/loopback_browser.h>
#include <df_core/random_source.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

using namespace std::chrono_literals;
using df::api::GoogleCancelled;
using df::api::LoopbackBrowser;
using df::testing::failureOf;
using df::testing::getRequest;
using df::testing::rawExchange;

namespace {

const QByteArray kHtml = "text/html; charset=utf-8";

// The open callback writes to `opened` and reads `opens` through `this`, and the browser uses
// `clock`, so all three are declared before `browser`.
struct Browser
{
    df::testing::FakeClock clock;
    QList<QUrl> opened;
    // What the callback reports back. A test sets it to false to play a browser that could not be
    // started.
    bool opens = true;
    LoopbackBrowser browser { [this](const QUrl &url) {
                                 opened.append(url);
                                 return opens;
                             },
                              clock };
    QUrl authorize { QStringLiteral(
        "https://backend.example.org/auth/v1/authorize?provider=google") };
};

} // namespace

TEST(LoopbackBrowser, AnswersOnlyTheCallbackAndEndsWithTheFirstResult)
{
    Browser b;
    const QUrl redirect = df::testing::await(b.browser.prepare());
    const quint16 port = b.browser.port();
    ASSERT_NE(port, 0);
    const QByteArray path = redirect.path().toLatin1();
    EXPECT_EQ(redirect.toString(), QStringLiteral("http://127.0.0.1:%1").arg(port) + path);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/auth-callback/[A-Za-z0-9_-]{22}$"))
                    .match(QString::fromLatin1(path))
                    .hasMatch())
        << path.toStdString();

    auto returned = df::testing::start(b.browser.authenticate(b.authorize));
    // The browser is opened before authenticate first waits, so the address is already recorded
    // here.
    EXPECT_EQ(b.opened, QList<QUrl> { b.authorize });

    struct Case
    {
        const char *what;
        QByteArray request;
        int status;
        QByteArray contentType;
    };
    const QByteArray self = "127.0.0.1:" + QByteArray::number(port);
    const Case ignored[] = {
        { "page icon", getRequest(port, "/favicon.ico"), 404, {} },
        { "callback without a result", getRequest(port, path + "?state=x"), 200, kHtml },
        { "another host", getRequest(port, path + "?code=c", "evil.example:80"), 404, {} },
        { "another port", getRequest(port, path + "?code=c", "127.0.0.1:1"), 404, {} },
        { "a name for this machine",
          getRequest(port, path + "?code=c", "localhost:" + QByteArray::number(port)),
          404,
          {} },
        { "no host", "GET " + path + "?code=c HTTP/1.1\r\n\r\n", 404, {} },
        { "another method",
          "POST " + path + "?code=c HTTP/1.1\r\nHost: " + self + "\r\nContent-Length: 0\r\n\r\n",
          404,
          {} },
        { "a longer path", getRequest(port, path + "/x?code=c"), 404, {} },
        { "a shorter segment", getRequest(port, path.chopped(1) + "?code=c"), 404, {} },
        { "no segment, an error", getRequest(port, "/auth-callback?error=x"), 404, {} },
        { "no segment, a code", getRequest(port, "/auth-callback?code=c"), 404, {} },
        { "another segment",
          getRequest(port, "/auth-callback/AAAAAAAAAAAAAAAAAAAAAA?error=x"),
          404,
          {} },
    };
    for (const Case &c : ignored) {
        SCOPED_TRACE(c.what);
        const df::testing::RawReply reply = rawExchange(port, c.request);
        EXPECT_EQ(reply.status, c.status);
        // An absent header reads as an empty value, which equals the empty content type of the 404
        // rows.
        EXPECT_EQ(reply.headers.value("content-type"), c.contentType);
        EXPECT_EQ(reply.body, QByteArray());
        // Gives a wrongly accepted request time to reach the waiting task. Without it, the next
        // check could pass too early.
        df::testing::settle();
        EXPECT_FALSE(returned->done) << "the wait goes on";
    }

    const df::testing::RawReply page
        = rawExchange(port, getRequest(port, path + "?code=abc%2B1&state=s"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.value("content-type"), kHtml);
    EXPECT_EQ(page.headers.value("cache-control"), "no-store");
    EXPECT_TRUE(page.body.contains("<title>Dovel Fennet</title>"));
    EXPECT_TRUE(page.body.contains("You're signed in \xe2\x99\xa1"));
    EXPECT_TRUE(page.body.contains("You can close this tab and go back to Dovel Fennet."));

    df::testing::finish(returned);
    ASSERT_TRUE(returned->value) << "ended with a failure";
    // Compared in encoded form because %2B has to survive: a bare + would later be read as a space
    // in the code.
    EXPECT_EQ(returned->value->toEncoded(), "http://" + self + path + "?code=abc%2B1&state=s");
    // Port 0 means that no listener is open.
    EXPECT_EQ(b.browser.port(), 0);
    EXPECT_TRUE(df::testing::portRefuses(port)) << "the listener is closed once it has a result";
}

TEST(LoopbackBrowser, ListenerGivesEveryResultThePageButAcceptsOnlyTheFirst)
{
    // The listener is used directly because LoopbackBrowser closes the port after the first
    // result, so a second request would never be answered there.
    df::api::LoopbackListener listener("/auth-callback/segment");
    ASSERT_TRUE(listener.listen());
    QList<QUrl> accepted;
    listener.startAnswering([&](const QUrl &url) { accepted.append(url); });
    const quint16 port = listener.port();

    // Any local process may answer first; the PKCE verifier keeps a stray code useless to it.
    for (const char *target :
         { "/auth-callback/segment?code=first", "/auth-callback/segment?error=late" }) {
        // The late error gets the same signed-in page as the first code, so the page says nothing
        // about which request was accepted.
        const df::testing::RawReply reply = rawExchange(port, getRequest(port, target));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body.contains("You're signed in"));
    }
    EXPECT_EQ(
        accepted,
        QList<QUrl> { QUrl(
            QStringLiteral("http://127.0.0.1:%1/auth-callback/segment?code=first").arg(port)) });

    // A request head past the limit is dropped unanswered.
    const QByteArray huge
        = "GET /auth-callback/segment?code=" + QByteArray(20000, 'x') + " HTTP/1.1\r\n";
    // Status 0 stands for no HTTP reply at all. The request also lacks the blank line that ends a
    // head, so without a size limit the listener would still be waiting for the rest.
    EXPECT_EQ(rawExchange(port, huge).status, 0);
}

TEST(LoopbackBrowser, ClosesThePortOnEveryWayOut)
{
    {
        SCOPED_TRACE("the limit runs out");
        Browser b;
        df::testing::await(b.browser.prepare());
        const quint16 port = b.browser.port();
        auto returned = df::testing::start(b.browser.authenticate(b.authorize));
        // The two steps stop just before and exactly at the limit: at 299 seconds the wait goes
        // on, at 300 it ends.
        b.clock.advance(299s);
        EXPECT_FALSE(returned->done);
        b.clock.advance(1s);
        df::testing::finish(returned);
        EXPECT_TRUE(failureOf<GoogleCancelled>(returned->error));
        EXPECT_TRUE(df::testing::portRefuses(port));
        // The limit's timer must not stay behind on the clock after the attempt is over.
        EXPECT_EQ(b.clock.activeTimers(), 0);
    }
    {
        SCOPED_TRACE("the browser does not open");
        Browser b;
        b.opens = false;
        df::testing::await(b.browser.prepare());
        const quint16 port = b.browser.port();
        // This overload of failureOf starts the task and runs it to its end, so the port can be
        // checked right after it.
        const auto failure = failureOf(b.browser.authenticate(b.authorize));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  QStringLiteral("Could not open your browser. Please try again."));
        EXPECT_TRUE(df::testing::portRefuses(port));
    }
    {
        SCOPED_TRACE("a new attempt replaces a waiting one");
        Browser b;
        const QUrl firstRedirect = df::testing::await(b.browser.prepare());
        const quint16 first = b.browser.port();
        auto abandoned = df::testing::start(b.browser.authenticate(b.authorize));
        // The second prepare ends the first wait as cancelled and closes its port. The first
        // attempt's clean-up runs while the new listener is already open, so it must not close
        // that one, which the last check of this block proves.
        const QUrl secondRedirect = df::testing::await(b.browser.prepare());
        EXPECT_NE(firstRedirect.path(), secondRedirect.path()) << "each attempt its own path";
        df::testing::finish(abandoned);
        EXPECT_TRUE(failureOf<GoogleCancelled>(abandoned->error));
        EXPECT_TRUE(df::testing::portRefuses(first));
        EXPECT_NE(b.browser.port(), 0) << "the new listener stays open";
    }
    {
        SCOPED_TRACE("no listener");
        Browser b;
        // Without prepare there is no port to come back to, so authenticate has to fail before it
        // opens the browser.
        const auto failure = failureOf(b.browser.authenticate(b.authorize));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  QStringLiteral("Google sign-in could not start. Please try again."));
        EXPECT_TRUE(b.opened.isEmpty());
    }
}

TEST(LoopbackBrowser, RunningOutOfTimeSignsInToNothing)
{
    Browser b;
    // The browser is a member of `b`, so this pointer must not delete it; the empty deleter leaves
    // that to `b`, which outlives the sign-in.
    auto browser = std::shared_ptr<LoopbackBrowser>(&b.browser, [](LoopbackBrowser *) {});
    df::api::AccountAuth auth(
        df::api::BackendConfig(QStringLiteral("https://backend.example.org"), QStringLiteral("k")),
        std::make_shared<df::api::SecureSessionStore>(
            std::make_shared<df::testing::MemorySecureStorage>()),
        b.clock);
    df::api::GoogleSignIn google(auth.config(), auth, browser, df::RandomSource::system());
    auto session = df::testing::start(google.signIn());
    // Lets the sign-in get through prepare and into its wait. Time that passed before the limit's
    // timer was set would not count towards it.
    df::testing::settle();
    ASSERT_EQ(b.opened.size(), 1);
    b.clock.advance(LoopbackBrowser::kLimit);
    df::testing::finish(session);
    // Running out of time is no error for the caller: the task returns normally with an empty
    // session, and nothing is signed in.
    EXPECT_FALSE(session->error);
    ASSERT_TRUE(session->value);
    EXPECT_EQ(*session->value, std::nullopt);
    EXPECT_EQ(auth.session(), std::nullopt);
}
