#pragma once
// The program's one top-level window, as the window-manager plugin controls it: bounds, frame,
// background, stacking, taskbar entry, mouse pass-through, showing with or without the focus,
// and the window's close, focus and minimise events. Sizes and positions are logical screen
// pixels. The calls act at once; none of them waits for the window system.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

namespace df {

enum class WindowEvent { close, focus, minimize };

class WindowManager
{
public:
    static constexpr const char *kServiceKey = "df.window_manager";

    virtual ~WindowManager() = default;

    // Close requests become WindowEvent::close instead of closing the window while on.
    virtual void setPreventClose(bool prevent) = 0;
    // Events of the window; one handler, a new one replaces the old.
    virtual void setEventHandler(std::function<void(WindowEvent)> handler) = 0;

    virtual void setTitle(const QString &title) = 0;
    // A zero size lifts the minimum.
    virtual void setMinimumSize(QSizeF size) = 0;
    virtual QRectF bounds() const = 0;
    virtual void setBounds(QRectF bounds) = 0;
    // Centres the window on the screen it is on.
    virtual void center() = 0;

    // The window frame drawn by the window manager (title bar, buttons, borders).
    virtual void setFramed(bool framed) = 0;
    // 0xAARRGGBB; alpha 0 lets the desktop show through where nothing is drawn.
    virtual void setBackgroundColor(quint32 argb) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setMinimizable(bool minimizable) = 0;
    // Mouse input passes through the window to what lies beneath; `forward` keeps the window
    // told of pointer moves.
    virtual void setIgnoreMouseEvents(bool ignore, bool forward) = 0;

    // Whether the desktop blends see-through windows with what lies beneath (a compositing
    // manager runs); without one a transparent background shows black.
    virtual bool composited() const = 0;

    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void show() = 0;
    // Shown without taking the focus from the application that has it.
    virtual void showInactive() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
};

} // namespace df
