#pragma once
// Lists whose rows are kept while what they show stays: after working out the new rows (the kept
// ones and any new ones), this drops the rows that went and puts the rest in order.

#include <QBoxLayout>
#include <algorithm>
#include <vector>

namespace df {

// Drops the rows of `was` that are not in `now` (hidden at once and deleted later: one may be the
// row whose own signal brought the change) and puts the rows of `now` first in `layout`, in order.
template<typename Row>
void keepRows(QBoxLayout *layout, const std::vector<Row *> &was, const std::vector<Row *> &now)
{
    for (Row *row : was) {
        if (std::find(now.begin(), now.end(), row) == now.end()) {
            row->hide();
            layout->removeWidget(row);
            row->deleteLater();
        }
    }
    if (now == was)
        return;
    for (Row *row : now)
        layout->removeWidget(row);
    for (int i = 0; i < int(now.size()); ++i) {
        layout->insertWidget(i, now[size_t(i)]);
        now[size_t(i)]->show();
    }
}

} // namespace df
