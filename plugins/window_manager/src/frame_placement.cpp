#include "df_window_manager/frame_placement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace df::plugins {
namespace {

QMargins marginsOf(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

} // namespace

FramePlacement *FramePlacement::of(QWidget *window)
{
    if (auto *placement
        = window->findChild<FramePlacement *>(QString(), Qt::FindDirectChildrenOnly))
        return placement;
    return new FramePlacement(window);
}

FramePlacement::FramePlacement(QWidget *window)
    : QObject(window)
    , _window(window)
{
    _watch.setInterval(kLookMs);
    connect(&_watch, &QTimer::timeout, this, &FramePlacement::look);
    _window->installEventFilter(this);
}

QRect FramePlacement::clientBounds(QPoint frame,
                                   QSize size,
                                   QMargins margins,
                                   std::optional<QRect> area)
{
    if (area && area->isValid()) {
        const int sides = margins.left() + margins.right();
        const int ends = margins.top() + margins.bottom();
        size = size.boundedTo(
            QSize(std::max(1, area->width() - sides), std::max(1, area->height() - ends)));
        frame.setX(std::clamp(frame.x(),
                              area->left(),
                              std::max(area->left(), area->right() + 1 - size.width() - sides)));
        frame.setY(std::clamp(frame.y(),
                              area->top(),
                              std::max(area->top(), area->bottom() + 1 - size.height() - ends)));
    }
    return QRect(frame + QPoint(margins.left(), margins.top()), size);
}

void FramePlacement::place(QPoint frame, QSize size, std::optional<QRect> area)
{
    _frame = frame;
    _size = size;
    _area = area;
    apply();
    _looks = 0;
    _waitingToShow = !_window->isVisible();
    if (_waitingToShow)
        _watch.stop();
    else
        _watch.start();
}

bool FramePlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Framed only once it shows, however long its first frame took.
    if (watched == _window && event->type() == QEvent::Show && _waitingToShow) {
        _waitingToShow = false;
        _looks = 0;
        _watch.start();
    }
    return false;
}

void FramePlacement::apply()
{
    // The client's own bounds rather than Qt's frame-inclusive move: the widget's idea of its
    // frame is stale after a window manager framed it anew.
    _placedWith = marginsOf(_window);
    _placed = clientBounds(_frame, _size, _placedWith, _area);
    _window->setGeometry(_placed);
}

void FramePlacement::look()
{
    // Hidden or minimised, or placed by someone else since (the app's own bounds, the user's
    // hand): done.
    if (!_window->isVisible() || _window->isMinimized() || _window->geometry() != _placed) {
        _watch.stop();
        return;
    }
    if (++_looks * kLookMs >= kWatchMs)
        _watch.stop();
    if (marginsOf(_window) != _placedWith)
        apply();
}

} // namespace df::plugins
