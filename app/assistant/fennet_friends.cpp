/*
 * Reads the app state afresh on each call and keeps nothing of its own. Without a snapshot the id
 * comes back as nothing but the name as an empty string, so an empty name alone does not mean that
 * nobody is signed in.
 */
#include "assistant/fennet_friends.h"

#include "state/app_state.h"

namespace df {

QList<fennet::FennetFriend> fennetFriends(const AppState &state)
{
    QList<fennet::FennetFriend> friends;
    for (const api::Profile &person : state.friends())
        friends.append({ person.id(), state.displayName(person), { person.name() } });
    return friends;
}

std::optional<QString> fennetUserId(const AppState &state)
{
    const std::optional<api::Snapshot> &snapshot = state.snapshot();
    if (!snapshot)
        return std::nullopt;
    return snapshot->profile.id();
}

QString fennetMyName(const AppState &state)
{
    const std::optional<api::Snapshot> &snapshot = state.snapshot();
    return snapshot ? snapshot->profile.name() : QString();
}

} // namespace df
