/*
 * Supplies the makers that the room factory calls later, once for each room, so nothing is built
 * here. The lambdas share the stack and the opener but only refer to the clock.
 */
#include "watch/room/room_makers.h"

#include "watch/room/browser_player.h"
#include "watch/room/film_view.h"
#include "watch/room/video_room_player.h"
#include "watch/room/webrtc_call.h"

namespace df {
namespace {

// A free coroutine taking its arguments by value keeps them in its own frame, independent of the
// lambda that called it. An empty `open` makes it do nothing.
QCoro::Task<> openAddress(std::function<bool(const QUrl &)> open, QString address)
{
    if (open)
        open(QUrl(address));
    co_return;
}

} // namespace

RoomMakers mediaRoomMakers(std::shared_ptr<WebRtcStack> stack,
                           Clock &clock,
                           std::function<bool(const QUrl &)> open)
{
    RoomMakers makers;
    // Without a stack `call` stays unset, which the room factory answers with a silent call.
    if (stack)
        makers.call = [stack, &clock](const QString &me) -> std::unique_ptr<RoomCall> {
            return std::make_unique<WebRtcCall>(me, stack, clock);
        };
    makers.video = [&clock]() -> std::unique_ptr<watch::RoomPlayer> {
        return std::make_unique<VideoRoomPlayer>(clock);
    };
    makers.filmView = [](watch::RoomPlayer &player) -> QWidget * {
        // A player of another class casts to null and so has no view.
        auto *video = qobject_cast<VideoRoomPlayer *>(&player);
        return video ? video->view() : nullptr;
    };
    makers.browser = [open](BrowserBridge &bridge) -> std::unique_ptr<RoomBrowser> {
        return std::make_unique<BrowserPlayer>(
            bridge, [open](QString address) { return openAddress(open, std::move(address)); });
    };
    return makers;
}

} // namespace df
