/*
 * Moves a number towards a target along an easing curve, computing each tick's value from the
 * clock time elapsed since the start, not from a count of ticks.
 */
#include "df_motion/kit/tween.h"

#include <algorithm>

namespace df::kit {

Tween::Tween(FrameClock &frames,
             Millis duration,
             QEasingCurve::Type easing,
             std::function<void()> onTick,
             double value)
    : _frames(frames)
    , _duration(std::max(duration, Millis(1)))
    , _easing(easing)
    , _onTick(std::move(onTick))
    , _ticker(frames, [this] { tick(); })
    , _value(value)
    , _from(value)
    , _to(value)
{ }

void Tween::aim(double to)
{
    // Repeating the current target leaves a running tween's start time alone.
    if (to == _to)
        return;
    if (_frames.reducesMotion() && !_playsWhenReduced) {
        jump(to);
        if (_onTick)
            _onTick();
        return;
    }
    _from = _value;
    _to = to;
    _start = _frames.clock().elapsed();
    _ticker.start();
}

void Tween::jump(double to)
{
    _ticker.stop();
    _value = _from = _to = to;
}

double Tween::valueNow() const
{
    return _ticker.isRunning() ? valueAt(progressAt(_frames.clock().elapsed())) : _value;
}

double Tween::progressAt(Millis now) const
{
    // The constructor keeps the duration at 1 ms or more, so this never divides by zero; 50 ms
    // into 200 gives 0.25.
    return std::clamp(double((now - _start).count()) / double(_duration.count()), 0.0, 1.0);
}

double Tween::valueAt(double progress) const
{
    return progress >= 1 ? _to : _from + (_to - _from) * _easing.valueForProgress(progress);
}

void Tween::tick()
{
    const double progress = progressAt(_frames.clock().elapsed());
    _value = valueAt(progress);
    // Stopping comes before the callback, so an aim() made inside it can start a new run that
    // stays running.
    if (progress >= 1)
        _ticker.stop();
    if (_onTick)
        _onTick();
}

} // namespace df::kit
