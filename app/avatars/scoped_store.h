#pragma once
// The avatar store provided above a view, followed as the view moves between parents, with a
// callback on every change of the store or of which store it is.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace df {

class AvatarStore;

class ScopedStore : public QObject
{
    Q_OBJECT
public:
    // `onChange` runs when the store notifies and when the view finds another store (or none).
    ScopedStore(QWidget *view, std::function<void()> onChange);

    AvatarStore *store() const { return _store; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the store found differs from the one before.
    bool find();

    QWidget *_view;
    std::function<void()> _onChange;
    QPointer<AvatarStore> _store;
    QMetaObject::Connection _link;
};

} // namespace df
