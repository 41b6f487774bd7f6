#include "bounded_reply.h"

#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

namespace df::api {

QCoro::Task<bool> finishWithin(QNetworkReply *reply, Clock &clock, Millis limit)
{
    auto timedOut = std::make_shared<bool>(false);
    std::unique_ptr<Timer> timer = clock.createTimer();
    // Queued, so the abort (and the resumption it causes) never runs inside the timer's signal.
    QObject::connect(
        timer.get(),
        &Timer::timeout,
        reply,
        [timedOut, reply = QPointer<QNetworkReply>(reply)] {
            if (!reply || reply->isFinished())
                return;
            *timedOut = true;
            reply->abort();
        },
        Qt::QueuedConnection);
    timer->start(limit);
    if (!reply->isFinished())
        co_await reply;
    co_return *timedOut;
}

bool failedInTransport(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    // Qt turns HTTP error statuses into content (2xx) and server (4xx) codes, and 400 into
    // ProtocolInvalidOperationError: the reply itself arrived. Everything else failed on the way.
    const int code = int(error);
    const bool fromStatus = (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError;
    return !fromStatus;
}

} // namespace df::api
