/*
 * Keeps a view tied to its nearest avatar store by filtering the view's events and looking the
 * store up again on a new parent or a show.
 */
#include "avatars/scoped_store.h"

#include "avatars/avatar_store.h"

#include <QEvent>
#include <QWidget>

namespace df {

ScopedStore::ScopedStore(QWidget *view, std::function<void()> onChange)
    : QObject(view)
    , _view(view)
    , _onChange(std::move(onChange))
{
    view->installEventFilter(this);
    // No callback for this first lookup; the owner reads store() itself.
    find();
}

bool ScopedStore::eventFilter(QObject *watched, QEvent *event)
{
    // The store comes from the views above, which a move to another parent changes.
    if (watched == _view && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        && find())
        _onChange();
    return false;
}

bool ScopedStore::find()
{
    AvatarStore *store = AvatarScope::maybeOf(_view);
    if (store == _store)
        return false;
    // Leaves at most one store connected at a time.
    disconnect(_link);
    _store = store;
    if (store)
        _link = connect(store, &AvatarStore::changed, this, [this] { _onChange(); });
    return true;
}

} // namespace df
