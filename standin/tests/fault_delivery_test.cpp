// Faults that shape a reply for clients that download: raw bodies with their own content type,
// bodies of a given size, redirects, bodies that trickle in, and bodies broken off.

#include "standin_client.h"

#include <QTcpSocket>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

class FaultDeliveryTest : public ::testing::Test
{
protected:
    StandinProcess standin;
    StandinClient client { standin };
};

TEST_F(FaultDeliveryTest, StatusFaultsCarryRawBodiesSizesAndRedirects)
{
    const struct
    {
        Json fault;
        int status;
        QByteArray contentType;
        QByteArray body;
        QByteArray location;
    } cases[] = {
        { { { "status", 200 }, { "body", "[1,2]" }, { "contentType", "application/json" } },
          200,
          "application/json",
          "[1,2]",
          {} },
        { { { "status", 200 },
            { "body", "caf\xc3\xa9" },
            { "contentType", "text/plain; charset=iso-8859-1" } },
          200,
          "text/plain; charset=iso-8859-1",
          "caf\xc3\xa9",
          {} },
        { { { "status", 200 }, { "body", "{}" }, { "bodyBytes", 6 } },
          200,
          "text/plain; charset=utf-8",
          "{}    ",
          {} },
        { { { "status", 200 }, { "bodyBytes", 3 } }, 200, "application/octet-stream", "   ", {} },
        { { { "status", 200 }, { "body", "abcdef" }, { "bodyBytes", 2 } },
          200,
          "text/plain; charset=utf-8",
          "ab",
          {} },
        { { { "status", 301 }, { "location", "https://elsewhere.example/a.zip" } },
          301,
          {},
          {},
          "https://elsewhere.example/a.zip" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault.dump());
        Json fault = c.fault;
        fault["path"] = "/site/a.zip";
        standin.addFault(fault);
        const Response reply = client.get("/site/a.zip");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.header("Content-Type"), c.contentType);
        EXPECT_EQ(reply.header("Location"), c.location);
    }

    // A body far past the request caps is made, not posted.
    standin.addFault({ { "path", "/big" }, { "status", 200 }, { "bodyBytes", 5'000'001 } });
    const Response big = client.get("/big");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), 5'000'001);
    EXPECT_EQ(big.header("Content-Length"), "5000001");
}

TEST_F(FaultDeliveryTest, CutBodiesBreakOffWithALengthAndEndCleanlyWithout)
{
    standin.addFault({ { "path", "/cut" },
                       { "status", 200 },
                       { "bodyBytes", 1000 },
                       { "body", "" },
                       { "cutAfter", 400 } });
    const Response broken = client.get("/cut");
    EXPECT_EQ(broken.status, 200);
    EXPECT_EQ(broken.error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(broken.header("Content-Length"), "1000");
    EXPECT_LE(broken.body.size(), 400);

    standin.addFault({ { "path", "/cut" },
                       { "status", 200 },
                       { "bodyBytes", 1000 },
                       { "cutAfter", 400 },
                       { "withLength", false } });
    const Response ended = client.get("/cut");
    EXPECT_EQ(ended.status, 200);
    EXPECT_EQ(ended.error, QNetworkReply::NoError);
    EXPECT_EQ(ended.body, QByteArray(400, ' '));
    EXPECT_TRUE(ended.header("Content-Length").isEmpty());

    // The route's own answer can be shaped as well; the server keeps serving afterwards.
    standin.addFault(
        { { "path", "/auth/v1/nothing" }, { "cutAfter", 5 }, { "withLength", false } });
    const Response routed = client.get("/auth/v1/nothing");
    EXPECT_EQ(routed.status, 404);
    EXPECT_EQ(routed.body.size(), 5);
    EXPECT_EQ(client.get("/auth/v1/nothing").status, 404);
}

// The head and what came of the body on a plain socket, read until `enough` holds or the
// stand-in has been silent for a long while.
QByteArray readRaw(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &enough)
{
    QByteArray got;
    while (!enough(got) && socket.waitForReadyRead(kPatienceMs))
        got += socket.readAll();
    return got;
}

TEST_F(FaultDeliveryTest, TrickledBodiesArriveInPiecesAndWhole)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, standin.port());
    ASSERT_TRUE(socket.waitForConnected(kPatienceMs));
    // The second piece is minutes away: what has come by the time the first is read is the head
    // and that piece alone, however slow the machine.
    standin.addFault({ { "path", "/slow" },
                       { "status", 200 },
                       { "body", "0123456789" },
                       { "trickle", { { "bytes", 4 }, { "everyMs", 300'000 } } } });
    socket.write("GET /slow HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(standin.port())
                 + "\r\n\r\n");
    const QByteArray first
        = readRaw(socket, [](const QByteArray &got) { return got.endsWith("0123"); });
    EXPECT_TRUE(first.startsWith("HTTP/1.1 200 ")) << first.toStdString();
    EXPECT_TRUE(first.contains("Content-Length: 10\r\n"));
    EXPECT_TRUE(first.endsWith("\r\n\r\n0123")) << first.toStdString();
    EXPECT_FALSE(socket.waitForReadyRead(300)) << "the next piece came early";

    standin.addFault({ { "path", "/fast" },
                       { "status", 200 },
                       { "bodyBytes", 2000 },
                       { "trickle", { { "bytes", 300 }, { "everyMs", 5 } } },
                       { "times", -1 } });
    const Response fast = client.get("/fast");
    EXPECT_EQ(fast.error, QNetworkReply::NoError);
    EXPECT_EQ(fast.body, QByteArray(2000, ' '));
    EXPECT_EQ(client.get("/fast").body.size(), 2000) << "the connection serves again";

    // The slow fault is used up; the lasting one lists its delivery.
    const Json listed = client.get("/_dev/faults").json;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.at(0).at("trickle"), Json({ { "bytes", 300 }, { "everyMs", 5 } }));
    EXPECT_EQ(listed.at(0).at("bodyBytes"), 2000);
}

} // namespace
} // namespace df::testing
