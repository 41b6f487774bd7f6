/*
 * Joins two sources of change into one callback: the nearest avatar store, looked up again on the
 * view's own events, and address downloads that end. find() alone sets the store and its
 * connection.
 */
#include "avatars/picture_feed.h"

#include "avatars/address_pictures.h"
#include "avatars/avatar_store.h"

#include <QEvent>
#include <QWidget>

namespace df {

PictureFeed::PictureFeed(QWidget *view,
                         AddressPictures &addresses,
                         AddressOf address,
                         std::function<void()> onChange)
    : QObject(view)
    , _view(view)
    , _address(std::move(address))
    , _onChange(std::move(onChange))
{
    view->installEventFilter(this);
    connect(&addresses, &AddressPictures::settled, this, [this](const QString &settled) {
        // Asked at the moment of the signal, so a late download for a former address is ignored.
        if (settled == _address())
            _onChange();
    });
    // The result is dropped: the view is still being built and reads the store itself afterwards.
    find();
}

bool PictureFeed::eventFilter(QObject *watched, QEvent *event)
{
    // The store comes from the views above, which a move to another parent changes.
    if (watched == _view && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        && find())
        _onChange();
    return false;
}

bool PictureFeed::find()
{
    AvatarStore *store = AvatarScope::maybeOf(_view);
    if (store == _store)
        return false;
    // Cut first, or the former store would go on calling back.
    disconnect(_link);
    _store = store;
    if (store)
        _link = connect(store, &AvatarStore::changed, this, [this] { _onChange(); });
    return true;
}

} // namespace df
