/*
 * Runs the end of the program as a chain of coroutines: quit() awaits the offline step and then
 * shutdown(), which awaits the remaining steps one by one before calling the end function.
 */
#include "orderly_end.h"

#include <df_core/log.h>
#include <df_core/waits.h>

namespace df {
namespace {

// The step as a task that cannot throw out of its own start.
QCoro::Task<> started(OrderlyEnd::Step step)
{
    // The step is taken by value, so its callable lives as long as this coroutine does.
    co_await step();
}

} // namespace

OrderlyEnd::OrderlyEnd(Clock &clock,
                       Step goOffline,
                       std::vector<Step> steps,
                       std::function<void()> end)
    : _clock(clock)
    , _goOffline(std::move(goOffline))
    , _steps(std::move(steps))
    , _end(std::move(end))
{ }

QCoro::Task<> OrderlyEnd::quit()
{
    try {
        co_await _goOffline();
    } catch (...) {
        logLine(QStringLiteral("Going offline failed at the end"));
    }
    co_await shutdown();
}

QCoro::Task<> OrderlyEnd::shutdown()
{
    for (const Step &step : _steps)
        co_await waitAtMost(started(step), _clock, kStepLimit, QStringLiteral("A shutdown step"));
    _end();
}

} // namespace df
