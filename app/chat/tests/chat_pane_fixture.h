#pragma once
// The chat pane fixture with the helpers its tests share: finding what shows, tapping a spark
// tile, and choosing a day and a time through the two pickers.

#include "chat/chat_text.h"
#include "chat/tile_grid.h"
#include "chat/time_pickers.h"
#include "chat_support.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <functional>

namespace df::testing {

template<typename T> T *shown(QWidget *root)
{
    for (T *found : root->findChildren<T *>())
        if (found->isVisible())
            return found;
    return nullptr;
}

inline Tile *tileNamed(TileGrid *grid, const QString &label)
{
    for (Tile *tile : grid->tiles())
        if (tile->accessibleName() == label)
            return tile;
    return nullptr;
}

// The first label shown inside `in` whose text passes `match`; null when none.
inline QLabel *labelWhere(const QWidget *in, const std::function<bool(const QString &)> &match)
{
    for (QLabel *label : in->findChildren<QLabel *>())
        if (label->isVisibleTo(in->window()) && match(label->text()))
            return label;
    return nullptr;
}

class Chat : public ChatFixture
{
protected:
    // Picks a day and a time through the two dialogs; false when one did not show.
    bool choose(const QDateTime &when)
    {
        pane->sendLaterChip()->click();
        drain();
        auto *dates = shown<DatePicker>(pane);
        if (!dates)
            return false;
        dates->calendar()->setSelectedDate(when.date());
        dates->accept();
        drain();
        auto *times = shown<TimePicker>(pane);
        if (!times)
            return false;
        times->editor()->setText(clockText(when.time()));
        times->accept();
        drain();
        return true;
    }

    QDateTime localNow() const { return clock.now().toLocalTime(); }

    void tapSpark(const char *title)
    {
        pane->tabs()->setCurrentIndex(1);
        tileNamed(pane->sparks(), QString::fromUtf8(title))->click();
        drain();
    }
};

} // namespace df::testing
