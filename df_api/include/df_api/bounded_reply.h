#pragma once
// Waiting for a network reply within limits on the injectable clock.

#include <QNetworkReply>
#include <df_core/clock.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df::api {

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// What the limit of a wait covers.
enum class Bound {
    wholeReply,
    // Only the status and headers of the final reply (after any redirects it follows); the body
    // may then take as long as it takes, as long as its bytes keep coming.
    headers,
};

struct ReplyLimits
{
    // A body silent this long after the headers is given up on.
    static constexpr std::chrono::seconds kBodyIdle { 30 };

    Millis limit;
    Bound bound = Bound::wholeReply;
    // Body bytes past this many end the reply at once; negative: no cap.
    qint64 maxBodyBytes = -1;
};

// How a wait for a reply ended. Every ending but `finished` aborted the reply.
enum class ReplyEnd {
    finished,
    late, // the limit passed
    stalled, // no body byte for ReplyLimits::kBodyIdle after the headers
    tooLarge, // the body passed its cap; what was received is not to be read
};

// Completes when the reply has finished, or, when one of `limits` is passed first, after aborting
// it (it then finishes at once).
QCoro::Task<ReplyEnd> finishWithin(QNetworkReply *reply, Clock &clock, ReplyLimits limits);

// Whether the reply failed in the transport (no connection, dropped, refused redirect, aborted)
// rather than with an HTTP status of the server's.
bool failedInTransport(const QNetworkReply &reply);

} // namespace df::api
