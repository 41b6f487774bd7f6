/*
 * Runs the relay client against canned HTTP replies and checks both ends: the request that leaves
 * and the value or failure the caller gets. A server hands out its replies in the order listed, so
 * the order of client calls in a test has to match that list. Many tests are tables of cases, each
 * run with a fresh server and client so that no revision, lock or request log leaks into the next.
 * Timeouts and local times come from the fixture's fake clock, which moves when a test advances
 * it.
 */
#include "failure.h"
#include "raw_http.h"
#include "relay_support.h"

#include <df_api/relay_client.h>
#include <df_testkit/fake_clock.h>
#include <standin_process.h>

using namespace std::chrono_literals;
using df::Json;
using df::api::BackendConfig;
using df::api::MomentTone;
using df::api::RelayClient;
using df::api::Snapshot;
using df::testing::await;
using df::testing::CannedServer;
using df::testing::failureOf;
using df::testing::FakeSealer;
using df::testing::httpResponse;

namespace {

// These texts are compared whole with failure->message(), so a change of wording in the client has
// to be made here as well.
const QString kTransportUnreachable
    = QStringLiteral("Could not reach the connection service. Check your connection.");
const QString kTooLong = QStringLiteral("The connection service took too long. Please try again.");
const QString kUnreadable = QStringLiteral(
    "The connection service returned an unreadable reply. Update the app and try again.");
const QString kBadId = QStringLiteral(
    "This item has an id the connection service cannot take, so nothing was sent.");
const QByteArray kTransportInstall = "0123456789abcdef0123456789abcdef";
#ifdef Q_OS_WIN
// Chosen at build time like the client's own value; the tests expect "linux" on any system that is
// not Windows.
const QByteArray kTransportPlatform = "windows";
#else
const QByteArray kTransportPlatform = "linux";
#endif

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// A request split for comparison. The headers stay in a list rather than a map, since their order
// is part of what is tested.
struct Head
{
    QByteArray line; // "GET /functions/v1/relay/v2/sync HTTP/1.1"
    Headers headers; // in the order sent
};

// Splits at line feeds and trims, which also removes the carriage returns. An empty request gives
// an empty line and no headers, because value(0) tolerates a missing element.
Head parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    Head parsed { lines.value(0).trimmed(), {} };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Skips the blank line and lines without a name. Splitting at the first colon leaves later
        // ones in the value, as in a URL with a port.
        if (colon > 0)
            parsed.headers.append({ lines[i].left(colon), lines[i].mid(colon + 1).trimmed() });
    }
    return parsed;
}

// The headers this client chooses itself, leaving out those Qt adds.
Headers ownHeaders(const Head &head)
{
    Headers own;
    for (const auto &[name, value] : head.headers) {
        // Names are matched with exact case here, unlike in header(), so a header sent in another
        // case is left out and the comparison with the expected list fails.
        if (name == "Authorization" || name == "Content-Type" || name == "Accept"
            || name.startsWith("X-DF-"))
            own.append({ name, value });
    }
    return own;
}

