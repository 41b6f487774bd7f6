#pragma once
// The window host over the runner's window modules: the window manager for bounds, frame,
// stacking and showing, the display query for the screen and the cursor, and the runner's
// "dovelfennet/capture" channel for what only the runner can do (capture exclusion,
// click-through by input shape, rescuing a lost window, the sharing test). A call the runner
// has no handler for falls back (click-through to the window manager) or answers false; one it
// leaves unanswered past kWindowAnswerLimit answers false too, or fails for click-through.

#include "desktop/window_host.h"

#include <QRectF>
#include <df_core/clock.h>
#include <functional>
#include <memory>

namespace df::engine {
class BinaryMessenger;
class MethodChannel;
} // namespace df::engine

namespace df {

class DisplayQuery;
class WindowManager;

class WindowManagerHost : public WindowHost
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &)>;

    // The runner's answers are waited for on `clock`.
    WindowManagerHost(std::shared_ptr<WindowManager> window,
                      std::shared_ptr<DisplayQuery> display,
                      engine::BinaryMessenger &messenger,
                      Logger log,
                      Clock &clock = Clock::system(),
                      QObject *parent = nullptr);
    ~WindowManagerHost() override;

    QCoro::Task<> init() override;
    QCoro::Task<Box> screenFrame() override;
    QCoro::Task<Box> screenArea() override;
    QCoro::Task<Box> showOverlay(Box box) override;
    QCoro::Task<> showNormal() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> setOverlayBounds(Box box) override;
    QCoro::Task<> setClickThrough(bool through) override;
    QCoro::Task<> focus() override;
    QCoro::Task<std::optional<QPointF>> cursor() override;
    QCoro::Task<std::optional<Box>> currentBounds() override;
    QCoro::Task<bool> rescue(bool restoreMinimised) override;
    QCoro::Task<bool> excludeFromCapture(bool exclude) override;
    QCoro::Task<bool> sharingNow() override;
    bool excluded() const override { return _excluded; }
    void allowClose() override;

    bool normalStyle() const { return _ordinary.ordinary(); }

private:
    void log(const QString &line) const;

    std::shared_ptr<WindowManager> _window;
    std::shared_ptr<DisplayQuery> _display;
    std::unique_ptr<engine::MethodChannel> _capture;
    Logger _log;
    Clock &_clock;
    OrdinaryWindow<QRectF> _ordinary;
    bool _excluded = false;
    bool _toldNoCompositor = false;
};

} // namespace df
