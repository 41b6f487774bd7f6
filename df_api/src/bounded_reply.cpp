#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <df_api/bounded_reply.h>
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

void RepliesInFlight::add(QNetworkReply *reply)
{
    _replies.removeIf(
        [](const QPointer<QNetworkReply> &held) { return !held || held->isFinished(); });
    _replies.append(reply);
}

void RepliesInFlight::abortAll()
{
    // Aborting resumes the waiting call at once, and it may send another reply meanwhile.
    const QList<QPointer<QNetworkReply>> running = std::exchange(_replies, {});
    for (const QPointer<QNetworkReply> &reply : running) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QPointer<QNetworkAccessManager> makeNetworkManager()
{
    return new QNetworkAccessManager(QCoreApplication::instance());
}

QCoro::Task<ReplyEnd> finishWithin(QNetworkReply *reply, Clock &clock, ReplyLimits limits)
{
    auto end = std::make_shared<ReplyEnd>(ReplyEnd::finished);
    auto bodyComing = std::make_shared<bool>(false);
    std::unique_ptr<Timer> timer = clock.createTimer();
    Timer *const limit = timer.get();
    const QPointer<QNetworkReply> guarded(reply);
    // Queued, so the abort (and the resumption it causes) never runs inside a signal of the
    // reply or of the timer.
    const auto abortLater = [guarded] {
        if (!guarded)
            return;
        QMetaObject::invokeMethod(
            guarded,
            [guarded] {
                if (guarded && !guarded->isFinished())
                    guarded->abort();
            },
            Qt::QueuedConnection);
    };
    // The first reason wins. A body over its cap stays over it even when it is complete.
    const auto giveUp = [end, guarded, abortLater](ReplyEnd why) {
        const bool over = !guarded || guarded->isFinished();
        if (*end != ReplyEnd::finished || (over && why != ReplyEnd::tooLarge))
            return;
        *end = why;
        abortLater();
    };
    const auto overCap = [limits](qint64 bytes) {
        return limits.maxBodyBytes >= 0 && bytes > limits.maxBodyBytes;
    };

    QObject::connect(limit, &Timer::timeout, reply, [giveUp, bodyComing] {
        giveUp(*bodyComing ? ReplyEnd::stalled : ReplyEnd::late);
    });
    const auto onHeaders = [reply, limit, limits, overCap, giveUp, bodyComing] {
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            || redirectToFollow(*reply))
            return;
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && overCap(declared.toLongLong())) {
            limit->stop();
            giveUp(ReplyEnd::tooLarge);
        } else if (limits.bound == Bound::headers) {
            *bodyComing = true;
            limit->start(limits.bodyIdle);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, limit, onHeaders);
    // The body stays in the reply until the caller reads it, so what it holds is what came.
    QObject::connect(reply,
                     &QNetworkReply::readyRead,
                     limit,
                     [reply, limit, limits, overCap, giveUp, bodyComing] {
                         if (overCap(reply->bytesAvailable())) {
                             limit->stop();
                             giveUp(ReplyEnd::tooLarge);
                         } else if (*bodyComing) {
                             limit->start(limits.bodyIdle);
                         }
                     });
    limit->start(limits.limit);
    if (!reply->isFinished())
        co_await reply;
    co_return *end;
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
