#pragma once
// The window host over a plain Qt widget, for a window without the runner's window modules: the
// ordinary window as Qt shows it, and an overlay made of Qt's own window flags. The cursor and
// the screens come from Qt; nothing is kept out of captures and nothing needs rescuing.

#include "desktop/window_host.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace df {

class WidgetWindowHost : public WindowHost
{
    Q_OBJECT
public:
    explicit WidgetWindowHost(QWidget *window, QObject *parent = nullptr);
    ~WidgetWindowHost() override;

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
    bool excluded() const override { return false; }
    void allowClose() override;

    bool preventsClose() const { return _preventClose; }
    QWidget *window() const { return _window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ready();
    void bringForward();

    QPointer<QWidget> _window;
    bool _preventClose = false;
    OrdinaryWindow<QRect> _ordinary;
};

} // namespace df
