#pragma once
// The application's one top-level window as the companion sees it: the ordinary framed window,
// or the frameless, see-through, always-on-top overlay laid over the primary screen, or hidden.
// The controller changes it only through this interface. The window's close, minimise and focus
// are reported, not acted on: close requests reach the application after init() until
// allowClose() at the end of the run.

#include <QObject>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <df_core/dock.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class WindowHost : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize { 720, 520 };
    // The size of a window that came up smaller than the minimum.
    static constexpr QSize kFirstSize { 1100, 760 };

    using QObject::QObject;

    // A window that comes up this small gets kFirstSize, centred.
    static bool belowMinimum(QSizeF size)
    {
        return size.width() < kMinimumSize.width() || size.height() < kMinimumSize.height();
    }

    // The window is ready: close requests reach closeRequested() instead of closing it, the title
    // and the minimum size are set, and a window below the minimum gets kFirstSize, centred.
    virtual QCoro::Task<> init() = 0;
    // The primary screen at the origin, and its work area (the screen without the taskbar).
    virtual QCoro::Task<Box> screenFrame() = 0;
    virtual QCoro::Task<Box> screenArea() = 0;
    // The window as the overlay at `box`, shown without taking the focus; answers the bounds it
    // really has.
    virtual QCoro::Task<Box> showOverlay(Box box) = 0;
    // The ordinary window, back at the bounds it had before the overlay, in front and focused.
    virtual QCoro::Task<> showNormal() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> setOverlayBounds(Box box) = 0;
    // True: the mouse passes through the window to what lies beneath.
    virtual QCoro::Task<> setClickThrough(bool through) = 0;
    virtual QCoro::Task<> focus() = 0;
    // The cursor in screen pixels; none on any failure.
    virtual QCoro::Task<std::optional<QPointF>> cursor() = 0;
    // The window's bounds; none on any failure.
    virtual QCoro::Task<std::optional<Box>> currentBounds() = 0;
    // True when the window was off every screen, or minimised and `restoreMinimised`, and has
    // been put back.
    virtual QCoro::Task<bool> rescue(bool restoreMinimised) = 0;
    // True when the wish was carried out; excluded() follows.
    virtual QCoro::Task<bool> excludeFromCapture(bool exclude) = 0;
    // Whether the screen is being shared or recorded.
    virtual QCoro::Task<bool> sharingNow() = 0;
    // The window is kept out of screen captures.
    virtual bool excluded() const = 0;
    // Lets the window close by itself again (the end of the run).
    virtual void allowClose() = 0;

Q_SIGNALS:
    void closeRequested();
    void minimised();
    void focused();
};

// What a host keeps of the ordinary window: whether the window has the ordinary style, and the
// bounds it had when it last left that style for the overlay, put back each time it returns.
template<typename Rect> class OrdinaryWindow
{
public:
    bool ordinary() const { return _ordinary; }
    const std::optional<Rect> &saved() const { return _saved; }
    // Leaves the ordinary style: true when the window had it, and then `bounds` are kept.
    bool leave(const Rect &bounds)
    {
        if (!_ordinary)
            return false;
        _saved = bounds;
        _ordinary = false;
        return true;
    }
    // Back to the ordinary style: true when the window did not have it.
    bool back()
    {
        if (_ordinary)
            return false;
        _ordinary = true;
        return true;
    }

private:
    bool _ordinary = true;
    std::optional<Rect> _saved;
};

} // namespace df
