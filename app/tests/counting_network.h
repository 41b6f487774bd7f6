#pragma once
// The real network for tests against a real stand-in, counting the calls under way, so a test
// can wait until everything it started has come back.

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace df::testing {

class CountingNetwork : public QNetworkAccessManager
{
public:
    int inFlight = 0;

protected:
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoing);
        ++inFlight;
        connect(reply, &QNetworkReply::finished, this, [this] { --inFlight; });
        return reply;
    }
};

} // namespace df::testing
