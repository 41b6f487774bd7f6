/*
 * Adapts the room's link interface to the realtime client by forwarding each call to the one link
 * it holds, which does the connecting, sending and closing.
 */
#include "watch/room/room_link_over_realtime.h"

namespace df {

RoomLinkOverRealtime::RoomLinkOverRealtime(api::BackendConfig config,
                                           api::TokenGetter token,
                                           Clock &clock,
                                           api::RealtimeIntervals intervals)
    : _link(std::move(config), std::move(token), clock, std::move(intervals))
{ }

QCoro::Task<> RoomLinkOverRealtime::open(Json presence, Handlers handlers, QString topic)
{
    // The handlers are unpacked into separate arguments, with the topic between `error` and
    // `stillIn`. Awaiting the task lets a failure to open reach the caller as an exception.
    QCoro::Task<> opening = _link.open(std::move(presence),
                                       std::move(handlers.message),
                                       std::move(handlers.presence),
                                       std::move(handlers.error),
                                       std::move(topic),
                                       std::move(handlers.stillIn));
    co_await std::move(opening);
}

void RoomLinkOverRealtime::send(const Json &message)
{
    _link.send(message);
}

QCoro::Task<> RoomLinkOverRealtime::close()
{
    QCoro::Task<> closing = _link.close();
    co_await std::move(closing);
}

} // namespace df