// Gives the first match in any case. An absent header is std::nullopt, which lets a test tell "not
// sent" from "sent empty".
std::optional<QByteArray> header(const Head &head, const QByteArray &name)
{
    for (const auto &[key, value] : head.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Extra headers are appended to the raw header block, so each one must end with its own \r\n.
QByteArray jsonReply(int status, const Json &body, const QByteArray &headers = {})
{
    return httpResponse(status,
                        QByteArray::fromStdString(body.dump()),
                        "Content-Type: application/json\r\n" + headers);
}

// The small reply used as a sync result. Changing the name lets a test tell one reply from the
// next.
Json world(const char *name = "Ana")
{
    return { { "profile", { { "id", "ME-1" }, { "name", name } } } };
}

} // namespace

class RelayTransport : public ::testing::Test
{
protected:
    // Passing std::nullopt as installId builds a client without one, whose requests must then lack
    // X-DF-Install. The other defaults suit tests that do not look at the device headers.
    std::unique_ptr<RelayClient> clientAt(const QString &base,
                                          const QString &deviceName = QStringLiteral("Desk"),
                                          std::optional<QString> installId
                                          = QString::fromLatin1(kTransportInstall))
    {
        return std::make_unique<RelayClient>(BackendConfig::build().withBaseUrl(base),
                                             deviceName,
                                             std::move(installId),
                                             df::testing::fixedToken(),
                                             clock);
    }

    // Shared by the clients of a test, so advancing it moves their timeouts. The clients are
    // locals of the test body and are therefore destroyed before this member.
    df::testing::FakeClock clock;
};

// Compares the full filtered header list for each case, so a missing, extra or reordered header
// fails the test.
TEST_F(RelayTransport, SendsItsHeadersInOrder)
{
    const Headers json = { { "Authorization", "Bearer test-token" },
                           { "Content-Type", "application/json" },
                           { "Accept", "application/json" } };
    const std::pair<QByteArray, QByteArray> plainCaps
        = { "X-DF-Capabilities", "partner-greetings-v1,library-v2" };
    const std::pair<QByteArray, QByteArray> e2eeCaps
        = { "X-DF-Capabilities", "partner-greetings-v1,library-v2,e2ee-v1" };
    struct Case
    {
        const char *what;
        QString deviceName;
        std::optional<QString> installId;
        // Either of these two flags alone must add e2ee-v1 to the capabilities: the client
        // announces encryption as soon as it is expected, not just once an engine is there.
        bool expectE2ee;
        bool attachSealer;
        Headers headers;
    };
    // The device name is percent-encoded as UTF-8: ë becomes the two bytes %C3%AB and a space
    // becomes %20, while the apostrophe and the parentheses stay as they are. An empty name drops
    // the X-DF-Device header instead of sending it empty.
    const Case cases[] = {
        { "a named device with an install id",
          QStringLiteral("Zoë's PC (2)"),
          QString::fromLatin1(kTransportInstall),
          false,
          false,
          json
              + Headers { plainCaps,
                          { "X-DF-Device", "Zo%C3%AB's%20PC%20(2)" },
                          { "X-DF-Platform", kTransportPlatform },
                          { "X-DF-Install", kTransportInstall } } },
        { "no name, no install id",
          QString(),
          std::nullopt,
          false,
          false,
          json + Headers { plainCaps, { "X-DF-Platform", kTransportPlatform } } },
        { "encryption expected, keys not ready",
          QStringLiteral("Desk"),
          std::nullopt,
          true,
          false,
          json
              + Headers { e2eeCaps,
                          { "X-DF-Device", "Desk" },
                          { "X-DF-Platform", kTransportPlatform } } },
        { "an engine attached",
          QStringLiteral("Desk"),
          std::nullopt,
          false,
          true,
          json
              + Headers { e2eeCaps,
                          { "X-DF-Device", "Desk" },
                          { "X-DF-Platform", kTransportPlatform } } },
    };
    // Declared outside the loop so that it outlives the clients that are given its address.
    FakeSealer sealer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server({ jsonReply(200, { { "handle", nullptr } }) });
        auto client = clientAt(server.base(), c.deviceName, c.installId);
        if (c.expectE2ee)
            client->expectE2ee();
        if (c.attachSealer)
            client->setSealer(&sealer);
        // A null handle in the reply reads as no handle, not as a failure.
        EXPECT_EQ(await(client->myHandle()), std::nullopt);
        ASSERT_EQ(server.requests().size(), 1);
        const Head head = parseHead(server.requests()[0]);
        EXPECT_EQ(head.line, "GET /functions/v1/relay/v2/handle HTTP/1.1");
        EXPECT_EQ(ownHeaders(head), c.headers);
    }
}

// Follows one client through a chain of syncs, because what it sends and returns depends on the
// revision and reply kept from earlier calls.
TEST_F(RelayTransport, SyncSendsTheRevisionItLastGotAndReusesTheReplyOn304)
{
    // One reply per call: the second answers myHandle() and the other seven answer sync(). Adding
    // or moving a call shifts the replies and the request numbers used with revisionSent.
    CannedServer server({
        jsonReply(200, world(), "X-DF-Revision: r1\r\n"),
        jsonReply(200, { { "handle", "ana" } }),
        httpResponse(304, {}),
        httpResponse(304, {}),
        jsonReply(200, world("Ana B")),
        jsonReply(200, world("Ana C")),
        jsonReply(200, world("Ana D")),
        httpResponse(304, {}),
    });
    auto client = clientAt(server.base());
    // Reads the revision header of the request with this index, counted from 0. A request that was
    // not made also gives std::nullopt, since value() returns an empty array for it.
    const auto revisionSent = [&](qsizetype request) {
        return header(parseHead(server.requests().value(request)), "X-DF-Revision");
    };

    const Snapshot first = await(client->sync());
    EXPECT_EQ(revisionSent(0), std::nullopt);
    EXPECT_EQ(client->revision(), "r1");
    // Compares addresses, not contents: the snapshot's profile refers into the JSON object that
    // lastSync() holds, so no copy was made on the way.
    EXPECT_EQ(&(*client->lastSync())["profile"], &first.profile.json());

    await(client->myHandle());
    EXPECT_EQ(revisionSent(1), std::nullopt) << "only the sync carries the revision";

    // The 304 has no body. The client answers it from the reply it kept, and that reply must stay
    // in place because another 304 follows directly.
    const Snapshot unchanged = await(client->sync());
    EXPECT_EQ(revisionSent(2), "r1");
    EXPECT_EQ(&unchanged.profile.json(), &first.profile.json()) << "the very same reply object";
    ASSERT_TRUE(client->lastSync()) << "still held for the next 304";
    EXPECT_EQ(&await(client->sync()).profile.json(), &first.profile.json());

    // A 200 without X-DF-Revision replaces the kept reply but not the kept revision, so the sync
    // after it (request 5) still sends r1.
    const Snapshot changed = await(client->sync());
    EXPECT_EQ(changed.profile.name(), "Ana B");
    EXPECT_EQ(client->revision(), "r1") << "a reply without a revision keeps the last one";
    EXPECT_EQ(&(*client->lastSync())["profile"], &changed.profile.json());
    await(client->sync());
    EXPECT_EQ(revisionSent(5), "r1");

    // The revision and the reply have to go together. If the revision alone survived, the relay
    // could answer 304 with nothing left here to reuse.
    client->resetSync();
    EXPECT_EQ(client->revision(), std::nullopt);
    EXPECT_EQ(client->lastSync(), nullptr);
    await(client->sync());
    EXPECT_EQ(revisionSent(6), std::nullopt);
    // A 304 with nothing held is a failure like any other status.
    client->resetSync();
    // The second reset is needed because the sync before it stored the "Ana D" reply, which this
    // 304 would otherwise hand back as a success.
    const auto failure = failureOf(client->sync());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Connection service returned 304. Please try again.");
    EXPECT_EQ(failure->status(), 304);
}

