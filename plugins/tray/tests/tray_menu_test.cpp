// The tray's menu as Qt shows it: names keep their ampersands, submenus nest, and a click tells
// the item's key.

#include <QMenu>
#include <df_testkit/testkit.h>
#include <df_tray/tray_plugin.h>

TEST(TrayMenu, NamesShowAsWrittenAndClicksTellTheirKeys)
{
    using Kind = df::TrayMenuEntry::Kind;
    const QList<df::TrayMenuEntry> entries = {
        { Kind::item, QStringLiteral("open"), QStringLiteral("Open Dovel Fennet"), {} },
        { Kind::separator, {}, {}, {} },
        { Kind::submenu,
          {},
          QStringLiteral("Send a hug to\u2026"),
          { { Kind::item, QStringLiteral("hug:D1"), QStringLiteral("Tom & Jerry"), {} },
            { Kind::item, QStringLiteral("hug:D2"), QStringLiteral("&&Co"), {} } } },
    };
    QMenu menu;
    QStringList clicked;
    df::plugins::fillTrayMenu(menu, entries, [&](const QString &key) { clicked << key; });

    const QList<QAction *> top = menu.actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_TRUE(top[1]->isSeparator());
    QMenu *hugs = top[2]->menu();
    ASSERT_NE(hugs, nullptr);
    EXPECT_EQ(top[2]->iconText(), QStringLiteral("Send a hug to\u2026"));
    const QList<QAction *> people = hugs->actions();
    ASSERT_EQ(people.size(), 2);
    // The text a menu draws is the action's text with mnemonics taken out.
    EXPECT_EQ(people[0]->iconText(), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(people[1]->iconText(), QStringLiteral("&&Co"));
    EXPECT_EQ(people[0]->text(), QStringLiteral("Tom && Jerry"));

    people[0]->trigger();
    top[0]->trigger();
    EXPECT_EQ(clicked, (QStringList { QStringLiteral("hug:D1"), QStringLiteral("open") }));
}
