/*
 * Suspends coroutines until a timer fires, another call ends the wait, or a raced task finishes.
 * Each wait keeps its state in a shared block that holds the coroutine's handle and a done flag.
 * Whichever event ends the wait sets the flag and queues the resumption, so no waiter runs inside
 * the call that ended it.
 */
#include "waits.h"

#include <QCoreApplication>
#include <algorithm>
#include <df_core/async.h>

namespace df {
namespace {

// Resumes a suspended coroutine from the event loop, unless its frame has gone meanwhile.
template<typename State> void resumeLater(const std::shared_ptr<State> &state)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<State>(state)] {
            // The handle is cleared before resuming, so a block resumes its coroutine at most
            // once. It is still null when the wait ended before the coroutine suspended; then
            // there is nothing to do.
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

// The first caller settles the result. If the limit passes and the task ends later, the second
// call returns early and inTime stays false.
void decide(const std::shared_ptr<Race> &race, bool inTime)
{
    if (race->done)
        return;
    race->done = true;
    race->inTime = inTime;
    resumeLater(race);
}

// A task that throws before the limit also counts as in time; the exception goes on to detach(),
// not to the caller of waitAtMost().
QCoro::Task<> runThenDecide(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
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
};

SharedSleep::SharedSleep(Clock &clock)
    : _clock(clock)
{ }

SharedSleep::~SharedSleep()
{
    wakeAll();
}

QCoro::Task<> SharedSleep::sleep(Millis duration)
{
    if (duration <= Millis(0))
        co_return;
    auto wait = std::make_shared<Wait>();
    wait->timer = _clock.createTimer();
    Wait *const raw = wait.get();
    QObject::connect(
        wait->timer.get(), &Timer::timeout, wait->timer.get(), [this, raw] { finish(raw); });
    wait->timer->start(duration);
    _waits.push_back(wait);
    // A named awaiter: g++ 12 mishandles temporary awaiters in some positions.
    SuspendOn<Wait> awaiter { wait };
    co_await awaiter;
}

void SharedSleep::wake()
{
    if (!_waits.empty())
        finish(_waits.back().get());
}

void SharedSleep::wakeAll()
{
    while (!_waits.empty())
        finish(_waits.back().get());
}

void SharedSleep::finish(Wait *wait)
{
    const auto it = std::find_if(
        _waits.begin(), _waits.end(), [wait](const auto &held) { return held.get() == wait; });
    if (it == _waits.end())
        return;
    // Keeps the wait alive past the erase, as the list may hold the last reference if the waiter's
    // frame is gone.
    std::shared_ptr<Wait> ended = *it;
    _waits.erase(it);
    ended->done = true;
    // Only stopped: this may run inside the timer's own signal. The timer goes with the wait,
    // once the waiter has resumed.
    ended->timer->stop();
    resumeLater(ended);
}

QCoro::Task<bool> waitAtMost(QCoro::Task<> task, Clock &clock, Millis limit, QString what)
{
    auto race = std::make_shared<Race>();
    std::unique_ptr<Timer> timer = clock.createTimer();
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), [race] { decide(race, false); });
    timer->start(limit);
    detach(runThenDecide(std::move(task), race), what);
    SuspendOn<Race> awaiter { race };
    co_await awaiter;
    co_return race->inTime;
}

} // namespace df
