// A hostile client against the stand-in's door and data: oversized and malformed requests are
// refused before their bodies are read, slow connections are dropped while others are answered,
// and nobody can grow another person's sync or their own quotas past their bounds.

#include "relay_fixture.h"

#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <sys/socket.h>

namespace df::testing {
namespace {

// A raw connection to the stand-in, for what no well-behaved client sends.
class RawClient
{
public:
    explicit RawClient(const StandinProcess &standin)
    {
        _socket.connectToHost(QHostAddress::LocalHost, standin.port());
        _host = "127.0.0.1:" + QByteArray::number(standin.port());
        _connected = _socket.waitForConnected(kPatienceMs);
    }
    bool connected() const { return _connected; }
    QByteArray host() const { return _host; }
    // Writes as much as the peer takes; false once it refuses more.
    bool send(const QByteArray &bytes) { return sendAll(_socket, bytes); }
    void shutdownSending() { ::shutdown(int(_socket.socketDescriptor()), SHUT_WR); }
    // Everything until the server closes (or the patience runs out).
    QByteArray readToEnd()
    {
        QByteArray data;
        while (_socket.state() == QAbstractSocket::ConnectedState
               && _socket.waitForReadyRead(kPatienceMs))
            data += _socket.readAll();
        return data + _socket.readAll();
    }
    bool closedByServer()
    {
        if (_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        _socket.waitForDisconnected(kPatienceMs);
        return _socket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    QTcpSocket _socket;
    QByteArray _host;
    bool _connected = false;
};

int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

class GateTest : public ::testing::Test
{
protected:
    QByteArray head(const QByteArray &requestLine, const QByteArray &headers = {})
    {
        return requestLine + "\r\nHost: 127.0.0.1:" + QByteArray::number(standin.port()) + "\r\n"
            + headers + "\r\n";
    }

    StandinProcess standin;
    StandinClient client { standin };
};

TEST_F(GateTest, OversizedAndAmbiguousRequestsAreRefusedBeforeTheirBodies)
{
    struct Case
    {
        const char *what;
        QByteArray request;
        int status;
    };
    const QByteArray post = "POST /auth/v1/otp HTTP/1.1";
    const std::vector<Case> cases = {
        { "a declared 1 GiB body", head(post, "Content-Length: 1073741824\r\n"), 413 },
        { "a chunk of 1 GiB",
          head(post, "Transfer-Encoding: chunked\r\n") + "40000000\r\n" + QByteArray(4096, 'x'),
          413 },
        { "a long request line", "GET /" + QByteArray(100 * 1024, 'a') + " HTTP/1.1\r\n", 431 },
        { "many headers",
          head("GET /_dev/mail.json HTTP/1.1",
               QByteArray("X-Pad: ") + QByteArray(17000, 'p') + "\r\n"),
          431 },
        { "a length beside chunking",
          head(post, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"),
          400 },
        { "two lengths", head(post, "Content-Length: 5\r\nContent-Length: 6\r\n"), 400 },
        { "an unknown coding", head(post, "Transfer-Encoding: gzip\r\n"), 501 },
        { "a folded header", head("GET /_dev/mail.json HTTP/1.1", "X-A: 1\r\n folded\r\n"), 400 },
        { "no host", "GET /_dev/mail.json HTTP/1.1\r\n\r\n", 400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawClient raw(standin);
        ASSERT_TRUE(raw.connected());
        raw.send(c.request);
        const QByteArray answer = raw.readToEnd();
        EXPECT_EQ(statusOf(answer), c.status) << answer.left(200).toStdString();
        EXPECT_TRUE(raw.closedByServer());
    }

    // The relay's refusal keeps the relay's shape, though no handler saw the request.
    RawClient raw(standin);
    raw.send(head("POST /functions/v1/relay/v2/moments HTTP/1.1",
                  "Content-Type: application/json\r\nContent-Length: 1073741824\r\n"));
    const QByteArray answer = raw.readToEnd();
    EXPECT_EQ(statusOf(answer), 413);
    EXPECT_TRUE(answer.contains("\"reason\":\"too_large\"")) << answer.toStdString();
    // The server still answers as before.
    EXPECT_EQ(client.get("/_dev/mail.json").status, 200);
}

TEST_F(GateTest, AClientThatSendsARefusedBodyAnywayStillReadsTheRefusal)
{
    // The server answers before the body and closes; had it closed with the body's bytes unread,
    // the reset would throw away the answer the client has not read yet.
    for (const int kib : { 1100, 4096 }) {
        SCOPED_TRACE(kib);
        RawClient raw(standin);
        const QByteArray length = QByteArray::number(kib * 1024);
        raw.send(head("POST /auth/v1/otp HTTP/1.1", "Content-Length: " + length + "\r\n")
                 + QByteArray(kib * 1024, 'x'));
        const QByteArray answer = raw.readToEnd();
        EXPECT_EQ(statusOf(answer), 413) << answer.left(200).toStdString();
    }
}

TEST_F(GateTest, SlowClientsAreDroppedWhileOthersAreAnswered)
{
    // More slow connections than one address may hold: silent ones and ones that trickle a head.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 48; ++i) {
        slow.push_back(std::make_unique<RawClient>(standin));
        ASSERT_TRUE(slow.back()->connected());
        if (i % 2 == 1)
            slow.back()->send("GET /_dev/mail.json HTTP/1.1\r\nHost: ");
    }
    EXPECT_EQ(client.get("/_dev/mail.json").status, 200);

    // Past the head time, every one of them is closed, and others are still answered.
    standin.advanceClock(11);
    EXPECT_EQ(client.get("/_dev/mail.json").status, 200);
    for (const auto &raw : slow)
        EXPECT_TRUE(raw->closedByServer());
    EXPECT_EQ(client.get("/_dev/mail.json").status, 200);
}

TEST_F(GateTest, ConnectionCloseAndHalfClosedClientsAreAnswered)
{
    const QByteArray get = "GET /_dev/settings HTTP/1.1";
    {
        // Two requests sent ahead; the second asks to close, so the server closes after it.
        RawClient raw(standin);
        raw.send(head(get) + head(get, "Connection: close\r\n") + head(get));
        const QByteArray answer = raw.readToEnd();
        EXPECT_EQ(answer.count("HTTP/1.1 200 OK"), 2) << answer.toStdString();
        EXPECT_TRUE(answer.contains("Connection: close"));
        EXPECT_TRUE(raw.closedByServer());
    }
    {
        // The client stops sending after its request and still gets the answer.
        RawClient raw(standin);
        raw.send(head(get));
        raw.shutdownSending();
        const QByteArray answer = raw.readToEnd();
        EXPECT_EQ(statusOf(answer), 200) << answer.toStdString();
        EXPECT_TRUE(answer.contains("confirmSignups"));
    }
}

// Sealed items the relay never opens, padded to a size.
Json envelope(int bytes)
{
    Json out
        = { { "v", 1 }, { "from", "k" }, { "n", "n" }, { "body", "" }, { "keys", Json::array() } };
    out["sig"] = "s";
    out["body"] = std::string(std::size_t(bytes) - out.dump().size(), 'A');
    return out;
}

class BoundsTest : public RelayTest
{
protected:
    std::string newCircle(const StandinUser &owner, const std::vector<std::string> &members)
    {
        const std::string circle = newId();
        const Response saved = call(owner,
                                    "PUT",
                                    "v2/circles",
                                    { { "id", circle }, { "name", "Us" }, { "members", members } });
        EXPECT_EQ(saved.status, 200) << saved.body.toStdString();
        return circle;
    }
    std::string sendSealed(const StandinUser &from, const std::string &circle, int bytes)
    {
        const std::string moment = newId();
        const Response sent
            = call(from,
                   "POST",
                   "v2/sealed-circle-moments",
                   { { "id", moment }, { "circle", circle }, { "envelope", envelope(bytes) } });
        EXPECT_EQ(sent.status, 200) << sent.body.toStdString();
        return moment;
    }
};

TEST_F(BoundsTest, LargeMomentsKeepEveryMembersSyncReadable)
{
    constexpr int kLarge = 16 * 1024 - 100;
    constexpr std::size_t kReplyCap = 4 * 1024 * 1024;
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bo@example.com", "Bo");
    standin.makeFriends(ann, bo);
    const std::string first = newCircle(ann, { id(bo) });

    EXPECT_TRUE(refused(
        call(bo,
             "POST",
             "v2/sealed-circle-moments",
             { { "id", newId() }, { "circle", first }, { "envelope", envelope(17 * 1024) } }),
        413,
        "too_large"));

    // 81 large moments in one circle: each member sees the newest 50.
    std::vector<std::string> sent;
    for (int i = 0; i < 81; ++i)
        sent.push_back(sendSealed(bo, first, kLarge));
    for (const StandinUser &member : { ann, bo }) {
        const Response synced = call(member, "GET", "v2/sync");
        ASSERT_EQ(synced.status, 200);
        EXPECT_LT(std::size_t(synced.body.size()), kReplyCap);
        const std::vector<std::string> shown = ids(synced.json, "groupMoments");
        EXPECT_EQ(shown, std::vector<std::string>(sent.end() - 50, sent.end()));
    }

    // More circles past the window of all moments together: the oldest give way, the reply
    // stays well under the cap, and an unchanged world is still a 304.
    const std::string second = newCircle(ann, { id(bo) });
    const std::string third = newCircle(bo, { id(ann) });
    for (int i = 0; i < 50; ++i)
        sendSealed(ann, second, kLarge);
    std::string newest;
    for (int i = 0; i < 35; ++i)
        newest = sendSealed(bo, third, kLarge);
    for (const StandinUser &member : { ann, bo }) {
        const Response synced = call(member, "GET", "v2/sync");
        ASSERT_EQ(synced.status, 200);
        EXPECT_LE(std::size_t(synced.body.size()), kReplyCap / 2 + 64 * 1024);
        const std::vector<std::string> shown = ids(synced.json, "groupMoments");
        EXPECT_LT(shown.size(), 135u);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), newest), 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), sent[31]), 0);

