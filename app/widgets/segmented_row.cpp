/*
 * Lays buttons out as one joined control, neighbours overlapping by a border so that a single line
 * shows between them. place() sets them side by side when the width holds rowWidth(), else stacks
 * them, and heightForWidth() applies the same test so that the height asked for fits the
 * arrangement. mark() tells the style sheet where a segment stands through its "segment" property.
 */
#include "segmented_row.h"

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QStyle>
#include <algorithm>

namespace df {

SegmentedRow::SegmentedRow(QWidget *parent)
    : QWidget(parent)
{
    setProperty("variant", QStringLiteral("segmented"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The row becomes the segment's parent and so its owner.
void SegmentedRow::addSegment(QAbstractButton *segment)
{
    segment->setParent(this);
    _segments << segment;
    // The segment that was last may now be in the middle, so all are marked again.
    mark();
    // Changing a widget's parent hides it.
    segment->show();
    updateGeometry();
    place();
}

// Widths of 80, 100 and 60 with a border of 1 make 79 + 99 + 59 + 1 = 238.
int SegmentedRow::rowWidth() const
{
    int sum = 0;
    for (const QAbstractButton *segment : _segments)
        sum += segment->sizeHint().width() - ThemeShapes {}.border;
    return sum + ThemeShapes {}.border;
}

QSize SegmentedRow::sizeHint() const
{
    return { rowWidth(), heightForWidth(rowWidth()) };
}

// As narrow as the widest segment, which is the stacked form once there are several.
QSize SegmentedRow::minimumSizeHint() const
{
    int widest = 0;
    for (const QAbstractButton *segment : _segments)
        widest = std::max(widest, segment->sizeHint().width());
    return { widest, heightForWidth(widest) };
}

int SegmentedRow::heightForWidth(int width) const
{
    const int border = ThemeShapes {}.border;
    int tallest = 0;
    // Three segments 30 high with a border of 1 stack to 1 + 3 × 29 = 88.
    int stacked = border;
    for (const QAbstractButton *segment : _segments) {
        tallest = std::max(tallest, segment->sizeHint().height());
        stacked += segment->sizeHint().height() - border;
    }
    return width >= rowWidth() ? tallest : stacked;
}

void SegmentedRow::resizeEvent(QResizeEvent *)
{
    place();
}

void SegmentedRow::place()
{
    if (_segments.isEmpty())
        return;
    const bool side = width() >= rowWidth();
    if (side != _sideBySide) {
        _sideBySide = side;
        mark();
    }
    const int border = ThemeShapes {}.border;
    const int count = int(_segments.size());
    if (_sideBySide) {
        // Equal shares while each holds its label; else each its own width and a share of the
        // rest.
        const int share = (width() - border) / count + border;
        // At 301 wide, three segments and a border of 1 give a share of 300 / 3 + 1 = 101, placed
        // at 0, 100 and 200.
        const bool equal = std::all_of(_segments.begin(), _segments.end(), [share](auto *s) {
            return s->sizeHint().width() <= share;
        });
        // Widths of 80, 100 and 60 in a row 250 wide: the share of 84 is too small for 100, so
        // each gets (250 - 238) / 3 = 4 more.
        const int spare = (width() - rowWidth()) / count;
        int x = 0;
        for (int i = 0; i < count; ++i) {
            QAbstractButton *segment = _segments.at(i);
            // The last segment takes what is left, so pixels lost in the divisions leave no gap at
            // the right edge.
            const int w = i + 1 == count ? width() - x
                : equal                  ? share
                                         : segment->sizeHint().width() + spare;
            segment->setGeometry(x, 0, w, height());
            x += w - border;
        }
        return;
    }
    int y = 0;
    for (int i = 0; i < count; ++i) {
        QAbstractButton *segment = _segments.at(i);
        // Here too the last one fills the remaining height.
        const int h = i + 1 == count ? height() - y : segment->sizeHint().height();
        segment->setGeometry(0, y, width(), h);
        y += h - border;
    }
}

void SegmentedRow::mark()
{
    const int count = int(_segments.size());
    for (int i = 0; i < count; ++i) {
        QAbstractButton *segment = _segments.at(i);
        // A lone segment counts as "first" or "top", as that is tested before the last.
        const bool first = i == 0;
        const bool last = i + 1 == count;
        const QString place = _sideBySide ? (first      ? QStringLiteral("first")
                                                 : last ? QStringLiteral("last")
                                                        : QStringLiteral("middle"))
                                          : (first      ? QStringLiteral("top")
                                                 : last ? QStringLiteral("bottom")
                                                        : QStringLiteral("centre"));
        // Only segments whose place changed are polished again.
        if (segment->property("segment").toString() == place)
            continue;
        segment->setProperty("segment", place);
        // A rule that picks a property is read again only on a new polish.
        segment->style()->unpolish(segment);
        segment->style()->polish(segment);
        segment->update();
    }
}

} // namespace df
