/*
 * Places items left to right and starts a new line when the next one would overrun the width.
 * Measuring and placing share one pass: heightForWidth() runs arrange() as a dry run and
 * setGeometry() runs it for real, so the height reported matches the lines laid out.
 */
#include "wrap_row.h"

#include <QWidget>
#include <algorithm>

namespace df {

WrapRow::WrapRow(QWidget *parent, int gap)
    : QLayout(parent)
    , _gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow()
{
    // The layout owns its items; takeAt(0) gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *WrapRow::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *WrapRow::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int WrapRow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

QSize WrapRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

QSize WrapRow::sizeHint() const
{
    // The preferred size is that of everything on a single line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? _gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return { width, height };
}

void WrapRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int WrapRow::arrange(const QRect &rect, bool dryRun) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int width = std::min(hint.width(), rect.width());
        // The first item of a line never wraps, so no line is left empty. With width 100 and gap
        // 10, a 50 wide item puts the next at 60: 40 more still fits, 41 wraps.
        if (x > rect.x() && x + width > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (!dryRun)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width + _gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace df
