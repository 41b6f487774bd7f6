#pragma once
// The companion's window state machine: the ordinary window or, with a tray, the floating
// companion with the app as a panel over it. For now it knows only the ordinary window: without
// a tray nothing ever floats, so opening the app brings the window forward and a close request
// lets the caller quit. The overlay, its view cropping, click-through and the keep-window timer
// come with the desktop companion.

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class WindowHost;

enum class CompanionMode { normal, floating };

class CompanionController : public QObject
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &)>;

    // `host` must outlive the controller.
    explicit CompanionController(WindowHost &host, QObject *parent = nullptr);

    // Set by main from the tray's start result.
    bool trayAvailable = false;
    // Every log line of the controller goes here; none while empty.
    Logger logger;
    // Copied from the device settings by the companion driver.
    bool keepFriendsWithApp = true;

    CompanionMode mode() const { return _mode; }
    bool panelOpen() const { return _panelOpen; }
    bool fennetOpen() const { return _fennetOpen; }
    // The last click-through value sent to the window; none before the first.
    std::optional<bool> clickThrough() const { return _clickThrough; }
    WindowHost &host() const { return _host; }

    QCoro::Task<> init();
    // Shows the app: the floating panel when friends stay with the app and a tray exists,
    // otherwise the ordinary window.
    QCoro::Task<> openApp();
    // The user closed the window: true when the companion floats instead, false when the caller
    // is to quit (no tray).
    QCoro::Task<bool> closeRequested();
    void closePanel();
    void setFennetOpen(bool open);
    // Whether the cursor lies outside the work area; true while no overlay was laid out.
    QCoro::Task<bool> pointerOffWorkArea();

Q_SIGNALS:
    void changed();

private:
    void log(const QString &line) const;

    WindowHost &_host;
    CompanionMode _mode = CompanionMode::normal;
    bool _panelOpen = false;
    bool _fennetOpen = false;
    std::optional<bool> _clickThrough;
};

} // namespace df
