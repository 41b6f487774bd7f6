/*
 * Turns changes in the controller, app state, device settings, event feed and reminders into one
 * decision about the companion's window. Their signals meet in anyChanged, which runs apply();
 * that reads all the inputs afresh instead of tracking what changed. Capture exclusion and the
 * keep-friends flag are passed on in every pass, then the first case that settles the window ends
 * it. Otherwise the window follows from what there is to show.
 */
#include "companion_driver.h"

#include "companion/companion_controller.h"
#include "companion/companion_feed.h"
#include "companion/device_prefs.h"
#include "reminders/reminders.h"
#include "state/app_state.h"

#include <QTimer>
#include <df_core/async.h>

namespace df {

CompanionDriver::CompanionDriver(Inputs inputs, QObject *parent)
    : QObject(parent)
    , _in(std::move(inputs))
{
    // One listener for all five, in this order.
    connect(&_in.controller, &CompanionController::changed, this, &CompanionDriver::anyChanged);
    connect(&_in.state, &AppState::changed, this, &CompanionDriver::anyChanged);
    connect(&_in.prefs, &DevicePrefs::changed, this, &CompanionDriver::anyChanged);
    connect(&_in.feed, &CompanionFeed::changed, this, &CompanionDriver::anyChanged);
    connect(&_in.reminders, &ReminderCenter::changed, this, &CompanionDriver::anyChanged);
    connect(this, &CompanionDriver::anyChanged, this, &CompanionDriver::apply);
    // Skipped when the driver is gone by then.
    QTimer::singleShot(0, this, &CompanionDriver::apply);
}

void CompanionDriver::apply()
{
    CompanionController &controller = _in.controller;
    const DeviceSettings settings = _in.prefs.settings();

    // Stands before the call check, so it stays current during a call too. An open panel turns the
    // exclusion off even with the setting on.
    detach(controller.keepOutOfCapturesNow(settings.hideWhenSharing() && !controller.panelOpen()),
           QStringLiteral("Companion: capture exclusion"));
    controller.keepFriendsWithApp = settings.keepFriendsWithApp();
    // Any window decision would move the small call window; it waits until the call lands.
    if (_in.callFloats && _in.callFloats())
        return;

    const bool ready = _in.state.phase() == Phase::ready;
    if (!ready) {
        // Re-arms the automatic panel: each new ready phase may open it once.
        _autoPanelDone = false;
        if (controller.mode() == CompanionMode::floating) {
            detach(controller.toWindow(), QStringLiteral("Companion: back to the window"));
            return;
        }
    }
    if (controller.panelOpen() && !settings.keepFriendsWithApp()) {
        detach(controller.toWindow(), QStringLiteral("Companion: panel to the window"));
        return;
    }
    if (ready && controller.mode() == CompanionMode::normal && settings.keepFriendsWithApp()
        && controller.trayAvailable
        && std::holds_alternative<DesiredNormal>(controller.desired()) && !_autoPanelDone) {
        // Set before openApp(), because a change signalled while that runs leads back into apply()
        // and would open the panel again.
        _autoPanelDone = true;
        detach(controller.openApp(), QStringLiteral("Companion: the app as a panel"));
        return;
    }

    const std::optional<api::Snapshot> &snapshot = _in.state.snapshot();
    const int shown = int(companionsToShow(_in.feed.activeIds(), _in.state.friends(), settings).size());
    // Without a snapshot the own id is unknown, so the own character is not counted.
    const bool mine = snapshot
        && showMine(_in.feed.eventFor(snapshot->profile.id()).has_value(), settings);
    const bool spark = !_in.state.shows().isEmpty() && settings.sparksAllowed();
    const bool other = (controller.fennetOpen() && _in.fennetEnabled && _in.fennetEnabled())
        || !_in.reminders.due().isEmpty() || _in.reminders.notice().has_value();
    // The count includes the own character: two friends plus it give 3.
    detach(controller.apply(desiredWindow(
               controller.panelOpen(), shown + (mine ? 1 : 0), controller.captureHides(),
               controller.mode(), other, spark)),
           QStringLiteral("Companion: window"));
}

} // namespace df
