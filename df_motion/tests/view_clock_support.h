#pragma once
// What the tests of the animated views share: a fake clock driving the frame clock, the motion
// budget and the idle images the views are handed, and a way to let time pass in small steps.

#include <QCoreApplication>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

class ViewOnFakeClock : public ::testing::Test
{
protected:
    df::motion::CharacterServices services() { return { frames, budget, images }; }

    static void deliver()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Moves time in small steps, delivering the repaints each step asks for.
    void play(df::Millis duration, df::Millis step)
    {
        for (df::Millis t { 0 }; t < duration; t += step) {
            clock.advance(step);
            deliver();
        }
    }

    df::testing::FakeClock clock;
    df::kit::FrameClock frames { clock };
    df::motion::MotionBudget budget { clock };
    df::motion::IdleImages images;
};
