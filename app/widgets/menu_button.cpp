#include "widgets/menu_button.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace df {
namespace {

// A press outside the open menu closes it and reaches the widget under it; on the menu's own
// button it must not, or that click would open the menu again at once.
class NoReopen final : public QObject
{
public:
    NoReopen(QAbstractButton *button, QMenu *menu)
        : QObject(menu)
        , _button(button)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && _button) {
            auto *menu = static_cast<QMenu *>(watched);
            const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            const QRect button(_button->mapToGlobal(QPoint(0, 0)), _button->size());
            menu->setAttribute(Qt::WA_NoMouseReplay, button.contains(at));
        }
        return false;
    }

private:
    QPointer<QAbstractButton> _button;
};

} // namespace

void opensMenu(QAbstractButton *button, QMenu *menu)
{
    menu->installEventFilter(new NoReopen(button, menu));
    QObject::connect(button, &QAbstractButton::clicked, menu, [button, menu] {
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
}

} // namespace df
