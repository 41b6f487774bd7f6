#pragma once
// A hug sent from anywhere on the desktop with Ctrl+Alt+H, to the friend the user most likely
// means; with nobody to hug the shortcut opens the app instead.

#include <QString>
#include <df_api/relay_models.h>
#include <functional>
#include <optional>

namespace df {

class AppState;
class GlobalHotkeys;

// The first pinned friend, else the first partner, else the friend of the newest direct moment
// in either direction (on equal dates the one listed earlier), else the first friend; nobody
// without friends. Friends are taken in the order of AppState::friends().
std::optional<api::Profile> quickHugFriend(const AppState &state);

// Lets go of every hotkey `hotkeys` holds (so a second sign-in leaves one), then takes Ctrl+Alt+H.
// A press hugs quickHugFriend(), or calls `fallback` when there is nobody to hug or the catalogue
// has no hug. When the shortcut cannot be taken (or there is no hotkey service) one log line says
// why and the app carries on without it. `state` must outlive the registration.
void registerQuickHug(GlobalHotkeys *hotkeys, AppState &state, std::function<void()> fallback);

// The log line of a shortcut that could not be set.
QString quickHugFailure(const QString &reason);

} // namespace df