        const QByteArray revision = synced.header("x-df-revision");
        const Response again
            = call(member, "GET", "v2/sync", nullptr, { { "X-DF-Revision", revision } });
        EXPECT_EQ(again.status, 304);
    }
}

TEST_F(BoundsTest, QuotasStopKeysRemindersDevicesAndPictures)
{
    const StandinUser ann = standin.registeredUser("ann@example.com", "Ann");
    const StandinUser bo = standin.registeredUser("bo@example.com", "Bo");
    standin.makeFriends(ann, bo);

    std::vector<Json> keys;
    for (int i = 0; i < 32; ++i) {
        keys.push_back(keyRecord());
        ASSERT_EQ(call(ann, "PUT", "v2/keys", keys.back()).status, 200) << i;
    }
    EXPECT_TRUE(refused(call(ann, "PUT", "v2/keys", keyRecord()), 409, "limit_reached"));
    // A key published before may come back.
    EXPECT_EQ(call(ann, "PUT", "v2/keys", keys[3]).status, 200);

    const auto remind = [&](const StandinUser &user) {
        return call(user,
                    "POST",
                    "v2/reminders",
                    { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() },
                      { "recipient", id(bo) },
                      { "at", nowSeconds() + 3600 },
                      { "text", "water the plants" } });
    };
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(remind(ann).status, 200) << i;
    EXPECT_TRUE(refused(remind(ann), 409, "limit_reached"));

    const auto fromInstall = [&](int install) {
        const QByteArray hex = QByteArray::number(install, 16).rightJustified(32, '0');
        return call(ann, "GET", "v2/devices", nullptr, { { "X-DF-Install", hex } });
    };
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(fromInstall(i).status, 200) << i;
    EXPECT_TRUE(refused(fromInstall(20), 403, "too_many_devices"));
    EXPECT_EQ(fromInstall(7).status, 200);

    const auto upload = [&](const QString &name) {
        return client.send("PUT",
                           u"/functions/v1/relay/v2/avatar/"_s + name,
                           pngBytes(4),
                           { { "Authorization", "Bearer " + ann.accessToken.toUtf8() },
                             { "Content-Type", "image/png" } });
    };
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(upload(u"p%1"_s.arg(i)).status, 200) << i;
    EXPECT_TRUE(refused(upload(u"p8"_s), 409, "limit_reached"));
    EXPECT_EQ(upload(u"p2"_s).status, 200);
}

} // namespace
} // namespace df::testing
