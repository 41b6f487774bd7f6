/*
 * Works out the panel's rectangles without keeping any state: each function takes the current
 * rectangle and returns the new one, which the caller must store, along with `last` for the
 * toggle.
 */
#include "panel_geometry.h"

#include <algorithm>

namespace df::panel {

QRectF place(const QRectF &area)
{
    // For areas 1000, 750 and 600 wide this gives 940, 720 and 600: the margin yields first, then
    // the minimum.
    const double width = std::max(std::min(area.width() - 60, kFirstSize.width()),
                                  std::min(kSmallest.width(), area.width()));
    const double height = std::max(std::min(area.height() - 40, kFirstSize.height()),
                                   std::min(kSmallest.height(), area.height()));
    QRectF rect(0, 0, width, height);
    rect.moveCenter(area.center());
    return rect;
}

QRectF moved(const QRectF &rect, QPointF by, QSizeF overlay)
{
    // The bounds are applied as lower bound first, so an overlay narrower than the rule allows
    // still gives a place rather than nothing.
    const double left = std::min(std::max(rect.left() + by.x(), kKeptOnScreen - rect.width()),
                                 overlay.width() - kKeptOnScreen);
    const double top = std::min(std::max(rect.top() + by.y(), 0.0),
                                std::max(0.0, overlay.height() - kTitleHeight));
    return { left, top, rect.width(), rect.height() };
}

QRectF resized(const QRectF &rect, QPointF by, QSizeF overlay)
{
    // std::clamp needs its upper bound no lower than its lower one, hence the inner max. With left
    // at 1500 on a 1920 overlay only 420 remain, yet the width stays 720.
    const double width = std::clamp(rect.width() + by.x(),
                                    kSmallest.width(),
                                    std::max(kSmallest.width(), overlay.width() - rect.left()));
    const double height = std::clamp(rect.height() + by.y(),
                                     kSmallest.height(),
                                     std::max(kSmallest.height(), overlay.height() - rect.top()));
    return { rect.left(), rect.top(), width, height };
}

QRectF maximiseToggled(const QRectF &rect, const QRectF &workArea, std::optional<QRectF> &last)
{
    // `last` is left untouched on the way back and overwritten at the next maximise.
    if (rect == workArea)
        return last.value_or(place(workArea));
    last = rect;
    return workArea;
}

} // namespace df::panel
