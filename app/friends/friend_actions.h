#pragma once
// What can be done to a friend from their row or their chat: the menu of actions, and running
// the chosen one.

#include <QString>
#include <df_api/relay_models.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QAction;
class QMenu;
class QWidget;

namespace df {

class AppState;

enum class FriendAction { nickname, unfriend, block, reportAndBlock };

// A nickname is held to what a display name may hold; a report's reason to this many
// user-perceived characters.
inline constexpr qsizetype kNicknameCharacters = 32;
inline constexpr qsizetype kReasonCharacters = 500;

// The menu's label of `action`.
QString labelOf(FriendAction action);

// A new menu with the actions in order, a divider after the first; its owner is `parent`.
QMenu *friendActionMenu(QWidget *parent);
// The action an entry of that menu stands for; none for anything else.
std::optional<FriendAction> friendActionOf(const QAction *entry);

// Runs `action` for `person` from the view `context`: asks first (a small form or a
// confirmation), then calls the state's operation and completes once it is done. A dialog closed
// without its button changes nothing.
QCoro::Task<>
runFriendAction(QWidget *context, AppState &state, api::Profile person, FriendAction action);

} // namespace df
