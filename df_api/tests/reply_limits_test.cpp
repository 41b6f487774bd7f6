// The limits on reply bodies, against a server that answers byte by byte as the test says: a
// body that stops coming ends its call, one that keeps coming may take its time, and one past
// the JSON cap is not read to its end.

#include "failure.h"
#include "raw_http.h"
#include "relay_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <df_api/account_auth.h>
#include <df_api/bounded_reply.h>
#include <df_api/relay_client.h>
#include <df_secure_storage/memory_secure_storage.h>
#include <df_testkit/fake_clock.h>

using namespace std::chrono_literals;
using df::Json;
using df::api::AccountAuth;
using df::api::BackendConfig;
using df::api::RelayClient;
using df::testing::failureOf;
using df::testing::waitUntil;

namespace {

// These texts are compared whole with the failure's message, so a change of wording in the client
// has to be made here as well.
const QString kRelayUnreachable
    = QStringLiteral("Could not reach the connection service. Check your connection.");
const QString kRelayUnreadable = QStringLiteral(
    "The connection service returned an unreadable reply. Update the app and try again.");
const QString kAuthTooLong = QStringLiteral("The sign-in service took too long. Please try again.");
const QString kAuthUnreadable = QStringLiteral(
    "The sign-in service returned an unreadable reply. Update the app and try again.");
// 4,194,304 bytes: the 5,000,000 that some cases declare is past it, and a body of exactly this
// size is still accepted.
constexpr qint64 kCap = 4 * 1024 * 1024;

// Takes one request and then sends what the test writes, when it writes it.
class SlowServer
{
public:
    // Port 0 lets the system pick a free port, which base() reads back, so a client can be built
    // only after this has run.
    SlowServer()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                _socket = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so they are gathered here and
                    // asked() looks for the blank line that ends the head.
                    _head += socket->readAll();
                });
                // The signal comes whichever side ends the connection, so closedByClient() means
                // what it says only in a test that has not called close().
                QObject::connect(
                    socket, &QTcpSocket::disconnected, socket, [this] { _closed = true; });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    bool asked() const { return _head.contains("\r\n\r\n"); }
    bool closedByClient() const { return _closed; }
    // Ends a body of undeclared length, after what was sent has left.
    void close()
    {
        if (_socket)
            _socket->disconnectFromHost();
    }
    // Sends `bytes` and waits until they have left.
    bool send(const QByteArray &bytes)
    {
        // There is no socket until the client has connected, so tests wait for asked() before they
        // send.
        if (!_socket)
            return false;
        _socket->write(bytes);
        // The wait also ends once the socket is gone, so true means that nothing is left to send,
        // not that the client has read it.
        return waitUntil([this] { return !_socket || _socket->bytesToWrite() == 0; },
                         df::testing::kPatienceMs);
    }

private:
    QTcpServer _server;
    QPointer<QTcpSocket> _socket;
    QByteArray _head;
    bool _closed = false;
};

// A network whose latest reply the test can watch, to know what the client has received.
class WatchedNetwork : public QNetworkAccessManager
{
public:
    // The client owns the reply and may delete it at any moment; the pointer then turns null and
    // holds() does not touch a dead object.
    QPointer<QNetworkReply> latest;
    // Waits until the latest reply holds `bytes` bytes of body.
    bool holds(qint64 bytes) const
    {
        // bytesAvailable() counts what has arrived and is not yet read, so a running total works
        // here only while the client leaves the body in the reply.
        return waitUntil([this, bytes] { return latest && latest->bytesAvailable() >= bytes; },
                         df::testing::kPatienceMs);
    }

protected:
    // Every request of the manager passes through this virtual, whichever call began it, so
    // `latest` is set before the client gets the reply.
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoing);
        latest = reply;
        return reply;
    }
};

// A negative length leaves out Content-Length, and the body then ends only when the connection
// does. With a length, the client knows the end by counting, and the server need not close.
QByteArray head(qint64 length, const QByteArray &type = "application/json")
{
    QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n";
    if (length >= 0)
        text += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return text + "Connection: close\r\n\r\n";
}

// Members are built in the order declared and destroyed in reverse, so the clock and the network
// must stay above the two clients that are given them. Both clients share them: one advance()
// moves the time for either, and `latest` may be a reply of either.
struct Clients
{
    explicit Clients(const QString &base)
        : relay(BackendConfig::build().withBaseUrl(base),
                QStringLiteral("Desk"),
                std::nullopt,
                df::testing::fixedToken(),
                clock,
                &network)
        , auth(BackendConfig::build().withBaseUrl(base),
               std::make_shared<df::api::SecureSessionStore>(
                   std::make_shared<df::testing::MemorySecureStorage>()),
               clock,
               &network)
    { }

    df::testing::FakeClock clock;
    WatchedNetwork network;
    RelayClient relay;
    AccountAuth auth;
};

// The coroutine keeps a reference to the Clients, so these must outlive the started call; the
// tests declare them before it. Awaiting inside a Task<> drops the result, which lets calls of
// different types share one signature, while what they throw still comes through.
struct Call
{
    const char *what;
    std::function<QCoro::Task<>(Clients &)> run;
};

