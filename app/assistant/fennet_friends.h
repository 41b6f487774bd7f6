#pragma once
// The app's side of the assistant: the friends as it sees them, and the signed-in user.

#include <QList>
#include <df_fennet/fennet_mention.h>
#include <optional>

namespace df {

class AppState;

// The friends in the state's order (pinned first, then by name), each with the user's name for
// them and their own profile name.
QList<fennet::FennetFriend> fennetFriends(const AppState &state);
// The own profile's id in the latest snapshot; nothing while nobody is signed in.
std::optional<QString> fennetUserId(const AppState &state);
// The own profile's name, empty when it has none.
QString fennetMyName(const AppState &state);

} // namespace df
