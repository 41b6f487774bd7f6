/*
 * Turns the room's player calls into commands on the bridge, and passes the bridge's changes and
 * tab actions back as the room player's own signals.
 */
#include "watch/room/browser_player.h"

namespace df {

BrowserPlayer::BrowserPlayer(BrowserBridge &bridge, OpenExternally openExternally, QObject *parent)
    : RoomBrowser(parent)
    , _bridge(bridge)
    , _openExternally(std::move(openExternally))
{
    connect(&_bridge, &BrowserBridge::changed, this, &RoomPlayer::changed);
    connect(&_bridge, &BrowserBridge::userAction, this, [this](const BrowserAction &action) {
        Q_EMIT userAction(action.action, action.position);
    });
}

std::optional<Millis> BrowserPlayer::duration() const
{
    // A length of zero or less counts as not known, so callers get no duration rather than a film
    // of 0 ms.
    if (_bridge.duration() <= Millis(0))
        return std::nullopt;
    return _bridge.duration();
}

QCoro::Task<> BrowserPlayer::load(QString source)
{
    // The extension opens only films on the streaming services it knows; the system's browser
    // takes the rest.
    if (_bridge.open(source))
        co_return;
    if (_openExternally) {
        QCoro::Task<> opening = _openExternally(source);
        co_await std::move(opening);
    }
}

QCoro::Task<> BrowserPlayer::play()
{
    _bridge.command(QStringLiteral("play"));
    co_return;
}

QCoro::Task<> BrowserPlayer::pause()
{
    _bridge.command(QStringLiteral("pause"));
    co_return;
}

QCoro::Task<> BrowserPlayer::seek(Millis position)
{
    // A seek repeats the current state with a position: sought to 90000 ms, a playing film gets
    // "play" there and a paused one "pause", so seeking itself asks for no change of state.
    _bridge.command(_bridge.playing() ? QStringLiteral("play") : QStringLiteral("pause"), position);
    co_return;
}

} // namespace df
