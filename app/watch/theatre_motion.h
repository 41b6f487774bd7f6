#pragma once
// The two kinds of motion of the theatre, both on the one frame clock, which ticks for them only
// while they move: a loop that repeats (the lights, the popcorn, the seats' bob) and a run from
// 0 to 1 that ends (the curtains, a reaction's rise, a pop).

#include <df_core/clock.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <functional>
#include <optional>

namespace df::theatre {

// Repeats: the lights, the popcorn, the seats' bob.
using Loop = kit::Loop;

// The tick of slow motion (the lights' twinkle, the seats' bob): the characters' own idle rate,
// so both land in one timer shot and one repaint. Such motion moves a fraction of a pixel in a
// display frame; drawing it sixty times a second shows nothing more.
inline constexpr std::chrono::microseconds kSlowTick = motion::MotionBudget::kIdleFrame;
// Twice as often, for small things that travel a few pixels in a second (the waiting dots).
inline constexpr std::chrono::microseconds kLivelyTick = kSlowTick / 2;

class Run
{
public:
    Run(kit::FrameClock &frames, Millis length, std::function<void()> onTick);

    // From 0 again.
    void start();
    // Straight to the end, without ticking.
    void finish();
    bool isRunning() const { return _ticker.isRunning(); }
    // 0 to 1; 1 once ended or when never started.
    double value() const;

private:
    void tick();

    kit::FrameClock &_frames;
    Millis _length;
    std::function<void()> _onTick;
    std::optional<Millis> _start;
    kit::Ticker _ticker;
};

} // namespace df::theatre