// The cap test picks rows 0 and 1 by index, so the order matters. The lambdas capture nothing, as
// a coroutine would otherwise depend on its lambda staying alive.
const Call kRelayCalls[] = {
    { "sync", [](Clients &c) -> QCoro::Task<> { co_await c.relay.sync(); } },
    { "an operation", [](Clients &c) -> QCoro::Task<> { co_await c.relay.myHandle(); } },
    { "a picture",
      [](Clients &c) -> QCoro::Task<> {
          co_await c.relay.fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main"));
      } },
};

QCoro::Task<> signInCall(Clients &c)
{
    co_await c.auth.sendCode(QStringLiteral("ana@example.com"));
}

} // namespace

TEST(ReplyLimits, ABodyThatStopsComingEndsTheCallAsANetworkFailure)
{
    const QByteArray body = R"({"profile":{"id":"ME-1","name":"Ana"}})";
    struct Case
    {
        const char *what;
        std::function<QCoro::Task<>(Clients &)> run;
        df::Millis silence;
        QString message;
    };
    std::vector<Case> cases;
    for (const Call &call : kRelayCalls)
        cases.push_back({ call.what, call.run, 30s, kRelayUnreachable });
    // The sign-in service's whole reply has its own, shorter limit.
    cases.push_back({ "a sign-in call", signInCall, AccountAuth::kCallLimit, kAuthTooLong });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SlowServer server;
        Clients clients(server.base());
        auto call = df::testing::start(c.run(clients));
        ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
        // The head promises 38 bytes and 10 are sent, so the reply cannot count as complete while
        // the connection stays open.
        ASSERT_TRUE(server.send(head(body.size()) + body.left(10)));
        // The clock has not moved yet, and moves only once the client has the bytes. So the
        // silence after the last byte and the limit on a whole call both still have their full
        // length to run.
        ASSERT_TRUE(clients.network.holds(10));

        // For a relay call this is 29,999 ms: still waiting. The single millisecond further down
        // then reaches the limit exactly, which pins it from both sides.
        clients.clock.advance(c.silence - 1ms);
        df::testing::settle();
        EXPECT_FALSE(call->done);
        clients.clock.advance(1ms);
        df::testing::finish(call);
        const auto failure = failureOf(call->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        // The head said 200, but a call cut off in its body is reported without a status.
        EXPECT_EQ(failure->status(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return server.closedByClient(); }, df::testing::kPatienceMs))
            << "the connection is given up";
    }
}

TEST(ReplyLimits, ABodyMayTakeItsTimeWhileItKeepsComing)
{
    SlowServer server;
    Clients clients(server.base());
    const QByteArray body = R"({"profile":{"id":"ME-1","name":"Ana"}})";
    auto sync = df::testing::start(clients.relay.sync());
    ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
    ASSERT_TRUE(server.send(head(body.size())));
    // Three pieces, each just inside the silence allowed: longer in all than any call's limit.
    qint64 sent = 0;
    // The gaps are 29 s each, 87 s in all, against 30 s of silence allowed: each arrival starts
    // the count anew. Waiting for holds() before the next advance matters, as two gaps with no
    // arrival seen between them would make 58 s.
    for (const qint64 piece : { 10, 10 }) {
        clients.clock.advance(29s);
        ASSERT_TRUE(server.send(body.mid(sent, piece)));
        sent += piece;
        ASSERT_TRUE(clients.network.holds(sent));
    }
    clients.clock.advance(29s);
    EXPECT_FALSE(sync->done);
    // The last 18 of the 38 bytes complete the declared length, so the call ends without the
    // server closing.
    ASSERT_TRUE(server.send(body.mid(sent)));
    df::testing::finish(sync);
    ASSERT_FALSE(sync->error);
    EXPECT_EQ(sync->value->profile.name(), "Ana");
}

TEST(ReplyLimits, ACallMaySetItsOwnBodySilence)
{
    SlowServer server;
    df::testing::FakeClock clock;
    WatchedNetwork network;
    const df::api::ReplyPtr reply(
        network.get(QNetworkRequest(QUrl(server.base() + QStringLiteral("/archive")))));
    // The 20 s limit is bound to the headers, which have arrived before the clock moves. The call
    // outlasting it below shows that the body answers to bodyIdle alone.
    auto waiting = df::testing::start(df::api::finishWithin(
        reply.get(), clock, { .limit = 20s, .bound = df::api::Bound::headers, .bodyIdle = 45s }));
    ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
    ASSERT_TRUE(server.send(head(100, "application/zip") + QByteArray(10, 'z')));
    ASSERT_TRUE(network.holds(10));

    clock.advance(df::api::ReplyLimits::kBodyIdle);
    df::testing::settle();
    EXPECT_FALSE(waiting->done) << "the usual silence is not this call's";
    // Whatever kBodyIdle is, the two steps add up to 44,999 ms, one short of this call's own
    // limit.
    clock.advance(45s - df::api::ReplyLimits::kBodyIdle - 1ms);
    df::testing::settle();
    EXPECT_FALSE(waiting->done);
    clock.advance(1ms);
    df::testing::finish(waiting);
    // At this level a stall is an ordinary result for the caller to judge, not an exception.
    ASSERT_FALSE(waiting->error);
    EXPECT_EQ(*waiting->value, df::api::ReplyEnd::stalled);
}

