/*
 * Places items in lines, starting a new line when the next item would pass the right edge. One
 * routine, arrange, serves both the height query, which moves nothing, and the real placing, so
 * the two agree on the line breaks. Items that report themselves empty take no room or gap.
 */
#include "flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace df {

FlowLayout::FlowLayout(QWidget *parent, int gap)
    : QLayout(parent)
    , _gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; taking each out before deleting it leaves no dangling entry.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

// Room for the widest and the tallest item, as everything else can wrap.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The size with all items on one line.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? _gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return { width + m.left() + m.right(), height + m.top() + m.bottom() };
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int FlowLayout::arrange(const QRect &rect, bool dryRun) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int lineGap = _lineGap < 0 ? _gap : _lineGap;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    QList<std::pair<QLayoutItem *, QRect>> line;
    // Placing waits until a line is complete, because centring needs its full width and height.
    // Two items of 40 with a gap of 10 in a width of 100 leave 10, so they shift by 5.
    const auto endLine = [&] {
        // Centred lines move as a whole by half of what is left over.
        const int shift = _centred && !line.isEmpty()
            ? std::max(0, (area.right() + 1 - line.last().second.right() - 1) / 2)
            : 0;
        if (!dryRun)
            for (const auto &[item, place] : std::as_const(line))
                item->setGeometry(
                    place.translated(shift, _centred ? (lineHeight - place.height()) / 2 : 0));
        line.clear();
    };
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int width = std::min(hint.width(), area.width());
        // The first item of a line never wraps, so one wider than the area gets a line to itself,
        // narrowed to fit. QRect's right edge is inclusive, hence the 1: with width 100 and gap
        // 10, a third item of 40 would start at 100 and wraps.
        if (x > area.x() && x + width > area.right() + 1) {
            // Must come before the reset of `lineHeight`, which centring reads.
            endLine();
            x = area.x();
            y += lineHeight + lineGap;
            lineHeight = 0;
        }
        line.append({ item, QRect(QPoint(x, y), QSize(width, hint.height())) });
        x += width + _gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    endLine();
    // `y` already includes the top margin: margins of 5 around one line of 20 give 30.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace df
