// The stand-in's door against connections that send a request's head and then stall in its body:
// they make room for others when one address holds all it may, and end after their time.

#include "raw_websocket.h"
#include "standin_client.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace df::testing {
namespace {

using namespace Qt::StringLiterals;

// A raw connection that starts a request with a long body and sends only part of it.
class StallingUpload
{
public:
    static constexpr int kBodyBytes = 1000;

    explicit StallingUpload(const StandinProcess &standin)
    {
        _socket.connectToHost(QHostAddress::LocalHost, standin.port());
        if (!_socket.waitForConnected(kPatienceMs))
            return;
        _connected = send("POST /auth/v1/otp HTTP/1.1\r\nHost: 127.0.0.1:"
                          + QByteArray::number(standin.port())
                          + "\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(kBodyBytes) + "\r\n\r\n" + QByteArray(10, ' '));
    }
    bool connected() const { return _connected; }
    bool send(const QByteArray &bytes) { return sendAll(_socket, bytes); }
    // Sends the rest of the body; the status of the answer, or 0 when none came.
    int finish()
    {
        send(QByteArray(kBodyBytes - 10 - _extra, ' '));
        QByteArray answer;
        while (!answer.contains("\r\n") && _socket.waitForReadyRead(kPatienceMs))
            answer += _socket.readAll();
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }
    // A few more bytes of the body, a sign of life.
    bool trickle()
    {
        _extra += 5;
        return send(QByteArray(5, ' '));
    }
    // Whether the server has closed the connection (it may have closed it before).
    bool closedByServer(int timeoutMs = kPatienceMs)
    {
        if (_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        while (_socket.state() == QAbstractSocket::ConnectedState
               && _socket.waitForReadyRead(timeoutMs))
            _socket.readAll();
        return _socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    QTcpSocket _socket;
    bool _connected = false;
    int _extra = 0;
};

TEST(GateStallTest, StalledBodiesMakeRoomAndEndAfterTheirTime)
{
    StandinProcess standin;
    StandinClient client(standin);
    // As many stalled uploads as one address may hold, and one that still moves.
    constexpr int kPerAddress = 32;
    std::vector<std::unique_ptr<StallingUpload>> stalled;
    for (int i = 0; i < kPerAddress - 1; ++i) {
        stalled.push_back(std::make_unique<StallingUpload>(standin));
        ASSERT_TRUE(stalled.back()->connected()) << i;
    }
    standin.advanceClock(2);
    StallingUpload moving(standin);
    ASSERT_TRUE(moving.connected());
    standin.advanceClock(2);
    ASSERT_TRUE(moving.trickle());

    // The client's next requests are answered: each takes the place of a stalled upload, never
    // of the one that moved last.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.get(u"/_dev/settings"_s).status, 200) << i;
    int closed = 0;
    for (const auto &upload : stalled)
        closed += upload->closedByServer(200) ? 1 : 0;
    EXPECT_GE(closed, 1);
    EXPECT_LE(closed, 3);
    EXPECT_GT(moving.finish(), 0) << "the upload that moved is read to its end and answered";

    // Past the time a request has to arrive, every stalled upload has ended.
    standin.advanceClock(11);
    for (const auto &upload : stalled)
        EXPECT_TRUE(upload->closedByServer());
    EXPECT_EQ(client.get(u"/_dev/settings"_s).status, 200);
}

// A connection that asks for a large answer and never reads it, its receive buffer tiny, so the
// answer waits in the server.
class UnreadDownload
{
public:
    static constexpr int kAsked = 16;
    static constexpr in_addr_t kOwnAddress = 0x7F000002; // 127.0.0.2

    UnreadDownload(const StandinProcess &standin, const QByteArray &path, int asked = kAsked)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int tiny = 1024;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof(tiny));
        // From an address of its own: the test's other requests come from 127.0.0.1.
        sockaddr_in own {};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(kOwnAddress);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&own), sizeof(own));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(standin.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Asked again and again at once: whatever the kernels hold, an answer waits in the server.
        const QByteArray request = ("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:"
                                    + QByteArray::number(standin.port()) + "\r\n\r\n")
                                       .repeated(asked);
        _asked = ::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::send(_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
                == ssize_t(request.size());
    }
    ~UnreadDownload() { ::close(_fd); }
    UnreadDownload(const UnreadDownload &) = delete;
    UnreadDownload &operator=(const UnreadDownload &) = delete;
    bool asked() const { return _asked; }
    // Whether the answer has begun to arrive (none of it is read); false when the server
    // closed the connection instead.
    bool answering() const
    {
        pollfd entry { _fd, POLLIN, 0 };
        char byte = 0;
        return ::poll(&entry, 1, kPatienceMs) == 1 && ::recv(_fd, &byte, 1, MSG_PEEK) == 1;
    }

private:
    int _fd = -1;
    bool _asked = false;
};

TEST(GateStallTest, AnswersNobodyReadsMakeRoomOnceTheirPeersHaveTakenNothingForAWhile)
{
    StandinProcess standin;
    standin.addFault(
        { { "path", "/big" }, { "status", 200 }, { "bodyBytes", 1024 * 1024 }, { "times", -1 } });
    // More unread downloads than one address may hold, all asked at once: the address holds
    // as many as it may and turns the rest away. (Asked one by one, the first would have taken
    // nothing for the 2 s that lets a newcomer take its place before the last came, on a slow
    // machine.)
    constexpr size_t kAsking = 48;
    std::vector<std::unique_ptr<UnreadDownload>> asking;
    for (size_t i = 0; i < kAsking; ++i) {
        asking.push_back(std::make_unique<UnreadDownload>(standin, "/big"));
        ASSERT_TRUE(asking.back()->asked());
    }
    std::vector<std::unique_ptr<UnreadDownload>> unread;
    for (auto &download : asking) {
        if (download->answering())
            unread.push_back(std::move(download));
    }
    EXPECT_GE(unread.size(), 31u);
    EXPECT_LE(unread.size(), 32u) << "the address is never full";
    // Once their peers have taken nothing for a while, each newcomer from that address takes
    // the place of one.
    standin.advanceClock(3);
    for (int i = 0; i < 3; ++i) {
        UnreadDownload newcomer(standin, "/_dev/settings", 1);
        EXPECT_TRUE(newcomer.answering()) << i;
    }
}

TEST(GateStallTest, DownloadsOfALargeFileNobodyReadsHoldLittleOfIt)
{
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    // A large archive (sparse: no disk taken) and a smaller one of many pieces to read whole.
    QFile large(site.filePath(u"large.zip"_s));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(96 * 1024 * 1024));
    large.close();
    QByteArray pieces(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(pieces.data()), pieces.size() / 4);
    QFile small(site.filePath(u"pieces.zip"_s));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly) && small.write(pieces) == pieces.size());
    small.close();

    StandinProcess standin({ u"--site"_s, site.path() });
    StandinClient client(standin);
    const qint64 before = wire::residentKib(standin.processId());
    std::vector<std::unique_ptr<UnreadDownload>> unread;
    for (int i = 0; i < 8; ++i) {
        unread.push_back(std::make_unique<UnreadDownload>(standin, "/releases/large.zip", 1));
        ASSERT_TRUE(unread.back()->answering()) << i;
    }
    // Eight downloads of 96 MiB each, none read: the server holds pieces of them, not the files.
    EXPECT_LT(wire::residentKib(standin.processId()) - before, 64 * 1024);

    const Response whole = client.get(u"/releases/pieces.zip"_s);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Content-Length"), QByteArray::number(pieces.size()));
    EXPECT_TRUE(whole.body == pieces) << "the pieces arrive whole and in order";
}

} // namespace
} // namespace df::testing
