#pragma once
// The call and the players of the rooms the program opens: the WebRTC mesh where the program has
// a WebRTC stack (a silent call where it has none), the in-app player on Qt Multimedia, and the
// browser's film over the bridge, opened in the browser through `open`.

#include "watch/room/room_factory.h"

#include <QUrl>
#include <functional>
#include <memory>

namespace df {

class WebRtcStack;

// `clock` must outlive every room made.
RoomMakers mediaRoomMakers(std::shared_ptr<WebRtcStack> stack,
                           Clock &clock,
                           std::function<bool(const QUrl &)> open);

} // namespace df
