#pragma once
// The orderly end of the program: the user goes offline, the window, the tray and the hotkeys
// are let go, and the process ends with 0. No step can hold the end up for long: going offline
// has its own limit and every other step gets at most kStepLimit, whatever it does.

#include <df_core/clock.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df {

class OrderlyEnd
{
public:
    static constexpr Millis kStepLimit { 1000 };
    using Step = std::function<QCoro::Task<>()>;

    // `goOffline` tells the relay (bounded by the state itself); `steps` let go of the desktop,
    // in order; `end` ends the process and does not return in the program.
    OrderlyEnd(Clock &clock, Step goOffline, std::vector<Step> steps, std::function<void()> end);

    // Goes offline, then shuts down.
    QCoro::Task<> quit();
    // The steps, each started in turn and given at most kStepLimit, then the end. Failures and
    // overruns are ignored.
    QCoro::Task<> shutdown();

private:
    Clock &_clock;
    Step _goOffline;
    std::vector<Step> _steps;
    std::function<void()> _end;
};

} // namespace df
