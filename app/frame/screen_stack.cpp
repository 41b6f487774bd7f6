#include "screen_stack.h"

#include <QStackedLayout>

namespace df {

ScreenStack::ScreenStack(ViewMaker views, Keep keep, QWidget *parent)
    : QWidget(parent)
    , _make(std::move(views))
    , _keep(keep)
    , _stack(new QStackedLayout(this))
{
    _stack->setContentsMargins(0, 0, 0, 0);
}

QWidget *ScreenStack::kept(const Place &place) const
{
    for (const auto &[p, view] : _made)
        if (p == place)
            return view;
    return nullptr;
}

void ScreenStack::showPlace(const Place &place)
{
    if (_place == place)
        return;
    QWidget *next = kept(place);
    if (!next) {
        next = _make(place);
        if (next) {
            _stack->addWidget(next);
            std::erase_if(_made, [&](const auto &v) { return v.first == place || !v.second; });
            _made.emplace_back(place, next);
        }
    }
    if (next) {
        _stack->setCurrentWidget(next);
        next->show(); // it may be current already, hidden for a place that showed nothing
    }
    QWidget *old = _current;
    _place = place;
    _current = next;
    if (!old)
        return;
    old->hide();
    if (_keep == Keep::current) {
        // The old view may be in the middle of handling the very change that replaces it, so it
        // goes from the event loop.
        _stack->removeWidget(old);
        std::erase_if(_made, [old](const auto &v) { return v.second == old; });
        old->deleteLater();
    }
}

} // namespace df
