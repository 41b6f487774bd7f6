#pragma once
// What the window's close, minimise and focus and the runner's "reopen" and "deactivated" do:
// signed in with a tray the companion takes the window over; otherwise closing quits and
// minimising just minimises.

#include "desktop/companion_controller.h"
#include "state/phase.h"

#include <QObject>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace df::engine {
class BinaryMessenger;
class MethodChannel;
} // namespace df::engine

namespace df {

class WindowHost;

class WindowEvents
{
public:
    WindowEvents(std::function<Phase()> phase,
                 CompanionController &controller,
                 std::function<QCoro::Task<>()> quit);

    QCoro::Task<> close();
    QCoro::Task<> minimise();
    // `focus` true for the window gaining the focus, false for the runner's "reopen".
    QCoro::Task<> focusOrReopen(bool focus);
    void deactivated();

private:
    std::function<Phase()> _phase;
    CompanionController &_controller;
    std::function<QCoro::Task<>()> _quit;
};

// Brings the window's events and the calls on "dovelfennet/app" to `events` for as long as
// `owner` lives; the channel goes with `owner`, so `owner` must go before the messenger does.
void listenForClose(WindowHost &host,
                    engine::BinaryMessenger &messenger,
                    WindowEvents &events,
                    QObject *owner);

} // namespace df
