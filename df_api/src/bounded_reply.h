#pragma once
// Waiting for a network reply within a limit on the injectable clock.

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

// What the limit of finishWithin covers.
enum class Bound {
    wholeReply,
    // Only the status and headers of the final reply (after any redirects it follows); the body
    // may then take as long as it takes.
    headers,
};

// Completes when the reply has finished. When `limit` passes first the reply is aborted (it then
// finishes at once) and the result is true.
QCoro::Task<bool>
finishWithin(QNetworkReply *reply, Clock &clock, Millis limit, Bound bound = Bound::wholeReply);

// Whether the reply failed in the transport (no connection, dropped, refused redirect, aborted)
// rather than with an HTTP status of the server's.
bool failedInTransport(const QNetworkReply &reply);

} // namespace df::api
