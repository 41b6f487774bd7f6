// A button that opens a menu: pressed through its accessible action, as a screen reader presses
// it, the menu pops up and the press returns at once; a click opens it below the button.
#include "widgets/menu_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <df_testkit/testkit.h>

namespace {

TEST(MenuButton, AScreenReaderPressOpensTheMenuAndReturns)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QToolButton(&window);
    button->setText(QStringLiteral("Invite"));
    button->move(40, 30);
    auto *menu = new QMenu(button);
    menu->addAction(QStringLiteral("Cal"));
    df::opensMenu(button, menu);
    window.show();

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(face);
    QAccessibleActionInterface *actions = face->actionInterface();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << actions->actionNames().join(u',').toStdString();
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(menu->isVisible()) << "shown once the press returned";
    menu->hide();

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
    menu->hide();
}

} // namespace
