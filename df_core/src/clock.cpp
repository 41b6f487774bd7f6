#include "df_core/clock.h"

#include <QCoreApplication>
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

// One pending sleep: the coroutine to resume and how the sleep ended.
struct Sleeper::Wait
{
    std::coroutine_handle<> handle;
    bool woken = false;
};

Sleeper::Sleeper(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _timer(clock.createTimer())
{
    connect(_timer.get(), &Timer::timeout, this, [this] { finish(false); });
}

Sleeper::~Sleeper()
{
    // Anyone still asleep is released rather than left hanging forever.
    wake();
}

QCoro::Task<bool> Sleeper::sleep(Millis duration)
{
    if (_sleeping)
        wake(); // a new sleep replaces an earlier one; the earlier sleeper returns as woken
    struct Awaiter
    {
        std::shared_ptr<Wait> wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait->handle = h; }
        bool await_resume() const noexcept { return wait->woken; }
    };
    auto wait = std::make_shared<Wait>();
    _current = wait;
    _sleeping = true;
    _timer->start(duration);
    // A named awaiter: g++ 12 destroys a temporary one in a co_return expression twice.
    Awaiter awaiter { wait };
    const bool woken = co_await awaiter;
    co_return woken;
}

void Sleeper::wake()
{
    if (_sleeping)
        finish(true);
}

void Sleeper::finish(bool woken)
{
    _sleeping = false;
    _timer->stop();
    std::shared_ptr<Wait> wait = std::move(_current);
    if (!wait || !wait->handle)
        return;
    wait->woken = woken;
    // Resume from the event loop, never from inside the caller of wake() or a destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [wait] { wait->handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> sleepFor(Clock &clock, Millis duration)
{
    auto timer = clock.createTimer();
    timer->start(duration);
    co_await qCoro(timer.get(), &Timer::timeout);
}

} // namespace df
