// The stand-in's own machinery: fault injection, the request log, the mailbox, the settings
// handle, the server's gate and the database file.

#include "standin_client.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

// Exercises the controls that other tests rely on: planted faults, the request log, the mailbox
// page, settings, and the checks on host and route. Most tests sign up an account, plant a fault
// or send a few calls, then compare what the client received with what the log recorded. Calls to
// the /_dev/ handles do not appear in that log, so it can be read without changing it. The last
// test leaves the fixture aside and starts two servers in turn on one database file.
Json devCredentials(const std::string &email, const std::string &password)
{
    return { { "email", email }, { "password", password } };
}

class DevTest : public ::testing::Test
{
protected:
    Response passwordGrant()
    {
        return client.auth("POST",
                           "/auth/v1/token?grant_type=password",
                           devCredentials("lu@example.com", "secret1"));
    }
    // Statuses come in log order, so a test can compare the whole sequence. A request whose
    // connection was dropped appears as 0.
    std::vector<int> loggedStatuses()
    {
        std::vector<int> out;
        for (const StandinRequest &request : standin.requests())
            out.push_back(request.status);
        return out;
    }

    // Declared before client, which is built from it and has to be destroyed first.
    StandinProcess standin;
    StandinClient client { standin };
};

TEST_F(DevTest, StatusFaultsAnswerInsteadForTheirCount)
{
    const Json session = client.signedUp("lu@example.com", "secret1");
    // Drops the sign-up from the log, so that the statuses compared below start with the first
    // grant.
    standin.clearRequests();
    // Two faults wait on the same path and are used up in the order they were added. This one
    // answers twice; the next gives no count and answers once, so the grants see 503, 503, 502 and
    // then the real 200. An object as body is sent as JSON, a string as plain text.
    standin.addFault({ { "path", "/auth/v1/token" },
                       { "status", 503 },
                       { "body", { { "msg", "down" } } },
                       { "times", 2 } });
    standin.addFault({ { "path", "/auth/v1/token" }, { "status", 502 }, { "body", "not json" } });

    for (int i = 0; i < 2; ++i) {
        const Response reply = passwordGrant();
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.json, Json({ { "msg", "down" } }));
    }
    const Response text = passwordGrant();
    EXPECT_EQ(text.status, 502);
    EXPECT_EQ(text.body, "not json");
    EXPECT_TRUE(text.header("Content-Type").startsWith("text/plain"));
    EXPECT_EQ(passwordGrant().status, 200);
    EXPECT_EQ(loggedStatuses(), (std::vector<int> { 503, 503, 502, 200 }));

    // The path matches as a prefix, so one fault covers both the token and the user route. A count
    // of -1 keeps it in force until clearFaults.
    standin.addFault({ { "path", "/auth/v1/" }, { "status", 500 }, { "times", -1 } });
    EXPECT_EQ(passwordGrant().status, 500);
    EXPECT_EQ(client
                  .auth("PUT",
                        "/auth/v1/user",
                        { { "password", "secret2" } },
                        QString::fromStdString(session.at("access_token").get<std::string>()))
                  .status,
              500);
    standin.clearFaults();
    // The grant still uses secret1, so this also shows that the faulted password change did not
    // take effect.
    EXPECT_EQ(passwordGrant().status, 200);
}

TEST_F(DevTest, FaultWithAQueryPicksOutOneGrant)
{
    const Json session = client.signedUp("lu@example.com", "secret1");
    // With a query in the path, the fault applies only to requests carrying that grant type. The
    // password grant on the same route passes and leaves the fault in place for the refresh.
    standin.addFault({ { "path", "/auth/v1/token?grant_type=refresh_token" }, { "status", 500 } });
    EXPECT_EQ(passwordGrant().status, 200);
    const Json refresh = { { "refresh_token", session.at("refresh_token") } };
    EXPECT_EQ(client.auth("POST", "/auth/v1/token?grant_type=refresh_token", refresh).status, 500);
    EXPECT_EQ(client.auth("POST", "/auth/v1/token?grant_type=refresh_token", refresh).status, 200)
        << "the faulted request never reached the service";
}