// Checks how status, content type and body together decide between a handle and a failure, using
// myHandle() as the sample call.
TEST_F(RelayTransport, RepliesBecomeResultsOrFailures)
{
    struct Case
    {
        const char *what;
        QByteArray reply;
        // Success: the handle read.
        std::optional<QString> handle;
        // Failure: the message, status, reason and body.
        QString message;
        // The unreadable cases leave this and the members after it out. A 200 whose body cannot be
        // used must therefore give a failure with no status, reason or body.
        std::optional<int> status;
        std::optional<QString> reason;
        std::optional<Json> body;
    };
    // The charset decides how bytes become text: \xeb under ISO-8859-1 and \xc3\xab under JSON's
    // default UTF-8 are both ë. The failed text/plain reply names no charset, so its \xe9 is read
    // as Latin-1 é. A failure takes its message from "error" if there is one, and otherwise builds
    // a general sentence around the status.
    const Case cases[] = {
        { "Latin-1 by its charset",
          httpResponse(200,
                       "{\"handle\":\"Zo\xeb\"}",
                       "Content-Type: application/json; charset=ISO-8859-1\r\n"),
          QStringLiteral("Zoë") },
        { "JSON without a charset is UTF-8",
          httpResponse(200, "{\"handle\":\"Zo\xc3\xab\"}", "Content-Type: application/json\r\n"),
          QStringLiteral("Zoë") },
        { "an empty body is an empty object",
          httpResponse(200, {}, "Content-Type: application/json\r\n"),
          std::nullopt },
        { "a failure with the relay's words and reason",
          jsonReply(500, { { "error", "The relay is resting." }, { "reason", "maintenance" } }),
          std::nullopt,
          QStringLiteral("The relay is resting."),
          500,
          QStringLiteral("maintenance"),
          Json { { "error", "The relay is resting." }, { "reason", "maintenance" } } },
        { "a gateway's HTML page",
          httpResponse(502, "<html><b>Bad gateway</b></html>", "Content-Type: text/html\r\n"),
          std::nullopt,
          QStringLiteral("Connection service returned 502. Please try again."),
          502,
          std::nullopt,
          Json::object() },
        { "a reason without words",
          jsonReply(404, { { "reason", "no-profile" } }),
          std::nullopt,
          QStringLiteral("Connection service returned 404. Please try again."),
          404,
          QStringLiteral("no-profile"),
          Json { { "reason", "no-profile" } } },
        { "words in Latin-1 from a reply without a charset",
          httpResponse(400, "{\"error\":\"Caf\xe9 ferm\xe9\"}", "Content-Type: text/plain\r\n"),
          std::nullopt,
          QStringLiteral("Café fermé"),
          400,
          std::nullopt,
          Json { { "error", "Café fermé" } } },
        { "a failed reply that is a list",
          jsonReply(409, Json::array({ "error" })),
          std::nullopt,
          QStringLiteral("Connection service returned 409. Please try again."),
          409,
          std::nullopt,
          Json::object() },
        { "a success that is a list", jsonReply(200, { 1, 2 }), std::nullopt, kUnreadable },
        { "a success that is not JSON",
          httpResponse(200, "OK", "Content-Type: text/plain\r\n"),
          std::nullopt,
          kUnreadable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server({ c.reply });
        auto client = clientAt(server.base());
        // Started and finished by hand so that the error and the value can both be looked at
        // afterwards. An empty message in the case marks an expected success.
        auto started = df::testing::start(client->myHandle());
        df::testing::finish(started);
        if (c.message.isEmpty()) {
            ASSERT_FALSE(started->error);
            EXPECT_EQ(*started->value, c.handle);
            continue;
        }
        const auto failure = failureOf(started->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->status(), c.status);
        EXPECT_EQ(failure->reason(), c.reason);
        // When the relay answered with a failing status, the body is an object even if the reply
        // was HTML or a list: those give {} and not std::nullopt.
        EXPECT_EQ(failure->body(), c.body);
    }

    {
        SCOPED_TRACE("nothing listens");
        // Listening on port 0 makes the system pick a free port. Closing the server again leaves a
        // port number with no listener, so the connection attempt fails.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        auto client = clientAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
        // Tries a JSON call and a picture call, because the two judge replies differently
        // elsewhere but must report a dead connection in the same way.
        for (auto failure :
             { failureOf(client->myHandle()),
               failureOf(client->fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main"))) }) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), kTransportUnreachable);
            EXPECT_EQ(failure->status(), std::nullopt);
            EXPECT_EQ(failure->body(), std::nullopt);
        }
    }
}

// Checks the time limit of each kind of call to the millisecond without waiting for it, by moving
// the fake clock while a separate process holds the reply back.
TEST_F(RelayTransport, StatusAndHeadersLateEndTheCall)
{
    df::testing::StandinProcess standin;
    auto client = clientAt(standin.baseUrl());
    struct Case
    {
        const char *path;
        // The lambdas stored here are coroutines, which reach their captures through the closure
        // object. The case must therefore stay alive until its call has finished.
        std::function<QCoro::Task<>()> call;
        df::Millis limit;
        QString message;
    };
    // The limits differ by call: 35 s for a sync, 15 s for a plain request and 30 s for a picture.
    // A late picture is reported as unreachable rather than as too slow. The avatar path holds
    // me-1 because the client lower-cases the user id ME-1.
    const Case cases[] = {
        { "/functions/v1/relay/v2/sync",
          [&]() -> QCoro::Task<> { co_await client->sync(); },
          35s,
          kTooLong },
        { "/functions/v1/relay/v2/handle",
          [&]() -> QCoro::Task<> { co_await client->myHandle(); },
          15s,
          kTooLong },
        { "/functions/v1/relay/v2/avatar/me-1/main",
          [&]() -> QCoro::Task<> {
              co_await client->fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main"));
          },
          30s,
          kTransportUnreachable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        standin.clearRequests();
        // The delay of 120000 ms is well beyond the longest limit of 35 s, so the reply cannot win
        // against the timeout.
        standin.addFault({ { "path", c.path }, { "delayMs", 120000 } });
        auto late = df::testing::start(c.call());
        // Waits in real time until the request has reached the process. Moving the clock before
        // the call is under way could spend the time before the client starts counting it.
        ASSERT_TRUE(df::testing::waitUntil(
            [&] {
                const auto log = standin.requests();
                return !log.empty() && log.back().path == QString::fromLatin1(c.path);
            },
            10000));
        // Stops 1 ms short of the limit, for example at 34999 ms for the sync, where the call must
        // still be pending. The next single millisecond has to end it.
        clock.advance(c.limit - 1ms);
        EXPECT_FALSE(late->done);
        clock.advance(1ms);
        df::testing::finish(late);
        const auto failure = failureOf(late->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->status(), std::nullopt);
    }
}

// A followed redirect carries the bearer token along, so the client may follow one within the same
// origin but not to another.
TEST_F(RelayTransport, RedirectsStayWithinTheOrigin)
{
    // Stands for the foreign origin in the first and last blocks. It would answer with a good
    // handle, so a client that followed the redirect would succeed visibly and also leave a
    // request in this log.
    CannedServer elsewhere({ jsonReply(200, { { "handle", "stolen" } }) });
    {
        SCOPED_TRACE("to another origin");
        CannedServer relay({ httpResponse(302,
                                          {},
                                          "Location: " + elsewhere.base().toUtf8()
                                              + "/functions/v1/relay/v2/handle\r\n") });
        auto client = clientAt(relay.base());
        // The refused redirect surfaces as a connection failure, not as a 302.
        const auto failure = failureOf(client->myHandle());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), kTransportUnreachable);
        EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token went to another origin";
    }
    {
        SCOPED_TRACE("within the origin");
        CannedServer relay({ httpResponse(307, {}, "Location: /functions/v1/relay/v2/handle2\r\n"),
                             jsonReply(200, { { "handle", "ana" } }) });
        auto client = clientAt(relay.base());
        EXPECT_EQ(await(client->myHandle()), "ana");
        ASSERT_EQ(relay.requests().size(), 2);
        // The second request must go to the new path and still carry the token, since the relay
        // needs it there too.
        const Head followed = parseHead(relay.requests()[1]);
        EXPECT_EQ(followed.line, "GET /functions/v1/relay/v2/handle2 HTTP/1.1");
        EXPECT_EQ(header(followed, "Authorization"), "Bearer test-token");
    }
    {
        SCOPED_TRACE("pictures do not follow");
        CannedServer relay({ httpResponse(
            302, {}, "Location: " + elsewhere.base().toUtf8() + "/v2/avatar/me-1/main\r\n") });
        auto client = clientAt(relay.base());
        // Picture calls do not follow redirects at all, so the 302 itself is the final status and
        // appears in the message.
        const auto failure
            = failureOf(client->fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main")));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Connection service returned 302. Please try again.");
        EXPECT_EQ(failure->status(), 302);
        EXPECT_TRUE(elsewhere.requests().isEmpty());
    }
}

// An id becomes part of the URL path, so one that could change the path's structure must be
// refused before a request is made.
TEST_F(RelayTransport, IdsEnterPathsOnlyAsOneCheckedSegment)
{
    struct Case
    {
        const char *what;
        std::function<QCoro::Task<>(RelayClient &)> call;
        QByteArray line; // empty: refused before sending
    };
    // Builds a case from a pointer to a member function that takes just an id. The closure keeps
    // its own copy of the id.
    const auto snapshotCall = [](auto member, QString id) {
        return
            [member, id](RelayClient &client) -> QCoro::Task<> { co_await (client.*member)(id); };
    };
    // The first case shows the accepted characters: letters, digits and - _ . ~, with the case
    // kept, whereas a party id is lower-cased. ".." consists of accepted characters but is refused
    // all the same, because as a path segment it means the parent. The other refused ids are empty
    // or hold a slash, question mark, percent sign, space, hash or non-ASCII letter.
    const Case cases[] = {
        { "a friend id",
          snapshotCall(&RelayClient::disconnect, QStringLiteral("AB-12_c.d~e")),
          "DELETE /functions/v1/relay/v2/connections/AB-12_c.d~e HTTP/1.1" },
        { "a party id goes lower-cased",
          [](RelayClient &client) -> QCoro::Task<> {
              co_await client.endWatchParty(QStringLiteral("7F3A-B"));
          },
          "POST /functions/v1/relay/v2/watch/7f3a-b/end HTTP/1.1" },
        { "a query component",
          [](RelayClient &client) -> QCoro::Task<> {
              // Free text is encoded rather than refused. The outer spaces are trimmed and the
              // inner one becomes +, so the literal + must be sent as %2B to stay distinct; @ and
              // & become %40 and %26.
              co_await client.findPeople(QStringLiteral("  ana b@c&d+e  "));
          },
          "GET /functions/v1/relay/v2/people?q=ana+b%40c%26d%2Be HTTP/1.1" },
        { "a climb", snapshotCall(&RelayClient::disconnect, QStringLiteral("..")), {} },
        { "a second segment",
          snapshotCall(&RelayClient::removeCircle, QStringLiteral("c1/../../account")),
          {} },
        { "an empty id", snapshotCall(&RelayClient::removeCircle, QString()), {} },
        { "a query",
          [](RelayClient &client) -> QCoro::Task<> {
              co_await client.reminderDone(QStringLiteral("r1?x=1"));
          },
          {} },
        { "an encoded slash",
          [](RelayClient &client) -> QCoro::Task<> {
              // The percent sign is refused rather than escaped again, so an id cannot bring in a
              // slash that is already encoded.
              co_await client.removeDevice(QStringLiteral("d%2Fx"));
          },
          {} },
        { "a space in a party id",
          [](RelayClient &client) -> QCoro::Task<> {
              co_await client.answerWatchParty(QStringLiteral("p 1"), df::api::WatchDecision::join);
          },
          {} },
        { "a picture name",
          [](RelayClient &client) -> QCoro::Task<> {
              co_await client.fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main#x"));
          },
          {} },
        { "a user id of pictures",
          [](RelayClient &client) -> QCoro::Task<> {
              co_await client.fetchAvatar(QStringLiteral("ÄNA"), QStringLiteral("main"));
          },
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A good reply is ready for the refused cases too. If such an id were sent after all, the
        // call would not fail for some other reason and hide it.
        CannedServer server({ jsonReply(200, world()) });
        auto client = clientAt(server.base());
        auto call = df::testing::start(c.call(*client));
        df::testing::finish(call);
        if (c.line.isEmpty()) {
            const auto failure = failureOf(call->error);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), kBadId);
            EXPECT_TRUE(server.requests().isEmpty());
        } else {
            ASSERT_EQ(server.requests().size(), 1);
            EXPECT_EQ(parseHead(server.requests()[0]).line, c.line);
        }
    }
}

// Covers the time before an engine is attached: sealed moments are replaced by a locked
// placeholder, and sends are refused if encryption is expected, so that nothing leaves as plain
// text.
TEST_F(RelayTransport, WhileKeysAreNotReadySealedItemsReadLockedAndNothingIsSent)
{
    // The surprise is filled in so that the test can see locking clear it, and the empty gesture
    // so that it can see the placeholder "wave" take its place.
    const Json sealedMoment = { { "id", "m1" },          { "sender", "B" },
                                { "recipient", "ME-1" }, { "envelope", { { "v", 1 } } },
                                { "gesture", "" },       { "surprise", "rain" } };
    const Json plainMoment
        = { { "id", "m2" }, { "sender", "B" }, { "recipient", "ME-1" }, { "gesture", "hug" } };
    // A null envelope means the item is not sealed, so it must come back unchanged.
    const Json nullEnvelope = { { "id", "g2" }, { "envelope", nullptr } };
    // Mixes sealed, plain and non-object entries under the three keys that are searched for
    // moments. The same sealed item under "requests" shows that other keys are left alone.
    const Json reply = { { "moments", { sealedMoment, plainMoment, 5 } },
                         { "groupMoments", { sealedMoment, nullEnvelope } },
                         { "moment", sealedMoment },
                         { "requests", { sealedMoment } } };
    struct Case
    {
        bool expected; // the engine has started on this client
        std::optional<df::api::LockState> lockState; // nothing: the client's own
        QString shown;
        QString refusal; // empty: sending is not refused
    };
    const Case cases[] = {
        { true,
          std::nullopt,
          QStringLiteral("🔒 Unlocking this message…"),
          QStringLiteral("Your chats are still unlocking. Try again in a moment.") },
        { true,
          df::api::LockState::needsLink,
          QStringLiteral("🔒 Link this device to read this message."),
          QStringLiteral("Link this device first, so your messages stay end-to-end encrypted.") },
        // The first sync of a sign-in, before the engine starts: a sealed moment left out of it
        // would count as new once opened.
        { false, std::nullopt, QStringLiteral("🔒 Unlocking this message…"), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString() + (c.expected ? "" : ", not expected"));
        CannedServer server({ jsonReply(200, reply) });
        auto client = clientAt(server.base());
        if (c.expected)
            client->expectE2ee();
        // The client takes a function rather than a value. The state is copied into the lambda, so
        // it does not depend on the loop variable.
        if (c.lockState)
            client->setLockState([state = *c.lockState] { return state; });

        // deviceLink() gives back the reply's JSON itself, so the marks the client made on it can
        // be compared directly.
        const Json got
            = *await(client->deviceLink(df::api::DeviceLinkAction::find, QStringLiteral("lookup")));
        // Starts from the original item, so the id, sender, recipient and envelope are also
        // checked to have survived the locking.
        Json locked = sealedMoment;
        locked["gesture"] = "wave";
        locked["text"] = c.shown.toStdString();
        locked["surprise"] = nullptr;
        locked["locked"] = true;
        EXPECT_EQ(got["moments"], Json({ locked, plainMoment, 5 }));
        EXPECT_EQ(got["groupMoments"], Json({ locked, nullEnvelope }));
        EXPECT_EQ(got["moment"], locked);
        EXPECT_EQ(got["requests"], Json({ sealedMoment })) << "only moments are marked";
        if (c.refusal.isEmpty())
            continue;

        // Wrapped in lambdas because a QCoro task starts running as soon as its function is
        // called. This way each send begins in its own turn of the loop.
        const std::function<QCoro::Task<>()> sends[] = {
            [&] {
                return client->send(QStringLiteral("hug"),
                                    QStringLiteral("M1"),
                                    QStringLiteral("B"),
                                    QString(),
                                    MomentTone::friendly);
            },
            [&] {
                return client->sendCircle(
                    QStringLiteral("C1"), QStringLiteral("hug"), QStringLiteral("M2"), QString());
            },
            [&] {
                return client->remindFriend(
                    clock.now(), QStringLiteral("B"), QStringLiteral("R1"), QStringLiteral("Call"));
            },
        };
        for (const auto &send : sends) {
            const auto failure = failureOf(send());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), c.refusal);
            EXPECT_EQ(failure->status(), std::nullopt);
        }
        // The one request is the deviceLink() call from above.
        EXPECT_EQ(server.requests().size(), 1) << "no send went out";
    }
}

