#pragma once
// Keeps the companion's window in line with the rest of the app: whenever the controller, the
// central state, the device settings, the companion feed or the reminder centre changes, it
// gathers what they say, takes the one decision about the desktop (desktop_decision.h) and
// carries it out on the controller: the window (ordinary, overlay, full overlay or hidden),
// nothing while a watch call floats, once per sign-in the app as the floating panel, and the
// overlay kept out of captures when asked. It shows nothing itself.

#include <QObject>
#include <functional>

namespace df {

class AppState;
class CompanionController;
class CompanionFeed;
class DevicePrefs;
class ReminderCenter;

class CompanionDriver : public QObject
{
    Q_OBJECT
public:
    struct Inputs
    {
        ReminderCenter &reminders;
        CompanionController &controller;
        AppState &state;
        DevicePrefs &prefs;
        CompanionFeed &feed;
        std::function<bool()> fennetEnabled; // whether the assistant is switched on
        // Whether a watch call floats in the app's window: its bounds are the call's then.
        std::function<bool()> callFloats = {};
    };

    // Everything in `inputs` must outlive the driver. The first decision comes from the event
    // loop, after the views that are being made with it are in place.
    explicit CompanionDriver(Inputs inputs, QObject *parent = nullptr);

    // Whether the app was turned into the panel during this ready phase.
    bool autoPanelDone() const { return _autoPanelDone; }

    // One decision, as on every change.
    void apply();

Q_SIGNALS:
    // Any of the inputs changed, in the order they are listened to.
    void anyChanged();

private:
    Inputs _in;
    bool _autoPanelDone = false;
};

} // namespace df
