#pragma once
// Waiting for a network reply within limits on the injectable clock.

#include <QList>
#include <QNetworkReply>
#include <QPointer>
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

// The replies one client has sent and not yet seen end, so that its owner can abort them all
// when it is done with the client: each waiting call then ends at once instead of holding the
// client (and the network thread of its manager) until a reply nobody will read.
class RepliesInFlight
{
public:
    void add(QNetworkReply *reply);
    // Aborts every reply still running. Their callers resume inside this call.
    void abortAll();

private:
    QList<QPointer<QNetworkReply>> _replies;
};

// A network manager that the application deletes at its end if its owner has not by then, so
// its network thread never outlives the application. Delete it through the returned pointer.
QPointer<QNetworkAccessManager> makeNetworkManager();

// What the limit of a wait covers.
enum class Bound {
    wholeReply,
    // Only the status and headers of the final reply (after any redirects it follows); the body
    // may then take as long as it takes, as long as its bytes keep coming.
    headers,
};

struct ReplyLimits
{
    static constexpr std::chrono::seconds kBodyIdle { 30 };

    Millis limit;
    Bound bound = Bound::wholeReply;
    // Body bytes past this many end the reply at once; negative: no cap.
    qint64 maxBodyBytes = -1;
    // With Bound::headers: a body silent this long after the headers, or between two of its
    // chunks, is given up on.
    Millis bodyIdle = kBodyIdle;
};

// How a wait for a reply ended. Every ending but `finished` aborted the reply.
enum class ReplyEnd {
    finished,
    late, // the limit passed
    stalled, // no body byte for ReplyLimits::bodyIdle after the headers
    tooLarge, // the body passed its cap; what was received is not to be read
};

// Completes when the reply has finished, or, when one of `limits` is passed first, after aborting
// it (it then finishes at once).
QCoro::Task<ReplyEnd> finishWithin(QNetworkReply *reply, Clock &clock, ReplyLimits limits);

// Whether the reply failed in the transport (no connection, dropped, refused redirect, aborted)
// rather than with an HTTP status of the server's.
bool failedInTransport(const QNetworkReply &reply);

} // namespace df::api