// Goes through a whole session with an engine attached: opening a synced reply, reusing it,
// opening a single moment and the reminders, and then sending both sealed and plain.
TEST_F(RelayTransport, AnAttachedEngineOpensEachReplyOnceAndSealsWhatItCan)
{
    Json reply = world();
    reply["moments"] = { { { "id", "m1" },
                           { "sender", "B" },
                           { "recipient", "ME-1" },
                           { "gesture", "" },
                           { "envelope", { { "v", 1 } } } } };
    // The first five replies answer two syncs, myHandle(), deviceLink() and reminders(), in that
    // order. The empty object at the end is what the four sends get.
    CannedServer server({
        jsonReply(200, reply),
        httpResponse(304, {}),
        jsonReply(200, { { "handle", "ana" } }),
        jsonReply(200, { { "moment", { { "envelope", { { "v", 1 } } } } } }),
        jsonReply(
            200,
            { { "reminders",
                { { { "id", "R1" }, { "from", "B" }, { "envelope", { { "sealed", "tea" } } } },
                  "R2",
                  { { "id", "R3" }, { "from", "C" }, { "text", "plain" } } } } }),
        jsonReply(200, Json::object()),
    });
    auto client = clientAt(server.base());
    FakeSealer sealer;
    // NO-KEYS is left out on purpose, so the message to it has to take the plain route.
    sealer.sealable = { QStringLiteral("B"), QStringLiteral("C1") };
    client->expectE2ee();
    // Expecting encryption with no engine attached would refuse the sends further down. With the
    // engine attached they go out, including the plain one to NO-KEYS.
    client->setSealer(&sealer);

    const Snapshot first = await(client->sync());
    ASSERT_EQ(sealer.openedReplies.size(), 1);
    // Compares pointers: the engine worked on the object the client keeps. That is why the later
    // 304 returns text that is already opened without asking the engine again.
    EXPECT_EQ(sealer.openedReplies[0], client->lastSync());
    EXPECT_EQ(first.moments[0].gesture(), "hug");
    EXPECT_FALSE(first.moments[0].locked());

    const Snapshot again = await(client->sync());
    EXPECT_EQ(sealer.openedReplies.size(), 1) << "a 304 is not opened twice";
    EXPECT_EQ(&again.moments[0].json(), &first.moments[0].json());
    EXPECT_EQ(again.moments[0].json().value("text", ""), "opened");

    await(client->myHandle());
    EXPECT_EQ(sealer.openedReplies.size(), 1) << "a reply without moments is not offered";
    await(client->deviceLink(df::api::DeviceLinkAction::claim, QStringLiteral("lookup")));
    EXPECT_EQ(sealer.openedReplies.size(), 2) << "a single moment is";

    const QList<df::api::FriendReminder> reminders = await(client->reminders());
    ASSERT_EQ(sealer.openedReminderLists.size(), 1);
    // The list has three entries, but the string "R2" is not an object and is dropped from both
    // the engine's list and the result. R3 has no envelope and keeps its own text.
    EXPECT_EQ(sealer.openedReminderLists[0].size(), 2) << "the objects only";
    ASSERT_EQ(reminders.size(), 2);
    EXPECT_EQ(reminders[0].text, "opened: tea");
    EXPECT_EQ(reminders[1].from, "C");
    EXPECT_EQ(reminders[1].text, "plain");

    // Sealed where the engine can, plain where it cannot.
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    await(client->send(QStringLiteral("hug"),
                       QStringLiteral("M1"),
                       QStringLiteral("B"),
                       QStringLiteral("hi"),
                       MomentTone::partner,
                       QStringLiteral("rain")));
    await(client->send(QStringLiteral("hug"),
                       QStringLiteral("M2"),
                       QStringLiteral("NO-KEYS"),
                       QStringLiteral("hi"),
                       MomentTone::friendly));
    await(client->sendCircle(
        QStringLiteral("C1"), QStringLiteral("wave"), QStringLiteral("M3"), QStringLiteral("all")));
    await(client->remindFriend(
        due, QStringLiteral("B"), QStringLiteral("R1"), QStringLiteral("tea")));
    // Requests 0 to 4 belong to the reads above, so the sends begin at index 5.
    QList<QByteArray> lines;
    for (qsizetype i = 5; i < server.requests().size(); ++i)
        lines.append(parseHead(server.requests()[i]).line);
    EXPECT_EQ(lines,
              QList<QByteArray>({ "POST /functions/v1/relay/v2/sealed-moments HTTP/1.1",
                                  "POST /functions/v1/relay/v2/moments HTTP/1.1",
                                  "POST /functions/v1/relay/v2/sealed-circle-moments HTTP/1.1",
                                  "POST /functions/v1/relay/v2/sealed-reminders HTTP/1.1" }));
    // Four entries although one message went out plain: the client asked the engine about NO-KEYS
    // as well and fell back after getting no envelope. This check also keeps the indexing of
    // expected below within its four entries.
    ASSERT_EQ(sealer.sealings.size(), 4);
    // The partner message with a surprise gains a duration that the call did not pass. The
    // friendly one without a surprise has neither field, and a circle payload has no tone.
    const std::pair<QString, Json> expected[] = {
        { "direct B M1",
          { { "gesture", "hug" },
            { "text", "hi" },
            { "tone", "partner" },
            { "surprise", "rain" },
            { "duration", 4 } } },
        { "direct NO-KEYS M2", { { "gesture", "hug" }, { "text", "hi" }, { "tone", "friendly" } } },
        { "circle C1 M3", { { "gesture", "wave" }, { "text", "all" } } },
        { "direct B R1", { { "text", "tea" } } },
    };
    for (std::size_t i = 0; i < sealer.sealings.size(); ++i) {
        const FakeSealer::Sealing &s = sealer.sealings[i];
        EXPECT_EQ(s.kind + ' ' + s.target + ' ' + s.itemId, expected[i].first);
        // Compares serialised text, which is stricter than comparing JSON values: 4 and 4.0 are
        // equal as values but differ when written out.
        EXPECT_EQ(s.payload.dump(), expected[i].second.dump());
    }
}

