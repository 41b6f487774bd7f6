#include "bounded_reply.h"

#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

namespace df::api {
namespace {

// Whether the headers just received are those of a redirect that Qt is about to follow, so the
// final reply is still to come.
bool redirectToFollow(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect
        = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const auto policy = reply.request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    return redirect && reply.hasRawHeader("Location")
        && policy.toInt() != QNetworkRequest::ManualRedirectPolicy;
}

} // namespace

QCoro::Task<bool> finishWithin(QNetworkReply *reply, Clock &clock, Millis limit, Bound bound)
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
    if (bound == Bound::headers) {
        Timer *const headerTimer = timer.get();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, headerTimer, [headerTimer, reply] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                && !redirectToFollow(*reply))
                headerTimer->stop();
        });
    }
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
