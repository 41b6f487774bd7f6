/*
 * Funnels the change signals of five sources into one signal and from there into apply(), which
 * gathers the facts afresh, lets decideDesktop choose a step and hands the matching controller
 * task to detach without waiting for it. Between runs the driver itself remembers just
 * _autoPanelDone. Calls on the controller can raise its changed() signal and so start another run,
 * which is why the order inside apply() matters.
 */
#include "companion_driver.h"

#include "desktop/companion_controller.h"
#include "desktop/companion_feed.h"
#include "desktop/desktop_decision.h"
#include "desktop/device_prefs.h"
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
    // Connected before anyone outside can listen to anyChanged, so with direct connections apply()
    // has run by the time later listeners hear it.
    connect(this, &CompanionDriver::anyChanged, this, &CompanionDriver::apply);
    // Skipped when the driver is gone by then.
    QTimer::singleShot(0, this, &CompanionDriver::apply);
}

void CompanionDriver::apply()
{
    CompanionController &controller = _in.controller;
    // A copy, so one run works with one set of settings even if the store changes meanwhile.
    const DeviceSettings settings = _in.prefs.settings();
    // The capture wish goes first: it may tell at once that a capture runs, which the window
    // decision reads.
    detach(controller.keepOutOfCapturesNow(
               keepsOutOfCaptures(settings.hideWhenSharing(), controller.panelOpen())),
           QStringLiteral("Companion: capture exclusion"));
    // Must precede the steps below: openApp() floats the panel only while this is set, and
    // otherwise shows the ordinary window.
    controller.setKeepFriendsWithApp(settings.keepFriendsWithApp());
    const DesktopDecision decision = decideDesktop({
        .ready = _in.state.phase() == Phase::ready,
        .callFloats = _in.callFloats && _in.callFloats(),
        .mode = controller.mode(),
        .panelOpen = controller.panelOpen(),
        .trayAvailable = controller.trayAvailable(),
        .keepFriendsWithApp = settings.keepFriendsWithApp(),
        .normalDesired = std::holds_alternative<DesiredNormal>(controller.desired()),
        .autoPanelDone = _autoPanelDone,
        .shown = int(shownOnDesktop(_in.feed, _in.state, settings).size()),
        .captureHides = controller.captureHides(),
        .otherContent = (controller.fennetOpen() && _in.fennetEnabled && _in.fennetEnabled())
            || !_in.reminders.due().isEmpty() || _in.reminders.notice().has_value(),
        .spark = !_in.state.shows().isEmpty() && settings.sparksAllowed(),
    });
    // Stored before the step is carried out: openApp() raises changed(), and a run started by that
    // must already find the flag set.
    _autoPanelDone = decision.autoPanelDone;
    switch (decision.step) {
    // Just the window is left alone; the capture wish and the friends setting above have already
    // been passed on.
    case DesktopStep::callHolds:
        return;
    case DesktopStep::backToWindow:
        detach(controller.toWindow(), QStringLiteral("Companion: back to the window"));
        return;
    case DesktopStep::panelToWindow:
        detach(controller.toWindow(), QStringLiteral("Companion: panel to the window"));
        return;
    case DesktopStep::openPanel:
        detach(controller.openApp(), QStringLiteral("Companion: the app as a panel"));
        return;
    case DesktopStep::window:
        detach(controller.apply(decision.window), QStringLiteral("Companion: window"));
        return;
    }
}

} // namespace df
