#pragma once
// Talks to a running stand-in over HTTP the way the client does (QNetworkAccessManager), and
// waits for each answer. Redirects are not followed, so tests see them.

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QTcpSocket>
#include <df_core/json_limits.h>
#include <standin_process.h>

namespace df::testing {

struct Response
{
    int status = 0; // 0 when no HTTP answer arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    Json json; // null when the body is not JSON
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray &name) const;
    std::string text(const char *key) const; // a string member of the JSON object, or ""
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class StandinClient
{
public:
    explicit StandinClient(StandinProcess &standin);

    // Any request; nothing is added to `headers`.
    Response send(const QByteArray &method,
                  const QString &pathAndQuery,
                  const QByteArray &body,
                  const Headers &headers);
    // A request as the auth client sends it: apikey, JSON content type, optional bearer token.
    Response auth(const QByteArray &method,
                  const QString &pathAndQuery,
                  const Json &body,
                  const QString &bearer = {});
    Response get(const QString &pathAndQuery) { return send("GET", pathAndQuery, {}, {}); }

    // A started request, for tests that need two in flight.
    QNetworkReply *start(const QByteArray &method,
                         const QString &pathAndQuery,
                         const QByteArray &body,
                         const Headers &headers);
    static Response finish(QNetworkReply *reply);

    // An account signed in at once (the stand-in is switched to that mode); gives the session.
    Json signedUp(const QString &email, const QString &password);
    Json signIn(const QString &email, const QString &password);

private:
    StandinProcess &_standin;
    QNetworkAccessManager _network;
};

// Writes as much of bytes as the peer takes, for raw connections; false once it refuses more.
bool sendAll(QTcpSocket &socket, const QByteArray &bytes);

} // namespace df::testing