TEST(ReplyLimits, ABodyPastTheCapIsNotReadToItsEnd)
{
    struct Case
    {
        const char *what;
        std::function<QCoro::Task<>(Clients &)> run;
        qint64 declared; // -1: the body ends when the connection does
        QString message;
    };
    const Case cases[] = {
        { "sync, undeclared length", kRelayCalls[0].run, -1, kRelayUnreadable },
        { "sync, 5 MB declared", kRelayCalls[0].run, 5'000'000, kRelayUnreadable },
        { "an operation, undeclared length", kRelayCalls[1].run, -1, kRelayUnreadable },
        { "a sign-in call, undeclared length", signInCall, -1, kAuthUnreadable },
        { "a sign-in call, 5 MB declared", signInCall, 5'000'000, kAuthUnreadable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SlowServer server;
        Clients clients(server.base());
        auto call = df::testing::start(c.run(clients));
        ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
        // A declared length past the cap ends the call on the headers alone; otherwise the first
        // byte past the cap does. The rest of 5 MB is never sent, and no clock moves.
        QByteArray first = head(c.declared);
        // An open bracket and 4,194,304 spaces make one byte more than the cap. The server never
        // closes, so the client cannot have taken this for a finished but broken body.
        if (c.declared < 0)
            first += "[" + QByteArray(kCap, ' ');
        // The result is left unchecked because the client may hang up while the bytes are still
        // leaving.
        server.send(first);
        df::testing::finish(call);
        const auto failure = failureOf(call->error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_TRUE(waitUntil([&] { return server.closedByClient(); }, df::testing::kPatienceMs));
    }
}

TEST(ReplyLimits, ABodyJustUnderTheCapIsRead)
{
    SlowServer server;
    Clients clients(server.base());
    const QByteArray prefix = R"({"profile":{"id":"ME-1","name":"Ana"},"pad":")";
    // The 2 stands for the closing quote and brace, which brings the body to exactly kCap: the cap
    // itself is allowed, and one byte more is not.
    const QByteArray body = prefix + QByteArray(kCap - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), kCap);
    auto sync = df::testing::start(clients.relay.sync());
    ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
    server.send(head(body.size()) + body);
    df::testing::finish(sync);
    ASSERT_FALSE(sync->error) << failureOf(sync->error)->message().toStdString();
    EXPECT_EQ(sync->value->profile.name(), "Ana");
}

TEST(ReplyLimits, APictureIsReadUpToItsCapAndNoFurther)
{
    constexpr qint64 kPictureCap = RelayClient::kPictureMaxBytes;
    ASSERT_EQ(kPictureCap, 1024 * 1024);
    struct Case
    {
        const char *what;
        qint64 size; // body bytes the server has to send
        bool declared; // whether the head gives the length
        bool read; // whether the client takes the picture
    };
    // In bytes: 1,048,576 is taken either way, 1,048,577 is refused once the extra byte arrives,
    // and 2,097,152 is refused as soon as it is declared.
    const Case cases[] = {
        { "exactly the cap, declared", kPictureCap, true, true },
        { "exactly the cap, undeclared", kPictureCap, false, true },
        { "one byte over, undeclared", kPictureCap + 1, false, false },
        { "two megabytes declared", 2 * kPictureCap, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SlowServer server;
        Clients clients(server.base());
        auto fetch = df::testing::start(
            clients.relay.fetchAvatar(QStringLiteral("ME-1"), QStringLiteral("main")));
        ASSERT_TRUE(waitUntil([&] { return server.asked(); }, df::testing::kPatienceMs));
        QByteArray body(c.size, 'p');
        body[0] = 'P';
        // Past the cap, a declared length ends the call on the head alone.
        const QByteArray first = head(c.declared ? c.size : -1, "image/png");
        server.send(c.declared && !c.read ? first : first + body);
        // Without a declared length only the close tells the client that the picture is whole. The
        // case one byte over is left open, so that its end must come from the client.
        if (c.read && !c.declared)
            server.close();
        df::testing::finish(fetch);
        if (c.read) {
            ASSERT_FALSE(fetch->error) << failureOf(fetch->error)->message().toStdString();
            // Two layers: the outer value is there once the task has given a result, the inner one
            // only if that result holds a picture.
            ASSERT_TRUE(fetch->value && *fetch->value);
            EXPECT_EQ(**fetch->value, body);
        } else {
            // The message is the same as for other unreadable replies, so the type is what shows
            // that size was the reason.
            const auto failure = failureOf<df::api::ReplyTooLarge>(fetch->error);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), kRelayUnreadable);
            EXPECT_TRUE(
                waitUntil([&] { return server.closedByClient(); }, df::testing::kPatienceMs));
        }
    }
}
