#pragma once
// The room's link over the realtime service: RoomLink as the room sees it, carried by the
// backend client's api::RealtimeRoomLink (one client and one private channel per room).

#include "watch/room/room_link.h"

#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_api/realtime_room_link.h>
#include <df_core/clock.h>

namespace df {

class RoomLinkOverRealtime final : public RoomLink
{
public:
    // The clock must outlive the link.
    RoomLinkOverRealtime(api::BackendConfig config,
                         api::TokenGetter token,
                         Clock &clock,
                         api::RealtimeIntervals intervals = {});

    QCoro::Task<> open(Json presence, Handlers handlers, QString topic) override;
    void send(const Json &message) override;
    QCoro::Task<> close() override;

    // The link underneath, for tests that watch its client.
    api::RealtimeRoomLink &realtime() { return _link; }

private:
    api::RealtimeRoomLink _link;
};

} // namespace df
