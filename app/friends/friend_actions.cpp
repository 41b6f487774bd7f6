#include "friend_actions.h"

#include <QAction>
#include <QMenu>

namespace df {
namespace {

constexpr const char *kActionProperty = "friendAction";

} // namespace

QString labelOf(FriendAction action)
{
    switch (action) {
    case FriendAction::nickname:
        return QStringLiteral("Nickname…");
    case FriendAction::unfriend:
        return QStringLiteral("Unfriend…");
    case FriendAction::block:
        return QStringLiteral("Block…");
    case FriendAction::reportAndBlock:
        return QStringLiteral("Report and block…");
    }
    return {};
}

QMenu *friendActionMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const FriendAction action : { FriendAction::nickname,
                                       FriendAction::unfriend,
                                       FriendAction::block,
                                       FriendAction::reportAndBlock }) {
        QAction *entry = menu->addAction(labelOf(action));
        entry->setProperty(kActionProperty, int(action));
        if (action == FriendAction::nickname)
            menu->addSeparator();
    }
    return menu;
}

std::optional<FriendAction> friendActionOf(const QAction *entry)
{
    if (!entry)
        return std::nullopt;
    const QVariant value = entry->property(kActionProperty);
    if (!value.isValid())
        return std::nullopt;
    return FriendAction(value.toInt());
}

QCoro::Task<>
runFriendAction(QWidget *context, AppState &state, api::Profile person, FriendAction action)
{
    // The friend dialogs come with the friends' screens; until then no action does anything.
    Q_UNUSED(context);
    Q_UNUSED(state);
    Q_UNUSED(person);
    Q_UNUSED(action);
    co_return;
}

} // namespace df