// Picture calls have their own reading of statuses: a missing picture is an ordinary result, and
// their failures carry fewer details than those of the JSON calls.
TEST_F(RelayTransport, PictureCallsJudgeTheirOwnStatuses)
{
    using Index = QMap<QString, QMap<QString, QString>>;
    {
        SCOPED_TRACE("the index");
        CannedServer server({ jsonReply(200,
                                        { { "ab-1", { { "main", "v3" }, { "idle", 4 } } },
                                          { "cd-2", { { "main", 7 } } },
                                          { "ef-3", Json::object() },
                                          { "gh-4", "v1" } }) });
        auto client = clientAt(server.base());
        // The user id is upper-cased to AB-1, and its "idle" entry is dropped because 4 is not a
        // string. The users cd-2, ef-3 and gh-4 disappear altogether, since none of them has a
        // usable version left.
        EXPECT_EQ(await(client->avatarIndex()), (Index { { "AB-1", { { "main", "v3" } } } }));
        EXPECT_EQ(parseHead(server.requests()[0]).line,
                  "GET /functions/v1/relay/v2/avatars HTTP/1.1");
    }
    {
        SCOPED_TRACE("a picture and a missing one");
        CannedServer server({ httpResponse(200, "\x89PNG-bytes", "Content-Type: image/png\r\n"),
                              jsonReply(404, { { "error", "No picture." } }) });
        auto client = clientAt(server.base());
        EXPECT_EQ(await(client->fetchAvatar(QStringLiteral("AB-1"), QStringLiteral("main"))),
                  QByteArray("\x89PNG-bytes"));
        // A 404 means that there is no such picture, so it gives std::nullopt and not a failure,
        // even though the relay sent an error text.
        EXPECT_EQ(await(client->fetchAvatar(QStringLiteral("AB-1"), QStringLiteral("idle"))),
                  std::nullopt);
        EXPECT_EQ(parseHead(server.requests()[0]).line,
                  "GET /functions/v1/relay/v2/avatar/ab-1/main HTTP/1.1");
    }
    {
        SCOPED_TRACE("an upload gives the version");
        CannedServer server({ jsonReply(200, { { "sha", "9f2c" } }) });
        auto client = clientAt(server.base());
        // The version is the "sha" string from the reply. The upload must be labelled image/png in
        // place of the usual application/json.
        EXPECT_EQ(await(client->putAvatar(QStringLiteral("main"), "png")), "9f2c");
        EXPECT_EQ(header(parseHead(server.requests()[0]), "Content-Type"), "image/png");
    }

    struct Failing
    {
        const char *what;
        QByteArray reply;
        std::function<QCoro::Task<>(RelayClient &)> call;
        QString message; // empty: an error of reading
        std::optional<int> status;
    };
    const auto index = [](RelayClient &client) -> QCoro::Task<> { co_await client.avatarIndex(); };
    const auto upload = [](RelayClient &client) -> QCoro::Task<> {
        co_await client.putAvatar(QStringLiteral("main"), "png");
    };
    // A 201 fails even though its body holds a valid version. An index that is valid JSON of the
    // wrong shape is a failure with a message, while one that does not parse, or an upload whose
    // "sha" is a number, ends in a reading error.
    const Failing cases[] = {
        { "the relay's words",
          jsonReply(413, { { "error", "That picture is too big." }, { "reason", "too_big" } }),
          upload,
          QStringLiteral("That picture is too big."),
          413 },
        { "no words",
          httpResponse(500, "<html>oops</html>", "Content-Type: text/html\r\n"),
          [](RelayClient &client) -> QCoro::Task<> { co_await client.deleteAvatar(); },
          QStringLiteral("Connection service returned 500. Please try again."),
          500 },
        { "only 200 is a success",
          jsonReply(201, { { "sha", "9f2c" } }),
          upload,
          QStringLiteral("Connection service returned 201. Please try again."),
          201 },
        { "an index that is a list", jsonReply(200, Json::array()), index, kUnreadable },
        { "an index that is not JSON",
          httpResponse(200, "index", "Content-Type: text/plain\r\n"),
          index,
          QString() },
        { "an upload without a version", jsonReply(200, { { "sha", 5 } }), upload, QString() },
    };
    for (const Failing &c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server({ c.reply });
        auto client = clientAt(server.base());
        auto call = df::testing::start(c.call(*client));
        df::testing::finish(call);
        ASSERT_TRUE(call->error);
        if (c.message.isEmpty()) {
            // These cases end in another error type, ReplyReadError, which has to be asked for by
            // name.
            EXPECT_TRUE(failureOf<df::api::ReplyReadError>(call->error));
            continue;
        }
        const auto failure = failureOf(call->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->status(), c.status);
        // The 413 reply does contain a reason, "too_big", but picture calls do not pass it on, and
        // they leave the body out as well.
        EXPECT_EQ(failure->reason(), std::nullopt);
        EXPECT_EQ(failure->body(), std::nullopt);
    }
}