TEST_F(DevTest, DropClosesTheConnectionBeforeTheServiceSeesTheRequest)
{
    client.signedUp("lu@example.com", "secret1");
    standin.clearRequests();
    // Qt sends a request again once when a reused connection closes unanswered, so a single
    // drop may go unseen by the client; dropping every attempt makes the failure certain.
    standin.addFault({ { "path", "/auth/v1/otp" }, { "drop", true }, { "times", -1 } });
    const Json body = { { "email", "lu@example.com" }, { "create_user", false } };

    const Response dropped = client.auth("POST", "/auth/v1/otp", body);
    // Status 0 means that no HTTP answer came at all; the cause is then found in error.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_TRUE(standin.mail().empty());
    // How many attempts Qt makes can vary, so the test fixes no number: there must be at least
    // one, and each must be logged as 0. The check for emptiness is needed because Each also holds
    // for an empty list.
    const std::vector<int> statuses = loggedStatuses();
    EXPECT_FALSE(statuses.empty());
    EXPECT_THAT(statuses, ::testing::Each(0));

    standin.clearFaults();
    EXPECT_EQ(client.auth("POST", "/auth/v1/otp", body).status, 200);
    EXPECT_EQ(standin.mail().size(), 1u);
}

TEST_F(DevTest, DelayedAnswersDoNotHoldUpOthers)
{
    client.signedUp("lu@example.com", "secret1");
    standin.clearRequests();
    // Starts a grant without waiting for its answer, which passwordGrant cannot do. Because start
    // takes raw bytes and headers, the key and content type are supplied here.
    const auto startGrant = [this] {
        return client.start(
            "POST",
            "/auth/v1/token?grant_type=password",
            QByteArray::fromStdString(devCredentials("lu@example.com", "secret1").dump()),
            { { "apikey", StandinProcess::publishableKey().toUtf8() },
              { "Content-Type", "application/json" } });
    };

    // Held far longer than anything here takes: answers that come while it is still out prove
    // the server did not wait for it, however slow the machine.
    standin.addFault({ { "path", "/auth/v1/token" }, { "delayMs", 300000 } });
    // The fault serves one request, so this grant has to take it before the next fault is added.
    // Waiting for the log entry settles that order; otherwise the two grants could swap their
    // delays.
    QNetworkReply *held = startGrant();
    // The log shows the request once the service has answered it and the delay has begun.
    ASSERT_TRUE(waitUntil([this] { return standin.requests().size() == 1; }, kPatienceMs));

    // A short delay, whose answer is awaited.
    standin.addFault({ { "path", "/auth/v1/token" }, { "delayMs", 200 } });
    QNetworkReply *late = startGrant();
    ASSERT_TRUE(waitUntil([this] { return standin.requests().size() == 2; }, kPatienceMs));

    // Both faults are spent by now, so this third grant is not delayed. It and the mailbox call
    // must be answered while the first is still held.
    EXPECT_EQ(StandinClient::finish(startGrant()).status, 200);
    EXPECT_EQ(client.get("/_dev/mail.json").status, 200);
    const Response answer = StandinClient::finish(late);
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(answer.text("access_token").empty()) << "a delayed answer arrives whole";
    EXPECT_FALSE(held->isFinished()) << "the held answer came before the others";
    // Three entries although only two grants have been answered: the status is logged when the
    // service has produced it, not when the delayed answer leaves.
    EXPECT_EQ(loggedStatuses(), (std::vector<int> { 200, 200, 200 }));

    // Ends the five-minute wait (300000 ms), which nothing here needs any longer. The reply never
    // went through finish, so it is released by hand.
    held->abort();
    held->deleteLater();
}

