#pragma once
// The two kinds of motion of the theatre, both on the one frame clock, which ticks for them only
// while they move: a loop that repeats (the lights, the popcorn, the seats' bob) and a run from
// 0 to 1 that ends (the curtains, a reaction's rise, a pop).

#include <df_core/clock.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_motion/kit/tween.h>

namespace df::theatre {

// Repeats: the lights, the popcorn, the seats' bob.
using Loop = kit::Loop;

// The tick of slow motion (the lights' twinkle, the seats' bob): the characters' own idle rate,
// so both land in one timer shot and one repaint. Such motion moves a fraction of a pixel in a
// display frame; drawing it sixty times a second shows nothing more.
inline constexpr std::chrono::microseconds kSlowTick = motion::MotionBudget::kIdleFrame;
// The lights' twinkle, half as often again: a bulb's glow swells and fades over four seconds, so
// a step shows as little as the slow tick's, and the Vezor page, where the lights are all that
// moves, wakes six times a second instead of twelve. On the slow tick's grid, it adds no shot.
inline constexpr std::chrono::microseconds kTwinkleTick = kSlowTick * 2;
// Twice as often, for small things that travel a few pixels in a second (the waiting dots).
inline constexpr std::chrono::microseconds kLivelyTick = kSlowTick / 2;

// A run from 0 to 1 that ends (the curtains, a reaction's rise, a pop, a seat taken) is a linear
// tween at rest at 1, which its user eases itself and paints with valueNow(). From 0 again:
inline void replay(kit::Tween &run)
{
    run.jump(0);
    run.aim(1);
}

} // namespace df::theatre
