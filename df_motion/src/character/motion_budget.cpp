#include "df_motion/character/motion_budget.h"

#include <QCoreApplication>
#include <QPointer>

namespace df::motion {

MotionBudget::MotionBudget(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

MotionBudget::~MotionBudget() = default;

MotionBudget &MotionBudget::instance()
{
    // Owned by the application, so its timer goes before the event loop does.
    static QPointer<MotionBudget> budget;
    if (!budget)
        budget = new MotionBudget(Clock::system(), QCoreApplication::instance());
    return *budget;
}

void MotionBudget::setPaused(bool paused)
{
    if (paused == _paused)
        return;
    _paused = paused;
    if (paused) {
        Q_EMIT changed();
        return;
    }
    // Views stopped by the pause must hear of its end even inside the awake window, where the
    // wake itself announces nothing.
    const bool wasAwake = _awake;
    wake();
    if (wasAwake)
        Q_EMIT changed();
}

void MotionBudget::setLowPower(bool lowPower)
{
    if (lowPower == _lowPower)
        return;
    _lowPower = lowPower;
    Q_EMIT changed();
}

void MotionBudget::wake()
{
    if (_awakeTimer)
        _awakeTimer->stop();
    if (!_listeners.isEmpty()) {
        if (!_awakeTimer) {
            _awakeTimer = _clock.createTimer();
            connect(_awakeTimer.get(), &Timer::timeout, this, &MotionBudget::sleep);
        }
        _awakeTimer->start(std::chrono::duration_cast<Millis>(kAwakeWindow));
    }
    if (_awake)
        return;
    _awake = true;
    Q_EMIT changed();
}

void MotionBudget::sleep()
{
    _awake = false;
    Q_EMIT changed();
}

void MotionBudget::addListener(QObject *context, std::function<void()> onChange)
{
    const bool first = _listeners.isEmpty();
    Listener l { context, {}, {} };
    l.onChange = connect(this, &MotionBudget::changed, context, std::move(onChange));
    l.onDestroyed
        = connect(context, &QObject::destroyed, this, [this, context] { forget(context); });
    _listeners.append(l);
    if (first)
        wake();
}

void MotionBudget::removeListener(QObject *context)
{
    for (const Listener &l : std::as_const(_listeners)) {
        if (l.context == context) {
            disconnect(l.onChange);
            disconnect(l.onDestroyed);
        }
    }
    forget(context);
}

void MotionBudget::forget(QObject *context)
{
    const bool had = !_listeners.isEmpty();
    _listeners.removeIf([context](const Listener &l) { return l.context == context; });
    // Stopped rather than destroyed: this may run inside the timer's own timeout.
    if (had && _listeners.isEmpty() && _awakeTimer)
        _awakeTimer->stop(); // `awake` keeps its value
}

} // namespace df::motion