// Checks that the relay's time is used when it is readable and the local clock when it is not.
TEST_F(RelayTransport, CallServersComeWithTheRelaysClock)
{
    // "turn:x" is not an object and is dropped from the server list. The fractional time
    // 1893456000123.6 is rounded to the nearest millisecond, which gives 1893456000124 and not
    // 123.
    CannedServer server({
        jsonReply(200,
                  { { "iceServers", { { { "urls", "stun:stun.example.org" } }, "turn:x" } },
                    { "now", 1893456000123.6 } }),
        jsonReply(200, { { "now", "soon" } }),
    });
    auto client = clientAt(server.base());
    const df::api::WatchIceReply told = await(client->watchIce());
    EXPECT_EQ(told.ice.iceServers, QList<Json>({ { { "urls", "stun:stun.example.org" } } }));
    EXPECT_EQ(told.ice.serverNow, QDateTime::fromMSecsSinceEpoch(1893456000124, Qt::LocalTime));
    EXPECT_EQ(told.roundTrip, 0ms) << "the fake clock stood still";

    // The second reply has no server list, which gives an empty one, and its "now" is a word
    // instead of a number. Neither makes the call fail.
    const df::api::WatchIceReply untold = await(client->watchIce());
    EXPECT_TRUE(untold.ice.iceServers.isEmpty());
    EXPECT_EQ(untold.ice.serverNow, clock.now()) << "the local time after the call";
}
