/*
 * Builds a factory that assembles a room's parts afresh on each call and hands them over to a new
 * WatchRoom. Makers left unset fall back to a silent call and a simulated player, while the
 * browser and film view parts simply stay unset.
 */
#include "watch/room/room_factory.h"

#include "watch/room/room_browser.h"
#include "watch/room/room_call.h"
#include "watch/room/room_link_over_realtime.h"
#include "watch/room/room_relay.h"
#include "watch/room/silent_call.h"
#include "watch/room/simulated_player.h"
#include "watch/room/watch_room.h"

namespace df {

WatchCenter::RoomFactory makeRoomFactory(api::BackendConfig config,
                                         api::TokenGetter token,
                                         Clock &clock,
                                         BrowserBridge *bridge,
                                         RoomMakers makers)
{
    return [config = std::move(config),
            token = std::move(token),
            &clock,
            bridge,
            makers = std::move(makers)](const api::WatchParty &party,
                                        const QString &me,
                                        std::shared_ptr<api::RelayClient> relay) {
        WatchRoom::Parts parts;
        if (bridge && makers.browser)
            parts.browser = makers.browser(*bridge);
        parts.call = makers.call ? makers.call(me) : std::make_unique<SilentCall>();
        // Config and token are copied, not moved, because the same factory goes on to make further
        // rooms.
        parts.link = std::make_unique<RoomLinkOverRealtime>(config, token, clock);
        parts.me = me;
        parts.party = party;
        parts.video = makers.video ? makers.video() : std::make_unique<SimulatedPlayer>(clock);
        parts.relay = std::make_unique<RelayRoomRelay>(std::move(relay));
        parts.clock = &clock;
        // The view maker is used only with a player that `video` made, never with the simulated
        // one. The raw pointer stays good when `parts` is moved, since moving a unique_ptr leaves
        // its object in place.
        if (makers.filmView && makers.video) {
            watch::RoomPlayer *video = parts.video.get();
            parts.filmView = [view = makers.filmView, video] { return view(*video); };
        }
        return std::make_unique<WatchRoom>(std::move(parts));
    };
}

} // namespace df
