#pragma once
// The turn of a spinner: one round every period, on the frame clock, which ticks for it only
// while it runs. A spinner runs it while it shows, so a hidden one costs nothing.

#include <df_core/clock.h>
#include <df_motion/kit/frame_clock.h>
#include <functional>

namespace df {

class SpinnerTurn
{
public:
    // `onTick` runs on every frame while the turn runs (to repaint).
    SpinnerTurn(kit::FrameClock &frames, Millis period, std::function<void()> onTick);

    // Starting begins a new round at the top.
    void setRunning(bool running) { _loop.setRunning(running); }
    bool isRunning() const { return _loop.isRunning(); }
    // Degrees turned in the current round, clockwise, in [0, 360).
    double degrees() const;

private:
    kit::Loop _loop;
};

} // namespace df
