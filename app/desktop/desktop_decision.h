#pragma once
// The one decision about the desktop: who shows on it, which window the app has, and who holds
// that window while a watch call floats in it. The driver gathers what the app knows now into
// DesktopFacts and carries out the decision; the overlay shows the people it names.

#include "desktop/companion_controller.h"

#include <QList>
#include <df_api/relay_models.h>

namespace df {

class AppState;
class CompanionFeed;
class DeviceSettings;

// The people the overlay shows, friends first (companionsToShow), then the user's own character
// when showMine allows it.
QList<api::Profile>
shownOnDesktop(const CompanionFeed &feed, const AppState &state, const DeviceSettings &settings);

struct DesktopFacts
{
    bool ready = false; // signed in
    bool callFloats = false; // a watch call floats in the app's window
    CompanionMode mode = CompanionMode::normal;
    bool panelOpen = false;
    bool trayAvailable = false;
    bool keepFriendsWithApp = true;
    bool normalDesired = true; // the controller's last window is the ordinary one
    bool autoPanelDone = false; // the app became the panel in this ready phase
    int shown = 0; // characters on the overlay, the own one included
    bool captureHides = false;
    bool otherContent = false; // the assistant's card, reminder cards or their notice
    bool spark = false; // a spark show waits and sparks are allowed
};

enum class DesktopStep {
    callHolds, // the floating call holds the window: nothing moves it
    backToWindow, // signed out while floating
    panelToWindow, // the panel while friends no longer stay with the app
    openPanel, // once per ready phase, the app becomes the panel
    window, // the window the facts call for
};

struct DesktopDecision
{
    DesktopStep step = DesktopStep::window;
    DesiredWindow window = DesiredNormal {}; // for DesktopStep::window
    bool autoPanelDone = false;
    bool operator==(const DesktopDecision &) const = default;
};

DesktopDecision decideDesktop(const DesktopFacts &facts);

// Whether the window is kept out of screen captures: when the user asked to hide from them,
// except while the panel is open (the panel is the app itself).
bool keepsOutOfCaptures(bool hideWhenSharing, bool panelOpen);

} // namespace df
