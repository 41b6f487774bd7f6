#pragma once
// The rooms the app opens: each over a realtime link of its own, the relay client of the
// sign-in, a call for the own id and the players. The call and the players are made by the
// makers given, so a test program or a build without media devices can choose its own.

#include "watch/room/watch_center.h"

#include <df_api/account_auth.h>
#include <df_api/backend_config.h>
#include <df_core/clock.h>
#include <functional>
#include <memory>

class QWidget;

namespace df {

class BrowserBridge;
class RoomBrowser;
class RoomCall;
namespace watch {
class RoomPlayer;
}

struct RoomMakers
{
    // The call for the own id; a silent one when not set.
    std::function<std::unique_ptr<RoomCall>(const QString &me)> call;
    // The in-app player; one without a picture when not set.
    std::function<std::unique_ptr<watch::RoomPlayer>()> video;
    // The picture of a player `video` made; none when not set.
    std::function<QWidget *(watch::RoomPlayer &)> filmView;
    // The browser's player over the bridge; none when not set or without a bridge.
    std::function<std::unique_ptr<RoomBrowser>(BrowserBridge &)> browser;
};

// `clock` and `bridge` (none on tablets) must outlive every room made.
WatchCenter::RoomFactory makeRoomFactory(api::BackendConfig config,
                                         api::TokenGetter token,
                                         Clock &clock,
                                         BrowserBridge *bridge,
                                         RoomMakers makers = {});

} // namespace df
