/*
 * Scales the phase of a loop to degrees: a phase of 0.25 gives 90.
 */
#include "spinner_turn.h"

namespace df {

SpinnerTurn::SpinnerTurn(kit::FrameClock &frames, Millis period, std::function<void()> onTick)
    : _loop(frames, period, std::move(onTick))
{ }

double SpinnerTurn::degrees() const
{
    return 360.0 * _loop.phase();
}

} // namespace df
