// Pop-up menus in the application's accessibility tree: a showing menu is the application's
// child with its entries named, and an entry pressed through its accessible action does what a
// click does and closes the menu (its parent menus too).
#include "shell/accessible_menus.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace {

// The application's accessible children that are pop-up menus, by the menu's object.
QList<QObject *> menusOfTheApplication()
{
    QList<QObject *> menus;
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    // `app` is null when the application has no accessible interface; the list is then empty.
    for (int i = 0; app && i < app->childCount(); ++i) {
        QAccessibleInterface *child = app->child(i);
        if (child && child->role() == QAccessible::PopupMenu) {
            menus << child->object();
            // A screen reader may walk the tree both ways, so a menu's index as a child must lead
            // back to it.
            EXPECT_EQ(app->indexOfChild(child), i);
        }
    }
    return menus;
}

// Matches the name a screen reader would get, not the action's raw text. Null when no entry fits,
// which press() reports as a failure.
QAccessibleInterface *entryNamed(QMenu &menu, const QString &name)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&menu);
    for (int i = 0; face && i < face->childCount(); ++i) {
        if (face->child(i)->text(QAccessible::Name) == name)
            return face->child(i);
    }
    return nullptr;
}

void press(QAccessibleInterface *entry)
{
    // A failed assertion leaves press() but not the test that called it, so the checks after the
    // call still run.
    ASSERT_TRUE(entry);
    QAccessibleActionInterface *actions = entry->actionInterface();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
}

TEST(AccessibleMenus, AShowingMenuIsAChildOfTheApplicationWithItsEntriesNamed)
{
    df::exposePopupMenus();
    QWidget window;
    window.show();
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Leave the party"));
    // "&&" is how Qt writes a plain ampersand in a menu text, so the name read out below is "Tom &
    // Jerry".
    menu.addAction(QStringLiteral("Tom && Jerry"));
    EXPECT_FALSE(menusOfTheApplication().contains(&menu)) << "not while hidden";

    // popup() returns at once, unlike exec(), so the test goes on while the menu is open.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(menu.isVisible());
    EXPECT_TRUE(menusOfTheApplication().contains(&menu));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_TRUE(face);
    QStringList entries;
    for (int i = 0; i < face->childCount(); ++i) {
        EXPECT_EQ(face->child(i)->role(), QAccessible::MenuItem);
        entries << face->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(entries, (QStringList { "Leave the party", "Tom & Jerry" }));
    // The windows stay the application's first children.
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    EXPECT_EQ(app->child(0)->object(), &window);

    menu.hide();
    EXPECT_FALSE(menusOfTheApplication().contains(&menu));
}

TEST(AccessibleMenus, AnEntryPressedThroughItsActionRunsAndClosesItsMenus)
{
    df::exposePopupMenus();
    struct Case
    {
        const char *what;
        bool inSubmenu;
        bool deleteOnClose;
    };
    const Case cases[] = {
        { "an entry of a menu", false, false },
        { "an entry of a menu that goes when it closes", false, true },
        { "an entry of a submenu", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer turns null by itself when the menu is deleted, which the checks at the end
        // of the loop rely on.
        QPointer<QMenu> menu = new QMenu;
        menu->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
        // The menu that holds the entry: a submenu owned by `menu`, or `menu` itself.
        QMenu *holder = c.inSubmenu ? menu->addMenu(QStringLiteral("Send a hug to…")) : menu.get();
        QStringList ran;
        QAction *ben = holder->addAction(QStringLiteral("Ben"));
        QObject::connect(ben, &QAction::triggered, ben, [&ran] { ran << QStringLiteral("Ben"); });
        // A menu also emits triggered for the entries of its submenus, so all three cases expect
        // the same two lines.
        QObject::connect(menu, &QMenu::triggered, menu, [&ran](QAction *entry) {
            ran << QStringLiteral("menu told of ") + entry->text();
        });
        menu->popup(QPoint(20, 20));
        if (c.inSubmenu) {
            QAccessibleInterface *opener = entryNamed(*menu, QStringLiteral("Send a hug to…"));
            ASSERT_TRUE(opener);
            opener->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
            // The submenu may show later than the action returns, so wait up to 10 s for it.
            ASSERT_TRUE(df::testing::waitUntil([&] { return holder->isVisible(); }, 10000));
        }
        press(entryNamed(*holder, QStringLiteral("Ben")));
        ran.sort();
        EXPECT_EQ(ran, (QStringList { "Ben", "menu told of Ben" }));
        // `holder` can still be read here: deletion on close is deferred until the events are sent
        // below.
        EXPECT_FALSE(holder->isVisible());
        if (menu) {
            EXPECT_FALSE(menu->isVisible());
        }
        if (c.deleteOnClose) {
            // Deferred deletions wait for the event loop, which the test does not return to here,
            // so they are sent by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(menu.isNull()) << "a menu that goes when it closes went";
        }
        // Null for the menu that already went, and deleting null does nothing.
        delete menu;
    }
}

} // namespace
