#pragma once
// Puts a top-level window's frame, title bar included, at a point on the screen: the client goes
// inside the frame its window manager draws. The window manager tells the frame's extents only
// once it has framed the window (after mapping, or again when a window manager starts), so the
// window is looked at for a while once it shows and placed again when its frame changes, until
// anything else moves or resizes it.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <optional>

class QWidget;

namespace df::plugins {

class FramePlacement : public QObject
{
    Q_OBJECT
public:
    // How long the frame is looked at once the window shows, and how often.
    static constexpr int kWatchMs = 3000;
    static constexpr int kLookMs = 50;

    // The placement of `window`, made as its child the first time.
    static FramePlacement *of(QWidget *window);

    // The frame's top-left corner at `frame`, the client `size` large. Within `area` (a work
    // area), the whole frame stays on it: moved back from its far edges, the client made smaller
    // only where the frame is larger than the area.
    void place(QPoint frame, QSize size, std::optional<QRect> area = std::nullopt);

    // The client's bounds for a frame at `frame` around a client `size` large, with the window
    // manager's `margins`, kept within `area` as place() keeps it.
    static QRect clientBounds(QPoint frame,
                              QSize size,
                              QMargins margins,
                              std::optional<QRect> area = std::nullopt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FramePlacement(QWidget *window);
    void apply();
    void look();

    QWidget *const _window;
    QTimer _watch;
    QPoint _frame;
    QSize _size;
    std::optional<QRect> _area;
    QMargins _placedWith;
    QRect _placed; // the client's bounds as last placed
    bool _waitingToShow = false;
    int _looks = 0;
};

} // namespace df::plugins
