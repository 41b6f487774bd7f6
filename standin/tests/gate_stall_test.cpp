// The stand-in's door against connections that send a request's head and then stall in its body:
// they make room for others when one address holds all it may, and end after their time.

#include "standin_client.h"

#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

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
    bool send(const QByteArray &bytes)
    {
        return sendAll(_socket, bytes);
    }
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

} // namespace
} // namespace df::testing
