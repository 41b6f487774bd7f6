/*
 * Lets coroutines sleep until a timer fires or somebody wakes them, and wait for a task no longer
 * than a limit. Both waits keep a small shared state holding the suspended handle and the outcome:
 * whoever ends the wait records the outcome there, then queues the resumption on the event loop,
 * so a waiter never runs inside the call that ended it. Abort hooks carry the opposite signal,
 * telling running work to stop, and each acts at most once.
 */
#include "df_core/waits.h"

#include "df_core/async.h"

#include <QCoreApplication>
#include <algorithm>
#include <coroutine>

namespace df {
namespace {

// Resumes a suspended coroutine from the event loop, unless its frame has gone meanwhile.
template<typename State> void resumeLater(const std::shared_ptr<State> &state)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<State>(state)] {
            // The handle is cleared before resuming, so a state resumes at most once; it is still
            // null when the wait ended before its coroutine suspended, and then nothing happens.
            if (const std::shared_ptr<State> alive = weak.lock(); alive && alive->handle)
                std::exchange(alive->handle, nullptr).resume();
        },
        Qt::QueuedConnection);
}

template<typename State> struct SuspendOn
{
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->handle = handle; }
    void await_resume() const noexcept { }
};

struct Race
{
    std::coroutine_handle<> handle;
    bool done = false;
    bool inTime = false;
};

// The first call settles the race: a task that ends after the timeout leaves `inTime` false.
void decide(const std::shared_ptr<Race> &race, bool inTime)
{
    if (race->done)
        return;
    race->done = true;
    race->inTime = inTime;
    resumeLater(race);
}

QCoro::Task<> runThenDecide(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A failure within the limit counts as in time too; the exception goes on to whoever runs
        // this coroutine, not to the waiter.
        decide(race, true);
        throw;
    }
    decide(race, true);
}

} // namespace

struct SharedSleep::Wait
{
    std::unique_ptr<Timer> timer;
    std::coroutine_handle<> handle;
    bool done = false;
    bool woken = false;
};

SharedSleep::SharedSleep(Clock &clock)
    : _clock(clock)
{ }

SharedSleep::~SharedSleep()
{
    wakeAll();
}

QCoro::Task<bool> SharedSleep::sleep(Millis duration)
{
    if (duration <= Millis(0))
        co_return false;
    auto wait = std::make_shared<Wait>();
    wait->timer = _clock.createTimer();
    // The wait owns the timer, so a shared pointer in the timer's callback would keep both alive
    // in a cycle.
    Wait *const raw = wait.get();
    QObject::connect(
        wait->timer.get(), &Timer::timeout, wait->timer.get(), [this, raw] { finish(raw, false); });
    wait->timer->start(duration);
    _waits.push_back(wait);
    // A named awaiter (async.h says why).
    SuspendOn<Wait> awaiter { wait };
    co_await awaiter;
    // Reads only the frame's own `wait`: the SharedSleep may be destroyed before the queued
    // resumption runs.
    const bool woken = wait->woken;
    co_return woken;
}

void SharedSleep::wake()
{
    // Ends just the sleep that began last; earlier ones go on.
    if (!_waits.empty())
        finish(_waits.back().get(), true);
}

void SharedSleep::wakeAll()
{
    while (!_waits.empty())
        finish(_waits.back().get(), true);
}

void SharedSleep::finish(Wait *wait, bool woken)
{
    const auto it = std::find_if(
        _waits.begin(), _waits.end(), [wait](const auto &held) { return held.get() == wait; });
    if (it == _waits.end())
        return;
    // Keeps the wait alive past the erase, as the list may hold the last reference.
    std::shared_ptr<Wait> ended = *it;
    _waits.erase(it);
    ended->done = true;
    ended->woken = woken;
    // Only stopped: this may run inside the timer's own signal. The timer goes with the wait,
    // once the waiter has resumed.
    ended->timer->stop();
    resumeLater(ended);
}

void AbortHook::set(std::function<void()> abort)
{
    // The pull came before there was anything to abort, so a late callback runs at once.
    if (_pulled) {
        if (abort)
            abort();
        return;
    }
    _abort = std::move(abort);
}

void AbortHook::pull()
{
    if (_pulled)
        return;
    _pulled = true;
    if (std::function<void()> abort = std::exchange(_abort, nullptr))
        abort();
}

std::shared_ptr<AbortHook> CallHooks::add()
{
    std::erase_if(_hooks, [](const std::weak_ptr<AbortHook> &hook) { return hook.expired(); });
    auto hook = std::make_shared<AbortHook>();
    _hooks.push_back(hook);
    return hook;
}

void CallHooks::pullAll()
{
    // A call stopped here may start another one meanwhile; that one is not pulled.
    const std::vector<std::weak_ptr<AbortHook>> hooks = std::exchange(_hooks, {});
    for (const std::weak_ptr<AbortHook> &held : hooks) {
        if (const std::shared_ptr<AbortHook> hook = held.lock())
            hook->pull();
    }
}

QCoro::Task<bool> waitAtMost(
    QCoro::Task<> task, Clock &clock, Millis limit, QString what, std::shared_ptr<AbortHook> abort)
{
    auto race = std::make_shared<Race>();
    std::unique_ptr<Timer> timer = clock.createTimer();
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), [race, abort] {
        if (race->done)
            return;
        decide(race, false);
        // From the event loop: stopping the work may finish it at once, and that must not run
        // inside the timer's signal.
        if (abort) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [abort] { abort->pull(); }, Qt::QueuedConnection);
        }
    });
    timer->start(limit);
    detach(runThenDecide(std::move(task), race), what);
    SuspendOn<Race> awaiter { race };
    co_await awaiter;
    co_return race->inTime;
}

} // namespace df
