#pragma once
// The waits of the central state. The sync loop's pauses and the gaps between replayed moments
// share one sleeper, so that waking it starts the next step at once; a bounded wait lets going
// offline give up on a relay that does not answer.

#include <coroutine>
#include <df_core/clock.h>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df {

// Waits on one clock that may overlap: the sync loop may be pausing while a replay waits out its
// gap. wake() ends the newest wait still running; every wait also ends when its own time is up.
// Waiters resume from the event loop, never inside wake().
class SharedSleep
{
public:
    explicit SharedSleep(Clock &clock);
    // Ends every wait still running.
    ~SharedSleep();
    SharedSleep(const SharedSleep &) = delete;
    SharedSleep &operator=(const SharedSleep &) = delete;

    // Completes after `duration`, or earlier when woken. A duration that is not positive does
    // not wait.
    QCoro::Task<> sleep(Millis duration);
    // Ends the newest wait still running, if any.
    void wake();
    // Ends every wait still running.
    void wakeAll();
    int waiting() const { return int(_waits.size()); }

private:
    struct Wait;
    void finish(Wait *wait);

    Clock &_clock;
    std::vector<std::shared_ptr<Wait>> _waits; // oldest first
};

// Runs `task` and waits for it at most `limit` on `clock`: true when it ended in time. After the
// limit the task goes on in the background; what it throws then is logged under `what`.
QCoro::Task<bool> waitAtMost(QCoro::Task<> task, Clock &clock, Millis limit, QString what);

} // namespace df
