// The friend menu: its entries and what each stands for.
#include "friends/friend_actions.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <df_testkit/testkit.h>

TEST(FriendActions, MenuListsTheActionsInOrderWithADividerAfterTheFirst)
{
    QWidget parent;
    QMenu *menu = df::friendActionMenu(&parent);
    QStringList seen;
    std::vector<std::optional<df::FriendAction>> actions;
    for (QAction *entry : menu->actions()) {
        seen << (entry->isSeparator() ? QStringLiteral("—") : entry->text());
        actions.push_back(df::friendActionOf(entry));
    }
    EXPECT_EQ(seen,
              QStringList({ QStringLiteral("Nickname…"),
                            QStringLiteral("—"),
                            QStringLiteral("Unfriend…"),
                            QStringLiteral("Block…"),
                            QStringLiteral("Report and block…") }));
    using A = df::FriendAction;
    const std::vector<std::optional<A>> expected {
        A::nickname, std::nullopt, A::unfriend, A::block, A::reportAndBlock
    };
    EXPECT_EQ(actions, expected);
}
