/*
 * Runs the due callbacks of many tickers from one shared timer. Starting a ticker computes its due
 * time and adds it to the clock, which arms the timer for the earliest one; when that fires, due
 * tickers run and the timer is armed again. Due times are whole multiples of a ticker's period on
 * the clock, so tickers of equal period tick together whenever they were started. A loop uses a
 * ticker for its callbacks but reads its phase straight from the clock.
 */
#include "df_motion/kit/frame_clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace df::kit {
namespace {

using std::chrono::microseconds;

microseconds nowOn(const Clock &clock)
{
    return std::chrono::duration_cast<microseconds>(clock.elapsed());
}

} // namespace

FrameClock::FrameClock(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

FrameClock::~FrameClock()
{
    // A ticker that outlives the clock then finds itself stopped, and its destructor does not call
    // back into the clock.
    for (Ticker *t : _running)
        t->_running = false;
}

FrameClock &FrameClock::instance()
{
    // Owned by the application, so its timer goes before the event loop does.
    static QPointer<FrameClock> frames;
    if (!frames)
        frames = new FrameClock(Clock::system(), QCoreApplication::instance());
    return *frames;
}

bool FrameClock::isTicking() const
{
    return _timer && _timer->isActive();
}

void FrameClock::add(Ticker *ticker)
{
    _running.push_back(ticker);
    arm();
}

void FrameClock::remove(Ticker *ticker)
{
    std::erase(_running, ticker);
    if (_running.empty() && _timer)
        _timer->stop();
}

void FrameClock::arm()
{
    if (_running.empty())
        return;
    const auto next = std::min_element(
        _running.begin(), _running.end(), [](auto *a, auto *b) { return a->_due < b->_due; });
    if (!_timer) {
        _timer = _clock.createTimer();
        connect(_timer.get(), &Timer::timeout, this, &FrameClock::fire);
    }
    // Timers count whole milliseconds: round up so a tick is never early.
    const microseconds wait = (*next)->_due - nowOn(_clock);
    _timer->start(std::chrono::ceil<Millis>(std::max(wait, microseconds(0))));
}

void FrameClock::fire()
{
    const microseconds now = nowOn(_clock);
    // A tick may stop or start tickers, or destroy them: walk a copy and check each is still due.
    const std::vector<Ticker *> due = _running;
    for (Ticker *t : due) {
        // The search comes first: a ticker destroyed by an earlier tick has removed itself, and
        // its due time must not be read.
        if (std::find(_running.begin(), _running.end(), t) == _running.end() || t->_due > now)
            continue;
        // Missed ticks are skipped, not caught up.
        t->_due = t->nextAfter(now);
        // The due time is already moved on, so a ticker started in this callback re-arms from it;
        // the callback may also destroy `t`.
        t->_onTick();
    }
    arm();
}

// A period of at least 1 µs keeps nextAfter() from dividing by zero.
Ticker::Ticker(FrameClock &clock, std::function<void()> onTick, std::chrono::microseconds period)
    : _clock(clock)
    , _onTick(std::move(onTick))
    , _period(std::max(period, std::chrono::microseconds(1)))
{ }

Ticker::~Ticker()
{
    stop();
}

std::chrono::microseconds Ticker::nextAfter(std::chrono::microseconds now) const
{
    // Strictly after `now`: with a period of 10, both 20 and 25 give 30.
    return (now / _period + 1) * _period;
}

void Ticker::start()
{
    if (_running)
        return;
    _running = true;
    // Set before add(), which arms the timer from it.
    _due = nextAfter(nowOn(_clock.clock()));
    _clock.add(this);
}

void Ticker::stop()
{
    if (!_running)
        return;
    _running = false;
    _clock.remove(this);
}

Loop::Loop(FrameClock &frames,
           Millis period,
           std::function<void()> onTick,
           std::chrono::microseconds tick)
    : _frames(frames)
    , _period(std::max(period, Millis(1)))
    , _ticker(frames, std::move(onTick), tick)
{ }

void Loop::setRunning(bool running)
{
    if (running == _ticker.isRunning())
        return;
    if (running) {
        _start = _frames.clock().elapsed();
        _ticker.start();
    } else {
        _ticker.stop();
    }
}

double Loop::phase() const
{
    if (!_ticker.isRunning())
        return 0;
    // With a period of 1000 ms, 2250 ms after the start gives 250, a phase of 0.25.
    const Millis into = (_frames.clock().elapsed() - _start) % _period;
    return double(into.count()) / double(_period.count());
}

} // namespace df::kit
