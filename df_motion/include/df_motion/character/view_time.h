#pragma once
// The time line both character views run on: the seconds since the present motion began, on
// the frame clock's clock, and a phase of the view's own so neighbours move out of step.

#include <df_core/clock.h>

namespace df::motion {

class ViewTime
{
public:
    explicit ViewTime(const Clock &clock);

    // The present motion begins now.
    void restart() { _start = _clock.elapsed(); }
    double elapsed() const { return double((_clock.elapsed() - _start).count()) / 1000.0; }
    // 0 to 6.99 s, fixed for the life of the view.
    double phase() const { return _phaseSeed / 100.0; }

private:
    const Clock &_clock;
    Millis _start;
    int _phaseSeed;
};

} // namespace df::motion
