#include "standin_client.h"

#include <QNetworkRequest>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df::testing {

// The first match wins, whatever its case. A header that is absent and one that is empty both give
// an empty array.
QByteArray Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::string Response::text(const char *key) const
{
    // The order matters: the member is looked up only in an object that has it, and read as a
    // string only if it is one, so an unexpected body gives "" instead of an exception.
    if (!json.is_object() || !json.contains(key) || !json.at(key).is_string())
        return {};
    return json.at(key).get<std::string>();
}

StandinClient::StandinClient(StandinProcess &standin)
    : _standin(standin)
{
    _network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QNetworkReply *StandinClient::start(const QByteArray &method,
                                    const QString &pathAndQuery,
                                    const QByteArray &body,
                                    const Headers &headers)
{
    QNetworkRequest request(QUrl(_standin.baseUrl() + pathAndQuery));
    // setRawHeader replaces an earlier value of the same name, so a name listed twice in `headers`
    // goes out once, with the last value.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The reply must be handed to finish, which schedules its deletion.
    return _network.sendCustomRequest(request, method, body);
}

Response StandinClient::finish(QNetworkReply *reply)
{
    const bool done = waitUntil([reply] { return reply->isFinished(); }, df::testing::kPatienceMs);
    // A timeout is recorded as a test failure but does not stop the function; the Response then
    // has status 0, as no status attribute has been set.
    EXPECT_TRUE(done) << "no answer within 15 s";
    Response response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    // Bodies that are not JSON, such as archives or an empty answer, are normal here, so a parse
    // error becomes null and not a failure.
    try {
        response.json = parseJson(response.body);
    } catch (const JsonError &) {
        response.json = nullptr;
    }
    // Deletion waits for the event loop, but the caller must treat the pointer as gone once finish
    // returns.
    reply->deleteLater();
    return response;
}

Response StandinClient::send(const QByteArray &method,
                             const QString &pathAndQuery,
                             const QByteArray &body,
                             const Headers &headers)
{
    return finish(start(method, pathAndQuery, body, headers));
}

Response StandinClient::auth(const QByteArray &method,
                             const QString &pathAndQuery,
                             const Json &body,
                             const QString &bearer)
{
    Headers headers { { "apikey", StandinProcess::publishableKey().toUtf8() },
                      { "Content-Type", "application/json" } };
    if (!bearer.isEmpty())
        headers.append({ "Authorization", "Bearer " + bearer.toUtf8() });
    return send(method, pathAndQuery, QByteArray::fromStdString(body.dump()), headers);
}

Json StandinClient::signedUp(const QString &email, const QString &password)
{
    _standin.settings({ { "confirmSignups", false } });
    const Response response
        = auth("POST",
               "/auth/v1/signup",
               { { "email", email.toStdString() }, { "password", password.toStdString() } });
    // On failure the error body is still returned, so a test reading session members from it may
    // fail a second time.
    EXPECT_EQ(response.status, 200) << response.body.toStdString();
    return response.json;
}

Json StandinClient::signIn(const QString &email, const QString &password)
{
    const Response response
        = auth("POST",
               "/auth/v1/token?grant_type=password",
               { { "email", email.toStdString() }, { "password", password.toStdString() } });
    EXPECT_EQ(response.status, 200) << response.body.toStdString();
    return response.json;
}

bool sendAll(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    // One wait may cover only part of the bytes, so it repeats until the buffer is empty; the
    // patience applies to each wait, not to the whole transfer.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kPatienceMs))
            return false;
    }
    // An empty buffer means the bytes went to the operating system, not that the peer read them; a
    // connection already seen as closed still gives false.
    return socket.state() == QAbstractSocket::ConnectedState;
}

} // namespace df::testing
