#pragma once
// How the encryption engine plugs into the relay client: it opens the sealed items of replies in
// place and seals outgoing moments and reminders. The relay client knows nothing else of
// encryption.

#include <QString>
#include <df_core/json_limits.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df::api {

class MessageSealer
{
public:
    virtual ~MessageSealer() = default;

    // Rewrites the sealed moments of a successful reply ("moments", "groupMoments" or
    // "moment") in place, before the reply reaches anyone.
    virtual QCoro::Task<> openReply(std::shared_ptr<Json> reply) = 0;
    // Rewrites sealed reminders in place. Each entry points into the reminders reply and keeps
    // it alive.
    virtual QCoro::Task<> openReminders(std::vector<std::shared_ptr<Json>> reminders) = 0;
    // The envelope for a direct moment or a reminder, or nothing when it cannot be sealed for
    // this recipient (the item then goes out plain).
    virtual QCoro::Task<std::optional<Json>>
    sealDirect(Json payload, QString itemId, QString recipientId) = 0;
    // The envelope for a circle moment, or nothing (then plain).
    virtual QCoro::Task<std::optional<Json>>
    sealCircle(QString circleId, Json payload, QString itemId) = 0;
};

} // namespace df::api
