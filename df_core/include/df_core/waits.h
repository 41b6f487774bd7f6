#pragma once
// Waits that share one clock: a sleep that many may wait on and that can be woken, and a bounded
// wait that stops the work it gives up on.

#include <QString>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace df {

// Waits on one clock that may overlap: a loop may be pausing while another step waits out its
// gap. wake() ends the newest wait still running; every wait also ends when its own time is up.
// Waiters resume from the event loop, never inside wake() or the destructor.
class SharedSleep
{
public:
    explicit SharedSleep(Clock &clock);
    // Ends every wait still running, as woken.
    ~SharedSleep();
    SharedSleep(const SharedSleep &) = delete;
    SharedSleep &operator=(const SharedSleep &) = delete;

    // Completes after `duration`, or earlier when woken: true when woken. A duration that is not
    // positive does not wait. A wake with nobody asleep is not remembered.
    QCoro::Task<bool> sleep(Millis duration);
    // Ends the newest wait still running, if any.
    void wake();
    // Ends every wait still running.
    void wakeAll();
    int waiting() const { return int(_waits.size()); }

private:
    struct Wait;
    void finish(Wait *wait, bool woken);

    Clock &_clock;
    std::vector<std::shared_ptr<Wait>> _waits; // oldest first
};

// How a bounded wait stops the work it gave up on. The work sets how to stop itself (for a
// request: abort its reply); the wait pulls the hook once its bound has passed.
class AbortHook
{
public:
    // Replaces what was set before; runs `abort` at once when the hook was pulled already.
    void set(std::function<void()> abort);
    // Runs what is set, once. Whatever is set later runs at once.
    void pull();
    bool pulled() const { return _pulled; }

private:
    std::function<void()> _abort;
    bool _pulled = false;
};

// The hooks of one owner's calls in flight. The owner pulls them all when it moves on or goes, so
// the calls end at once and their tasks let go of what they hold (a client and the network thread
// of its manager) instead of waiting for replies nobody will read.
class CallHooks
{
public:
    CallHooks() = default;
    CallHooks(const CallHooks &) = delete;
    CallHooks &operator=(const CallHooks &) = delete;

    // A hook for one more call; pullAll() reaches it for as long as the call holds it.
    std::shared_ptr<AbortHook> add();
    // Pulls every hook still held. Calls stopped here may resume inside this call.
    void pullAll();

private:
    std::vector<std::weak_ptr<AbortHook>> _hooks;
};

// Runs `task` and waits for it at most `limit` on `clock`: true when it ended in time. After the
// limit `abort` is pulled (from the event loop) and the task goes on in the background until it
// has stopped; what it throws then is logged under `what`.
QCoro::Task<bool> waitAtMost(QCoro::Task<> task,
                             Clock &clock,
                             Millis limit,
                             QString what,
                             std::shared_ptr<AbortHook> abort = nullptr);

} // namespace df