TEST_F(DevTest, RequestLogKeepsMethodPathQueryAndStatusOnly)
{
    const Json first = client.signedUp("lu@example.com", "secret1");
    const Json second = client.signIn("lu@example.com", "secret1");
    const Response refreshed = client.auth("POST",
                                           "/auth/v1/token?grant_type=refresh_token",
                                           { { "refresh_token", second.at("refresh_token") } });
    const QString access
        = QString::fromStdString(refreshed.json.at("access_token").get<std::string>());
    // Has to come before the sign-out, which ends the session this access token belongs to; in the
    // other order the logged status would not be 200.
    client.auth("PUT", "/auth/v1/user", { { "password", "secret2" } }, access);
    client.auth("POST", "/auth/v1/logout?scope=local", Json::object(), access);
    // Refused with 400, yet still logged. It is here for its query: the log keeps the parameter's
    // name and replaces the token's value with "redacted".
    client.get("/auth/v1/authorize?provider=none&access_token=leaked");

    const std::vector<StandinRequest> expected = {
        { "POST", "/auth/v1/signup", "", 200 },
        { "POST", "/auth/v1/token", "grant_type=password", 200 },
        { "POST", "/auth/v1/token", "grant_type=refresh_token", 200 },
        { "PUT", "/auth/v1/user", "", 200 },
        { "POST", "/auth/v1/logout", "scope=local", 204 },
        { "GET", "/auth/v1/authorize", "provider=none&access_token=redacted", 400 },
    };
    const std::vector<StandinRequest> logged = standin.requests();
    // The loop runs over the logged entries and reads expected at the same index, so a difference
    // in length has to stop the test first.
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].method, expected[i].method) << i;
        EXPECT_EQ(logged[i].path, expected[i].path) << i;
        EXPECT_EQ(logged[i].query, expected[i].query) << i;
        EXPECT_EQ(logged[i].status, expected[i].status) << i;
    }

    // Searches the raw answer and not the parsed entries, so a secret would also be found in a
    // field that StandinRequest does not carry. The list covers both passwords, tokens from
    // different replies, the key and the start of the account's address.
    const QByteArray raw = client.get("/_dev/requests").body;
    for (const std::string &secret : { std::string("secret1"),
                                       std::string("secret2"),
                                       std::string("leaked"),
                                       first.at("access_token").get<std::string>(),
                                       second.at("refresh_token").get<std::string>(),
                                       access.toStdString(),
                                       StandinProcess::publishableKey().toStdString(),
                                       std::string("lu@example") })
        EXPECT_FALSE(raw.contains(QByteArray::fromStdString(secret))) << secret;

    standin.clearRequests();
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(DevTest, RequestLogKeepsOnlyTheStartOfALongPathOrQuery)
{
    // Path and query are cut separately, each to 512 characters plus one ellipsis. The path has 20
    // + 15000 characters, so its fixed start and 492 of the p's remain; of the query, "x=" and 510
    // of the q's.
    constexpr qsizetype kKept = 512;
    const QString longPath = "/functions/v1/relay/" + QString(15000, 'p');
    const QString longQuery = "x=" + QString(15000, 'q');
    client.get(longPath);
    client.get("/auth/v1/authorize?" + longQuery);
    const std::vector<StandinRequest> logged = standin.requests();
    ASSERT_EQ(logged.size(), 2u);
    const QString cut = QStringLiteral("\u2026");
    EXPECT_EQ(logged[0].path, longPath.left(kKept) + cut);
    EXPECT_EQ(logged[1].path, "/auth/v1/authorize");
    EXPECT_EQ(logged[1].query, longQuery.left(kKept) + cut);
}

