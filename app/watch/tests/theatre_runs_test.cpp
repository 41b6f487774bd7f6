// The theatre's runs on the fake frame clock: read when painted, so between two frames a picture
// shows where each move stands at that moment, along its own curve, and stands at its end after.

#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"

#include <QEasingCurve>
#include <cmath>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <functional>
#include <numbers>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using theatre::ReactionButton;
using theatre::RoundButton;

// The runs share one clock and go one after another, each on its own widget. Nothing here waits
// for a frame: the value is read straight after the clock moves, so one that changed only on frame
// ticks would lag behind its curve.
TEST(TheatreRuns, ReadTheClockWhenPaintedBetweenFrames)
{
    FakeClock clock;
    kit::FrameClock frames { clock };
    Curtains curtains(false, false, frames);
    ReactionButton reaction(QStringLiteral("😂"), frames);
    RoundButton round(true);
    round.setMotion(&frames, false);
    // A first look to change from: the run below switches play to pause, and presenting the same
    // look again would start no move.
    round.present(QStringLiteral("Play"), RoundButton::Glyph::play, true, false);
    const QEasingCurve inOut(QEasingCurve::InOutCubic);
    struct Run
    {
        const char *name;
        Millis length;
        std::function<void()> start;
        std::function<double()> read;
        // Takes the share of time, not of distance; any easing is applied inside, so the pop peaks
        // at 1.45 half way and is back at 1 at the end.
        std::function<double(double)> expected; // at a share of the length
    };
    const Run runs[] = {
        { "curtains",
          Curtains::kMove,
          [&] { curtains.setOpen(true, false); },
          [&] { return curtains.fraction(); },
          [&](double t) {
              return Curtains::kClosed
                  + (Curtains::kOpen - Curtains::kClosed) * inOut.valueForProgress(t);
          } },
        { "reaction pop",
          ReactionButton::kPop,
          [&] { reaction.click(); },
          [&] { return reaction.scale(); },
          [](double t) { return 1 + 0.45 * std::sin(std::numbers::pi * t); } },
        { "button change",
          RoundButton::kChange,
          [&] { round.present(QStringLiteral("Pause"), RoundButton::Glyph::pause, true, false); },
          [&] { return round.changeProgress(); },
          [](double t) { return t; } },
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        clock.advance(5ms); // the move starts between two frames
        const Millis start = clock.elapsed();
        run.start();
        EXPECT_DOUBLE_EQ(run.read(), run.expected(0));
        for (const double share : { 0.01, 0.3, 0.5, 0.77, 0.99 }) {
            // Rounded to whole milliseconds, so the expectation below uses the share really
            // reached: 0.77 of 150 ms would be 116 ms, or 0.7733.
            const Millis at = start + Millis(std::lround(share * double(run.length.count())));
            // The shares must ascend, as the clock moves on by the difference from the last one.
            clock.advance(at - clock.elapsed());
            EXPECT_DOUBLE_EQ(run.read(),
                             run.expected(double((at - start).count()) / run.length.count()))
                << share;
        }
        // Goes well past the end, where the value must hold and no timer may be left running.
        clock.advance(run.length);
        EXPECT_DOUBLE_EQ(run.read(), run.expected(1));
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

} // namespace
} // namespace df
