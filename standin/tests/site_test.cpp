// The maker's site the stand-in serves from a folder: the manifest and the release archives,
// read only, plain names only.

#include "standin_client.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df::testing {
namespace {

// The helper returns void because a failed ASSERT only leaves the function it stands in; the
// calling test runs on after it. The file is closed when `file` goes out of scope, so the bytes
// are written out before the caller continues.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A request written by hand, so the path reaches the server exactly as given.
std::pair<int, QByteArray> rawGet(quint16 port, const QByteArray &method, const QByteArray &path)
{
    // Gives the status and the body. The status is -1 when no connection was made and 0 when
    // nothing that reads as a status line came back.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kPatienceMs))
        return { -1, {} };
    // Asking the server to close gives the read loop below its end: waitForReadyRead fails at the
    // disconnect instead of sitting out the full patience.
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(kPatienceMs))
        answer += socket.readAll();
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    // "HTTP/1.1 404 Not Found" split at spaces has "404" at index 1; value() gives an empty array,
    // hence 0, when the answer is too short.
    return { answer.split(' ').value(1).toInt(),
             bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4) };
}

TEST(StandinSite, ServesTheManifestAndPlainArchiveNamesOnly)
{
    QTemporaryDir outside;
    QTemporaryDir site;
    ASSERT_TRUE(outside.isValid() && site.isValid());
    writeFile(outside.filePath("secret.zip"), "not for the site");
    writeFile(site.filePath("updates.json"), R"({"version":"0.1.1"})");
    // The length is spelled out, seven bytes with \x03 and \x04 counting as one each, and the same
    // bytes are expected back below.
    writeFile(site.filePath("dovel-0.1.1.zip"), QByteArray("PK\x03\x04zip", 7));
    writeFile(site.filePath(".hidden.zip"), "hidden");
    ASSERT_TRUE(QDir(site.path()).mkdir("sub"));
    writeFile(site.filePath("sub/inner.zip"), "inner");
    // The link has a plain name and sits directly in the site folder, so its 404 below can't come
    // from the name; only its being a link to a file outside sets it apart.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.zip"), site.filePath("link.zip")));

    StandinProcess standin({ "--site", site.path() });
    StandinClient client(standin);
    const Response manifest = client.get("/updates.json");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, R"({"version":"0.1.1"})");
    EXPECT_EQ(manifest.header("Content-Type"), "application/json");
    const Response archive = client.get("/releases/dovel-0.1.1.zip");
    EXPECT_EQ(archive.status, 200);
    EXPECT_EQ(archive.body, QByteArray("PK\x03\x04zip", 7));
    EXPECT_EQ(archive.header("Content-Type"), "application/zip");

    // Apart from missing.zip, the passwd path and the bare folder, these paths lead to something
    // that exists, so a 404 there means refusal rather than absence. %2F is an encoded slash:
    // sub%2Finner.zip becomes sub/inner.zip if the server decodes it.
    const struct
    {
        QByteArray method;
        QByteArray path;
        int status;
    } refused[] = {
        { "POST", "/updates.json", 405 },
        { "DELETE", "/releases/dovel-0.1.1.zip", 405 },
        { "GET", "/releases/missing.zip", 404 },
        { "GET", "/releases/.hidden.zip", 404 },
        { "GET", "/releases/sub/inner.zip", 404 },
        { "GET", "/releases/sub%2Finner.zip", 404 },
        { "GET", "/releases/../updates.json", 404 },
        { "GET", "/releases/..%2F..%2Fetc%2Fpasswd", 404 },
        { "GET", "/releases/link.zip", 404 },
        { "GET", "/releases/", 404 },
    };
    for (const auto &c : refused) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        const auto [status, body] = rawGet(standin.port(), c.method, c.path);
        EXPECT_EQ(status, c.status);
        // The status alone would not show file contents sent along with an error. An error body
        // that repeats the requested path would also fail the "inner" check.
        EXPECT_FALSE(body.contains("not for the site"));
        EXPECT_FALSE(body.contains("inner"));
    }
}

TEST(StandinSite, WithoutAFolderThereIsNoSite)
{
    StandinProcess standin;
    StandinClient client(standin);
    EXPECT_EQ(client.get("/updates.json").status, 404);
    EXPECT_EQ(client.get("/releases/a.zip").status, 404);
}

} // namespace
} // namespace df::testing
