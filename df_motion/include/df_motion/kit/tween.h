#pragma once
// One value moving to a target over a fixed time along an easing curve, on the frame clock: it
// ticks only while it moves and stops at its end. With the clock's reduced motion on it jumps.

#include "df_motion/kit/frame_clock.h"

#include <QEasingCurve>

namespace df::kit {

class Tween
{
public:
    // `onTick` runs on every frame of a move, the last one included (to repaint).
    Tween(FrameClock &frames,
          Millis duration,
          QEasingCurve::Type easing,
          std::function<void()> onTick,
          double value = 0);

    // Moves from the value shown now to `to` over the whole duration; aiming again while it
    // moves turns from where it stands. Aiming at the current target changes nothing.
    void aim(double to);
    // Shows `to` at once, without ticking and without calling `onTick`.
    void jump(double to);

    // A short transition that answers the user (a pop, a seat taken) plays even while the clock
    // reduces motion; everything else jumps then.
    void setPlaysWhenReduced(bool plays) { _playsWhenReduced = plays; }

    // The value as of the last frame.
    double value() const { return _value; }
    // The value on the curve at the clock's time now: a picture painted between two frames shows
    // where the move stands, not where it stood at the last frame.
    double valueNow() const;
    double target() const { return _to; }
    bool isRunning() const { return _ticker.isRunning(); }

private:
    void tick();
    // How far into the move `now` lies, 0 to 1, and the value shown there.
    double progressAt(Millis now) const;
    double valueAt(double progress) const;

    FrameClock &_frames;
    Millis _duration;
    QEasingCurve _easing;
    std::function<void()> _onTick;
    Ticker _ticker;
    double _value;
    double _from;
    double _to;
    Millis _start { 0 };
    bool _playsWhenReduced = false;
};

} // namespace df::kit
