/*
 * Simulated time for timers: nothing fires until advance() or fireNext() is called. Timers enter
 * the clock's list when built and leave it when destroyed. Both calls ask nextDue() for the
 * earliest active timer, move the elapsed time to its due time, fire it and then settle(), so that
 * whatever it woke can start new timers before the next one is picked.
 */
#include "df_testkit/fake_clock.h"

#include <QCoreApplication>
#include <algorithm>

namespace df::testing {

class FakeTimer final : public Timer
{
public:
    FakeTimer(FakeClock *clock, QObject *parent)
        : Timer(parent)
        , _clock(clock)
    {
        _clock->_timers.push_back(this);
    }
    ~FakeTimer() override
    {
        if (_clock)
            std::erase(_clock->_timers, this);
    }
    void start(Millis interval) override
    {
        _interval = interval;
        _due = _clock->_elapsed + interval;
        // A fresh number on every start breaks ties: of two timers due at the same moment, the one
        // started first fires first.
        _order = ++_clock->_sequence;
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }
    void setRepeating(bool repeating) override { _repeating = repeating; }

    void fire()
    {
        // Rearmed or cleared before the signal, so a slot that calls stop() or start() has the
        // last word.
        if (_repeating)
            start(_interval);
        else
            _active = false;
        Q_EMIT timeout();
    }

    FakeClock *_clock;
    Millis _interval { 0 };
    Millis _due { 0 };
    quint64 _order = 0;
    bool _active = false;
    bool _repeating = false;
};

FakeClock::FakeClock(QDateTime start)
    : _wallStart(std::move(start))
{ }

FakeClock::~FakeClock()
{
    // A timer may outlive its clock; the null tells its destructor that there is no list left to
    // leave.
    for (FakeTimer *t : _timers)
        t->_clock = nullptr;
}

std::unique_ptr<Timer> FakeClock::createTimer(QObject *parent)
{
    return std::make_unique<FakeTimer>(this, parent);
}

FakeTimer *FakeClock::nextDue() const
{
    FakeTimer *best = nullptr;
    for (FakeTimer *t : _timers) {
        if (!t->_active)
            continue;
        if (!best || t->_due < best->_due || (t->_due == best->_due && t->_order < best->_order))
            best = t;
    }
    return best;
}

void settle()
{
    // Coroutines waiting on a signal resume through queued calls; deliver them now, and what
    // those resumed coroutines post in turn.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

void FakeClock::advance(Millis step)
{
    settle();
    const Millis target = _elapsed + step;
    // Asked anew each round, since a slot may start, stop or destroy timers. From 0, advance(250)
    // with a repeating timer of 100 fires at 100 and 200, ends at 250 and leaves the next firing
    // due at 300.
    while (FakeTimer *t = nextDue()) {
        if (t->_due > target)
            break;
        // A timer already overdue fires at the present time instead of turning the clock back.
        _elapsed = std::max(_elapsed, t->_due);
        t->fire();
        settle();
    }
    _elapsed = target;
}

bool FakeClock::fireNext()
{
    FakeTimer *t = nextDue();
    if (!t)
        return false;
    _elapsed = std::max(_elapsed, t->_due);
    t->fire();
    settle();
    return true;
}

int FakeClock::activeTimers() const
{
    return int(
        std::count_if(_timers.begin(), _timers.end(), [](FakeTimer *t) { return t->_active; }));
}

} // namespace df::testing
