/*
 * Puts Qt's timers and clocks behind the Clock and Timer interfaces, so a caller handed another
 * Clock, as sleepFor can be, runs on that one's time. Elapsed time counts from the building of the
 * clock and is apart from now(), which follows the system's wall time.
 */
#include "df_core/clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace df {
namespace {

class SystemTimer final : public Timer
{
public:
    explicit SystemTimer(QObject *parent)
        : Timer(parent)
    {
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(Millis interval) override { _timer.start(interval); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setRepeating(bool repeating) override { _timer.setSingleShot(!repeating); }

private:
    QTimer _timer;
};

class SystemClock final : public Clock
{
public:
    SystemClock() { _origin.start(); }
    Millis elapsed() const override { return Millis(_origin.elapsed()); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<Timer> createTimer(QObject *parent) override
    {
        return std::make_unique<SystemTimer>(parent);
    }

private:
    QElapsedTimer _origin;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

// The timer lives in the coroutine's frame, so it outlasts the wait and is destroyed when the
// coroutine ends.
QCoro::Task<> sleepFor(Clock &clock, Millis duration)
{
    auto timer = clock.createTimer();
    timer->start(duration);
    co_await qCoro(timer.get(), &Timer::timeout);
}

} // namespace df
