#pragma once
// Shows the view of one place at a time, each made (from the screen table) the first time its
// place shows. Showing the place that already shows changes nothing. With Keep::all a view stays
// (hidden) when another place shows and comes back as it was left; with Keep::current it goes,
// so coming back to its place starts it afresh.

#include "frame/place.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QStackedLayout;

namespace df {

class ScreenStack : public QWidget
{
    Q_OBJECT
public:
    enum class Keep { current, all };

    ScreenStack(ViewMaker views, Keep keep, QWidget *parent = nullptr);

    // A place without an entry in the table shows nothing.
    void showPlace(const Place &place);
    std::optional<Place> currentPlace() const { return _place; }
    // The view showing now, or null.
    QWidget *current() const { return _current; }

private:
    QWidget *kept(const Place &place) const;

    ViewMaker _make;
    Keep _keep;
    QStackedLayout *_stack;
    std::vector<std::pair<Place, QPointer<QWidget>>> _made;
    std::optional<Place> _place;
    QPointer<QWidget> _current;
};

} // namespace df