TEST_F(DevTest, RequestLogNamesAFewIgnoredFieldsAndCountsTheRest)
{
    client.signedUp("lu@example.com", "secret1");
    standin.clearRequests();
    // Chosen around the limit of eight names: 8 fields are all named, while 9 give eight names and
    // a count of 9. With 5800 fields of about ten bytes each, the body is some 58000 bytes and is
    // still accepted.
    const qsizetype counts[] = { 0, 3, 8, 9, 5800 };
    for (const qsizetype count : counts) {
        Json grant = devCredentials("lu@example.com", "secret1");
        // Names are padded to four digits so that sorting them as text gives the numeric order:
        // k0009 comes before k0010, whereas k10 would come before k9. The expected names below
        // rely on the first eight being k0000 to k0007.
        for (qsizetype i = 0; i < count; ++i)
            grant[QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()] = 1;
        EXPECT_EQ(client.auth("POST", "/auth/v1/token?grant_type=password", grant).status, 200)
            << count;
    }
    const std::vector<StandinRequest> logged = standin.requests();
    ASSERT_EQ(logged.size(), std::size(counts));
    for (std::size_t i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(counts[i]);
        QStringList named;
        for (qsizetype k = 0; k < std::min<qsizetype>(counts[i], 8); ++k)
            named.append(QStringLiteral("k%1").arg(k, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(logged[i].ignored, named);
        // The count gives the full number even when names were left out, so a reader can tell a
        // cut list from a complete one: 9 ignored fields show eight names and the number 9.
        EXPECT_EQ(logged[i].ignoredCount, counts[i]);
    }
    // Thousands of ignored names are not kept, nor read back.
    EXPECT_LT(client.get("/_dev/requests").body.size(), 4096);
}

TEST_F(DevTest, MailboxShowsCodesNewestFirstAndJsonOldestFirst)
{
    // Signed up one after the other, so mo's mail is the older. With confirmation on by default,
    // each sign-up mails a code.
    for (const char *email : { "mo@example.com", "ned@example.com" })
        ASSERT_EQ(client.auth("POST", "/auth/v1/signup", devCredentials(email, "secret1")).status,
                  200);

    const std::vector<StandinMail> mail = standin.mail();
    ASSERT_EQ(mail.size(), 2u);
    EXPECT_EQ(mail[0].to, "mo@example.com");
    EXPECT_EQ(mail[1].to, "ned@example.com");
    EXPECT_EQ(mail[1].kind, "signup");
    EXPECT_TRUE(QDateTime::fromString(mail[1].at, Qt::ISODateWithMs).isValid());

    const Response page = client.get("/_dev/mail");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    // Order on the page is judged by where each code first appears in the HTML. mail[1] is the
    // newer, so its code must be found at the smaller offset.
    const qsizetype newer = page.body.indexOf(mail[1].code.toUtf8());
    const qsizetype older = page.body.indexOf(mail[0].code.toUtf8());
    // indexOf gives -1 for a code that is not there. Without these checks a missing newer code
    // would pass as "less than older".
    ASSERT_GE(newer, 0);
    ASSERT_GE(older, 0);
    EXPECT_LT(newer, older);
}

TEST_F(DevTest, DevHandlesRefuseMalformedSettingsAndFaults)
{
    // Each body breaks one rule: unknown names, values out of range or of the wrong type, a fault
    // with no effect, and options that contradict each other, such as a status together with a
    // drop. A count of 0 is refused, while -1 is the accepted form for no limit.
    const struct
    {
        QString path;
        QByteArray body;
    } cases[] = {
        { "/_dev/settings", R"({"tokenLifetime":5})" },
        { "/_dev/settings", R"({"codeLifetimeSeconds":-1})" },
        { "/_dev/settings", R"({"confirmSignups":1})" },
        { "/_dev/settings", R"({"clockOffsetSeconds":-60})" },
        { "/_dev/settings", R"({"iceServers":["stun:x"]})" },
        { "/_dev/faults", R"({"path":"/auth/v1/token"})" },
        { "/_dev/faults", R"({"path":"/auth/v1/token","status":500,"drop":true})" },
        { "/_dev/faults", R"({"path":"auth","status":500})" },
        { "/_dev/faults", R"({"path":"/auth","status":700})" },
        { "/_dev/faults", R"({"path":"/auth","drop":true,"times":0})" },
        { "/_dev/faults", R"({"path":"/auth","delayMs":1.5})" },
        { "/_dev/faults", R"({"path":"/a","contentType":"text/plain"})" },
        { "/_dev/faults", R"({"path":"/a","status":200,"contentType":"a\r\nX: y"})" },
        { "/_dev/faults", R"({"path":"/a","status":302,"location":""})" },
        { "/_dev/faults", R"({"path":"/a","status":200,"bodyBytes":-1})" },
        { "/_dev/faults", R"({"path":"/a","drop":true,"bodyBytes":10})" },
        { "/_dev/faults", R"({"path":"/a","delayMs":5,"cutAfter":10})" },
        { "/_dev/faults", R"({"path":"/a","withLength":false})" },
        { "/_dev/faults", R"({"path":"/a","status":200,"withLength":false})" },
        { "/_dev/faults", R"({"path":"/a","trickle":{"bytes":0,"everyMs":5}})" },
        { "/_dev/faults", R"({"path":"/a","trickle":{"bytes":5}})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // No key is sent: the /_dev/ handles do not ask for one, so the 400 is about the body.
        const Response reply
            = client.send("POST", c.path, c.body, { { "Content-Type", "application/json" } });
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(reply.text("msg").empty());
    }
    // Read after all the refusals. The defaults are still in place and no fault is waiting, so a
    // refused body is not applied in part.
    EXPECT_EQ(client.get("/_dev/settings").json,
              Json({ { "confirmSignups", true },
                     { "tokenLifetimeSeconds", 3600 },
                     { "codeLifetimeSeconds", 600 },
                     { "recordDetails", false },
                     { "clockOffsetSeconds", 0 },
                     { "iceServers", Json::array() } }));
    EXPECT_EQ(client.get("/_dev/faults").json, Json::array());
}

// A request written by hand, so the Host header can be anything.
int rawStatus(quint16 port,
              const QByteArray &method,
              const QByteArray &path,
              const QByteArray &host)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // -1 cannot be mistaken for an HTTP status, so a failed connection shows up in the comparison
    // as itself.
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: " + host
                 + "\r\nContent-Length: 0\r\n\r\n");
    QByteArray answer;
    // Reads until the status line is complete, since it may arrive in pieces. The five seconds
    // apply to each wait, and a closed connection also ends the loop.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // The status is the second word: "HTTP/1.1 421 ..." gives 421. If nothing came, value(1) is
    // empty and the result is 0, which no case expects.
    return answer.split(' ').value(1).toInt();
}

TEST_F(DevTest, ServerAnswersOnlyForItsOwnAddressAndKnownRoutes)
{
    const QByteArray port = QByteArray::number(standin.port());
    const struct
    {
        QByteArray method;
        QByteArray path;
        QByteArray host;
        int status;
    } cases[] = {
        { "GET", "/_dev/mail.json", "127.0.0.1:" + port, 200 },
        { "GET", "/_dev/mail.json", "localhost:" + port, 200 },
        { "GET", "/_dev/mail.json", "evil.example:" + port, 421 },
        { "GET", "/_dev/mail.json", "127.0.0.1:1", 421 },
        { "GET", "/auth/v1/authorize", "evil.example", 421 },
        { "GET", "/auth/v1/nothing", "127.0.0.1:" + port, 404 },
        { "GET", "/auth/v1/signup", "127.0.0.1:" + port, 405 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.method + " " + c.path + " @ " + c.host).toStdString());
        EXPECT_EQ(rawStatus(standin.port(), c.method, c.path, c.host), c.status);
    }
}

