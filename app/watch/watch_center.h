#pragma once
// Watching together. For now there is no browser bridge to listen on, no floating watch window
// and no party to join: the centre only holds what it was made with until watch-together comes.

#include "browser_bridge.h"
#include <functional>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;

// The small always-on-top window that plays a party while the app is away.
class WatchFloat
{
public:
    void set(bool shown) { Q_UNUSED(shown); }
};

class WatchCenter
{
public:
    WatchCenter(BrowserBridge *bridge,
                std::function<void(bool)> setFloat,
                std::function<QCoro::Task<>()> openApp,
                AppState &state)
        : _bridge(bridge)
        , _setFloat(std::move(setFloat))
        , _openApp(std::move(openApp))
        , _state(state)
    { }

private:
    [[maybe_unused]] BrowserBridge *_bridge;
    std::function<void(bool)> _setFloat;
    std::function<QCoro::Task<>()> _openApp;
    [[maybe_unused]] AppState &_state;
};

} // namespace df
