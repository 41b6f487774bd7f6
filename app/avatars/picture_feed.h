#pragma once
// Tells a person view when a picture it may show changed: the avatar store provided above the
// view (followed as the view moves between parents, and when it notifies) and the download of
// the person's address picture.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace df {

class AddressPictures;
class AvatarStore;

class PictureFeed : public QObject
{
    Q_OBJECT
public:
    using AddressOf = std::function<std::optional<QString>()>;

    // `onChange` runs when the store notifies, when the view finds another store (or none), and
    // when the download of the address `address` gives now ends.
    PictureFeed(QWidget *view,
                AddressPictures &addresses,
                AddressOf address,
                std::function<void()> onChange);

    AvatarStore *store() const { return _store; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the store found differs from the one before.
    bool find();

    QWidget *_view;
    AddressOf _address;
    std::function<void()> _onChange;
    QPointer<AvatarStore> _store;
    QMetaObject::Connection _link;
};

} // namespace df
