#pragma once
// The room's player for a film in the user's browser: it steers the browser's film through the
// bridge and reports what the bridge knows. It holds no state of its own.

#include "watch/room/browser_bridge.h"
#include "watch/room/room_browser.h"

#include <functional>

namespace df {

class BrowserPlayer final : public RoomBrowser
{
    Q_OBJECT
public:
    // Opens an address in the system's browser; used while the extension is not connected.
    using OpenExternally = std::function<QCoro::Task<>(QString address)>;

    BrowserPlayer(BrowserBridge &bridge, OpenExternally openExternally, QObject *parent = nullptr);

    BrowserBridge &bridge() const { return _bridge; }

    bool ready() const override { return _bridge.hasFilm(); }
    bool loading() const override { return false; }
    std::optional<QString> error() const override { return std::nullopt; }
    std::optional<Millis> duration() const override;
    Millis position() const override { return _bridge.position(); }
    bool playing() const override { return _bridge.playing(); }

    QCoro::Task<> load(QString source) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Millis position) override;

    bool connected() const override { return _bridge.connected(); }
    bool hasFilm() const override { return _bridge.hasFilm(); }
    std::optional<QString> url() const override { return _bridge.url(); }
    std::optional<QString> title() const override { return _bridge.title(); }
    void duck(double level) override { _bridge.duck(level); }

private:
    BrowserBridge &_bridge;
    OpenExternally _openExternally;
};

} // namespace df
