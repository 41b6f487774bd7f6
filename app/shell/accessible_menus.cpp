#include "shell/accessible_menus.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QApplication>
#include <QMenu>

namespace df {
namespace {

// The application's face with the showing pop-up menus after its windows.
class WithPopupMenus final : public QAccessibleApplication
{
public:
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + int(showingMenus().size());
    }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = showingMenus();
        return index - windows < menus.size()
            ? QAccessible::queryAccessibleInterface(menus.at(index - windows))
            : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child)
            return window;
        const int menu = int(showingMenus().indexOf(qobject_cast<QMenu *>(child->object())));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }

private:
    static QList<QMenu *> showingMenus()
    {
        QList<QMenu *> menus;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
                menus << menu;
        }
        return menus;
    }
};

QAccessibleInterface *faceOf(const QString &className, QObject *object)
{
    if (object == qApp)
        return new WithPopupMenus;
    if (className == QLatin1String("QMenu")) {
        // An entry pressed through its accessible action is triggered, not clicked, and a
        // triggered entry leaves its menu open: the menu closes here as a click closes it. Asked
        // once per menu, when its face is first made; Qt's own face serves it.
        if (auto *menu = qobject_cast<QMenu *>(object)) {
            QObject::connect(menu, &QMenu::triggered, menu, [menu] {
                if (menu->isVisible())
                    menu->close();
            });
        }
    }
    return nullptr;
}

} // namespace

void exposePopupMenus()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&faceOf);
    // A face of the application made before knows no menus: it goes, and the next one is ours.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(qApp);
    if (face && !dynamic_cast<WithPopupMenus *>(face))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

} // namespace df