TEST(StandinDatabase, FileKeepsAccountsAcrossRunsAndNoSecretInTheClear)
{
    // Declared before both servers, so the directory is removed only after they are gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("standin.sqlite");
    Json session;
    {
        // The inner block ends the first server before the second opens the same file.
        // Confirmation is off here, so the sign-up returns the session whose tokens are looked for
        // later.
        StandinProcess standin({ "--db", path, "--no-confirm-signups" });
        StandinClient client(standin);
        session = client
                      .auth("POST",
                            "/auth/v1/signup",
                            devCredentials("ola@example.com", "secret-words"))
                      .json;
        ASSERT_TRUE(session.contains("refresh_token"));
    }
    StandinProcess standin({ "--db", path });
    StandinClient client(standin);
    // The second run starts without --no-confirm-signups and still lets the account in, so
    // password, id and confirmed state all come from the file.
    EXPECT_EQ(client.signIn("ola@example.com", "secret-words").at("user").at("id"),
              session.at("user").at("id"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Finding the address in plain text shows that the account's data really is in the bytes read.
    // Without it, the checks for absent tokens and password would also pass on an empty file.
    EXPECT_TRUE(bytes.contains("ola@example.com"));
    for (const char *key : { "access_token", "refresh_token" })
        EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(session.at(key).get<std::string>())))
            << key;
    EXPECT_FALSE(bytes.contains("secret-words"));
}

} // namespace
} // namespace df::testing
