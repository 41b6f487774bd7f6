/*
 * Adapts the realtime link to the room's interface: each call is passed to the wrapped link, and
 * opening and closing finish, or fail, when the link's own task does.
 */
#include "watch/realtime_room_link.h"

namespace df {

RealtimeRoomLink::RealtimeRoomLink(api::BackendConfig config,
                                   api::TokenGetter token,
                                   Clock &clock,
                                   api::RealtimeIntervals intervals)
    : _link(std::move(config), std::move(token), clock, std::move(intervals))
{ }

QCoro::Task<> RealtimeRoomLink::open(Json presence, Handlers handlers, QString topic)
{
    // The handlers arrive by value, so each callback can be moved out; the link takes them as
    // separate arguments, in this order.
    QCoro::Task<> opening = _link.open(std::move(presence),
                                       std::move(handlers.message),
                                       std::move(handlers.presence),
                                       std::move(handlers.error),
                                       std::move(topic));
    co_await std::move(opening);
}

void RealtimeRoomLink::send(const Json &message)
{
    _link.send(message);
}

QCoro::Task<> RealtimeRoomLink::close()
{
    QCoro::Task<> closing = _link.close();
    co_await std::move(closing);
}

} // namespace df
