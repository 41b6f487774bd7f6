/*
 * Turns facts into a decision without keeping state: decideDesktop tests its cases in order and
 * returns at the first match, leaving desiredWindow for the rest. The autoPanelDone flag comes in
 * with the facts and goes out with the decision, and the caller must pass it back next time.
 */
#include "desktop_decision.h"

#include "desktop/companion_feed.h"
#include "state/app_state.h"

namespace df {

QList<api::Profile>
shownOnDesktop(const CompanionFeed &feed, const AppState &state, const DeviceSettings &settings)
{
    QList<api::Profile> people = companionsToShow(feed.activeIds(), state.friends(), settings);
    const std::optional<api::Snapshot> &snapshot = state.snapshot();
    // Added after the cap on friends, so the list can hold six people. Without a snapshot there is
    // no own id to look up.
    if (snapshot && showMine(feed.eventFor(snapshot->profile.id()).has_value(), settings))
        people << snapshot->profile;
    return people;
}

DesktopDecision decideDesktop(const DesktopFacts &facts)
{
    DesktopDecision decision;
    // Leaving the ready phase clears the flag, so the next one may open the panel again.
    decision.autoPanelDone = facts.autoPanelDone && facts.ready;
    // Any window decision would move the small call window; it waits until the call lands.
    if (facts.callFloats) {
        decision.step = DesktopStep::callHolds;
        // Undoes the clearing above: while a call floats the flag stays as it came, even when
        // ready is false.
        decision.autoPanelDone = facts.autoPanelDone;
        return decision;
    }
    if (!facts.ready && facts.mode == CompanionMode::floating) {
        decision.step = DesktopStep::backToWindow;
        return decision;
    }
    if (facts.panelOpen && !facts.keepFriendsWithApp) {
        decision.step = DesktopStep::panelToWindow;
        return decision;
    }
    // If a condition such as the tray is missing, the flag stays false and a later change in the
    // same phase can still open the panel.
    if (facts.ready && facts.mode == CompanionMode::normal && facts.keepFriendsWithApp
        && facts.trayAvailable && facts.normalDesired && !facts.autoPanelDone) {
        decision.step = DesktopStep::openPanel;
        decision.autoPanelDone = true;
        return decision;
    }
    decision.window = desiredWindow(facts.panelOpen,
                                    facts.shown,
                                    facts.captureHides,
                                    facts.mode,
                                    facts.otherContent,
                                    facts.spark);
    return decision;
}

bool keepsOutOfCaptures(bool hideWhenSharing, bool panelOpen)
{
    return hideWhenSharing && !panelOpen;
}

} // namespace df
