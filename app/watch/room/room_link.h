#pragma once
// A room's connection to the realtime service: the room's messages travel as broadcasts on one
// private channel and each person's seat is a presence entry. The room owns one link; tests give
// it a fake.

#include <QMap>
#include <QString>
#include <df_core/json_limits.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace df {

class RoomLink
{
public:
    virtual ~RoomLink() = default;

    struct Handlers
    {
        // Each received room message, as the peer sent it (plus "type" and "event").
        std::function<void(const Json &)> message;
        // The channel's seats after every presence sync: id to when it joined, in server ms.
        std::function<void(const QMap<QString, qint64> &)> presence;
        // A sentence for the room's error line (a dropped connection, a seat not taken), or an
        // empty one once the link is whole again.
        std::function<void(const QString &)> error;
        // Whether the party still lists the person, asked before joining again after the
        // service closed the channel (it does so also when the party ended or the person left).
        std::function<QCoro::Task<bool>()> stillIn;
    };

    // Connects, joins `topic`, tracks `presence` and completes once subscribed; throws
    // api::DfFailure with the sentence to show. Opened once.
    virtual QCoro::Task<> open(Json presence, Handlers handlers, QString topic) = 0;
    // Broadcasts one room message; nothing when not open. Never waits, never fails.
    virtual void send(const Json &message) = 0;
    // Leaves and disconnects; never fails. Closed once.
    virtual QCoro::Task<> close() = 0;
};

} // namespace df
