/*
 * Computes each dot's width and colour from the time since the last change of page, instead of
 * storing a moving value. setCurrent() records where each dot stands and the moment, then starts
 * the ticker; each tick just asks for a repaint, and painting works out the widths afresh. The
 * getters therefore give the right value at any time, even between ticks.
 */
#include "page_dots.h"

#include "widgets/theme_colors.h"

#include <QPainter>
#include <algorithm>

namespace df {

// A negative count gives no dots. The first dot starts at 1 and is also the current one, so
// nothing moves before the first setCurrent().
PageDots::PageDots(int count, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _frames(frames)
    , _from(std::size_t(std::max(count, 0)), 0.0)
    , _ticker(frames, [this] { tick(); })
{
    if (!_from.empty())
        _from.front() = 1;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double PageDots::progress() const
{
    const PageDotsStyle style;
    const double done
        = double((_frames.clock().elapsed() - _changedAt).count()) / double(style.change.count());
    return std::clamp(done, 0.0, 1.0);
}

// A dot leaving wide starts at 1 with target 0, so 50 ms into the 200 it is at 1 - 0.25 = 0.75.
double PageDots::wideness(int index) const
{
    if (index < 0 || index >= int(_from.size()))
        return 0;
    const double target = index == _current ? 1 : 0;
    const double start = _from[std::size_t(index)];
    return start + (target - start) * progress();
}

double PageDots::dotWidth(int index) const
{
    const PageDotsStyle style;
    return style.narrow + (style.wide - style.narrow) * wideness(index);
}

QColor PageDots::dotColor(int index) const
{
    const ThemeColors colors;
    const double t = wideness(index);
    const auto mix = [t](int from, int to) { return int(std::lround(from + (to - from) * t)); };
    return QColor(mix(colors.lineGrey.red(), colors.plum.red()),
                  mix(colors.lineGrey.green(), colors.plum.green()),
                  mix(colors.lineGrey.blue(), colors.plum.blue()));
}

// The starting points must be taken before the page and the time change, because wideness() reads
// both.
void PageDots::setCurrent(int page)
{
    if (page == _current || page < 0 || page >= int(_from.size()))
        return;
    // A change during a change starts from where the dots are now.
    for (int i = 0; i < int(_from.size()); ++i)
        _from[std::size_t(i)] = wideness(i);
    _current = page;
    _changedAt = _frames.clock().elapsed();
    _ticker.start();
    update();
}

// The repaint after the stop is needed, as it draws the dots at their final size.
void PageDots::tick()
{
    if (progress() >= 1)
        _ticker.stop();
    update();
}

// Room for one wide dot and the rest narrow: seven dots take 18 + 6 * 7 + 6 * 6 = 96. This holds
// during a move too, as one dot gains what the others lose.
QSize PageDots::sizeHint() const
{
    const PageDotsStyle style;
    const int count = int(_from.size());
    const int width
        = count == 0 ? 0 : style.wide + (count - 1) * style.narrow + (count - 1) * style.gap;
    return { width, style.height };
}

void PageDots::paintEvent(QPaintEvent *)
{
    const PageDotsStyle style;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double total = 0;
    for (int i = 0; i < int(_from.size()); ++i)
        total += dotWidth(i) + (i > 0 ? style.gap : 0);
    double x = (width() - total) / 2;
    const double y = (height() - style.height) / 2.0;
    const double radius = style.height / 2.0;
    for (int i = 0; i < int(_from.size()); ++i) {
        const double w = dotWidth(i);
        painter.setBrush(dotColor(i));
        painter.drawRoundedRect(QRectF(x, y, w, style.height), radius, radius);
        x += w + style.gap;
    }
}

} // namespace df
